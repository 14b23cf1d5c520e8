// What kind of module each unit is. X-10 modules never report back, so the
// daemon can only follow the power line as each kind of module takes it:
//   appliance  switches on and off only: ignores Dim, Bright, All lights on
//              and All lights off, obeys All units off
//   lamp       dims in steps; All lights on brings it to full (the default)
//   preset     a lamp that also takes the extended preset level (xdim)
// The daemon and the MQTT bridge read the kinds from the same settings with
// read_module_kinds, so that the two cannot tell different stories.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/setting_lookup.h"

enum class ModuleKind : std::uint8_t { lamp, appliance, preset };

// "lamp", "appliance", "preset".
std::string_view module_kind_name(ModuleKind kind);
// The kind of a name as module_kind_name writes it (any letter case).
std::optional<ModuleKind> module_kind_of_name(std::string_view name);

class ModuleKinds {
  public:
    // The kind of unit `unit` of house `house` (both 1 to 16): lamp unless
    // named otherwise, and for numbers out of range.
    ModuleKind of(int house, int unit) const;
    // Whether the settings name the unit's kind (a lamp may be named too).
    bool named(int house, int unit) const;
    // Names the kind of a unit; numbers out of range are ignored.
    void name(int house, int unit, ModuleKind kind);

  private:
    static constexpr std::uint8_t kNotNamed = 0xFF;
    std::array<std::uint8_t, 256> kinds_ = filled();
    static constexpr std::array<std::uint8_t, 256> filled() {
        std::array<std::uint8_t, 256> all{};
        all.fill(kNotNamed);
        return all;
    }
};

// "appliance C1-16,F1; preset A5-8; lamp F2": the named units of each kind,
// for the log line at start; empty when none is named.
std::string module_kinds_text(const ModuleKinds& kinds);

// Reads the kinds from APPLIANCES, PRESETS and LAMPS (unit lists such as
// "C1-16,F1"; a bare number is a unit of `default_house`), and, as the MQTT
// bridge has always read them, from MQTT_PRESET (preset), MQTT_DIMMERS
// (lamp) and, in a configuration that has bridge settings (any MQTT_ key),
// the other units of MQTT_UNITS (default: every unit of the default house),
// which the bridge switches only: appliances. The first of these that names
// a unit gives its kind; a unit named by none is a lamp. A list that cannot
// be read is left out, and a unit that two of the first three lists name,
// or that they name otherwise than the bridge's lists, is taken as the
// first says: each with one line in `problems` naming the settings.
ModuleKinds read_module_kinds(const SettingLookup& lookup, char default_house,
                              std::vector<std::string>& problems);
