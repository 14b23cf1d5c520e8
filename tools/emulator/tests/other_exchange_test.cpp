// The exchanges beside standard codes: extended codes, ring signal, EEPROM
// download, macro reports, and Dim or Bright amounts.
#include <gtest/gtest.h>

#include "exchange_script.h"

namespace x10emu::testing {
namespace {

// The worked example of a download: three blocks of 0xFB, the address high
// byte first and 16 data bytes, each with the checksum the interface answers.
const struct {
    // 19 bytes: the leader 0xFB, two address bytes and 16 of data.
    Bytes block;
    // The low byte of the sum of the 18 bytes after 0xFB. The first block adds up to 0x4B8, which
    // leaves 0xB8.
    std::uint8_t checksum;
    std::uint16_t address;
} kThreeBlocks[] = {
    {{0xFB, 0x00, 0x00, 0x00, 0x0C, 0x3E, 0x00, 0x6D, 0x49, 0x00, 0x80, 0x00, 0x1D, 0x22, 0xFF,
      0x6A, 0x80, 0x11, 0xFF},
     0xB8,
     0x000},
    {{0xFB, 0x00, 0x10, 0xFF, 0x00, 0x01, 0x64, 0x00, 0x40, 0x0B, 0x0F, 0x01, 0x64, 0x00, 0x40,
      0x80, 0x00, 0x01, 0x62},
     0x56,
     0x010},
    {{0xFB, 0x00, 0x20, 0x00, 0x04, 0x00, 0x01, 0x63, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00},
     0x8C,
     0x020},
};

TEST(OtherExchange, EachAsTheDevicePlaysIt) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        // The complete list expected after the last step, so an empty one demands that nothing was
        // reported.
        std::vector<std::string> reports;
    } cases[] = {
        {"extended code: checksum of all five bytes, then 0x00 and 0x55",
         {pc({0x07, 0x67, 0x06, 0x1F, 0x31}), device({0xC4}), pc({0x00}), device({0x55})},
         {"A1 preset 31"}},
        {"ring signal disable and enable: echoed, then 0x00 and 0x55",
         {pc({0xDB}), device({0xDB}), pc({0x00}), device({0x55}),
          act([](Interface& e) { EXPECT_FALSE(e.ring_enabled()); }), pc({0xEB}), device({0xEB}),
          pc({0x00}), device({0x55}), act([](Interface& e) { EXPECT_TRUE(e.ring_enabled()); })},
         {}},
        {"EEPROM download: a 19-byte block, the checksum of the 18 after 0xFB, 0x00 and 0x55",
         {pc(kThreeBlocks[0].block), device({0xB8}), pc({0x00}), device({0x55})},
         {}},
        {"a wrong EEPROM checksum and a new download instead of 0x00",
         {pc(kThreeBlocks[0].block), device({0xB8}), pc(kThreeBlocks[0].block), device({0xB8}),
          pc({0x00}), device({0x55}),
          act([](Interface& e) { EXPECT_EQ(e.eeprom_downloads().size(), 1u); })},
         {}},
        {"a macro the device ran: 0x5B and two bytes, no handshake",
         {act([](Interface& e) { e.report_macro(0x01, 0x23); }), device({0x5B, 0x01, 0x23}),
          quiet(), pc({0x04, 0x9E}), device({0xA2})},
         {}},
        {"dim amount 11 in the header's upper bits",
         {pc({0x04, 0x66}), device({0x6A}), pc({0x00}), device({0x55}), pc({0x5E, 0x64}),
          device({0xC2}), pc({0x00}), device({0x55})},
         {"A1 dim 11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new emulator for each case, since reports, the ring setting and stored downloads would
        // otherwise carry over.
        Interface emulator(fast_settings());
        PcPort port(emulator.port_path());
        play(emulator, port, c.steps);
        // play() stops at the first failed step but returns normally, so the reports are compared
        // even then.
        EXPECT_EQ(emulator.reports(), c.reports);
    }
}

TEST(OtherExchange, AnEepromBlockIsNineteenBytesSummedAfterTheLeaderAndKeptWithItsAddress) {
    // One emulator takes all three blocks, because the final comparison is about their order and
    // about none replacing another.
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    std::vector<EepromBlock> kept;
    for (const auto& b : kThreeBlocks) {
        SCOPED_TRACE(b.checksum);
        // The checksum follows the block's last byte: nothing more is awaited.
        play(emulator, port, {pc(b.block), device({b.checksum}), pc({0x00}), device({0x55})});
        EepromBlock block{.address = b.address};
        // Skips the leader and the two address bytes, leaving the 16 data bytes.
        std::copy(b.block.begin() + 3, b.block.end(), block.data.begin());
        kept.push_back(block);
    }
    EXPECT_EQ(emulator.eeprom_downloads(), kept);
}

TEST(OtherExchange, ALargerDimAmountTakesLongerOnThePowerLine) {
    Settings settings = fast_settings();
    // The fast settings take no power-line time, so a delay has to be set for the dim's duration
    // to be measurable.
    settings.ready_delay = 100ms;
    Interface emulator(settings);
    PcPort port(emulator.port_path());
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x66));  // A1

    // Amount 16: the ready delay and half of it again per step.
    port.write({0x86, 0x64});
    // 0x86 >> 3 is 16, the amount, and 0x86 + 0x64 gives the checksum 0xEA.
    ASSERT_EQ(port.read(1), Bytes{0xEA});
    // Taken before the 0x00 is written, so the measured span cannot come out shorter than the
    // device's own time.
    const auto acknowledged = std::chrono::steady_clock::now();
    port.write({0x00});
    ASSERT_EQ(port.read(1), Bytes{0x55});
    // At least 100 + 16 * 50 = 900 ms. There is no upper bound, so a slow machine does not fail
    // the test.
    EXPECT_GE(std::chrono::steady_clock::now() - acknowledged, 100ms + 16 * 50ms);
}

}  // namespace
}  // namespace x10emu::testing
