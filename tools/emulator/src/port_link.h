// The stable name of the port: a symbolic link re-pointed at each new
// pseudo-terminal, as the system re-points its by-id names when an adapter
// is plugged in again.
#pragma once

#include <string>

namespace x10emu {

// Makes `link` a symbolic link to `target`, replacing whatever `link` was in
// one step (a new link under a temporary name, then renamed over it), so that
// a PC opening `link` finds either the old port or the new one, never nothing.
// Throws std::system_error naming the failing call.
void point_link(const std::string& link, const std::string& target);

// Removes `link` if it is a symbolic link; leaves anything else alone.
void remove_link(const std::string& link);

}  // namespace x10emu
