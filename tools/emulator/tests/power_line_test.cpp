// What the codes on the power line do to the units.
#include "power_line.h"

#include <gtest/gtest.h>

namespace x10emu {
namespace {

// The high four bits of the byte are the house code and the low four are a unit code or a
// function, so the byte alone is ambiguous: 0x66 is the address A1, but as a function it is A
// all-lights-off. The flag settles which one is meant.
struct Code {
    std::uint8_t byte;
    bool is_function;
};
constexpr bool kAddress = false;
constexpr bool kFunction = true;

// The line is taken by reference, so its selection and unit states carry over to a later call on
// the same object. Reports are joined in transmission order; a code that yields none adds nothing.
std::vector<std::string> transmit_all(PowerLine& line, const std::vector<Code>& codes) {
    std::vector<std::string> reports;
    for (const Code& code : codes) {
        const auto lines = line.transmit(code.byte, code.is_function);
        reports.insert(reports.end(), lines.begin(), lines.end());
    }
    return reports;
}

TEST(PowerLine, FunctionsActOnTheUnitsAddressedInTheirHouseSinceItsLastFunction) {
    const struct {
        const char* what;
        // Addresses and functions are interleaved because their order decides the result. In the
        // two-unit case F16 is addressed before F1, yet F1 is reported first.
        std::vector<Code> codes;
        std::vector<std::string> reports;
    } cases[] = {
        {"one unit on", {{0x9E, kAddress}, {0x92, kFunction}}, {"F2 on"}},
        {"two units off, in unit order",
         {{0x9C, kAddress}, {0x96, kAddress}, {0x93, kFunction}},
         {"F1 off", "F16 off"}},
        {"other house's address is left waiting",
         {{0x66, kAddress}, {0x9E, kAddress}, {0x92, kFunction}, {0x63, kFunction}},
         {"F2 on", "A1 off"}},
        {"a selection lasts until a new address follows a function",
         {{0x9E, kAddress},
          {0x92, kFunction},
          {0x93, kFunction},
          {0x9C, kAddress},
          {0x92, kFunction}},
         {"F2 on", "F2 off", "F16 on"}},
        {"nothing selected yet", {{0x92, kFunction}}, {"F on (no unit addressed)"}},
        {"other functions are reported by name, house-wide ones once",
         {{0x9E, kAddress}, {0x94, kFunction}, {0x90, kFunction}},
         {"F2 dim 0", "F all-units-off"}},
        {"highest house and unit codes", {{0xFC, kAddress}, {0xF2, kFunction}}, {"J16 on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A selection outlives a function, so each case needs its own line; otherwise the "nothing
        // selected yet" case would find units left over from an earlier one.
        PowerLine line;
        EXPECT_EQ(transmit_all(line, c.codes), c.reports);
    }
}

TEST(PowerLine, UnitStateAndTheMapsIndexedByUnitCode) {
    constexpr std::uint8_t kHouseF = 0x9;
    const struct {
        const char* what;
        std::vector<Code> codes;
        std::vector<std::string> units_on;
        // Bit n stands for unit code n, not unit number n: F1 and F16 together give 0x0040 +
        // 0x1000 = 0x1040. All lights on fills the on map without selecting a unit, so the
        // addressed map stays 0.
        std::uint16_t addressed, on, dimmed;
    } cases[] = {
        // F2 has unit code 0xE (bit 14), F16 code 0xC (bit 12), F1 code 6.
        {"on", {{0x9E, kAddress}, {0x92, kFunction}}, {"F2"}, 0x4000, 0x4000, 0},
        {"off after on",
         {{0x9E, kAddress}, {0x92, kFunction}, {0x93, kFunction}},
         {},
         0x4000,
         0,
         0},
        {"dim lights and marks the unit",
         {{0x96, kAddress}, {0x9C, kAddress}, {0x94, kFunction}},
         {"F1", "F16"},
         0x1040,
         0x1040,
         0x1040},
        {"on after dim is no longer dimmed",
         {{0x96, kAddress}, {0x95, kFunction}, {0x92, kFunction}},
         {"F1"},
         0x0040,
         0x0040,
         0},
        {"all lights on, then all units off", {{0x91, kFunction}, {0x90, kFunction}}, {}, 0, 0, 0},
        {"all lights on switches every unit",
         {{0x91, kFunction}},
         {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14",
          "F15", "F16"},
         0,
         0xFFFF,
         0},
        {"another house is not this one's", {{0x66, kAddress}, {0x62, kFunction}}, {"A1"}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PowerLine line;
        transmit_all(line, c.codes);
        // This list covers the whole line, while the three maps below are asked for one house by
        // its code. That is why A1 can be listed here while all the maps of house F are 0.
        EXPECT_EQ(line.units_on(), c.units_on);
        EXPECT_EQ(line.addressed_map(kHouseF), c.addressed);
        EXPECT_EQ(line.on_map(kHouseF), c.on);
        EXPECT_EQ(line.dim_map(kHouseF), c.dimmed);
    }
}

TEST(PowerLine, UnitsNeverSwitchedHaveNoState) {
    PowerLine line;
    transmit_all(line, {{0x9E, kAddress}, {0x9A, kFunction}});  // F2 preset-dim-1
    EXPECT_EQ(line.unit_on('F', 2), std::nullopt);
    // No address is sent here: F2 is still selected from the codes above, so this function gives
    // it its first state. The lookup below also shows that a lower-case house letter is accepted,
    // and that a house or unit just out of range yields no value.
    transmit_all(line, {{0x92, kFunction}});
    EXPECT_EQ(line.unit_on('f', 2), true);
    EXPECT_EQ(line.unit_on('Q', 1), std::nullopt);
    EXPECT_EQ(line.unit_on('A', 17), std::nullopt);
}

}  // namespace
}  // namespace x10emu
