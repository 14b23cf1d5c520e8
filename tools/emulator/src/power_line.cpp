/*
 * Models what receivers on the line make of each transmission: which units are addressed, lit and
 * dimmed in each house. transmit() takes address and function bytes one at a time, so its result
 * depends on their order; transmit_extended() is given its unit directly. Both update houses_ and
 * return report lines, while the queries only read it. State is indexed by house letter and unit
 * number, and the X10 codes are converted on the way in and out.
 */
#include "power_line.h"

#include <cstdio>

#include "x10emu/line_event.h"
#include "x10emu/x10_code.h"

namespace x10emu {
namespace {

// House codes do not run in letter order, so the index goes through the letter; units_on() relies
// on this to turn an index back into 'A' + h.
std::size_t house_index(std::uint8_t code) {
    return static_cast<std::size_t>(house_letter(code) - 'A');
}

// The level bits of a preset dim's data byte; the two above are its ramp rate.
constexpr std::uint8_t kLevelBits = 0x3F;

bool is_dim(Function function) { return function == Function::dim || function == Function::bright; }

bool is_house_wide(Function function) {
    return function == Function::all_units_off || function == Function::all_lights_on ||
           function == Function::all_lights_off;
}

}  // namespace

std::vector<std::string> PowerLine::transmit(std::uint8_t code, bool is_function,
                                             unsigned dim_amount) {
    const std::uint8_t house_code = code >> 4;
    House& house = houses_[house_index(house_code)];
    if (!is_function) {
        // The first address after a function opens a new selection; further ones add to it. After
        // A1, A2, On, A3, Off, the On reaches units 1 and 2, the Off unit 3 only.
        if (house.function_since_address) house.addressed.fill(false);
        house.function_since_address = false;
        house.addressed[static_cast<std::size_t>(unit_number(code) - 1)] = true;
        return {};
    }
    // The selection itself stays, so a Dim sent straight after On acts on the same units.
    house.function_since_address = true;

    const auto function = static_cast<Function>(code & 0x0F);
    std::string what(function_name(function));
    if (is_dim(function)) what += " " + std::to_string(dim_amount);
    const char letter = house_letter(house_code);
    // These ignore the selection, settle all 16 units and return one line for the house.
    if (is_house_wide(function)) {
        const bool on = function == Function::all_lights_on;
        house.on.fill(on);
        house.dimmed.fill(false);
        return {std::string(1, letter) + " " + what};
    }
    std::vector<std::string> reports;
    // Functions other than On, Off, Dim and Bright change no unit's state here but are still
    // reported for each addressed unit.
    for (std::size_t u = 0; u < 16; ++u) {
        if (!house.addressed[u]) continue;
        if (function == Function::on || function == Function::off) {
            house.on[u] = function == Function::on;
            house.dimmed[u] = false;
        } else if (is_dim(function)) {
            // A dimmed lamp is lit.
            house.on[u] = true;
            house.dimmed[u] = true;
        }
        reports.push_back(unit_label(letter, static_cast<int>(u) + 1) + " " + what);
    }
    if (reports.empty())
        reports.push_back(std::string(1, letter) + " " + what + " (no unit addressed)");
    return reports;
}

std::vector<std::string> PowerLine::transmit_extended(std::uint8_t house_and_function,
                                                      std::uint8_t unit_code, std::uint8_t data,
                                                      std::uint8_t command) {
    House& house = houses_[house_index(house_and_function >> 4)];
    // The selection is left alone, but the next address byte will start a new one.
    house.function_since_address = true;
    const auto u = static_cast<std::size_t>(unit_number(unit_code) - 1);
    const std::string label =
        unit_label(house_letter(house_and_function >> 4), static_cast<int>(u) + 1);
    const auto function = static_cast<Function>(house_and_function & 0x0F);

    if (function == Function::extended_code && command == kExtendedPresetDim) {
        // Data 0xDF is level 31 with ramp 3. Level 0 turns the unit off.
        const unsigned level = data & kLevelBits;
        const unsigned ramp = data >> 6;
        house.on[u] = level != 0;
        house.dimmed[u] = level != 0;
        std::string line = label + " preset " + std::to_string(level);
        if (ramp != 0) line += " ramp " + std::to_string(ramp);
        return {line};
    }
    char text[40];
    std::snprintf(text, sizeof text, " data 0x%02x command 0x%02x", data, command);
    return {label + " " + std::string(function_name(function)) + text};
}

std::optional<bool> PowerLine::unit_on(char house, int unit) const {
    const auto code = house_code(house);
    // The result is also empty for a valid unit whose entry holds no state yet; units_on() and
    // on_map() count such a unit as off.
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
        // Bits are placed by unit code, not by unit number: a unit with code 6 sets 0x0040.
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
