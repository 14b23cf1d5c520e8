// The bridge's topic names and its Home Assistant discovery messages.
#pragma once

#include <string>
#include <string_view>

#include "daemon_lines.h"
#include "units.h"

namespace ombrelay_mqtt {

enum class Component { light, switch_, event };

std::string_view component_name(Component component);

// Where the bridge announces itself: "online" or "offline", retained.
std::string status_topic(std::string_view prefix);
// "<prefix>/<house><unit>/set" and ".../state", e.g. "ombrelay/F3/set".
std::string set_topic(std::string_view prefix, Address unit);
std::string state_topic(std::string_view prefix, Address unit);
// ".../brightness/set" and ".../brightness": 0 to 100.
std::string brightness_set_topic(std::string_view prefix, Address unit);
std::string brightness_state_topic(std::string_view prefix, Address unit);
// ".../event": what the power line brought, not retained.
std::string event_topic(std::string_view prefix, Address unit);
// What the bridge subscribes to for commands: "<prefix>/+/set" and
// "<prefix>/+/brightness/set".
std::string set_filter(std::string_view prefix);
std::string brightness_set_filter(std::string_view prefix);

// The prefix as an identifier Home Assistant accepts in a discovery topic
// and a unique id: letters, digits, '_' and '-', everything else as '_'.
std::string node_id(std::string_view prefix);

// "<node>_<house in lower case><unit>": the discovery object id and the
// unique id of a unit's light or switch, "ombrelay_f3".
std::string object_id(std::string_view prefix, Address unit);

// "<discovery>/<component>/<object id>/config".
std::string discovery_topic(std::string_view discovery, Component component,
                            std::string_view prefix, Address unit);

// The retained discovery message of a unit's light or switch: a JSON object
// with its name, unique id, command, state and availability topics,
// payloads and the device block of the interface; a light that dims has the
// brightness topics too, on a scale of 100, and takes a brightness alone to
// switch on.
std::string discovery_payload(std::string_view prefix, Component component, Address unit,
                              bool dims, std::string_view version);

// The retained discovery message of a unit's event entity, its unique id
// "<object id>_event", with every function the power line can carry as an
// event type.
std::string event_discovery_payload(std::string_view prefix, Address unit,
                                    std::string_view version);

// The event message of a function that came in: {"event_type": "dim",
// "amount": 105}; an extended code with its bytes.
std::string event_payload(const LineCode& code);

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace ombrelay_mqtt
