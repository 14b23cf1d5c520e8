// Units as people write them: a house letter and a unit number, "A3"; a
// letter alone names a whole house.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class UnitNameParse : std::uint8_t { ok, bad_house, bad_unit };

// Reads `word` as a house letter A to P (any case) followed by nothing (the
// house alone: `unit` 0) or by a unit number 1 to 16 (one or two decimal
// digits). On ok sets `house` and `unit`; bad_house when the word does not
// start with a house letter, bad_unit when what follows it is no unit
// number.
UnitNameParse parse_unit_name(std::string_view word, int& house, int& unit);

// Appends the name of unit `unit` of house `house`, "A3"; the letter alone
// for unit 0.
void append_unit_name(std::string& out, int house, int unit);
