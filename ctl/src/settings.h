// Where the daemon is and which house "_" stands for: the socket from the
// command line's -s, else OMBRELAY_SOCKET, else SOCKET of the daemon's
// configuration file; the house from its HOUSECODE. The file is only read.
#pragma once

#include <optional>
#include <string>

#include "address.h"

// The configuration file the Debian package installs.
inline constexpr const char* kDefaultConfigFile = "/etc/ombrelay/ombrelay.cfg";

struct CtlSettings {
    // The daemon's socket; empty when not known, and `socket_why` says why.
    std::string socket;
    std::string socket_why;
    DefaultHouse house;
};

// `socket_option` is -s PATH, `socket_variable` OMBRELAY_SOCKET (either
// absent or empty: not given). A relative SOCKET in the file is taken from
// the file's own folder, where the daemon that reads it usually runs. A file
// without HOUSECODE gives F, as the daemon would.
CtlSettings load_settings(const std::optional<std::string>& socket_option,
                          const char* socket_variable, const std::string& config_file);
