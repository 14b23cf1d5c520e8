// The exchanges beside standard codes: extended codes, ring signal, EEPROM
// download, macro reports, and Dim or Bright amounts.
#include <gtest/gtest.h>

#include "exchange_script.h"

namespace x10emu::testing {
namespace {

// The cast wraps after 0xFF, so the data runs from 0xF0 to 0xFF and then 0x00 to 0x02. Its sum is
// 4731, whose low byte is 0x7B; the leading 0xFB is not part of the checksum.
Bytes eeprom_download() {
    Bytes bytes{0xFB};
    for (std::uint8_t i = 0; i < 19; ++i) bytes.push_back(static_cast<std::uint8_t>(0xF0 + i));
    return bytes;
}

// Checksums are the low byte of the sum: 0x07 + 0x67 + 0x06 + 0x1F + 0x31 = 0xC4. In the dim case,
// 0x5E is 11 * 8 + 6, which gives the reported 11. A download that is started over instead of
// confirmed counts once, after its 0x55.
TEST(OtherExchange, EachAsTheDevicePlaysIt) {
    const struct {
        const char* what;
        std::vector<Step> steps;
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
        {"EEPROM download: checksum of the 19 bytes, then 0x00 and 0x55",
         {pc(eeprom_download()), device({0x7B}), pc({0x00}), device({0x55})},
         {}},
        {"a wrong EEPROM checksum and a new download instead of 0x00",
         {pc(eeprom_download()), device({0x7B}), pc(eeprom_download()), device({0x7B}), pc({0x00}),
          device({0x55}), act([](Interface& e) { EXPECT_EQ(e.eeprom_downloads().size(), 1u); })},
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
        // A fresh emulator for each case keeps its reports, ring state and downloads apart from
        // those of the case before.
        Interface emulator(fast_settings());
        PcPort port(emulator.port_path());
        play(emulator, port, c.steps);
        EXPECT_EQ(emulator.reports(), c.reports);
    }
}

TEST(OtherExchange, ALargerDimAmountTakesLongerOnThePowerLine) {
    Settings settings = fast_settings();
    settings.ready_delay = 100ms;
    Interface emulator(settings);
    PcPort port(emulator.port_path());
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x66));  // A1

    // Amount 16: the ready delay and half of it again per step.
    port.write({0x86, 0x64});
    ASSERT_EQ(port.read(1), Bytes{0xEA});
    // Taken before 0x00 is written, so the measured span includes the whole delay and scheduling
    // can only lengthen it.
    const auto acknowledged = std::chrono::steady_clock::now();
    port.write({0x00});
    ASSERT_EQ(port.read(1), Bytes{0x55});
    EXPECT_GE(std::chrono::steady_clock::now() - acknowledged, 100ms + 16 * 50ms);
}

}  // namespace
}  // namespace x10emu::testing
