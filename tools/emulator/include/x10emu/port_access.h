// Who may open the emulator's ports: by default the user who started it;
// handed over, a service that runs as another user can open them too.
#pragma once

#include <optional>

namespace x10emu {

struct PortAccess {
    // The owner (a user id) each port is given; none: the starter's.
    std::optional<unsigned> user;
    // The group (a group id) that may read and write each port; none: no
    // group but the system's own.
    std::optional<unsigned> group;

    bool handed_over() const { return user.has_value() || group.has_value(); }
};

}  // namespace x10emu
