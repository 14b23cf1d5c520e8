// Bytes for the PC go out no faster than the serial line carries them.
#include <gtest/gtest.h>

#include "pc_port.h"
#include "x10emu/interface.h"

namespace x10emu::testing {
namespace {

TEST(Pacing, BytesGoOutAtMostOneALineByteTime) {
    Settings settings = fast_settings();
    ASSERT_EQ(settings.byte_time, std::chrono::microseconds(2083)) << "4800 bit/s, 10 bits a byte";
    Interface emulator(settings);
    PcPort port(emulator.port_path());

    EXPECT_EQ(answer_to(emulator, port, {0x8B}).size(), 14u);
    const auto sent = emulator.sent_timed();
    ASSERT_EQ(sent.size(), 15u);  // the reply and the test's marker
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_GE(sent[i].at - sent[i - 1].at, settings.byte_time) << "byte " << i;
    }
}

TEST(Pacing, ATestMaySwitchItOff) {
    Settings settings = fast_settings();
    settings.byte_time = std::chrono::microseconds(0);
    Interface emulator(settings);
    PcPort port(emulator.port_path());

    EXPECT_EQ(answer_to(emulator, port, {0x8B}).size(), 14u);
    const auto sent = emulator.sent_timed();
    ASSERT_EQ(sent.size(), 15u);
    for (std::size_t i = 1; i < 14; ++i) {
        EXPECT_EQ(sent[i].at, sent[0].at) << "the reply is written in one go";
    }
}

}  // namespace
}  // namespace x10emu::testing
