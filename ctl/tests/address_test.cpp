// The addresses users write: a house and its units in lists and ranges, the
// house alone, "_" for the configured house; anything else is named in the
// refusal.

#include "address.h"

#include <gtest/gtest.h>

namespace {

// The house is F, unlike the letters written in the table, so a result of F shows that "_" was
// replaced by the default; the reason is empty because the house is known.
const DefaultHouse kHouseF{'F', ""};

// Unit n is bit n-1 of the mask. In "g2,4,6-9,11,14-16" the units set bits 1, 3, 5 to 8, 10 and 13
// to 15, which is the binary value in the table. A house alone has mask 0 as well, so house_alone
// is what tells "B" from "A0".
TEST(Address, AHouseAndItsUnitsInListsAndRangesInAnyLetterCase) {
    const struct {
        const char* word;
        char house;
        std::uint16_t units;
        bool house_alone;
    } cases[] = {
        {"A7", 'A', 1u << 6, false},
        {"b3,5", 'B', 1u << 2 | 1u << 4, false},
        {"g2,4,6-9,11,14-16", 'G', 0b1110'0101'1110'1010, false},
        {"P16", 'P', 1u << 15, false},
        {"a1-16", 'A', 0xFFFF, false},
        {"C03", 'C', 1u << 2, false},
        {"B", 'B', 0, true},
        {"_3", 'F', 1u << 2, false},
        {"_", 'F', 0, true},
        // Unit 0 names none, alone or at the start of a range.
        {"A0", 'A', 0, false},
        {"A0,3", 'A', 1u << 2, false},
        {"A0-2", 'A', 0b11, false},
        {"A5,5,4-5", 'A', 0b11000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::string why;
        // Starts as true, so the check below passes only if parse_target itself clears it.
        bool default_unknown = true;
        const auto target = parse_target(c.word, kHouseF, why, default_unknown);
        // Must be an ASSERT, since the lines after it dereference the target.
        ASSERT_TRUE(target) << why;
        EXPECT_EQ(target->house, c.house);
        EXPECT_EQ(target->units, c.units);
        EXPECT_EQ(target->house_alone, c.house_alone);
        EXPECT_FALSE(default_unknown);
    }
}

// A word with the shape of an address gets a precise fault, such as house, unit or backwards
// range, and other words get the general text. The number 100000 still counts as a unit out of
// range.
TEST(Address, WhatIsNoAddressIsRefusedWithTheWordAndTheFault) {
    const std::string alias =
        " is not an address such as A7, B3,5 or G2,4,6-9 (aliases are not read: write the "
        "house and its units)";
    const struct {
        const char* word;
        std::string why;
    } cases[] = {
        {"q3", "house out of A-P in 'q3'"},
        {"Z", "house out of A-P in 'Z'"},
        {"a17", "unit out of 1-16 in 'a17'"},
        {"a3,100000", "unit out of 1-16 in 'a3,100000'"},
        {"g9-6", "the range '9-6' runs backwards in 'g9-6'"},
        {"porch", "'porch'" + alias},
        {"kitchen_light", "'kitchen_light'" + alias},
        {"3", "'3'" + alias},
        {"a3,", "'a3,'" + alias},
        {"a,3", "'a,3'" + alias},
        {"a3--5", "'a3--5'" + alias},
        {"a3-", "'a3-'" + alias},
        {"", "''" + alias},
        {"a3 ", "'a3 '" + alias},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::string why;
        // Also starts as true: a badly written word must not be reported as an unknown default
        // house.
        bool default_unknown = true;
        EXPECT_FALSE(parse_target(c.word, kHouseF, why, default_unknown));
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(default_unknown);
    }
}

TEST(Address, TheConfiguredHouseThatIsNotKnownIsSaidWithTheReason) {
    std::string why;
    // Starts as false here, the opposite of the tests above, because this is the refusal that has
    // to set it. The reason stored with the missing house is expected at the end of the message.
    bool default_unknown = false;
    EXPECT_FALSE(parse_target("_3", {std::nullopt, "cannot read it"}, why, default_unknown));
    EXPECT_TRUE(default_unknown);
    EXPECT_EQ(why,
              "'_' stands for the configured house (HOUSECODE), which is not known: "
              "cannot read it");
}

}  // namespace
