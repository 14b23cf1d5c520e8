// The bridge's settings, read from the daemon's configuration file. The
// bridge only reads that file: it never writes a default back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brightness.h"
#include "parse.h"
#include "rf/radio_settings.h"
#include "state/module_kinds.h"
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
    // MQTT_DIMMERS and MQTT_PRESET as given; never both for one unit.
    UnitSet dimmers;
    UnitSet preset;
    // The kind of module of every unit, read as the daemon reads it (from
    // APPLIANCES, PRESETS, LAMPS and the lists above), so that the bridge
    // and the daemon's table take every unit alike.
    ModuleKinds kinds;
    // Units whose received functions are published as events: the bridged
    // units and MQTT_EVENTS.
    UnitSet events;
    // What Home Assistant makes of a unit that switches only.
    Component component = Component::light;
    // The security sensors the daemon's radio receiver hears, by kind
    // (RFSENSORS, read as the daemon reads it); none without a receiver
    // (RFPORT) or with one that hears no security sensors (an MR26A).
    std::vector<RadioSensor> sensors;

    const RadioSensor* sensor(std::uint8_t id) const {
        for (const RadioSensor& listed : sensors)
            if (listed.id == id) return &listed;
        return nullptr;
    }

    // What Home Assistant is shown of `unit`: a lamp dims by steps, a preset
    // unit takes a level, an appliance switches only.
    UnitKind kind_of(Address unit) const {
        switch (kinds.of(unit.house - 'A' + 1, unit.unit)) {
            case ModuleKind::lamp:
                return UnitKind::dimmer;
            case ModuleKind::preset:
                return UnitKind::preset;
            case ModuleKind::appliance:
                break;
        }
        return UnitKind::switch_only;
    }
    // The bridged units that take a brightness.
    UnitSet dimmable() const {
        UnitSet taking;
        for (const Address unit : units.list())
            if (kind_of(unit) != UnitKind::switch_only) taking.add(unit);
        return taking;
    }
};

// Looks one key up; nothing when the file has no line for it.
using Lookup = SettingLookup;

// Builds the settings from `lookup`, each missing key taking its default.
// Gives nothing, with `why` naming the key and what is wrong with its value,
// when a value cannot be used. What the daemon would leave out of the module
// kinds (with a line of its own) is left out here too, and said in
// `notes`, as are sensors that no receiver can hear.
std::optional<BridgeConfig> settings_from(const Lookup& lookup, std::string& why,
                                          std::vector<std::string>* notes = nullptr);

// Reads the settings from the configuration file `file` with the daemon's
// own lookup rules. Gives nothing, with `why`, when the file cannot be read
// or a value cannot be used; `notes` as for settings_from.
std::optional<BridgeConfig> load_config(const std::string& file, std::string& why,
                                        std::vector<std::string>* notes = nullptr);

// The first line of the password file `path`, its line end removed. Gives
// nothing, with `why`, when the file cannot be read. `warning` is set when
// others than its owner and group may read it.
std::optional<std::string> read_password(const std::string& path, std::string& why,
                                         std::string& warning);

}  // namespace ombrelay_mqtt
