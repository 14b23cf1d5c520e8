/*
 * Keeps a 16-bit mask of selected units and a flag per house, and turns each function into the
 * units it acts on. The house indexes both arrays, so it must be A to P.
 */
#include "line_selection.h"

namespace ombrelay_mqtt {

std::vector<Address> LineSelection::follow(const LineCode& code) {
    const auto h = static_cast<std::size_t>(code.house - 'A');
    if (!code.is_function) {
        // The selection outlives its function: after A3, On, Off both functions act on A3, and
        // only the next address starts afresh.
        if (function_came_[h]) {
            selected_[h] = 0;
            function_came_[h] = false;
        }
        // Unit 3 sets bit 2, so A3 then A5 gives 0x14.
        if (code.unit >= 1 && code.unit <= 16)
            selected_[h] = static_cast<std::uint16_t>(selected_[h] | 1u << (code.unit - 1));
        return {};
    }
    function_came_[h] = true;
    std::vector<Address> units;
    if (code.function == X10Function::extended_code) {
        if (code.unit >= 1 && code.unit <= 16) units.push_back({code.house, code.unit});
        return units;
    }
    const bool whole_house = code.function == X10Function::all_units_off ||
                             code.function == X10Function::all_lights_on ||
                             code.function == X10Function::all_lights_off;
    for (int unit = 1; unit <= 16; ++unit)
        if (whole_house || (selected_[h] >> (unit - 1) & 1u) != 0)
            units.push_back({code.house, unit});
    return units;
}

void LineSelection::clear() {
    selected_ = {};
    function_came_ = {};
}

}  // namespace ombrelay_mqtt
