// X-10's addressing as the power line carries it: which units a function
// acts on. Codes that went out and codes that came in share one line, so
// both move the selection.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "daemon_lines.h"
#include "units.h"

namespace ombrelay_mqtt {

class LineSelection {
  public:
    // Takes the next code of the line. Addresses add up per house until a
    // function of that house; the first address after a function starts a
    // new selection. For a function, gives the units it acts on: All units
    // off, All lights on and All lights off every unit of the house, an
    // extended code its own unit (leaving the selection alone), any other
    // function the units selected in its house. Nothing for an address.
    std::vector<Address> follow(const LineCode& code);

    // Forgets every selection, as after a gap in what was seen.
    void clear();

  private:
    std::array<std::uint16_t, 16> selected_{};
    std::array<bool, 16> function_came_{};
};

}  // namespace ombrelay_mqtt
