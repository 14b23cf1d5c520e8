// Faults on request: wrong checksums, a missing ready byte, silence, noise.
#include <gtest/gtest.h>

#include "pc_port.h"
#include "x10emu/interface.h"

namespace x10emu::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// With the 100 ms interval of fast_settings(), this leaves room for three repeats.
constexpr auto kSeveralIntervals = 350ms;

// The right checksum is 0x04 + 0x9E = 0xA2, and a failed one is one higher. The PC repeats the
// pair instead of confirming with 0x00, and each repeat uses up one fault.
TEST(Misbehaviour, WrongChecksumForTheNextPairsThenTheRightOne) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.fail_checksums(2);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        port.write({0x04, 0x9E});
        EXPECT_EQ(port.read(1), Bytes{0xA3}) << "attempt " << attempt;
    }
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));
}

// Header 0x04 announces an address and 0x06 a function. The address passes untouched, then the
// function meets 0x99 for 0x98 and, after the correct repeat, no ready byte. The last two
// exchanges show that both faults are used up.
TEST(Misbehaviour, FaultsForOnePhaseSpareTheOther) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.fail_checksums_for(Phase::function, 1);
    emulator.withhold_ready_for(Phase::function, 1);

    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));
    port.write({0x06, 0x92});
    EXPECT_EQ(port.read(1), Bytes{0x99});
    port.write({0x06, 0x92});
    EXPECT_EQ(port.read(1), Bytes{0x98});
    EXPECT_EQ(answer_to(emulator, port, {0x00}), Bytes{});
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));
}

TEST(Misbehaviour, ReadyByteWithheldAfterTheNextAcknowledgementsButTheCodeStillGoesOut) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.withhold_ready(1);

    port.write({0x04, 0x9E});
    ASSERT_EQ(port.read(1), Bytes{0xA2});
    // No 0x55 follows the confirmation. The later report names F2, so the address took effect all
    // the same.
    EXPECT_EQ(answer_to(emulator, port, {0x00}), Bytes{});

    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));
    EXPECT_TRUE(emulator.wait_for_report("F2 on", kPatience));
}

TEST(Misbehaviour, SilentDeviceAnswersNothingButStillRecords) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.set_silent(true);
    emulator.inject_upload({0x02, 0x00, 0x66});
    emulator.power_fail();
    // Several requests run together, all of which must be recorded and none answered. The marker
    // that answer_to() sends still gets through, since silence does not hold back send_raw().
    const Bytes question{0x04, 0x9E, 0x00, 0x8B, 0x9B, 1, 2, 3, 4, 5, 6, 0xC3};

    EXPECT_EQ(answer_to(emulator, port, question), Bytes{});
    // Waits out the full time, to catch polls that would be repeated at each interval.
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
    EXPECT_EQ(emulator.received(), question);

    emulator.set_silent(false);
    // The power failure is announced ahead of the poll for the upload that was queued before it.
    EXPECT_EQ(port.read(1), Bytes{0xA5}) << "the power failure was only waiting";
}

TEST(Misbehaviour, RawBytesAndNoiseReachThePcAsWritten) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());

    emulator.send_raw({0x5A, 0x5A, 0x41});
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(port.read(3), (Bytes{0x5A, 0x5A, 0x41}));

    const auto noise = emulator.send_noise(64);
    ASSERT_EQ(noise.size(), 64u);
    EXPECT_EQ(port.read(64), noise);
    EXPECT_NE(emulator.send_noise(64), noise) << "noise repeats itself";
}

}  // namespace
}  // namespace x10emu::testing
