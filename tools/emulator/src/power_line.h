// The houses and units on the far side of the interface: which units are
// addressed, on and dimmed, as the codes on the power line leave them (the
// interface's own and those of other transmitters alike).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x10emu {

class PowerLine {
  public:
    // Applies one standard code seen on the power line. An address selects
    // its unit in its house; the first address after a function first drops
    // the units selected before, so a selection lasts until a new address
    // follows a function. A function acts on the house's selected units and
    // returns one readable line per unit ("F3 on"); a Dim or Bright names its
    // amount too ("F3 dim 5": `dim_amount`, the steps of the PC's header or
    // the dims counted on the line); a house-wide function (all units off,
    // all lights on/off) acts on every unit of the house and returns one line
    // ("F all-units-off"); a unit function with nothing selected returns
    // "F on (no unit addressed)". On and Off switch the selected units; Dim
    // and Bright leave them on and dimmed; all lights on leaves the whole
    // house on, all lights off and all units off leave it off, none dimmed.
    std::vector<std::string> transmit(std::uint8_t code, bool is_function, unsigned dim_amount = 0);

    // Applies an extended code for one unit (it needs no address, and counts
    // as a function for the selection) and returns its report line. The
    // preset dim command sets the unit's level: "F3 preset 40" (" ramp 2"
    // added when the data byte's ramp bits are set); level 0 leaves the unit
    // off, any other level on and dimmed. Any other command changes no state:
    // "F3 extended-code data 0x10 command 0x37".
    std::vector<std::string> transmit_extended(std::uint8_t house_and_function,
                                               std::uint8_t unit_code, std::uint8_t data,
                                               std::uint8_t command);

    // Whether the unit is on; nullopt while it has never been switched.
    std::optional<bool> unit_on(char house, int unit) const;

    // Labels ("F3") of the units that are on, by house letter then unit.
    std::vector<std::string> units_on() const;

    // The house's units (by 4-bit house code) that are selected, on, and
    // dimmed, as 16-bit maps indexed by each unit's X-10 code: unit 1, whose
    // code is 6, is bit 6.
    std::uint16_t addressed_map(std::uint8_t house_code) const;
    std::uint16_t on_map(std::uint8_t house_code) const;
    std::uint16_t dim_map(std::uint8_t house_code) const;

  private:
    struct House {
        // Indexed by unit - 1.
        std::array<std::optional<bool>, 16> on{};
        std::array<bool, 16> dimmed{};
        std::array<bool, 16> addressed{};
        bool function_since_address = false;
    };

    static std::uint16_t map_of(const std::array<bool, 16>& by_unit);

    std::array<House, 16> houses_{};  // indexed by house letter - 'A'
};

}  // namespace x10emu
