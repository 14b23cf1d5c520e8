// Unit lists of every house, as the settings and the command line take them.

#include "vocabulary/unit_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// "F1 F2 B3": the units of a set in order, for readable failures.
std::string names(const UnitSet& units) {
    // The order is the one list() gives; nothing is sorted here, so a wrong order shows in the
    // comparison.
    std::string text;
    for (const Address unit : units.list()) text += (text.empty() ? "" : " ") + address_name(unit);
    return text;
}

// A sign, a blank or a leading zero is refused, and 99999999999, too large for a 32-bit int, must
// be refused rather than wrapped into range.
TEST(Units, UnitIsPlainDecimalOneToSixteen) {
    const struct {
        const char* text;
        std::optional<int> unit;
    } cases[] = {
        {"1", 1},
        {"9", 9},
        {"16", 16},
        {"0", std::nullopt},
        {"17", std::nullopt},
        {"03", std::nullopt},
        {"+3", std::nullopt},
        {"-3", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"", std::nullopt},
        {"3a", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_unit(c.text), c.unit) << "'" << c.text << "'";
}

// The letter may be in either case, A to P. With the default house F, "3" is F3, while "F" alone
// lacks its unit.
TEST(Units, AddressIsAHouseLetterAndUnitOrABareUnitOfTheDefaultHouse) {
    const struct {
        const char* text;
        std::optional<Address> address;
    } cases[] = {
        {"3", Address{'F', 3}},  {"b3", Address{'B', 3}}, {"P16", Address{'P', 16}},
        {"A1", Address{'A', 1}}, {"Q3", std::nullopt},    {"F", std::nullopt},
        {"F0", std::nullopt},    {"F17", std::nullopt},   {"FF3", std::nullopt},
        {"3F", std::nullopt},    {"", std::nullopt},      {"F 3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_address(c.text, 'F'), c.address) << "'" << c.text << "'";
}

// A range end without a letter takes the house of its start: "B1-4" is B1 to B4 although the
// default is F. The result is ordered by house, then unit, and holds a repeated unit once, so
// "2,2,1-2" gives F1 F2.
TEST(Units, ListTakesUnitsAndRangesOfAnyHouse) {
    const struct {
        const char* text;
        const char* units;  // nullptr: refused
    } cases[] = {
        {"1-4,7", "F1 F2 F3 F4 F7"},
        {" 3 , 5 - 6 ", "F3 F5 F6"},
        {"F1-16", "F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 F13 F14 F15 F16"},
        {"A3,B1-4", "A3 B1 B2 B3 B4"},
        {"b1-b3", "B1 B2 B3"},
        {"B2,2,A16", "A16 B2 F2"},
        {"P16", "P16"},
        {"2,2,1-2", "F1 F2"},
        {"", nullptr},
        {"   ", nullptr},
        {"0-4", nullptr},
        {"1-17", nullptr},
        {"4-1", nullptr},
        {"B4-B1", nullptr},
        {"A1-B4", nullptr},
        {"Q1", nullptr},
        {"1,", nullptr},
        {"1--4", nullptr},
        {"1-", nullptr},
        {"all", nullptr},
        {"F", nullptr},
        {"1;2", nullptr},
    };
    for (const auto& c : cases) {
        std::string why;
        const std::optional<UnitSet> units = parse_unit_list(c.text, 'F', why);
        ASSERT_EQ(units.has_value(), c.units != nullptr) << "'" << c.text << "': " << why;
        // The reason is set exactly when the list is refused; after success it must still be
        // empty.
        EXPECT_EQ(why.empty(), c.units != nullptr) << "'" << c.text << "': " << why;
        if (units) {
            EXPECT_EQ(names(*units), c.units) << c.text;
        }
    }
}

TEST(Units, RefusalsSayWhatIsWrong) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "names no unit"},
        {"B4-1", "the range 'B4-1' runs backwards"},
        {"A1-B4", "the range 'A1-B4' spans two houses"},
        {"F17", "'F17' is not a unit such as 3 or B3, or a range such as 1-4 or B1-16"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so no earlier reason can pass for this one.
        std::string why;
        EXPECT_FALSE(parse_unit_list(c.text, 'F', why));
        // The whole message is compared, including the quoted piece as it was typed: 'B4-1' keeps
        // its missing second letter.
        EXPECT_EQ(why, c.why);
    }
}

// Unit 3 of F and unit 3 of B count as two members. F3 is added first but listed second.
TEST(Units, SetKeepsHousesApart) {
    UnitSet units;
    units.add({'F', 3});
    units.add({'B', 3});
    EXPECT_TRUE(units.has({'B', 3}));
    EXPECT_FALSE(units.has({'A', 3}));
    EXPECT_EQ(units.size(), 2u);
    EXPECT_EQ(names(units), "B3 F3");
    EXPECT_EQ(units.of_house('F'), (std::vector<Address>{Address{'F', 3}}));
    // A whole house is units 1 to 16.
    EXPECT_EQ(whole_house('P').size(), 16u);
    EXPECT_TRUE(whole_house('P').has({'P', 16}));
}

}  // namespace
