// The bridge's settings, read from the daemon's configuration file. The
// bridge only reads that file: it never writes a default back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brightness.h"
#include "rf/radio_settings.h"
#include "parse.h"
#include "topics.h"
#include "units.h"

namespace ombrelay_mqtt {

struct BridgeConfig {
    // The daemon's client socket, as the daemon reads it (relative to the
    // working folder unless absolute); empty when not set, which only
    // `publish` can work with.
    std::string socket;
    // The house of bare unit numbers in the lists.
    char house = 'F';
    std::string host = "localhost";
    int port = 1883;
    std::string prefix = "ombrelay";
    std::string user;
    std::string password_file;
    // The discovery prefix; empty when discovery is off.
    std::string discovery = "homeassistant";
    // Every bridged unit: MQTT_UNITS with MQTT_DIMMERS and MQTT_PRESET.
    UnitSet units = whole_house('F');
    // Units that dim by Dim and Bright steps, and units that take a preset
    // level; never both.
    UnitSet dimmers;
    UnitSet preset;
    // Units whose received functions are published as events: the bridged
    // units and MQTT_EVENTS.
    UnitSet events;
    // What Home Assistant makes of a unit that switches only.
    Component component = Component::light;
    // The security sensors the daemon's radio receiver hears, by kind
    // (RFSENSORS, read as the daemon reads it).
    std::vector<RadioSensor> sensors;

    const RadioSensor* sensor(std::uint8_t id) const {
        for (const RadioSensor& listed : sensors)
            if (listed.id == id) return &listed;
        return nullptr;
    }

    UnitKind kind_of(Address unit) const {
        if (dimmers.has(unit)) return UnitKind::dimmer;
        if (preset.has(unit)) return UnitKind::preset;
        return UnitKind::switch_only;
    }
};

// Looks one key up; nothing when the file has no line for it.
using Lookup = std::function<std::optional<std::string>(const std::string& key)>;

// Builds the settings from `lookup`, each missing key taking its default.
// Gives nothing, with `why` naming the key and what is wrong with its value,
// when a value cannot be used.
std::optional<BridgeConfig> settings_from(const Lookup& lookup, std::string& why);

// Reads the settings from the configuration file `file` with the daemon's
// own lookup rules. Gives nothing, with `why`, when the file cannot be read
// or a value cannot be used.
std::optional<BridgeConfig> load_config(const std::string& file, std::string& why);

// The first line of the password file `path`, its line end removed. Gives
// nothing, with `why`, when the file cannot be read. `warning` is set when
// others than its owner and group may read it.
std::optional<std::string> read_password(const std::string& path, std::string& why,
                                         std::string& warning);

}  // namespace ombrelay_mqtt
