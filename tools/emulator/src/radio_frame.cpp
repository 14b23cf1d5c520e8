#include "radio_frame.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace x10emu {
namespace {

// The top nibble of b0 for houses A..P: the power-line house code with its
// bits reversed, so house M is 0x0 and a frame of house M starts with 0x00.
constexpr std::array<std::uint8_t, 16> kHouseNibbles = {0x6, 0x7, 0x4, 0x5, 0x8, 0x9, 0xA, 0xB,
                                                        0xE, 0xF, 0xC, 0xD, 0x0, 0x1, 0x2, 0x3};

constexpr std::uint8_t kUpperBank = 0x04;  // in b0: units 9..16
constexpr std::uint8_t kOff = 0x20;
constexpr std::uint8_t kSecurityMark = 0x0F;  // b1 = b0 ^ this in a security frame

std::uint8_t function_byte(RadioFunction function) {
    switch (function) {
        case RadioFunction::on:
            return 0x00;
        case RadioFunction::off:
            return kOff;
        case RadioFunction::dim:
            return 0x98;
        case RadioFunction::bright:
            return 0x88;
        case RadioFunction::all_lights_on:
            return 0x90;
        case RadioFunction::all_lights_off:
            return 0x80;
    }
    return 0x00;  // unreachable: every function is listed
}

// The unit's low three bits (of unit - 1) in b2: 4 in 0x40, 2 in 0x08, 1 in 0x10.
std::uint8_t unit_bits(int unit) {
    const int index = unit - 1;
    std::uint8_t bits = 0;
    if ((index & 4) != 0) bits |= 0x40;
    if ((index & 2) != 0) bits |= 0x08;
    if ((index & 1) != 0) bits |= 0x10;
    return bits;
}

void check(const RadioPress& press, int house_index) {
    const std::string what = std::string("a radio press of house ") + press.house;
    if (house_index < 0 || house_index > 15) {
        throw std::invalid_argument(std::string("house must be a letter A to P, not '") +
                                    press.house + "'");
    }
    if (press.unit < 0 || press.unit > 16) {
        throw std::invalid_argument("unit must be 1 to 16, not " + std::to_string(press.unit));
    }
    const bool unit_function =
        press.function == RadioFunction::on || press.function == RadioFunction::off;
    const bool house_function = press.function == RadioFunction::all_lights_on ||
                                press.function == RadioFunction::all_lights_off;
    if (unit_function && press.unit == 0) {
        throw std::invalid_argument("On and Off need a unit: " + what);
    }
    if (house_function && press.unit != 0) {
        throw std::invalid_argument("All Lights On and Off take no unit: " + what);
    }
}

}  // namespace

std::vector<std::uint8_t> RadioFrames::standard(const RadioPress& press) {
    const int house_index =
        std::toupper(static_cast<unsigned char>(press.house)) - static_cast<int>('A');
    check(press, house_index);
    const auto house = static_cast<std::size_t>(house_index);
    if (press.unit != 0) upper_bank_[house] = press.unit > 8;

    std::uint8_t b0 = static_cast<std::uint8_t>(kHouseNibbles[house] << 4);
    std::uint8_t b2 = function_byte(press.function);
    switch (press.function) {
        case RadioFunction::on:
        case RadioFunction::off:
            b2 |= unit_bits(press.unit);
            if (upper_bank_[house]) b0 |= kUpperBank;
            break;
        case RadioFunction::dim:
        case RadioFunction::bright:
            // The remote sends the bank of its last unit with these, so that a
            // receiver can tell which half of its buttons they follow.
            if (upper_bank_[house]) b0 |= kUpperBank;
            break;
        case RadioFunction::all_lights_on:
        case RadioFunction::all_lights_off:
            break;
    }
    return framed(b0, static_cast<std::uint8_t>(~b0), b2);
}

std::vector<std::uint8_t> RadioFrames::security(std::uint8_t id, std::uint8_t code) const {
    if (model_ == RadioModel::mr26) return {};
    return framed(id, static_cast<std::uint8_t>(id ^ kSecurityMark), code);
}

std::vector<std::uint8_t> RadioFrames::with_failed_check(std::vector<std::uint8_t> frame) {
    if (!frame.empty()) frame.back() ^= 0x01;
    return frame;
}

std::vector<std::uint8_t> RadioFrames::framed(std::uint8_t b0, std::uint8_t b1,
                                              std::uint8_t b2) const {
    if (model_ == RadioModel::mr26) return {0xD5, 0xAA, b0, b2, 0xAD};
    return {b0, b1, b2, static_cast<std::uint8_t>(~b2)};
}

}  // namespace x10emu
