/*
 * Composes MQTT topic names and JSON payloads as strings, with no I/O and no state kept between
 * calls. Per-unit topics come from one helper that joins prefix, unit name and leaf, and the
 * discovery builders put those same topics into their JSON, so both sides agree on the spelling.
 * Text reaches the JSON through json_string(), which escapes it; numbers, arrays and nested
 * objects go in as they are.
 */
#include "topics.h"

#include <cstdio>

namespace ombrelay_mqtt {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string unit_topic(std::string_view prefix, Address unit, std::string_view leaf) {
    return std::string(prefix) + "/" + address_name(unit) + "/" + std::string(leaf);
}

// Builds a JSON object one field at a time; values are JSON already.
class JsonObject {
  public:
    // `value` goes in verbatim, so a bare text here would break the JSON: text() is the one that
    // quotes and escapes.
    JsonObject& field(std::string_view key, const std::string& value) {
        // text_ starts as the lone brace, so a size above 1 means that a field is already in and a
        // comma is due.
        text_ += text_.size() > 1 ? "," : "";
        text_ += json_string(key) + ":" + value;
        return *this;
    }
    JsonObject& text(std::string_view key, std::string_view value) {
        return field(key, json_string(value));
    }
    // Closes a copy; the object itself stays open and could take more fields.
    std::string done() const { return text_ + "}"; }

  private:
    std::string text_ = "{";
};

// What every entity of the interface shares: availability and the device.
void add_common(JsonObject& json, std::string_view prefix, std::string_view version) {
    // The device identifier depends on the prefix alone, which is what groups the entities of one
    // prefix under one device in Home Assistant.
    const std::string node = node_id(prefix);
    // The default prefix keeps the name that existing setups know.
    const std::string device_name =
        prefix == "ombrelay" ? "X-10 interface" : "X-10 interface " + std::string(prefix);
    json.text("availability_topic", status_topic(prefix))
        .text("payload_available", "online")
        .text("payload_not_available", "offline")
        .field("qos", "1")
        .field("device", JsonObject()
                             .field("identifiers", "[" + json_string(node) + "]")
                             .text("name", device_name)
                             .text("model", "CM11 serial interface")
                             .text("sw_version", version)
                             .done());
}

}  // namespace

std::string_view component_name(Component component) {
    // light breaks out to the final return, which also covers a value outside the enum.
    switch (component) {
        case Component::switch_:
            return "switch";
        case Component::event:
            return "event";
        case Component::light:
            break;
    }
    return "light";
}

std::string status_topic(std::string_view prefix) { return std::string(prefix) + "/status"; }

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

std::string event_topic(std::string_view prefix, Address unit) {
    return unit_topic(prefix, unit, "event");
}

// The + matches exactly one topic level: ombrelay/F3/set fits, ombrelay/F3/brightness/set does not
// and needs the filter below.
std::string set_filter(std::string_view prefix) { return std::string(prefix) + "/+/set"; }

std::string brightness_set_filter(std::string_view prefix) {
    return std::string(prefix) + "/+/brightness/set";
}

// Replaces byte by byte: a/b gives a_b, and a two-byte UTF-8 character gives two underscores.
std::string node_id(std::string_view prefix) {
    std::string id(prefix);
    for (char& c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return id;
}

std::string object_id(std::string_view prefix, Address unit) {
    return node_id(prefix) + "_" + lower(unit.house) + std::to_string(unit.unit);
}

std::string discovery_topic(std::string_view discovery, Component component,
                            std::string_view prefix, Address unit) {
    return std::string(discovery) + "/" + std::string(component_name(component)) + "/" +
           object_id(prefix, unit) + "/config";
}

std::string discovery_payload(std::string_view prefix, Component component, Address unit,
                              bool dims, std::string_view version) {
    JsonObject json;
    json.text("name", "X-10 " + address_name(unit))
        .text("unique_id", object_id(prefix, unit))
        .text("command_topic", set_topic(prefix, unit))
        .text("state_topic", state_topic(prefix, unit))
        .text("payload_on", "ON")
        .text("payload_off", "OFF");
    // Both conditions count: a switch entity gets no brightness topics even when `dims` is set.
    if (dims && component == Component::light) {
        json.text("brightness_command_topic", brightness_set_topic(prefix, unit))
            .text("brightness_state_topic", brightness_state_topic(prefix, unit))
            .field("brightness_scale", "100")
            .text("on_command_type", "brightness");
    }
    // Asks Home Assistant to send its commands unretained; a retained one would be delivered again
    // at each new subscription.
    json.field("retain", "false");
    add_common(json, prefix, version);
    return json.done();
}

std::string event_discovery_payload(std::string_view prefix, Address unit,
                                    std::string_view version) {
    std::string types = "[";
    // Covers the function values 0 to 15; each entry but the first brings its own comma.
    for (int code = 0; code < 16; ++code) {
        if (code > 0) types += ",";
        types += json_string(event_type(static_cast<X10Function>(code)));
    }
    JsonObject json;
    json.text("name", "X-10 " + address_name(unit) + " event")
        .text("unique_id", object_id(prefix, unit) + "_event")
        .text("state_topic", event_topic(prefix, unit))
        .field("event_types", types + "]");
    add_common(json, prefix, version);
    return json.done();
}

std::string event_payload(const LineCode& code) {
    JsonObject json;
    json.text("event_type", event_type(code.function));
    // A negative amount means that the function carries none, and the field is left out; 0 is
    // still written.
    if (code.amount >= 0) json.field("amount", std::to_string(code.amount));
    if (code.extended_known) {
        json.field("data", std::to_string(code.extended_data))
            .field("command", std::to_string(code.extended_command));
    }
    return json.done();
}

// Escapes what JSON demands: quote, backslash and control characters. Other bytes pass unchanged,
// so UTF-8 text stays UTF-8.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character without this conversion.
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
