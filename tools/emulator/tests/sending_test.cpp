// The PC sends an address and a function: checksum echo, acknowledgement,
// ready byte, and what the units do as a result.
#include <gtest/gtest.h>

#include "pc_port.h"
#include "x10emu/interface.h"

namespace x10emu::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SendingExchange, ChecksumIsTheLowByteOfHeaderPlusCodeAndReadyFollowsTheAcknowledgement) {
    struct Case {
        const char* what;
        std::uint8_t header;
        std::uint8_t code;
        // Carries are dropped: 0x04 + 0xFE = 0x102 leaves 0x02. In the last three cases the sum
        // equals a byte that has another meaning when the device sends it unasked or later in the
        // exchange, so only its position shows that it is a checksum.
        std::uint8_t checksum;
    };
    const Case cases[] = {
        {"address F2", 0x04, 0x9E, 0xA2},
        {"function F on", 0x06, 0x92, 0x98},
        {"function F off", 0x06, 0x93, 0x99},
        {"address J16 wraps to zero", 0x04, 0xFC, 0x00},
        {"address J2 wraps", 0x04, 0xFE, 0x02},
        {"address J10 wraps", 0x04, 0xFF, 0x03},
        {"address G1 sums to the poll byte", 0x04, 0x56, 0x5A},
        {"address D5 sums to the power-fail request", 0x04, 0xA1, 0xA5},
        {"address G5 sums to the ready byte", 0x04, 0x51, 0x55},
    };
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    // The cases share one device, so each exchange has to be completed, with 0x00 from the PC and
    // 0x55 from the device, before the next header goes out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.write({c.header, c.code});
        EXPECT_EQ(port.read(1), Bytes{c.checksum});
        port.write({0x00});
        EXPECT_EQ(port.read(1), Bytes{0x55});
    }
}

TEST(SendingExchange, AddressThenFunctionSwitchesTheUnitAndReportsIt) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    // A unit that has never been switched has no value at all, which differs from being off. F3 is
    // checked the same way at the end, to show that the functions reached only the addressed unit.
    EXPECT_EQ(emulator.unit_on('F', 2), std::nullopt);

    // A fatal assertion inside a helper only returns from that helper. The wrapper ends the test
    // as well, so that later steps do not run on a broken exchange.
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));  // F2
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));  // F on
    EXPECT_TRUE(emulator.wait_for_report("F2 on", kPatience));
    EXPECT_EQ(emulator.unit_on('F', 2), true);

    // F2 is addressed again after a function, which starts a new selection holding just this unit.
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x93));  // F off
    EXPECT_TRUE(emulator.wait_for_report("F2 off", kPatience));
    EXPECT_EQ(emulator.unit_on('F', 2), false);
    EXPECT_EQ(emulator.unit_on('F', 3), std::nullopt);
    EXPECT_EQ(emulator.reports(), (std::vector<std::string>{"F2 on", "F2 off"}));
}

TEST(SendingExchange, EveryFunctionOfEveryHouseReachesThePowerLineAndIsReported) {
    // Each house (and each function) at least once; house codes: A 6, B E,
    // C 2, D A, E 1, F 9, G 5, H D, I 7, J F, K 3, L B, M 0, N 8, O 4, P C;
    // unit codes in the same order for units 1 to 16.
    const struct {
        const char* what;
        // The low three bits of the header give the kind of message: 4 for an address, 6 for a
        // function, 7 for an extended transmission. For dim and bright the steps are header >> 3,
        // so 0x2E gives 5 and 0xB6 gives 22. An extended message carries its own unit code, data
        // and command: in 0x07 0x97 0x02 0xE8 0x31 unit code 2 is F3, and 0xE8 splits into ramp 3
        // and level 0x28, which is 40.
        std::vector<Bytes> messages;
        // House-wide functions give one line without a unit number, even when a unit was addressed
        // first, as with M1 before all-units-off.
        std::vector<std::string> reports;
    } cases[] = {
        {"all units off: the whole house, one line",
         {{0x04, 0x06}, {0x06, 0x00}},
         {"M all-units-off"}},
        {"all lights on", {{0x06, 0x11}}, {"E all-lights-on"}},
        {"on", {{0x04, 0x26}, {0x06, 0x22}}, {"C1 on"}},
        {"off", {{0x04, 0x3C}, {0x06, 0x33}}, {"K16 off"}},
        {"dim: the steps in header bits 7-3", {{0x04, 0x45}, {0x2E, 0x44}}, {"O7 dim 5"}},
        {"bright: 22 steps, the most a header is meant to carry",
         {{0x04, 0x52}, {0xB6, 0x55}},
         {"G3 bright 22"}},
        {"dim with no steps", {{0x04, 0xDA}, {0x06, 0xD4}}, {"H4 dim 0"}},
        {"all lights off", {{0x06, 0x66}}, {"A all-lights-off"}},
        {"extended code sent as a standard function",
         {{0x04, 0x7E}, {0x06, 0x77}},
         {"I2 extended-code"}},
        {"hail request", {{0x04, 0x81}, {0x06, 0x88}}, {"N5 hail-request"}},
        {"hail acknowledge", {{0x04, 0x97}, {0x06, 0x99}}, {"F9 hail-acknowledge"}},
        {"preset dim 1", {{0x04, 0xAB}, {0x06, 0xAA}}, {"D12 preset-dim-1"}},
        {"preset dim 2", {{0x04, 0xB9}, {0x06, 0xBB}}, {"L6 preset-dim-2"}},
        {"extended data transfer", {{0x04, 0xCF}, {0x06, 0xCC}}, {"P10 extended-data"}},
        {"status on", {{0x04, 0xDD}, {0x06, 0xDD}}, {"H8 status-on"}},
        {"status off", {{0x04, 0xE8}, {0x06, 0xEE}}, {"B14 status-off"}},
        {"status request", {{0x04, 0xF4}, {0x06, 0xFF}}, {"J15 status-request"}},
        {"two units, one function: a line each, in unit order",
         {{0x04, 0x9C}, {0x04, 0x96}, {0x5E, 0x95}},
         {"F1 bright 11", "F16 bright 11"}},
        {"a dim with nothing addressed", {{0x0E, 0x94}}, {"F dim 1 (no unit addressed)"}},
        {"an address header's bits 7-3 mean nothing", {{0xFC, 0x92}, {0x06, 0x92}}, {"F3 on"}},
        {"extended code: preset dim, level in the data's low six bits",
         {{0x07, 0x97, 0x02, 0x28, 0x31}},
         {"F3 preset 40"}},
        {"extended code: preset dim with a ramp rate in the data's high two bits",
         {{0x07, 0x97, 0x02, 0xE8, 0x31}},
         {"F3 preset 40 ramp 3"}},
        {"extended code: preset dim to level 0", {{0x07, 0x97, 0x02, 0x00, 0x31}}, {"F3 preset 0"}},
        {"extended code: another command, its bytes as sent",
         {{0x07, 0xC7, 0x0F, 0x00, 0x37}},
         {"P10 extended-code data 0x00 command 0x37"}},
        {"extended transmission of another function, named",
         {{0x07, 0x6C, 0x06, 0x12, 0x34}},
         {"A1 extended-data data 0x12 command 0x34"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device for each case keeps selections and reports apart, so the list compared
        // below holds nothing but what this case caused and an extra line would fail it.
        Interface emulator(fast_settings());
        PcPort port(emulator.port_path());
        for (const Bytes& message : c.messages)
            ASSERT_NO_FATAL_FAILURE(send_message(port, message));
        EXPECT_EQ(emulator.reports(), c.reports);
    }
}

TEST(SendingExchange, NewHeaderInsteadOfTheAcknowledgementStartsOver) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());

    port.write({0x04, 0x9E});  // F2, then the PC thinks better of it
    // The checksum is read but no 0x00 follows. The next byte the device gets is the header 0x04,
    // which must drop the pending F2 address instead of completing it.
    EXPECT_EQ(port.read(1), Bytes{0xA2});
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9C));  // F16
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));

    EXPECT_TRUE(emulator.wait_for_report("F16 on", kPatience));
    // Had the F2 address reached the power line, the function would have acted on it too and there
    // would be two reports. The exact list and the missing state of F2 rule that out.
    EXPECT_EQ(emulator.reports(), std::vector<std::string>{"F16 on"});
    EXPECT_EQ(emulator.unit_on('F', 2), std::nullopt);
}

TEST(SendingExchange, ReadyByteWaitsForThePowerLine) {
    auto settings = fast_settings();
    // The delay is set explicitly so that the wait between the acknowledgement and the ready byte
    // can be measured.
    settings.ready_delay = 150ms;
    Interface emulator(settings);
    PcPort port(emulator.port_path());

    port.write({0x04, 0x9E});
    ASSERT_EQ(port.read(1), Bytes{0xA2});
    // The time is taken before the 0x00 is written, so the measured span includes the whole delay.
    // Only a lower limit is checked, so a slow machine cannot make this fail.
    const auto acknowledged = std::chrono::steady_clock::now();
    port.write({0x00});
    ASSERT_EQ(port.read(1), Bytes{0x55});
    EXPECT_GE(std::chrono::steady_clock::now() - acknowledged, settings.ready_delay);
}

TEST(SendingExchange, EveryByteFromThePcIsRecordedInOrderEvenWhenMeaningless) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    // The first three bytes have nothing to act on: 0x42 opens no exchange, 0x00 has no checksum
    // to acknowledge and 0xC3 has no upload to fetch. The last three are a complete exchange for
    // F2, answered with 0xA2 and 0x55.
    const Bytes question{0x42, 0x00, 0xC3, 0x04, 0x9E, 0x00};

    // Stray bytes get no answer; the exchange behind them works as usual.
    EXPECT_EQ(answer_to(emulator, port, question), (Bytes{0xA2, 0x55}));
    EXPECT_EQ(emulator.received(), question);
    const auto timed = emulator.received_timed();
    ASSERT_EQ(timed.size(), question.size());
    // Neighbouring bytes may carry the same time, so equal stamps are allowed and only a step
    // backwards fails.
    for (std::size_t i = 1; i < timed.size(); ++i) EXPECT_LE(timed[i - 1].at, timed[i].at);

    // One call empties the records of both directions, received and sent.
    emulator.clear_records();
    EXPECT_TRUE(emulator.received().empty());
    EXPECT_TRUE(emulator.sent_timed().empty());
}

}  // namespace
}  // namespace x10emu::testing
