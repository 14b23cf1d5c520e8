/*
 * Turns the key and value texts of a configuration file into a checked BridgeConfig, and reads the
 * broker password separately, because the settings carry only its file's path. load_config proves
 * that the file opens, wraps Read_Config in a lookup and hands that to settings_from, which does
 * the checking. The first unusable value ends the work with a reason, to which load_config adds
 * the file name. The order inside settings_from matters: the house letter comes before the unit
 * lists that depend on it, and the lists are merged only after they have been checked against each
 * other.
 */
#include "bridge_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "platform/files.h"

namespace ombrelay_mqtt {

namespace {

// Changes only A to Z, so the result does not depend on the locale and other bytes pass through as
// they are.
std::string lower_case(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string bad_value(const std::string& key, const std::string& value, const std::string& why) {
    return key + " = '" + printable(value) + "': " + why;
}

}  // namespace

std::optional<BridgeConfig> settings_from(const Lookup& lookup, std::string& why,
                                          std::vector<std::string>* notes) {
    BridgeConfig config;
    if (auto value = lookup("SOCKET")) config.socket = *value;
    if (auto value = lookup("HOUSECODE")) {
        const std::optional<char> house = parse_house(*value);
        if (!house) {
            why = bad_value("HOUSECODE", *value, "must be a letter A to P");
            return std::nullopt;
        }
        config.house = *house;
    }
    if (auto value = lookup("MQTT_HOST")) {
        if (value->empty()) {
            why = "MQTT_HOST is empty";
            return std::nullopt;
        }
        config.host = *value;
    }
    if (auto value = lookup("MQTT_PORT")) {
        const std::optional<int> port = parse_port(*value);
        if (!port) {
            why = bad_value("MQTT_PORT", *value, "must be a port number 1 to 65535");
            return std::nullopt;
        }
        config.port = *port;
    }
    if (auto value = lookup("MQTT_PREFIX")) {
        if (!valid_topic_prefix(*value)) {
            why = bad_value("MQTT_PREFIX", *value,
                            "must be a topic without '+' or '#' that neither starts nor ends "
                            "with '/'");
            return std::nullopt;
        }
        config.prefix = *value;
    }
    if (auto value = lookup("MQTT_USER")) config.user = *value;
    if (auto value = lookup("MQTT_PASSWORD_FILE")) config.password_file = *value;
    // Waits until both keys have been read, so their order in the file does not matter. A user
    // without a password file is accepted.
    if (!config.password_file.empty() && config.user.empty()) {
        why = "MQTT_PASSWORD_FILE is set but MQTT_USER is empty";
        return std::nullopt;
    }
    if (auto value = lookup("MQTT_DISCOVERY")) {
        // Only the test for "off" ignores case. A topic is stored as written, since MQTT topics
        // are case-sensitive.
        if (lower_case(*value) == "off") {
            config.discovery.clear();
        } else if (!valid_topic_prefix(*value)) {
            why = bad_value("MQTT_DISCOVERY", *value,
                            "must be 'off' or a topic without '+' or '#' that neither starts "
                            "nor ends with '/'");
            return std::nullopt;
        } else {
            config.discovery = *value;
        }
    }
    // The struct's own default covers house F, so it is rebuilt for the house just read: with
    // HOUSECODE = C and no MQTT_UNITS, all of house C is bridged. This must precede the loop
    // below, which replaces the set when MQTT_UNITS is given.
    config.units = whole_house(config.house);
    // Each key is paired with the member it fills, so the loop writes straight into config and can
    // recognise MQTT_UNITS by its address.
    const std::pair<const char*, UnitSet*> lists[] = {{"MQTT_UNITS", &config.units},
                                                      {"MQTT_DIMMERS", &config.dimmers},
                                                      {"MQTT_PRESET", &config.preset},
                                                      {"MQTT_EVENTS", &config.events}};
    for (const auto& [key, units] : lists) {
        const std::optional<std::string> value = lookup(key);
        if (!value) continue;
        // An empty value names no unit of its kind, but MQTT_UNITS must.
        if (value->empty() && units != &config.units) continue;
        std::string list_why;
        const std::optional<UnitSet> parsed = parse_unit_list(*value, config.house, list_why);
        if (!parsed) {
            why = bad_value(key, *value, list_why);
            return std::nullopt;
        }
        *units = *parsed;
    }
    // Compares the two lists as the file gives them; a unit in both would have no single way to
    // dim.
    for (const Address unit : config.dimmers.list()) {
        if (config.preset.has(unit)) {
            why = "MQTT_DIMMERS and MQTT_PRESET both name " + address_name(unit) +
                  ": a unit dims one way or the other";
            return std::nullopt;
        }
    }
    // A unit named only as a dimmer or preset unit is bridged too: units 1 and 2 in MQTT_UNITS
    // with unit 5 in MQTT_DIMMERS give 1, 2 and 5.
    config.units.add(config.dimmers);
    config.units.add(config.preset);
    // Collected locally because the caller may pass no notes vector.
    std::vector<std::string> kind_notes;
    config.kinds = read_module_kinds(lookup, config.house, kind_notes);
    if (notes != nullptr) notes->insert(notes->end(), kind_notes.begin(), kind_notes.end());
    // Follows the merges above, so that units bridged only through the dimmer or preset list get
    // events as well.
    config.events.add(config.units);
    // An empty value counts as "light", which is already the default, so neither needs an
    // assignment.
    if (auto value = lookup("MQTT_COMPONENT")) {
        const std::string name = lower_case(*value);
        if (name == "switch") {
            config.component = Component::switch_;
        } else if (name != "light" && !name.empty()) {
            why = bad_value("MQTT_COMPONENT", *value, "must be light or switch");
            return std::nullopt;
        }
    }
    // The daemon says what it leaves out of RFSENSORS; the bridge takes the
    // same sensors, if a receiver that hears them is there to listen.
    std::vector<std::string> ignored;
    const RadioSettings heard = read_radio_settings(radio_setting_texts(lookup), ignored);
    config.sensors = heard.sensors;
    if (!config.sensors.empty() && (heard.port.empty() || heard.receiver == RfReceiver::mr26)) {
        // Entities that could never be heard would only show a made-up
        // state, or one unavailable for ever.
        const std::string listed = std::to_string(config.sensors.size()) +
                                   (config.sensors.size() == 1 ? " sensor" : " sensors");
        if (notes != nullptr)
            notes->push_back(
                heard.port.empty()
                    ? "RFSENSORS lists " + listed +
                          " but RFPORT names no radio receiver: no sensor is announced."
                    : "RFSENSORS lists " + listed +
                          " but an MR26A receiver cannot hear security sensors: no sensor is "
                          "announced.");
        // Stands outside the null check, so the sensors are dropped even when the caller wants no
        // notes.
        config.sensors.clear();
    }
    return config;
}

std::optional<BridgeConfig> load_config(const std::string& file, std::string& why,
                                        std::vector<std::string>* notes) {
    // Checked first so that an unreadable file is reported here, in the
    // bridge's words, and the lookups below never meet it.
    std::FILE* handle = nullptr;
    const OsCode opened = file_open_read(file, handle);
    if (opened != 0) {
        why = "cannot read configuration file '" + file + "': " + file_error_text(opened);
        return std::nullopt;
    }
    std::fclose(handle);

    // A result of 0 becomes "no such key", which keeps the default. An empty value is not the same
    // thing: a missing MQTT_HOST means localhost, an empty one is refused. The lambda holds file
    // by reference and must not outlive this call.
    const Lookup lookup = [&file](const std::string& key) -> std::optional<std::string> {
        std::string value;
        if (Read_Config(value, key, file) == 0) return std::nullopt;
        return value;
    };
    std::string value_why;
    std::optional<BridgeConfig> config = settings_from(lookup, value_why, notes);
    if (!config) why = "in configuration file '" + file + "': " + value_why;
    return config;
}

std::optional<std::string> read_password(const std::string& path, std::string& why,
                                         std::string& warning) {
    // The "e" closes the descriptor on exec, so a program started meanwhile does not inherit the
    // open password file.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        why = "cannot read password file '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::string line;
    // c is an int so that EOF stays distinct from a 0xFF byte. An empty file gives an empty
    // password, not a failure.
    for (int c = std::getc(file); c != EOF && c != '\n'; c = std::getc(file))
        line += static_cast<char>(c);
    std::fclose(file);
    // Drops the one carriage return of a CRLF line end; spaces stay part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    struct stat info {};
    // Tests only the read bit for others: mode 0644 sets the warning, 0640 does not. The password
    // is returned either way, and a failing stat leaves the warning untouched.
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IROTH) != 0)
        warning = "password file '" + path +
                  "' may be read by any user; make it mode 0640 or "
                  "stricter";
    return line;
}

}  // namespace ombrelay_mqtt
