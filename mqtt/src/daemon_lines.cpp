/*
 * Gives each of the 16 X-10 functions its event name by position: a name's place in the table is
 * the function's numeric value.
 */
#include "daemon_lines.h"

#include <array>

namespace ombrelay_mqtt {

namespace {

constexpr std::array<std::string_view, 16> kEventTypes = {
    "all_units_off",
    "all_lights_on",
    "on",
    "off",
    "dim",
    "bright",
    "all_lights_off",
    "extended_code",
    "hail_request",
    "hail_acknowledge",
    "preset_dim_1",
    "preset_dim_2",
    "extended_data_transfer",
    "status_on",
    "status_off",
    "status_request",
};

}  // namespace

std::string_view event_type(X10Function function) {
    // The mask keeps the index at 0 to 15, inside the table.
    return kEventTypes[static_cast<std::size_t>(function) & 15];
}

}  // namespace ombrelay_mqtt
