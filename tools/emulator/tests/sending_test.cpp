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
    EXPECT_EQ(emulator.unit_on('F', 2), std::nullopt);

    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));  // F2
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));  // F on
    EXPECT_TRUE(emulator.wait_for_report("F2 on", kPatience));
    EXPECT_EQ(emulator.unit_on('F', 2), true);

    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x93));  // F off
    EXPECT_TRUE(emulator.wait_for_report("F2 off", kPatience));
    EXPECT_EQ(emulator.unit_on('F', 2), false);
    EXPECT_EQ(emulator.unit_on('F', 3), std::nullopt);
    EXPECT_EQ(emulator.reports(), (std::vector<std::string>{"F2 on", "F2 off"}));
}

TEST(SendingExchange, NewHeaderInsteadOfTheAcknowledgementStartsOver) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());

    port.write({0x04, 0x9E});  // F2, then the PC thinks better of it
    EXPECT_EQ(port.read(1), Bytes{0xA2});
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9C));  // F16
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));

    EXPECT_TRUE(emulator.wait_for_report("F16 on", kPatience));
    EXPECT_EQ(emulator.reports(), std::vector<std::string>{"F16 on"});
    EXPECT_EQ(emulator.unit_on('F', 2), std::nullopt);
}

TEST(SendingExchange, ReadyByteWaitsForThePowerLine) {
    auto settings = fast_settings();
    settings.ready_delay = 150ms;
    Interface emulator(settings);
    PcPort port(emulator.port_path());

    port.write({0x04, 0x9E});
    ASSERT_EQ(port.read(1), Bytes{0xA2});
    const auto acknowledged = std::chrono::steady_clock::now();
    port.write({0x00});
    ASSERT_EQ(port.read(1), Bytes{0x55});
    EXPECT_GE(std::chrono::steady_clock::now() - acknowledged, settings.ready_delay);
}

TEST(SendingExchange, EveryByteFromThePcIsRecordedInOrderEvenWhenMeaningless) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    const Bytes question{0x42, 0x00, 0xC3, 0x04, 0x9E, 0x00};

    // Stray bytes get no answer; the exchange behind them works as usual.
    EXPECT_EQ(answer_to(emulator, port, question), (Bytes{0xA2, 0x55}));
    EXPECT_EQ(emulator.received(), question);
    const auto timed = emulator.received_timed();
    ASSERT_EQ(timed.size(), question.size());
    for (std::size_t i = 1; i < timed.size(); ++i) EXPECT_LE(timed[i - 1].at, timed[i].at);

    emulator.clear_records();
    EXPECT_TRUE(emulator.received().empty());
    EXPECT_TRUE(emulator.sent_timed().empty());
}

}  // namespace
}  // namespace x10emu::testing
