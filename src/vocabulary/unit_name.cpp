#include "vocabulary/unit_name.h"

#include "vocabulary/x10_types.h"

UnitNameParse parse_unit_name(std::string_view word, int& house, int& unit) {
    if (word.empty() || house_number_of(word[0]) == 0) return UnitNameParse::bad_house;
    const std::string_view number = word.substr(1);
    int value = 0;
    if (number.size() > 2) return UnitNameParse::bad_unit;
    for (const char c : number) {
        if (c < '0' || c > '9') return UnitNameParse::bad_unit;
        value = value * 10 + (c - '0');
    }
    if (!number.empty() && (value < 1 || value > 16)) return UnitNameParse::bad_unit;
    house = house_number_of(word[0]);
    unit = value;
    return UnitNameParse::ok;
}

void append_unit_name(std::string& out, int house, int unit) {
    out.push_back(house_letter(house));
    if (unit >= 10) out.push_back('1');
    if (unit > 0) out.push_back(static_cast<char>('0' + unit % 10));
}
