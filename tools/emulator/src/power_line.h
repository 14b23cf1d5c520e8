// The houses and units on the far side of the interface: which units have
// been addressed and which are switched on, as the codes the interface puts on
// the power line leave them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x10emu {

class PowerLine {
  public:
    // Applies one code sent on the power line. An address marks its unit as
    // addressed in its house; a function acts on the units addressed in its
    // house since that house's last function, then forgets them. Returns one
    // readable line per unit acted on ("F3 on", "F3 dim"), or one line naming
    // the house when no unit was addressed ("F on (no unit addressed)").
    // Only On and Off change a unit's state.
    std::vector<std::string> transmit(std::uint8_t code, bool is_function);

    // Whether the unit is on; nullopt while it has never been switched.
    std::optional<bool> unit_on(char house, int unit) const;

    // Labels ("F3") of the units that are on, by house letter then unit.
    std::vector<std::string> units_on() const;

    // Bit n-1 set for each unit n of the house that is addressed.
    std::uint16_t addressed_units(std::uint8_t house_code) const;

    // Bit n-1 set for each unit n of the house that is on.
    std::uint16_t units_on_mask(std::uint8_t house_code) const;

  private:
    // Indexed by house letter - 'A', then unit - 1.
    std::array<std::array<std::optional<bool>, 16>, 16> on_{};
    // Indexed by house letter - 'A'; bit unit - 1.
    std::array<std::uint16_t, 16> addressed_{};
};

}  // namespace x10emu
