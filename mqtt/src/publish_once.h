// One retained state message, for the daemon's task lines.
#pragma once

#include <string>

#include "bridge_config.h"

namespace ombrelay_mqtt {

// Publishes `on` ("ON" or "OFF") retained on the state topic of `unit` of
// the configured house, under a client id of its own and without a last
// will, so that the running bridge's session is not disturbed. Gives up after
// a few seconds without the broker's acknowledgement. True on success;
// otherwise `why` says what failed.
bool publish_state(const BridgeConfig& config, const std::string& password, int unit, bool on,
                   std::string& why);

}  // namespace ombrelay_mqtt
