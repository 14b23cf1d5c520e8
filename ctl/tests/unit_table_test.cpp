// The state queries read the daemon's table as its State and Kind lines
// tell it: a unit never seen is off; levels in each kind of module's scale.

#include "unit_table.h"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kStamp = "12/17 03:50:01 ";

class Table : public ::testing::Test {
  protected:
    UnitTable table;

    void told(const std::string& line) {
        table.learn(read_client_line(std::string(kStamp) + line));
    }
    std::string ask(Query::Ask ask, char house, int unit) {
        return table.answer({ask, house, unit});
    }
};

TEST_F(Table, EachQueryOfEachUnitStateAndKind) {
    told("Kind: A4 appliance");
    told("Kind: A5 preset");
    told("Kind: A6 appliance");
    told("State: A1 on 100");
    told("State: A2 on 45");
    told("State: A3 off 45");
    told("State: A4 on 100");
    told("State: A5 on 40");
    told("State: A6 off 100");
    told("State: A7 on unknown");
    told("State: A8 unknown");
    using Ask = Query::Ask;
    const struct {
        int unit;
        const char* on;
        const char* off;
        const char* dimmed;
        const char* full_on;
        const char* dim_level;
        const char* raw_level;
    } cases[] = {
        {1, "1\n", "0\n", "0\n", "1\n", "100\n", "210\n"},
        {2, "1\n", "0\n", "1\n", "0\n", "45\n", "95\n"},  // 45 % of 210 dims: 94.5
        {3, "0\n", "1\n", "0\n", "0\n", "0\n", "0\n"},
        {4, "1\n", "0\n", "0\n", "1\n", "100\n", "1\n"},
        {5, "1\n", "0\n", "1\n", "0\n", "40\n", "25\n"},  // 40 % of 63: 25.2
        {6, "0\n", "1\n", "0\n", "0\n", "0\n", "0\n"},
        // On at a level never seen: fully on, as far as anyone knows.
        {7, "1\n", "0\n", "0\n", "1\n", "100\n", "210\n"},
        {8, "0\n", "1\n", "0\n", "0\n", "0\n", "0\n"},
        {9, "0\n", "1\n", "0\n", "0\n", "0\n", "0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(ask(Ask::on, 'A', c.unit), c.on);
        EXPECT_EQ(ask(Ask::off, 'A', c.unit), c.off);
        EXPECT_EQ(ask(Ask::dimmed, 'A', c.unit), c.dimmed);
        EXPECT_EQ(ask(Ask::full_on, 'A', c.unit), c.full_on);
        EXPECT_EQ(ask(Ask::dim_level, 'A', c.unit), c.dim_level);
        EXPECT_EQ(ask(Ask::raw_level, 'A', c.unit), c.raw_level);
    }
}

TEST_F(Table, AHouseAloneGivesTheBitmapOfItsUnitsUnitOneInBitZero) {
    told("State: B1 on 100");
    told("State: B3 on 20");
    told("State: B16 on unknown");
    told("State: C2 on 100");
    EXPECT_EQ(ask(Query::Ask::on, 'B', 0), std::to_string(1 + 4 + 32768) + "\n");
    EXPECT_EQ(ask(Query::Ask::off, 'B', 0), std::to_string(0xFFFF - 1 - 4 - 32768) + "\n");
    EXPECT_EQ(ask(Query::Ask::dimmed, 'B', 0), "4\n");
    EXPECT_EQ(ask(Query::Ask::full_on, 'B', 0), std::to_string(1 + 32768) + "\n");
    EXPECT_EQ(ask(Query::Ask::on, 'D', 0), "0\n");
    // A later line replaces what an earlier one said.
    told("State: B3 off 20");
    EXPECT_EQ(ask(Query::Ask::on, 'B', 0), std::to_string(1 + 32768) + "\n");
}

}  // namespace
