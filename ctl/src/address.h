// The addresses the command line takes: a house letter and the units after
// it, "A7", "B3,5", "g2,4,6-9,11,14-16"; the letter alone for a whole house
// ("B"); "_" in place of the letter for the configured house.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Target {
    char house = 'A';  // 'A' to 'P'
    // The units named, bit unit - 1; unit 0 may be written and names none.
    std::uint16_t units = 0;
    // The letter alone, nothing after it.
    bool house_alone = false;

    // The units named, in ascending order.
    int count() const;
};

// What "_" stands for: the configured house, or why it is not known.
struct DefaultHouse {
    std::optional<char> house;
    std::string why;
};

// Reads `word` as an address. On failure `why` names the word and the fault:
// a house outside A-P, a unit outside 0-16, a range that runs backwards, a
// word that is no address at all (an alias of some other configuration), or
// "_" while the configured house is not known. `default_unknown` is set for
// the last, which is no fault of the word.
std::optional<Target> parse_target(std::string_view word, const DefaultHouse& default_house,
                                   std::string& why, bool& default_unknown);
