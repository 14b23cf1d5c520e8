// What the device starts: polls and uploads, power-fail requests and the
// clock message's checksum.
#include <gtest/gtest.h>

#include "pc_port.h"
#include "x10emu/interface.h"

namespace x10emu::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Long enough for several repeats at the test interval: used only where a
// byte must NOT come, so a slow machine cannot make such a test fail.
constexpr auto kSeveralIntervals = 350ms;

const Bytes kClockMessage{0x9B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90};

TEST(Polling, PollsRepeatUntilAnsweredThenTheUploadComesVerbatim) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.inject_upload({0x03, 0x02, 0x66, 0x62});

    EXPECT_EQ(port.read(2), (Bytes{0x5A, 0x5A}));
    port.write({0xC3});
    // A poll may already have been on its way when 0xC3 went out.
    EXPECT_EQ(port.read_skipping(0x5A), 0x03);
    EXPECT_EQ(port.read(3), (Bytes{0x02, 0x66, 0x62}));
    EXPECT_TRUE(emulator.wait_for_uploads_collected(kPatience));
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
}

TEST(Polling, PollOnceSendsASinglePollAndStillHandsOverTheUpload) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.inject_upload({0x02, 0x00, 0x9C}, Repeat::once);

    EXPECT_EQ(port.read(1), Bytes{0x5A});
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
    EXPECT_EQ(answer_to(emulator, port, {0xC3}), (Bytes{0x02, 0x00, 0x9C}));
}

TEST(Polling, UploadsAreHandedOutVerbatimInTheOrderQueued) {
    Bytes longest{41, 0xFF};
    for (std::uint8_t i = 0; i < 40; ++i) longest.push_back(static_cast<std::uint8_t>(0x60 + i));
    const struct {
        const char* what;
        Bytes upload;
    } cases[] = {
        {"length byte 41 and 40 data bytes", longest},
        {"length byte 0, mask still sent", {0x00, 0x00}},
        {"function without an address", {0x02, 0x01, 0x63}},
    };
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    for (const auto& c : cases) emulator.inject_upload(c.upload);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(port.read(1), Bytes{0x5A});
        port.write({0xC3});
        const auto first = port.read_skipping(0x5A);
        ASSERT_EQ(first, c.upload[0]);
        EXPECT_EQ(port.read(c.upload.size() - 1), Bytes(c.upload.begin() + 1, c.upload.end()));
    }
    EXPECT_FALSE(emulator.uploads_pending());
}

TEST(Polling, InjectedEventArrivesAsAddressThenFunction) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.inject_event('A', {1}, Function::on);

    EXPECT_EQ(port.read(1), Bytes{0x5A});
    port.write({0xC3});
    EXPECT_EQ(port.read_skipping(0x5A), 0x03);
    EXPECT_EQ(port.read(3), (Bytes{0x02, 0x66, 0x62}));
}

TEST(PowerFail, ClockMessageIsAnsweredWithTheChecksumOfItsSixBytes) {
    const struct {
        const char* what;
        Bytes message;
        std::uint8_t checksum;
    } cases[] = {
        {"house F", kClockMessage, 0x91},
        {"sum above 0xFF", {0x9B, 0xFF, 0x80, 0x40, 0x20, 0x10, 0x0C}, 0xFB},
    };
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer_to(emulator, port, c.message), Bytes{c.checksum});
    }
}

TEST(PowerFail, RequestRepeatsUntilTheClockMessageAnswersIt) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.power_fail();

    EXPECT_EQ(port.read(2), (Bytes{0xA5, 0xA5}));
    port.write(kClockMessage);
    EXPECT_EQ(port.read_skipping(0xA5), 0x91);
    EXPECT_TRUE(emulator.wait_for_power_fail_answered(kPatience));
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
}

TEST(PowerFail, RequestOnceIsSentASingleTime) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.power_fail(Repeat::once);

    EXPECT_EQ(port.read(1), Bytes{0xA5});
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
    EXPECT_TRUE(emulator.power_fail_pending());
}

}  // namespace
}  // namespace x10emu::testing
