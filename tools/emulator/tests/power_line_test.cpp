// What the codes on the power line do to the units.
#include "power_line.h"

#include <gtest/gtest.h>

namespace x10emu {
namespace {

struct Code {
    std::uint8_t byte;
    bool is_function;
};
constexpr bool kAddress = false;
constexpr bool kFunction = true;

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
        {"addresses are spent by the function",
         {{0x9E, kAddress}, {0x92, kFunction}, {0x93, kFunction}},
         {"F2 on", "F off (no unit addressed)"}},
        {"other functions are reported by name",
         {{0x9E, kAddress}, {0x94, kFunction}, {0x90, kFunction}},
         {"F2 dim", "F all-units-off (no unit addressed)"}},
        {"highest house and unit codes", {{0xFC, kAddress}, {0xF2, kFunction}}, {"J16 on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PowerLine line;
        EXPECT_EQ(transmit_all(line, c.codes), c.reports);
    }
}

TEST(PowerLine, OnlyOnAndOffChangeAUnit) {
    PowerLine line;
    transmit_all(line, {{0x9E, kAddress}, {0x94, kFunction}});  // F2 dim
    EXPECT_EQ(line.unit_on('F', 2), std::nullopt);

    transmit_all(line, {{0x9E, kAddress},
                        {0x92, kFunction},  // F2 on
                        {0x66, kAddress},
                        {0x62, kFunction},  // A1 on
                        {0x9E, kAddress},
                        {0x96, kFunction}});  // F2 all-lights-off
    EXPECT_EQ(line.unit_on('f', 2), true);
    EXPECT_EQ(line.units_on(), (std::vector<std::string>{"A1", "F2"}));

    transmit_all(line, {{0x66, kAddress}, {0x63, kFunction}});  // A1 off
    EXPECT_EQ(line.unit_on('A', 1), false);
    EXPECT_EQ(line.units_on(), std::vector<std::string>{"F2"});
    EXPECT_EQ(line.unit_on('Q', 1), std::nullopt);
    EXPECT_EQ(line.unit_on('A', 17), std::nullopt);
}

}  // namespace
}  // namespace x10emu
