#include "power_line.h"

#include <cstdio>

#include "x10emu/x10_code.h"

namespace x10emu {
namespace {

std::size_t house_index(std::uint8_t code) {
    return static_cast<std::size_t>(house_letter(code) - 'A');
}

bool is_house_wide(Function function) {
    return function == Function::all_units_off || function == Function::all_lights_on ||
           function == Function::all_lights_off;
}

}  // namespace

std::vector<std::string> PowerLine::transmit(std::uint8_t code, bool is_function) {
    const std::uint8_t house_code = code >> 4;
    House& house = houses_[house_index(house_code)];
    if (!is_function) {
        if (house.function_since_address) house.addressed.fill(false);
        house.function_since_address = false;
        house.addressed[static_cast<std::size_t>(unit_number(code) - 1)] = true;
        return {};
    }
    house.function_since_address = true;

    const auto function = static_cast<Function>(code & 0x0F);
    const std::string name(function_name(function));
    const char letter = house_letter(house_code);
    if (is_house_wide(function)) {
        const bool on = function == Function::all_lights_on;
        house.on.fill(on);
        house.dimmed.fill(false);
        return {std::string(1, letter) + " " + name};
    }
    std::vector<std::string> reports;
    for (std::size_t u = 0; u < 16; ++u) {
        if (!house.addressed[u]) continue;
        switch (function) {
            case Function::on:
            case Function::off:
                house.on[u] = function == Function::on;
                house.dimmed[u] = false;
                break;
            case Function::dim:
            case Function::bright:
                // A dimmed lamp is lit.
                house.on[u] = true;
                house.dimmed[u] = true;
                break;
            default:
                break;
        }
        reports.push_back(unit_label(letter, static_cast<int>(u) + 1) + " " + name);
    }
    if (reports.empty())
        reports.push_back(std::string(1, letter) + " " + name + " (no unit addressed)");
    return reports;
}

std::vector<std::string> PowerLine::transmit_extended(std::uint8_t house_and_function,
                                                      std::uint8_t unit_code, std::uint8_t data,
                                                      std::uint8_t command) {
    char text[48];
    std::snprintf(text, sizeof text, " extended-code data 0x%02x command 0x%02x", data, command);
    return {unit_label(house_letter(house_and_function >> 4), unit_number(unit_code)) + text};
}

std::optional<bool> PowerLine::unit_on(char house, int unit) const {
    const auto code = house_code(house);
    if (!code || !unit_code(unit)) return std::nullopt;
    return houses_[house_index(*code)].on[static_cast<std::size_t>(unit - 1)];
}

std::vector<std::string> PowerLine::units_on() const {
    std::vector<std::string> labels;
    for (std::size_t h = 0; h < houses_.size(); ++h) {
        for (std::size_t u = 0; u < 16; ++u) {
            if (houses_[h].on[u].value_or(false)) {
                labels.push_back(unit_label(static_cast<char>('A' + h), static_cast<int>(u) + 1));
            }
        }
    }
    return labels;
}

std::uint16_t PowerLine::map_of(const std::array<bool, 16>& by_unit) {
    std::uint16_t map = 0;
    for (std::size_t u = 0; u < 16; ++u) {
        if (by_unit[u])
            map |= static_cast<std::uint16_t>(1u << *unit_code(static_cast<int>(u) + 1));
    }
    return map;
}

std::uint16_t PowerLine::addressed_map(std::uint8_t house_code) const {
    return map_of(houses_[house_index(house_code)].addressed);
}

std::uint16_t PowerLine::on_map(std::uint8_t house_code) const {
    std::array<bool, 16> on{};
    const House& house = houses_[house_index(house_code)];
    for (std::size_t u = 0; u < 16; ++u) on[u] = house.on[u].value_or(false);
    return map_of(on);
}

std::uint16_t PowerLine::dim_map(std::uint8_t house_code) const {
    return map_of(houses_[house_index(house_code)].dimmed);
}

}  // namespace x10emu
