/*
 * Spells the bridge's MQTT topics and writes the JSON for its events and its Home Assistant
 * discovery messages; it returns strings and sends nothing itself. Topics carry the prefix as
 * configured and a capital house letter, while ids carry the prefix cleaned by node_id() and a
 * small letter. Discovery payloads are put together in a JsonObject, closed by the block that ties
 * the entity to its availability and its device. The functions near the end go the other way and
 * recognise topics, ids and payloads in exactly the spelling written here, so a change of spelling
 * has to be made on both sides.
 */
#include "topics.h"

#include <cstdio>
#include <optional>

namespace ombrelay_mqtt {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The leaf may hold a slash of its own: F3 with the leaf brightness/set gives
// ombrelay/F3/brightness/set. check_command() takes this same form apart again.
std::string unit_topic(std::string_view prefix, Address unit, std::string_view leaf) {
    return std::string(prefix) + "/" + address_name(unit) + "/" + std::string(leaf);
}

// Builds a JSON object one field at a time; values are JSON already.
class JsonObject {
  public:
    // The value goes in unquoted and unchecked, which is how numbers, null, lists and nested
    // objects get through; plain words belong in text().
    JsonObject& field(std::string_view key, const std::string& value) {
        // A length above 1 means that a field already follows the opening brace, so only the first
        // field goes without a comma.
        text_ += text_.size() > 1 ? "," : "";
        text_ += json_string(key) + ":" + value;
        return *this;
    }
    JsonObject& text(std::string_view key, std::string_view value) {
        return field(key, json_string(value));
    }
    // The closing brace goes on the returned copy, so the object itself stays open.
    std::string done() const { return text_ + "}"; }

  private:
    std::string text_ = "{";
};

// The interface's own device: the bridge's diagnostics, and what every unit's
// device is reached through.
std::string device(std::string_view prefix, std::string_view version) {
    // The default prefix keeps the name that existing setups know.
    const std::string device_name =
        prefix == "ombrelay" ? "X-10 interface" : "X-10 interface " + std::string(prefix);
    // The identifier must equal the via_device that units and sensors name, or Home Assistant
    // cannot link them to the interface. on_interface_device() also searches for it in this exact
    // form, a list of one.
    return JsonObject()
        .field("identifiers", "[" + json_string(node_id(prefix)) + "]")
        .text("name", device_name)
        .text("model", "CM11 serial interface")
        .text("sw_version", version)
        .done();
}

// The device of one unit, an X-10 module: its light or switch, its event
// entity and its triggers, reached through the interface. A device of its
// own, so that each unit's triggers are told apart by their names alone.
std::string unit_device(std::string_view prefix, Address unit, std::string_view version) {
    // The light or switch, the event entity and the triggers all repeat this block; Home Assistant
    // joins them into one device by the shared identifier.
    return JsonObject()
        .field("identifiers", "[" + json_string(object_id(prefix, unit)) + "]")
        .text("name", "X-10 " + address_name(unit))
        .text("model", "X-10 module")
        .text("sw_version", version)
        .text("via_device", node_id(prefix))
        .done();
}

// What every entity shares: availability, and the device it is part of.
void add_common(JsonObject& json, const std::string& availability, const std::string& device) {
    // The availability topic is a parameter because the diagnostics follow bridge_topic() while
    // units and the macro entity follow status_topic().
    json.text("availability_topic", availability)
        .text("payload_available", "online")
        .text("payload_not_available", "offline")
        .field("qos", "1")
        .field("device", device);
}

void add_common(JsonObject& json, std::string_view prefix, Address unit, std::string_view version) {
    add_common(json, status_topic(prefix), unit_device(prefix, unit, version));
}

// A device trigger fired by the events on `topic` whose event type is
// `event_type`. Events are never retained, so a restart of Home Assistant
// replays no press; the template picks the one press out of the events.
std::string trigger_payload(const std::string& topic, std::string_view type,
                            std::string_view subtype, std::string_view event_type,
                            const std::string& device) {
    // Home Assistant applies the template to each message and compares the result with the payload
    // given here. An event {"event_type":"dim","amount":5} yields dim, so the extra amount does
    // not keep the dim trigger from firing.
    return JsonObject()
        .text("automation_type", "trigger")
        .text("topic", topic)
        .text("type", type)
        .text("subtype", subtype)
        .text("payload", event_type)
        .text("value_template", "{{ value_json.event_type }}")
        .field("qos", "0")
        .field("device", device)
        .done();
}

// The last word of a row has to match what event_type() writes into the events, or the trigger
// never fires; it differs from the trigger's name for on and off. The name becomes a level of the
// discovery topic, so a new name announces another trigger instead of changing the old one.
constexpr std::array<Trigger, 7> kTriggers = {{
    {"turn_on", "button_short_press", "turn_on", "on"},
    {"turn_off", "button_short_press", "turn_off", "off"},
    {"dim", "button_short_press", "dim", "dim"},
    {"bright", "button_short_press", "bright", "bright"},
    {"all_units_off", "button_short_press", "all_units_off", "all_units_off"},
    {"all_lights_on", "button_short_press", "all_lights_on", "all_lights_on"},
    {"all_lights_off", "button_short_press", "all_lights_off", "all_lights_off"},
}};

}  // namespace

std::string_view component_name(Component component) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // component added later. Light leaves the switch for the final return, which gives the
    // function a result on every path.
    switch (component) {
        case Component::switch_:
            return "switch";
        case Component::event:
            return "event";
        case Component::sensor:
            return "sensor";
        case Component::device_automation:
            return "device_automation";
        case Component::binary_sensor:
            return "binary_sensor";
        case Component::light:
            break;
    }
    return "light";
}

// Availability of the units and the macro entity, and one of the two conditions for a radio
// sensor.
std::string status_topic(std::string_view prefix) { return std::string(prefix) + "/status"; }

// Availability of the interface's diagnostic sensors, kept apart from status_topic() so that they
// need not go offline together with the units.
std::string bridge_topic(std::string_view prefix) { return std::string(prefix) + "/bridge"; }

std::string link_topic(std::string_view prefix) { return std::string(prefix) + "/link"; }

std::string last_received_topic(std::string_view prefix) {
    return std::string(prefix) + "/last_received";
}

std::string set_topic(std::string_view prefix, Address unit) {
    return unit_topic(prefix, unit, "set");
}

std::string state_topic(std::string_view prefix, Address unit) {
    return unit_topic(prefix, unit, "state");
}

std::string brightness_set_topic(std::string_view prefix, Address unit) {
    return unit_topic(prefix, unit, "brightness/set");
}

std::string brightness_state_topic(std::string_view prefix, Address unit) {
    return unit_topic(prefix, unit, "brightness");
}

// The event entity and the device triggers of a unit both listen here, so one message serves them
// all.
std::string event_topic(std::string_view prefix, Address unit) {
    return unit_topic(prefix, unit, "event");
}

// A plus sign stands for exactly one topic level, so this filter takes ombrelay/F3/set but not
// ombrelay/F3/brightness/set, which needs the filter below.
std::string set_filter(std::string_view prefix) { return std::string(prefix) + "/+/set"; }

std::string brightness_set_filter(std::string_view prefix) {
    return std::string(prefix) + "/+/brightness/set";
}

// Home Assistant takes only these characters in the id levels of a discovery topic. A slash in the
// prefix would also add a level: home/x10 becomes home_x10. The replacement goes byte by byte, so
// a UTF-8 letter of two bytes turns into two underscores.
std::string node_id(std::string_view prefix) {
    std::string id(prefix);
    for (char& c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return id;
}

// For the prefix ombrelay, F3 gives ombrelay_f3. unit_or_sensor_object() accepts the house letter
// only in lower case, as written here.
std::string object_id(std::string_view prefix, Address unit) {
    return node_id(prefix) + "_" + lower(unit.house) + std::to_string(unit.unit);
}

// For example homeassistant/light/ombrelay_f3/config. The component is part of the topic, so a
// unit that turns from a switch into a light is announced on another topic under the same unique
// id.
std::string discovery_topic(std::string_view discovery, Component component,
                            std::string_view prefix, Address unit) {
    return std::string(discovery) + "/" + std::string(component_name(component)) + "/" +
           object_id(prefix, unit) + "/config";
}

std::string discovery_payload(std::string_view prefix, Component component, Address unit, bool dims,
                              std::string_view version) {
    JsonObject json;
    // The unit's device is named after it: the light is its main feature.
    json.field("name", "null")
        .text("unique_id", object_id(prefix, unit))
        .text("command_topic", set_topic(prefix, unit))
        .text("state_topic", state_topic(prefix, unit))
        .text("payload_on", "ON")
        .text("payload_off", "OFF");
    // Only a light has brightness fields, so `dims` has no effect on a switch. The scale of 100
    // matches the 0 to 100 that check_command() accepts. With the command type brightness, Home
    // Assistant turns the light on by sending a brightness and no ON.
    if (dims && component == Component::light) {
        json.text("brightness_command_topic", brightness_set_topic(prefix, unit))
            .text("brightness_state_topic", brightness_state_topic(prefix, unit))
            .field("brightness_scale", "100")
            .text("on_command_type", "brightness");
    }
    // A retained command would be delivered again whenever the bridge subscribes, and would switch
    // the unit without anyone asking.
    json.field("retain", "false");
    add_common(json, prefix, unit, version);
    return json.done();
}

std::string event_discovery_payload(std::string_view prefix, Address unit, bool main_feature,
                                    std::string_view version) {
    // Home Assistant rejects an event whose type is not in this list, so the list is drawn from
    // the same event_type() that event_payload() uses, over all 16 codes.
    std::string types = "[";
    for (int code = 0; code < 16; ++code) {
        if (code > 0) types += ",";
        types += json_string(event_type(static_cast<X10Function>(code)));
    }
    JsonObject json;
    // A null name makes the entity take the name of its device. That suits one entity per device;
    // beside a light or switch that has it already, the event entity needs a name of its own.
    if (main_feature) {
        json.field("name", "null");
    } else {
        json.text("name", "Event");
    }
    // The suffix keeps this id apart from that of the unit's light or switch, which is the bare
    // object_id().
    json.text("unique_id", object_id(prefix, unit) + "_event")
        .text("state_topic", event_topic(prefix, unit))
        .field("event_types", types + "]");
    add_common(json, prefix, unit, version);
    return json.done();
}

std::string event_payload(const LineEvent& code) {
    JsonObject json;
    json.text("event_type", event_type(code.function));
    // A negative amount means that there is none to report, while 0 is still written. A dim by 5
    // gives {"event_type":"dim","amount":5}.
    if (code.amount >= 0) json.field("amount", std::to_string(code.amount));
    if (code.extended_known) {
        json.field("data", std::to_string(code.extended_data))
            .field("command", std::to_string(code.extended_command));
    }
    return json.done();
}

const std::array<Trigger, 7>& unit_triggers() { return kTriggers; }

// The unit's id fills the optional node level and the trigger's name the object level, as in
// homeassistant/device_automation/ombrelay_f3/turn_on/config, so the triggers of one unit do not
// overwrite each other.
std::string trigger_discovery_topic(std::string_view discovery, std::string_view prefix,
                                    Address unit, const Trigger& trigger) {
    return std::string(discovery) + "/device_automation/" + object_id(prefix, unit) + "/" +
           std::string(trigger.name) + "/config";
}

std::string trigger_discovery_payload(std::string_view prefix, Address unit, const Trigger& trigger,
                                      std::string_view version) {
    return trigger_payload(event_topic(prefix, unit), trigger.type, trigger.subtype,
                           trigger.event_type, unit_device(prefix, unit, version));
}

std::string macro_topic(std::string_view prefix) { return std::string(prefix) + "/macro"; }

std::string macro_event_payload(int address) {
    char hex[8];
    // The mask limits the number to four hex digits, so the text is six characters and its end
    // mark, within the buffer of eight. An address of 291 gives 0x0123.
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(address) & 0xFFFFu);
    return JsonObject().text("event_type", "macro").text("address", hex).done();
}

std::string macro_discovery_topic(std::string_view discovery, std::string_view prefix) {
    return std::string(discovery) + "/event/" + node_id(prefix) + "_macro/config";
}

// The one event type listed has to stay the word that macro_event_payload() writes.
std::string macro_discovery_payload(std::string_view prefix, std::string_view version) {
    JsonObject json;
    json.text("name", "Macro run")
        .text("unique_id", node_id(prefix) + "_macro")
        .text("state_topic", macro_topic(prefix))
        .field("event_types", "[\"macro\"]")
        .text("icon", "mdi:script-text-play");
    add_common(json, status_topic(prefix), device(prefix, version));
    return json.done();
}

std::string diagnostic_discovery_topic(std::string_view discovery, std::string_view prefix,
                                       Diagnostic diagnostic) {
    return std::string(discovery) + "/sensor/" + node_id(prefix) +
           (diagnostic == Diagnostic::link ? "_link" : "_last_received") + "/config";
}

// Home Assistant marks a sensor unavailable when no message comes within expire_after seconds, so
// even an unchanged value has to be published again before kDiagnosticExpirySeconds have passed.
// The suffixes of the unique ids are those of diagnostic_discovery_topic().
std::string diagnostic_discovery_payload(std::string_view prefix, Diagnostic diagnostic,
                                         std::string_view version) {
    JsonObject json;
    const std::string node = node_id(prefix);
    if (diagnostic == Diagnostic::link) {
        json.text("name", "Link")
            .text("unique_id", node + "_link")
            .text("state_topic", link_topic(prefix))
            .text("icon", "mdi:serial-port");
    } else {
        // With the device class timestamp, Home Assistant expects the state to be a date and time
        // in ISO 8601 form, not free text.
        json.text("name", "Last code received")
            .text("unique_id", node + "_last_received")
            .text("state_topic", last_received_topic(prefix))
            .text("device_class", "timestamp");
    }
    json.text("entity_category", "diagnostic")
        .field("expire_after", std::to_string(kDiagnosticExpirySeconds));
    add_common(json, bridge_topic(prefix), device(prefix, version));
    return json.done();
}

// The id is written as two small hex digits with a leading zero: 121 gives rf79 and 5 gives rf05.
// sensor_name() recognises no other form.
std::string sensor_topic(std::string_view prefix, std::uint8_t id, std::string_view leaf) {
    char name[8];
    std::snprintf(name, sizeof name, "rf%02x", id);
    return std::string(prefix) + "/" + name + "/" + std::string(leaf);
}

std::string sensor_object_id(std::string_view prefix, std::uint8_t id) {
    char name[8];
    std::snprintf(name, sizeof name, "_rf%02x", id);
    return node_id(prefix) + name;
}

namespace {

// sensor_buttons() hands out spans over these two arrays, which last as long as the program, so
// the spans may be kept. Their order is the order of the event types and of the triggers
// announced.
constexpr SecurityEvent kKeychainButtons[] = {SecurityEvent::arm_away, SecurityEvent::disarm,
                                              SecurityEvent::lights_on, SecurityEvent::lights_off,
                                              SecurityEvent::panic};
constexpr SecurityEvent kConsoleButtons[] = {SecurityEvent::arm_home,  SecurityEvent::arm_away,
                                             SecurityEvent::disarm,    SecurityEvent::panic,
                                             SecurityEvent::lights_on, SecurityEvent::lights_off};

std::string_view sensor_model(SensorKind kind) {
    switch (kind) {
        case SensorKind::door:
            return "X-10 door and window sensor";
        case SensorKind::motion:
            return "X-10 motion sensor";
        case SensorKind::keychain:
            return "X-10 keychain remote";
        case SensorKind::console:
            return "X-10 security console";
        case SensorKind::unknown:
            break;
    }
    return "X-10 sensor";
}

// The identifier rests on the radio id alone: when the same sensor is announced as another kind,
// its name and model change but it stays the same device.
std::string sensor_device(std::string_view prefix, const RadioSensor& sensor,
                          std::string_view version) {
    return JsonObject()
        .field("identifiers", "[" + json_string(sensor_object_id(prefix, sensor.id)) + "]")
        .text("name", std::string(sensor_model(sensor.kind)) + " " + security_id_text(sensor.id))
        .text("model", sensor_model(sensor.kind))
        .text("sw_version", version)
        .text("via_device", node_id(prefix))
        .done();
}

// Available only while the units are (the bridge has the broker and the
// daemon, the daemon its serial port: the status topic, which the bridge's
// last will turns offline) and the sensor is heard: the receiver's port is
// open and the sensor is not missing.
void add_sensor_common(JsonObject& json, std::string_view prefix, const RadioSensor& sensor,
                       std::string_view version) {
    // Two topics have to agree here, so this takes a list where add_common() names a single topic.
    // The mode all asks for online on both; by default Home Assistant goes by whichever message
    // came last, and one topic could hide the other's offline.
    json.field(
            "availability",
            "[" + JsonObject().text("topic", status_topic(prefix)).done() + "," +
                JsonObject().text("topic", sensor_topic(prefix, sensor.id, "availability")).done() +
                "]")
        .text("availability_mode", "all")
        .text("payload_available", "online")
        .text("payload_not_available", "offline")
        .field("qos", "1")
        .field("device", sensor_device(prefix, sensor, version));
}

std::string event_types(std::span<const SecurityEvent> buttons) {
    std::string types = "[";
    for (const SecurityEvent button : buttons) {
        if (types.size() > 1) types += ",";
        types += json_string(security_event_name(button));
    }
    return types + "]";
}

}  // namespace

// Door and motion sensors and unknown kinds give an empty span, which sensor_discovery() reads as
// having no buttons to announce.
std::span<const SecurityEvent> sensor_buttons(SensorKind kind) {
    if (kind == SensorKind::keychain) return kKeychainButtons;
    if (kind == SensorKind::console) return kConsoleButtons;
    return {};
}

// The word comes from security_event_name(), as do the listed event types and the trigger
// payloads, so that the three match.
std::string sensor_event_payload(SecurityEvent button) {
    return JsonObject().text("event_type", security_event_name(button)).done();
}

// A door or motion sensor yields three binary sensors. A kind with buttons yields an event entity
// and one trigger per button, which makes 6 messages for a keychain with its 5 buttons and 7 for a
// console with 6. An unknown kind yields an empty list.
std::vector<Announcement> sensor_discovery(std::string_view discovery, std::string_view prefix,
                                           const RadioSensor& sensor, std::string_view version) {
    std::vector<Announcement> announced;
    const std::string object = sensor_object_id(prefix, sensor.id);
    // Adds one finished message to `announced` on each call. The suffix goes into both the unique
    // id and the topic, so it must differ between the calls for one sensor.
    const auto binary = [&](std::string_view suffix, std::string_view name, std::string_view leaf,
                            std::string_view device_class, bool diagnostic) {
        JsonObject json;
        // The door or motion itself is the device's main feature.
        if (name.empty()) {
            json.field("name", "null");
        } else {
            json.text("name", name);
        }
        json.text("unique_id", object + std::string(suffix))
            .text("state_topic", sensor_topic(prefix, sensor.id, leaf))
            .text("payload_on", "ON")
            .text("payload_off", "OFF")
            .text("device_class", device_class);
        if (diagnostic) json.text("entity_category", "diagnostic");
        add_sensor_common(json, prefix, sensor, version);
        announced.push_back(
            {std::string(discovery) + "/binary_sensor/" + object + std::string(suffix) + "/config",
             json.done()});
    };
    if (sensor.kind == SensorKind::door || sensor.kind == SensorKind::motion) {
        const bool door = sensor.kind == SensorKind::door;
        binary("", "", "state", door ? "door" : "motion", false);
        // unit_or_sensor_object() knows these two suffixes by their text; a new one has to be
        // added there as well.
        binary("_battery", "Battery", "battery", "battery", true);
        binary("_tamper", "Tamper", "tamper", "tamper", true);
        return announced;
    }
    const std::span<const SecurityEvent> buttons = sensor_buttons(sensor.kind);
    if (buttons.empty()) return announced;
    JsonObject event;
    event.field("name", "null")
        .text("unique_id", object + "_event")
        .text("state_topic", sensor_topic(prefix, sensor.id, "event"))
        .field("event_types", event_types(buttons));
    add_sensor_common(event, prefix, sensor, version);
    announced.push_back({std::string(discovery) + "/event/" + object + "/config", event.done()});
    // The button's name serves as topic level, subtype and expected payload at once, and the
    // triggers share the event entity's topic.
    for (const SecurityEvent button : buttons) {
        const std::string_view name = security_event_name(button);
        announced.push_back(
            {std::string(discovery) + "/device_automation/" + object + "/" + std::string(name) +
                 "/config",
             trigger_payload(sensor_topic(prefix, sensor.id, "event"), "button_short_press", name,
                             name, sensor_device(prefix, sensor, version))});
    }
    return announced;
}

namespace {

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "rf79": a sensor as the bridge writes it in ids and in topics.
bool sensor_name(std::string_view name) {
    // The length is tested first, so the two indexed characters exist.
    return name.size() == 4 && name.substr(0, 2) == "rf" && lower_hex(name[2]) &&
           lower_hex(name[3]);
}

// "f3" or "F3" as the bridge writes a unit in ids and in topics.
bool unit_name(std::string_view name, bool upper) {
    // Parsing alone would let other spellings through, so the address is written out again and
    // compared. A bare 3 is read with house A and written as A3 or a3, which differs from 3 and is
    // refused.
    const std::optional<Address> unit = parse_address(name, 'A');
    if (!unit || name.empty()) return false;
    std::string written = address_name(*unit);
    if (!upper) written[0] = lower(written[0]);
    return written == name;
}

}  // namespace

// Tells whether a discovery object id belongs to a unit or sensor of this prefix. With the prefix
// ombrelay, ombrelay_rf79_battery leaves rf79 and _battery and is accepted. The id ombrelay_2_f3,
// from the prefix ombrelay_2, leaves 2_f3, which is no unit, and ombrelay_link is refused too.
bool unit_or_sensor_object(std::string_view object, std::string_view prefix) {
    const std::string node = node_id(prefix) + "_";
    if (object.substr(0, node.size()) != node) return false;
    const std::string_view name = object.substr(node.size());
    if (unit_name(name, false)) return true;
    // A cut from position 0 stops at the end of a shorter name, which then fails the length test
    // in sensor_name().
    const std::string_view sensor = name.substr(0, 4);
    const std::string_view suffix = name.substr(sensor.size());
    return sensor_name(sensor) && (suffix.empty() || suffix == "_battery" || suffix == "_tamper");
}

// Searches the text instead of parsing the JSON, so it finds only the form JsonObject writes,
// without blanks. The quotes around the id keep ombrelay from matching ombrelay_2. Units and
// sensors are found by via_device, the interface's own entities by identifiers.
bool on_interface_device(std::string_view payload, std::string_view prefix) {
    const std::string node = json_string(node_id(prefix));
    return payload.find("\"via_device\":" + node) != std::string_view::npos ||
           payload.find("\"identifiers\":[" + node + "]") != std::string_view::npos;
}

// Accepts state topics only; commands and events give false. The cut is at the first slash after
// the name, so ombrelay/F3/brightness/set has the leaf brightness/set and is not taken for
// ombrelay/F3/brightness.
bool unit_or_sensor_topic(std::string_view topic, std::string_view prefix) {
    // The one-character cut is empty when the topic is just the prefix, where indexing would read
    // past the end.
    if (topic.substr(0, prefix.size()) != prefix || topic.substr(prefix.size(), 1) != "/")
        return false;
    const std::string_view rest = topic.substr(prefix.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view name = rest.substr(0, slash);
    const std::string_view leaf = rest.substr(slash + 1);
    if (unit_name(name, true)) return leaf == "state" || leaf == "brightness";
    return sensor_name(name) &&
           (leaf == "state" || leaf == "battery" || leaf == "tamper" || leaf == "availability");
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass for
        // control characters below; as unsigned values they are 128 or more and are copied
        // unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace ombrelay_mqtt
