#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <string>

#include "scan/scandir.h"

namespace {

// The rule a command name follows, stated the plain way: equal, letter case
// aside, to "D<n>Y" or "D<n>N" for some n from 1 to 29.
bool formatted_match(const std::string& name, int& dev, int& onoff) {
    for (int n = 1; n <= 29; ++n) {
        char candidate[10];
        std::snprintf(candidate, sizeof candidate, "D%dY", n);
        if (strcasecmp(name.c_str(), candidate) == 0) {
            dev = n;
            onoff = 1;
            return true;
        }
        std::snprintf(candidate, sizeof candidate, "D%dN", n);
        if (strcasecmp(name.c_str(), candidate) == 0) {
            dev = n;
            onoff = 0;
            return true;
        }
    }
    return false;
}

TEST(CommandName, TableOfNames) {
    const struct {
        const char* name;
        int matches, dev, onoff;
    } cases[] = {
        {"D3Y", 1, 3, 1},     {"d16n", 1, 16, 0}, {"D29N", 1, 29, 0}, {"D17Y", 1, 17, 1},
        {"D1y", 1, 1, 1},     {"D0Y", 0, 0, 0},   {"D30Y", 0, 0, 0},  {"D03Y", 0, 0, 0},
        {"D3Y.TXT", 0, 0, 0}, {"D3X", 0, 0, 0},   {"DY", 0, 0, 0},    {"D3", 0, 0, 0},
        {"D+3Y", 0, 0, 0},    {"D 3Y", 0, 0, 0},  {"D-3Y", 0, 0, 0},  {"", 0, 0, 0},
        {"XD3Y", 0, 0, 0},    {"D100Y", 0, 0, 0},
    };
    for (const auto& c : cases) {
        int dev = 0, onoff = -1;
        EXPECT_EQ(matchme(c.name, dev, onoff), c.matches) << c.name;
        if (c.matches) {
            EXPECT_EQ(dev, c.dev) << c.name;
            EXPECT_EQ(onoff, c.onoff) << c.name;
        }
    }
}

TEST(CommandName, ParsingAgreesWithFormattedComparisonOnEveryShortName) {
    const std::string alphabet = "DdYyNn0123456789 +-.x";
    std::string name;
    std::size_t checked = 0;
    // Every name of up to four characters over an alphabet that holds every
    // character that matters and a few that must not.
    auto check = [&](const auto& self, std::size_t length) -> void {
        int dev = 0, onoff = 0, ref_dev = 0, ref_onoff = 0;
        const bool expected = formatted_match(name, ref_dev, ref_onoff);
        ASSERT_EQ(matchme(name.c_str(), dev, onoff) == 1, expected) << '"' << name << '"';
        if (expected) {
            ASSERT_EQ(dev, ref_dev);
            ASSERT_EQ(onoff, ref_onoff);
        }
        ++checked;
        if (length == 4) return;
        for (char c : alphabet) {
            name.push_back(c);
            self(self, length + 1);
            name.pop_back();
        }
    };
    check(check, 0);
    EXPECT_GT(checked, 200000u);
}

}  // namespace
