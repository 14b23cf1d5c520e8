/*
 * Turns one address word into a house letter and a sixteen-bit mask of units, or into a message
 * saying why it can't. parse_target checks the characters first, then settles the house from '_'
 * or a letter, then walks the comma-separated list and sets the bits item by item. Each failure
 * fills `why` and returns nullopt, so a half-built mask is not handed out.
 */
#include "address.h"

#include <algorithm>
#include <bit>

#include "text/words.h"

namespace {

constexpr int kMostUnit = 16;

std::string quoted(std::string_view word) { return "'" + printable(word, 40) + "'"; }

std::string not_an_address(std::string_view word) {
    return quoted(word) +
           " is not an address such as A7, B3,5 or G2,4,6-9 (aliases are not read: write the "
           "house and its units)";
}

bool unit_list_characters(std::string_view text) {
    for (const char c : text)
        if ((c < '0' || c > '9') && c != ',' && c != '-') return false;
    return true;
}

// One unit number of a list, in decimal with leading zeros allowed; any
// number above 16 is out of range, however long.
constexpr int kOutOfRange = 99;

// Nullopt means malformed: an empty item, or a second dash as in 3-5-7, where the part after the
// first dash is 5-7. A number that parse_number refuses comes back as 99, so the caller reports it
// as out of range.
std::optional<int> unit_number(std::string_view text) {
    int value = 0;
    if (text.empty() || text.find('-') != std::string_view::npos) return std::nullopt;
    if (!parse_number(text, kOutOfRange, value)) return kOutOfRange;
    return value;
}

}  // namespace

// A unit written twice counts once, and a house alone counts 0.
int Target::count() const { return std::popcount(units); }

std::optional<Target> parse_target(std::string_view word, const DefaultHouse& default_house,
                                   std::string& why, bool& default_unknown) {
    default_unknown = false;
    // The empty test comes first because substr(1) throws on an empty word.
    if (word.empty() || !unit_list_characters(word.substr(1))) {
        why = not_an_address(word);
        return std::nullopt;
    }
    Target target;
    if (word.front() == '_') {
        if (!default_house.house) {
            why = "'_' stands for the configured house (HOUSECODE), which is not known: " +
                  default_house.why;
            default_unknown = true;
            return std::nullopt;
        }
        target.house = *default_house.house;
    } else if (const std::optional<char> house = parse_house(word.substr(0, 1))) {
        target.house = *house;
    } else {
        const char first = word.front();
        const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
        why = letter ? "house out of A-P in " + quoted(word) : not_an_address(word);
        return std::nullopt;
    }
    std::string_view list = word.substr(1);
    // B and B0 both leave the mask at 0; this flag tells them apart.
    target.house_alone = list.empty();
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::optional<int> first = unit_number(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : unit_number(item.substr(dash + 1));
        if (!first || !last) {
            why = not_an_address(word);
            return std::nullopt;
        }
        // Refusing numbers above 16 here keeps the shift below at 15 or less, inside the mask.
        // G2,4,6-9 sets bits 1, 3 and 5 to 8, which is 0x1EA.
        if (*first > kMostUnit || *last > kMostUnit) {
            why = "unit out of 1-16 in " + quoted(word);
            return std::nullopt;
        }
        if (*last < *first) {
            why = "the range " + quoted(item) + " runs backwards in " + quoted(word);
            return std::nullopt;
        }
        // Unit 0 names none, also as the start of a range.
        for (int unit = std::max(*first, 1); unit <= *last; ++unit)
            target.units = static_cast<std::uint16_t>(target.units | 1u << (unit - 1));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
        // Without this test a trailing comma would end the loop and "A3," would pass as A3.
        if (list.empty()) {
            why = not_an_address(word);
            return std::nullopt;
        }
    }
    return target;
}
