// What the device does when power-line traffic or a power failure meets a
// command, and the faults it shows on request around an upload.
#include <gtest/gtest.h>

#include "exchange_script.h"

namespace x10emu::testing {
namespace {

// Seven bytes starting with 0x9B. The 0x91 that answers them in the table below is the sum of the
// six bytes after it, 0x01 + 0x90.
const Bytes kClockMessage{0x9B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90};

// Long enough that a code is still on the line when the test injects
// traffic, and that a repeated request cannot slip in between two steps.
Settings collision_settings() {
    Settings settings;
    settings.ready_delay = 1000ms;
    settings.interval = 1000ms;
    return settings;
}

// Waits until the emulator has read `count` bytes in all (the PC's last
// acknowledgement, typically), so that what follows happens after it.
std::function<void(Interface&)> after_reading(std::size_t count,
                                              std::function<void(Interface&)> then) {
    // Both arguments are captured by value because the step runs after after_reading() has
    // returned. A wait that times out ends only this lambda, so the follow-up is skipped.
    return [count, then](Interface& emulator) {
        ASSERT_TRUE(
            emulator.wait_for([&](const Bytes& got) { return got.size() >= count; }, kPatience));
        then(emulator);
    };
}

// Uploaded as 0x03 0x02 0x66 0x62: three bytes follow, bit 1 of the next byte marks the second
// code as a function, and house A's code 6 gives 0x66 for unit 1 (also code 6) and 0x62 for on
// (function 2).
void traffic(Interface& emulator) { emulator.inject_event('A', {1}, Function::on); }
// Requested once, so where a case shows further 0xA5 bytes, each comes after bytes written by the
// PC.
void power_failure(Interface& emulator) { emulator.power_fail(Repeat::once); }

// Each case is one conversation played in order: act() runs code on the emulator, pc() holds what
// the PC writes, device() what must come back, and quiet() a stretch without an answer. Checksums
// are byte sums, so 0x04 0x9E expects 0xA2 and 0x06 0x92 expects 0x98. Waiting for 6 bytes covers
// two codes of header, code and acknowledgement; waiting for 2 stops just before the first
// acknowledgement.
TEST(Collision, EachAsTheDevicePlaysIt) {
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"an announced upload refuses a command, polls on, and takes it after 0xC3",
         {act(traffic), device({0x5A}), pc({0x04, 0x9E}), quiet(), device({0x5A}), pc({0xC3}),
          device({0x03, 0x02, 0x66, 0x62}), pc({0x04, 0x9E}), device({0xA2}), pc({0x00}),
          device({0x55})}},
        {"traffic while a code is on the line: the code goes out, a poll replaces 0x55",
         {pc({0x04, 0x9E}), device({0xA2}), pc({0x00}), device({0x55}), pc({0x06, 0x92}),
          device({0x98}), pc({0x00}), act(after_reading(6, traffic)), device({0x5A}),
          act([](Interface& e) { EXPECT_TRUE(e.wait_for_report("F2 on", kPatience)); }), pc({0xC3}),
          device({0x03, 0x02, 0x66, 0x62}), pc({0x06, 0x92}), device({0x98})}},
        {"traffic between checksum and acknowledgement: the poll waits for the code",
         {pc({0x04, 0x9E}), device({0xA2}), act(after_reading(2, traffic)), pc({0x00}),
          device({0x5A}), pc({0xC3}), device({0x03, 0x02, 0x66, 0x62})}},
        {"a status request while polling gets nothing either",
         {act(traffic), device({0x5A}), pc({0x8B}), quiet(), pc({0xC3}),
          device({0x03, 0x02, 0x66, 0x62})}},
        {"after a power failure 0xA5 comes where a checksum or echo was due",
         {act(power_failure), device({0xA5}), pc({0x04, 0x9E}), device({0xA5}), pc({0xEB}),
          device({0xA5}), pc({0x8B, 0xC3}), quiet(), pc(kClockMessage), device({0x91}), pc({0x00}),
          device({0x55}), pc({0x04, 0x9E}), device({0xA2}), pc({0x00}), device({0x55})}},
        {"a power failure while a code is on the line: 0xA5 replaces 0x55, the code is lost",
         {pc({0x04, 0x9E}), device({0xA2}), pc({0x00}), device({0x55}), pc({0x06, 0x92}),
          device({0x98}), pc({0x00}), act(after_reading(6, power_failure)), device({0xA5}),
          pc(kClockMessage), device({0x91}),
          act([](Interface& e) { EXPECT_EQ(e.reports(), std::vector<std::string>{}); })}},
        {"the daemon's seven bytes alone answer the power-fail request",
         {act(power_failure), device({0xA5}), pc(kClockMessage), device({0x91}),
          act([](Interface& e) { EXPECT_FALSE(e.power_fail_pending()); })}},
        {"a lone 0x9B answers it too, once nothing follows",
         {act(power_failure), device({0xA5}), pc({0x9B}),
          act([](Interface& e) { EXPECT_TRUE(e.wait_for_power_fail_answered(kPatience)); }),
          pc({0x04, 0x9E}), device({0xA2})}},
        {"a 0xC3 that answers no poll fetches nothing: the next upload waits for its poll",
         {act(traffic), act(traffic), device({0x5A}), pc({0xC3}), device({0x03, 0x02, 0x66, 0x62}),
          pc({0xC3}), quiet(), device({0x5A}), pc({0xC3}), device({0x03, 0x02, 0x66, 0x62})}},
        {"on request, 0xC3 gets nothing, commands stay refused, the poll comes again",
         {act([](Interface& e) { e.withhold_uploads(1); }), act(traffic), device({0x5A}),
          pc({0xC3}), quiet(), pc({0x04, 0x9E}), quiet(), device({0x5A}), pc({0xC3}),
          device({0x03, 0x02, 0x66, 0x62})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new emulator and port, so no queued upload or pending power failure
        // carries over into the next.
        Interface emulator(collision_settings());
        PcPort port(emulator.port_path());
        play(emulator, port, c.steps);
    }
}

TEST(Collision, PollsRepeatAboutOnceAnIntervalWhileACommandIsRefused) {
    Settings settings = fast_settings();
    settings.interval = 200ms;
    Interface emulator(settings);
    PcPort port(emulator.port_path());
    emulator.inject_upload({0x02, 0x00, 0x66});
    ASSERT_EQ(port.read(1), Bytes{0x5A});
    port.write({0x04, 0x9E});
    // An accepted command would be answered with its checksum, 0xA2. Two more 0x5A bytes in its
    // place show that it was refused and that polling went on.
    EXPECT_EQ(port.read(2), (Bytes{0x5A, 0x5A})) << "no checksum, only polls";

    const auto sent = emulator.sent_timed();
    // One poll from the first read and two from the second; any other byte sent would change the
    // count.
    ASSERT_EQ(sent.size(), 3u);
    // Starts at 1 to compare each poll with the one before it, which gives two gaps of at least
    // 200 ms.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_GE(sent[i].at - sent[i - 1].at, settings.interval);
    }
}

}  // namespace
}  // namespace x10emu::testing
