// The bridge's topic names and its Home Assistant discovery messages.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "daemon_lines.h"
#include "rf/radio_settings.h"
#include "units.h"

namespace ombrelay_mqtt {

enum class Component { light, switch_, event, sensor, device_automation, binary_sensor };

std::string_view component_name(Component component);

// Whether everything works: "online" while the bridge has the broker and
// the daemon, and the daemon its serial port; "offline" otherwise, and by
// the bridge's last will when it dies. Retained; every unit's and sensor's
// availability.
std::string status_topic(std::string_view prefix);
// Whether the bridge has the broker: "online" from its connection on,
// "offline" at its clean stop (but not when it dies: MQTT gives a session
// one last will, and the status topic has it); retained. The diagnostics'
// availability, with their expiry for a bridge that dies.
std::string bridge_topic(std::string_view prefix);
// The interface's link as the daemon reports it ("connected" or "lost"),
// and when the interface last received a code (ISO 8601); retained.
std::string link_topic(std::string_view prefix);
std::string last_received_topic(std::string_view prefix);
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
// with its unique id, command, state and availability topics, payloads and
// the unit's own device, reached through the interface's; a light that dims
// has the brightness topics too, on a scale of 100, and takes a brightness
// alone to switch on. Its name is null: it is its device's main feature, and
// Home Assistant shows it by the device's name, "X-10 F3".
std::string discovery_payload(std::string_view prefix, Component component, Address unit, bool dims,
                              std::string_view version);

// The retained discovery message of a unit's event entity, its unique id
// "<object id>_event", with every function the power line can carry as an
// event type. Named "Event" beside the unit's light or switch ("X-10 F3
// Event"); as the `main_feature` of a unit that only sends (MQTT_EVENTS),
// shown by the device's name.
std::string event_discovery_payload(std::string_view prefix, Address unit, bool main_feature,
                                    std::string_view version);

// The event message of a function that came in: {"event_type": "dim",
// "amount": 105}; an extended code with its bytes.
std::string event_payload(const LineEvent& code);

// A Home Assistant device trigger of a unit: fired by the event message whose
// event type is `event_type`.
struct Trigger {
    std::string_view name;     // its part of the discovery topic: "turn_on"
    std::string_view type;     // "button_short_press"
    std::string_view subtype;  // "turn_on"
    std::string_view event_type;
};
// A unit's On and Off, Dim and Bright, and the codes to its whole house.
const std::array<Trigger, 7>& unit_triggers();

// "<discovery>/device_automation/<object id>/<trigger>/config".
std::string trigger_discovery_topic(std::string_view discovery, std::string_view prefix,
                                    Address unit, const Trigger& trigger);
// The retained discovery message of a device trigger, on the interface's
// device, listening to the unit's event topic.
std::string trigger_discovery_payload(std::string_view prefix, Address unit, const Trigger& trigger,
                                      std::string_view version);

// The interface ran a macro of its own memory (a timer or a trigger that
// its maker's software stored): "<prefix>/macro", an event, never retained,
// {"event_type":"macro","address":"0x0011"}; its event entity is on the
// interface's device.
std::string macro_topic(std::string_view prefix);
std::string macro_event_payload(int address);
std::string macro_discovery_topic(std::string_view discovery, std::string_view prefix);
std::string macro_discovery_payload(std::string_view prefix, std::string_view version);

// The diagnostic entities of the interface, "Link" and "Last code
// received". They say why the rest is unavailable, so they are available
// while the bridge has the broker (the bridge topic), and their states
// expire after the keep-alive's grace, in which the broker gives a session
// that went silent up: a bridge that dies leaves them unavailable within the
// same time as everything else.
enum class Diagnostic { link, last_received };
inline constexpr int kKeepAliveSeconds = 30;
inline constexpr int kDiagnosticExpirySeconds = kKeepAliveSeconds * 3 / 2;
std::string diagnostic_discovery_topic(std::string_view discovery, std::string_view prefix,
                                       Diagnostic diagnostic);
std::string diagnostic_discovery_payload(std::string_view prefix, Diagnostic diagnostic,
                                         std::string_view version);

// A security sensor's topics, "<prefix>/rf79/<leaf>": "state" (ON while a
// door is open or a motion sensor sees motion), "battery" (ON while low),
// "tamper", "availability" (offline while it is missing or the receiver's
// port is lost) and "event" (a remote's or console's buttons).
std::string sensor_topic(std::string_view prefix, std::uint8_t id, std::string_view leaf);
// "<node>_rf79": the sensor's device and the start of its entities' ids.
std::string sensor_object_id(std::string_view prefix, std::uint8_t id);

// The buttons of a keychain remote or a console, as they are named in events
// and triggers; none for other kinds.
std::span<const SecurityEvent> sensor_buttons(SensorKind kind);
// {"event_type":"arm_away"}.
std::string sensor_event_payload(SecurityEvent button);

struct Announcement {
    std::string topic;
    std::string payload;
};
// Every retained discovery message of `sensor`, on a device of its own
// reached through the interface's: a door or motion sensor's binary sensor
// (the device's main feature, shown by its name) with its battery and
// tamper as diagnostics; a remote's or console's event entity (its main
// feature) and a device trigger for each of its buttons. Its entities are
// available while the units are (the status topic) and the sensor is heard
// (its availability topic).
std::vector<Announcement> sensor_discovery(std::string_view discovery, std::string_view prefix,
                                           const RadioSensor& sensor, std::string_view version);

// Whether `object` is the discovery object id of one of a unit's or a
// sensor's entities under `prefix`, exactly as the bridge writes them:
// "<node>_f3", "<node>_rf79", "<node>_rf79_battery", "<node>_rf79_tamper"
// (a trigger's topic has it one level up). Another prefix whose node starts
// alike ("<node>_rfgarage") never passes.
bool unit_or_sensor_object(std::string_view object, std::string_view prefix);

// Whether the discovery message `payload` puts its entity on the interface's
// device of `prefix` or on a device reached through it: what a bridge of that
// prefix announced, in this form or an older one.
bool on_interface_device(std::string_view payload, std::string_view prefix);

// Whether `topic` has the form of a unit's or a sensor's retained topic
// under `prefix`: "<prefix>/F3/state" and ".../brightness" (the unit as the
// bridge writes it), "<prefix>/rf79/state", ".../battery", ".../tamper" and
// ".../availability".
bool unit_or_sensor_topic(std::string_view topic, std::string_view prefix);

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace ombrelay_mqtt
