// The X-10 code table as the interface uses it on the serial line: one 4-bit
// code for each house letter A to P and for each unit number 1 to 16.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace x10emu {

// Function numbers carried in the low four bits of a function byte.
enum class Function : std::uint8_t {
    all_units_off = 0,
    all_lights_on = 1,
    on = 2,
    off = 3,
    dim = 4,
    bright = 5,
    all_lights_off = 6,
    extended_code = 7,
    hail_request = 8,
    hail_acknowledge = 9,
    preset_dim_1 = 10,
    preset_dim_2 = 11,
    extended_data = 12,
    status_on = 13,
    status_off = 14,
    status_request = 15,
};

// The 4-bit code of house letter A..P (either case); nullopt for any other
// character.
std::optional<std::uint8_t> house_code(char letter);

// The 4-bit code of unit 1..16; nullopt outside that range.
std::optional<std::uint8_t> unit_code(int unit);

// The house letter ('A'..'P') whose code is the low four bits of `code`.
char house_letter(std::uint8_t code);

// The unit number (1..16) whose code is the low four bits of `code`.
int unit_number(std::uint8_t code);

// A lower-case name with dashes, e.g. "on", "all-units-off".
std::string_view function_name(Function function);

// The function named by `name` (as function_name gives it, in any letter
// case, with '_' for '-' if need be) or by its number 0..15; nullopt when it
// names none.
std::optional<Function> parse_function(std::string_view name);

// "F3" for house F, unit 3.
std::string unit_label(char house, int unit);

}  // namespace x10emu
