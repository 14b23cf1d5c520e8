// X-10 units of every house, and the lists of them that settings hold
// ("F1-16", "A3,B1-4", "1-4,7"): the daemon's module kinds and the bridge's
// units are read alike.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One unit: house 'A' to 'P' (upper case), unit 1 to 16.
struct Address {
    char house = 'A';
    int unit = 1;

    friend auto operator<=>(const Address&, const Address&) = default;
};

// "F3", "P16".
std::string address_name(Address address);

// Units of any house; a set that is never out of order.
class UnitSet {
  public:
    void add(Address address) { bits_.set(index(address)); }
    void add(const UnitSet& other) { bits_ |= other.bits_; }
    bool has(Address address) const { return bits_.test(index(address)); }
    bool empty() const { return bits_.none(); }
    std::size_t size() const { return bits_.count(); }
    // Every unit in the set, house A unit 1 first, P16 last.
    std::vector<Address> list() const;
    // Every unit of `house` in the set.
    std::vector<Address> of_house(char house) const;

    friend bool operator==(const UnitSet&, const UnitSet&) = default;

  private:
    static std::size_t index(Address address) {
        return static_cast<std::size_t>((address.house - 'A') * 16 + address.unit - 1);
    }
    std::bitset<256> bits_;
};

// Every unit of `house`.
UnitSet whole_house(char house);

// The units of `units` as parse_unit_list reads them, with a range for each
// run of two or more: "C1-16,F1,F3-4"; empty for none.
std::string unit_list_text(const UnitSet& units);

// A unit number in plain decimal, 1 to 16: no sign, no leading zero, no
// blanks. Anything else gives nothing.
std::optional<int> parse_unit(std::string_view text);

// A unit as the user writes it: a house letter in either case and a unit
// ("b3"), or a bare unit of `default_house` ("3").
std::optional<Address> parse_address(std::string_view text, char default_house);

// A list of units and ranges: "1-4,7", "F1-16", "A3,B1-4", "b1-b4"; blanks
// around the items are allowed. A bare number is a unit of `default_house`.
// Gives nothing, with `why` saying what is wrong, for an empty list, a unit
// outside 1 to 16, a range that runs backwards or spans two houses, or any
// other text.
std::optional<UnitSet> parse_unit_list(std::string_view text, char default_house, std::string& why);
