#include "power_line.h"

#include "x10emu/x10_code.h"

namespace x10emu {
namespace {

std::size_t house_index(std::uint8_t code) {
    return static_cast<std::size_t>(house_letter(code) - 'A');
}

}  // namespace

std::vector<std::string> PowerLine::transmit(std::uint8_t code, bool is_function) {
    const std::uint8_t house = code >> 4;
    const std::size_t h = house_index(house);
    if (!is_function) {
        addressed_[h] |= static_cast<std::uint16_t>(1u << (unit_number(code) - 1));
        return {};
    }

    const auto function = static_cast<Function>(code & 0x0F);
    const std::string name(function_name(function));
    const char letter = house_letter(house);
    std::vector<std::string> reports;
    if (addressed_[h] == 0) {
        reports.push_back(std::string(1, letter) + " " + name + " (no unit addressed)");
        return reports;
    }
    for (int unit = 1; unit <= 16; ++unit) {
        if ((addressed_[h] & (1u << (unit - 1))) == 0) continue;
        auto& state = on_[h][static_cast<std::size_t>(unit - 1)];
        if (function == Function::on) state = true;
        if (function == Function::off) state = false;
        reports.push_back(unit_label(letter, unit) + " " + name);
    }
    addressed_[h] = 0;
    return reports;
}

std::optional<bool> PowerLine::unit_on(char house, int unit) const {
    const auto code = house_code(house);
    if (!code || !unit_code(unit)) return std::nullopt;
    return on_[house_index(*code)][static_cast<std::size_t>(unit - 1)];
}

std::vector<std::string> PowerLine::units_on() const {
    std::vector<std::string> labels;
    for (std::size_t h = 0; h < on_.size(); ++h) {
        for (std::size_t u = 0; u < on_[h].size(); ++u) {
            if (on_[h][u].value_or(false)) {
                labels.push_back(unit_label(static_cast<char>('A' + h), static_cast<int>(u) + 1));
            }
        }
    }
    return labels;
}

std::uint16_t PowerLine::addressed_units(std::uint8_t house_code) const {
    return addressed_[house_index(house_code)];
}

std::uint16_t PowerLine::units_on_mask(std::uint8_t house_code) const {
    std::uint16_t mask = 0;
    const auto& units = on_[house_index(house_code)];
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (units[u].value_or(false)) mask |= static_cast<std::uint16_t>(1u << u);
    }
    return mask;
}

}  // namespace x10emu
