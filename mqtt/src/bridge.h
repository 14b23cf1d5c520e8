// The running bridge: keeps a connection to the broker, announces the units,
// turns command messages into command files and publishes their state.
#pragma once

#include <csignal>
#include <string>

#include "bridge_config.h"

namespace ombrelay_mqtt {

// Runs until `stop` holds a signal number, reconnecting with back-off
// whenever the broker is lost. On stopping it publishes "offline" on the
// status topic and disconnects. Returns the exit status: 0.
int run_bridge(const BridgeConfig& config, const std::string& password, const std::string& version,
               const volatile std::sig_atomic_t& stop);

}  // namespace ombrelay_mqtt
