// The bridge's topic names and its Home Assistant discovery messages.
#pragma once

#include <string>
#include <string_view>

namespace ombrelay_mqtt {

enum class Component { light, switch_ };

std::string_view component_name(Component component);

// Where the bridge announces itself: "online" or "offline", retained.
std::string status_topic(std::string_view prefix);
// "<prefix>/<house><unit>/set" and ".../state", e.g. "ombrelay/F3/set".
std::string set_topic(std::string_view prefix, char house, int unit);
std::string state_topic(std::string_view prefix, char house, int unit);
// What the bridge subscribes to: "<prefix>/+/set".
std::string set_filter(std::string_view prefix);

// The prefix as an identifier Home Assistant accepts in a discovery topic
// and a unique id: letters, digits, '_' and '-', everything else as '_'.
std::string node_id(std::string_view prefix);

// "<discovery>/<component>/<node>_<house in lower case><unit>/config".
std::string discovery_topic(std::string_view discovery, Component component,
                            std::string_view prefix, char house, int unit);

// The retained discovery message of one unit: a JSON object with its name,
// unique id, command, state and availability topics, payloads and the device
// block of the interface.
std::string discovery_payload(std::string_view prefix, char house, int unit,
                              std::string_view version);

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace ombrelay_mqtt
