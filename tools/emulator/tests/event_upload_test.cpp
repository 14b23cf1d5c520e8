// How a power-line event becomes uploads for the PC.
#include "event_upload.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace x10emu {
namespace {

using Uploads = std::vector<std::vector<std::uint8_t>>;

TEST(EventUpload, AddressesComeFirstAndTheMaskFlagsTheFunction) {
    const struct {
        const char* what;
        char house;
        std::vector<int> units;
        Function function;
        Uploads uploads;
    } cases[] = {
        {"A1 on", 'A', {1}, Function::on, {{0x03, 0x02, 0x66, 0x62}}},
        {"F16 off, lower-case house", 'f', {16}, Function::off, {{0x03, 0x02, 0x9C, 0x93}}},
        {"three units", 'A', {1, 2, 3}, Function::off, {{0x05, 0x08, 0x66, 0x6E, 0x62, 0x63}}},
        {"function alone", 'A', {}, Function::all_units_off, {{0x02, 0x01, 0x60}}},
        {"dim carries its amount", 'A', {1}, Function::dim, {{0x04, 0x02, 0x66, 0x64, kDimAmount}}},
        {"more than eight data bytes are split",
         'B',
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         Function::on,
         {{0x09, 0x00, 0xE6, 0xEE, 0xE2, 0xEA, 0xE1, 0xE9, 0xE5, 0xED}, {0x03, 0x02, 0xE7, 0xE2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(event_uploads(c.house, c.units, c.function), c.uploads);
    }
}

TEST(EventUpload, HousesAndUnitsOutsideTheTableAreRefused) {
    EXPECT_THROW(event_uploads('Q', {1}, Function::on), std::invalid_argument);
    EXPECT_THROW(event_uploads('@', {1}, Function::on), std::invalid_argument);
    EXPECT_THROW(event_uploads('A', {0}, Function::on), std::invalid_argument);
    EXPECT_THROW(event_uploads('A', {17}, Function::on), std::invalid_argument);
}

}  // namespace
}  // namespace x10emu
