/*
 * Pins sample results of roman() from 1 to 3888, such as 444 giving CDXLIV, the empty string for
 * zero and negative values, and getrdate() returning VII, the numeral for 7.
 */
#include "release.h"

#include <gtest/gtest.h>

namespace {

TEST(Roman, GivesSubtractiveNumeralsAndNothingBelowOne) {
    const struct {
        int value;
        const char* numeral;
    } cases[] = {
        {1, "I"},        {4, "IV"},    {7, "VII"},      {9, "IX"},    {14, "XIV"},
        {40, "XL"},      {49, "XLIX"}, {90, "XC"},      {99, "XCIX"}, {400, "CD"},
        {444, "CDXLIV"}, {900, "CM"},  {999, "CMXCIX"}, {1000, "M"},  {3888, "MMMDCCCLXXXVIII"},
        {0, ""},         {-1, ""},     {-1000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(roman(c.value), c.numeral) << c.value;
}

TEST(Roman, ReleaseIsSeven) { EXPECT_EQ(getrdate(), "VII"); }

}  // namespace
