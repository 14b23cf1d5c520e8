// One retained state message, for task lines written before the bridge
// learned every state from the daemon's socket.
#pragma once

#include <string>

#include "bridge_config.h"

namespace ombrelay_mqtt {

// Publishes `on` ("ON" or "OFF") retained on the state topic of `unit`, under a client id of its own and without a last
// will, so that the running bridge's session is not disturbed. Gives up after
// a few seconds without the broker's acknowledgement. True on success;
// otherwise `why` says what failed.
bool publish_state(const BridgeConfig& config, const std::string& password, Address unit, bool on,
                   std::string& why);

}  // namespace ombrelay_mqtt
