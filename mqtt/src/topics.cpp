#include "topics.h"

#include <cstdio>

namespace ombrelay_mqtt {

namespace {

std::string address(char house, int unit) { return house + std::to_string(unit); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view component_name(Component component) {
    return component == Component::switch_ ? "switch" : "light";
}

std::string status_topic(std::string_view prefix) { return std::string(prefix) + "/status"; }

std::string set_topic(std::string_view prefix, char house, int unit) {
    return std::string(prefix) + "/" + address(house, unit) + "/set";
}

std::string state_topic(std::string_view prefix, char house, int unit) {
    return std::string(prefix) + "/" + address(house, unit) + "/state";
}

std::string set_filter(std::string_view prefix) { return std::string(prefix) + "/+/set"; }

std::string node_id(std::string_view prefix) {
    std::string id(prefix);
    for (char& c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return id;
}

std::string discovery_topic(std::string_view discovery, Component component,
                            std::string_view prefix, char house, int unit) {
    return std::string(discovery) + "/" + std::string(component_name(component)) + "/" +
           node_id(prefix) + "_" + lower(house) + std::to_string(unit) + "/config";
}

std::string discovery_payload(std::string_view prefix, char house, int unit,
                              std::string_view version) {
    const std::string node = node_id(prefix);
    std::string json = "{";
    const auto field = [&json](std::string_view key, const std::string& value) {
        if (json.size() > 1) json += ",";
        json += json_string(key) + ":" + value;
    };
    field("name", json_string("X-10 " + address(house, unit)));
    field("unique_id", json_string(node + "_" + lower(house) + std::to_string(unit)));
    field("command_topic", json_string(set_topic(prefix, house, unit)));
    field("state_topic", json_string(state_topic(prefix, house, unit)));
    field("availability_topic", json_string(status_topic(prefix)));
    field("payload_available", json_string("online"));
    field("payload_not_available", json_string("offline"));
    field("payload_on", json_string("ON"));
    field("payload_off", json_string("OFF"));
    field("qos", "1");
    field("retain", "false");
    field("device", "{" + json_string("identifiers") + ":[" + json_string(node) + "]," +
                        json_string("name") + ":" + json_string("X-10 interface") + "," +
                        json_string("model") + ":" + json_string("CM11 serial interface") + "," +
                        json_string("sw_version") + ":" + json_string(version) + "}");
    return json + "}";
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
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
