/*
 * Builds exchange steps and plays them in order against an emulator and the port opened on it.
 * Each factory fills just the part of a step that its kind uses, and play() writes, reads or calls
 * accordingly while it builds the transcript. It also counts the bytes written, so that a quiet
 * step knows when the emulator has read them all.
 */
#include "exchange_script.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace x10emu::testing {
namespace {

// A byte the device never sends of its own accord.
constexpr std::uint8_t kMarker = 0xEE;

// Each byte takes a space, two digits and the terminating null, which is why word has four places.
// The leading space lets the result follow "PC>" directly.
std::string hex(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char word[4];
        std::snprintf(word, sizeof word, " %02X", byte);
        text += word;
    }
    return text;
}

}  // namespace

Step pc(Bytes bytes) { return {Step::Kind::pc, std::move(bytes), {}}; }
Step device(Bytes bytes) { return {Step::Kind::device, std::move(bytes), {}}; }
Step quiet() { return {Step::Kind::quiet, {}, {}}; }
Step act(std::function<void(Interface&)> action) {
    return {Step::Kind::act, {}, std::move(action)};
}

std::string play(Interface& emulator, PcPort& port, const std::vector<Step>& steps) {
    std::string transcript;
    // received() may already hold bytes from before this call. With 3 of those and a step that
    // writes 2, a quiet step waits for 5.
    std::size_t written = emulator.received().size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " after:\n" + transcript);
        switch (step.kind) {
            case Step::Kind::pc:
                port.write(step.bytes);
                written += step.bytes.size();
                transcript += "PC>" + hex(step.bytes) + "\n";
                break;
            case Step::Kind::device: {
                const Bytes got = port.read(step.bytes.size());
                transcript += "IF>" + hex(got) + "\n";
                EXPECT_EQ(hex(got), hex(step.bytes));
                if (got != step.bytes) return transcript;
                break;
            }
            case Step::Kind::quiet: {
                // Once the emulator has read every byte so far, whatever it answers
                // is queued; a marker queued after it closes the answer.
                const bool read_all = emulator.wait_for(
                    [&](const Bytes& got) { return got.size() >= written; }, kPatience);
                EXPECT_TRUE(read_all) << "the emulator never read what the PC sent";
                emulator.send_raw({kMarker});
                const auto answer = port.read_until(kMarker);
                transcript += "IF> (nothing)\n";
                // A marker that never arrives gives nullopt, which differs from an empty answer
                // too, so both cases fail.
                EXPECT_EQ(answer, Bytes{}) << "expected no answer";
                if (answer != Bytes{}) return transcript;
                break;
            }
            case Step::Kind::act:
                step.action(emulator);
                break;
        }
        // Actions and port writes return no result, so their failures are picked up from the
        // test's state, which includes failures recorded before play() began.
        if (::testing::Test::HasFailure()) return transcript;
    }
    return transcript;
}

}  // namespace x10emu::testing
