// The X-10 code table: the 4-bit code of house letter n (A = 1) and of unit
// n, for n from 1 to 16.
#pragma once

#include <array>
#include <cstdint>

constexpr std::array<std::uint8_t, 16> lookuptable = {6, 14, 2, 10, 1, 9, 5, 13,
                                                      7, 15, 3, 11, 0, 8, 4, 12};

// True for the house and unit numbers the table has a code for.
constexpr bool has_x10_code(int number) { return number >= 1 && number <= 16; }

// The code of house or unit `number` (1 to 16).
constexpr std::uint8_t x10_code(int number) {
    return lookuptable[static_cast<std::size_t>(number - 1)];
}

// The house or unit number (1 to 16) whose code is the low four bits of
// `code`.
constexpr int number_of_x10_code(int code) {
    int number = 1;
    while (number < 16 && lookuptable[static_cast<std::size_t>(number - 1)] != (code & 0x0F))
        ++number;
    return number;
}

// Function numbers carried in the low four bits of a function byte.
constexpr int kFunctionOn = 2;
constexpr int kFunctionOff = 3;

// The configured house in the high four bits of an address or function byte
// (`house`: 1 to 16).
constexpr std::uint8_t x10_house_bits(int house) {
    return static_cast<std::uint8_t>(x10_code(house) << 4);
}
