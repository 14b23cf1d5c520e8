#include "vocabulary/unit_set.h"

#include "text/words.h"

namespace {

std::string_view strip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string address_name(Address address) { return address.house + std::to_string(address.unit); }

std::vector<Address> UnitSet::list() const {
    std::vector<Address> units;
    for (char house = 'A'; house <= 'P'; ++house)
        for (const Address address : of_house(house)) units.push_back(address);
    return units;
}

std::vector<Address> UnitSet::of_house(char house) const {
    std::vector<Address> units;
    for (int unit = 1; unit <= 16; ++unit)
        if (has({house, unit})) units.push_back({house, unit});
    return units;
}

UnitSet whole_house(char house) {
    UnitSet units;
    for (int unit = 1; unit <= 16; ++unit) units.add({house, unit});
    return units;
}

std::string unit_list_text(const UnitSet& units) {
    std::string text;
    for (char house = 'A'; house <= 'P'; ++house) {
        for (int unit = 1; unit <= 16; ++unit) {
            if (!units.has({house, unit})) continue;
            int last = unit;
            while (last < 16 && units.has({house, last + 1})) ++last;
            if (!text.empty()) text.push_back(',');
            text += address_name({house, unit});
            if (last > unit) text += "-" + std::to_string(last);
            unit = last;
        }
    }
    return text;
}

std::optional<int> parse_unit(std::string_view text) { return parse_plain_number(text, 16); }

std::optional<Address> parse_address(std::string_view text, char default_house) {
    char house = default_house;
    if (!text.empty() && is_letter(text.front())) {
        const std::optional<char> letter = parse_house(text.substr(0, 1));
        if (!letter) return std::nullopt;
        house = *letter;
        text.remove_prefix(1);
    }
    const std::optional<int> unit = parse_unit(text);
    if (!unit) return std::nullopt;
    return Address{house, *unit};
}

std::optional<UnitSet> parse_unit_list(std::string_view text, char default_house,
                                       std::string& why) {
    UnitSet units;
    if (strip_blanks(text).empty()) {
        why = "names no unit";
        return std::nullopt;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = strip_blanks(text.substr(0, comma));
        const std::size_t dash = item.find('-');
        const std::optional<Address> first =
            parse_address(strip_blanks(item.substr(0, dash)), default_house);
        // The end of a range is in the house of its start unless it names one.
        const std::optional<Address> last =
            dash == std::string_view::npos ? first
                                           : parse_address(strip_blanks(item.substr(dash + 1)),
                                                           first ? first->house : default_house);
        if (!first || !last) {
            why = "'" + printable(item) +
                  "' is not a unit such as 3 or B3, or a range such as 1-4 or B1-16";
            return std::nullopt;
        }
        if (first->house != last->house) {
            why = "the range '" + printable(item) + "' spans two houses";
            return std::nullopt;
        }
        if (last->unit < first->unit) {
            why = "the range '" + printable(item) + "' runs backwards";
            return std::nullopt;
        }
        for (int unit = first->unit; unit <= last->unit; ++unit) units.add({first->house, unit});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return units;
}
