#include "state/module_kinds.h"

#include "text/words.h"
#include "vocabulary/unit_set.h"

namespace {

std::size_t slot(int house, int unit) {
    return static_cast<std::size_t>((house - 1) * 16 + unit - 1);
}

bool in_range(int number) { return number >= 1 && number <= 16; }

int house_number(char letter) { return letter - 'A' + 1; }

// The settings that name kinds, in the order in which they take a unit.
struct KindList {
    const char* key;
    ModuleKind kind;
    // One of the bridge's own lists: a unit it names differently from our
    // lists is said once, since the bridge and the daemon take it the same.
    bool bridge = false;
};

constexpr KindList kLists[] = {
    {"APPLIANCES", ModuleKind::appliance},
    {"PRESETS", ModuleKind::preset},
    {"LAMPS", ModuleKind::lamp},
    {"MQTT_PRESET", ModuleKind::preset, true},
    {"MQTT_DIMMERS", ModuleKind::lamp, true},
};

// The keys of the bridge: a configuration that has any of them is one the
// bridge reads, and its units of MQTT_UNITS switch only.
constexpr const char* kBridgeKeys[] = {
    "MQTT_UNITS",     "MQTT_DIMMERS",   "MQTT_PRESET",        "MQTT_EVENTS",
    "MQTT_HOST",      "MQTT_PORT",      "MQTT_PREFIX",        "MQTT_USER",
    "MQTT_COMPONENT", "MQTT_DISCOVERY", "MQTT_PASSWORD_FILE",
};

std::optional<UnitSet> read_list(const SettingLookup& lookup, const char* key, char default_house,
                                 std::vector<std::string>& problems) {
    const std::optional<std::string> value = lookup(key);
    // An empty value names no unit.
    if (!value || value->find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    std::string why;
    std::optional<UnitSet> units = parse_unit_list(*value, default_house, why);
    if (!units)
        problems.push_back(std::string(key) + " = '" + printable(*value) + "' is left out: " + why +
                           ".");
    return units;
}

}  // namespace

std::string_view module_kind_name(ModuleKind kind) {
    switch (kind) {
        case ModuleKind::appliance:
            return "appliance";
        case ModuleKind::preset:
            return "preset";
        case ModuleKind::lamp:
            break;
    }
    return "lamp";
}

std::optional<ModuleKind> module_kind_of_name(std::string_view name) {
    for (const ModuleKind kind : {ModuleKind::lamp, ModuleKind::appliance, ModuleKind::preset})
        if (same_word(name, module_kind_name(kind))) return kind;
    return std::nullopt;
}

ModuleKind ModuleKinds::of(int house, int unit) const {
    if (!named(house, unit)) return ModuleKind::lamp;
    return static_cast<ModuleKind>(kinds_[slot(house, unit)]);
}

bool ModuleKinds::named(int house, int unit) const {
    return in_range(house) && in_range(unit) && kinds_[slot(house, unit)] != kNotNamed;
}

void ModuleKinds::name(int house, int unit, ModuleKind kind) {
    if (in_range(house) && in_range(unit))
        kinds_[slot(house, unit)] = static_cast<std::uint8_t>(kind);
}

std::string module_kinds_text(const ModuleKinds& kinds) {
    std::string text;
    for (const ModuleKind kind : {ModuleKind::appliance, ModuleKind::preset, ModuleKind::lamp}) {
        UnitSet units;
        for (int house = 1; house <= 16; ++house)
            for (int unit = 1; unit <= 16; ++unit)
                if (kinds.named(house, unit) && kinds.of(house, unit) == kind)
                    units.add({static_cast<char>('A' + house - 1), unit});
        if (units.empty()) continue;
        if (!text.empty()) text += "; ";
        text += std::string(module_kind_name(kind)) + " " + unit_list_text(units);
    }
    return text;
}

ModuleKinds read_module_kinds(const SettingLookup& lookup, char default_house,
                              std::vector<std::string>& problems) {
    ModuleKinds kinds;
    // Which list named each unit first, for the lines about a unit named twice.
    std::array<const KindList*, 256> named_by{};
    std::array<bool, 256> said{};
    for (const KindList& list : kLists) {
        const std::optional<UnitSet> units = read_list(lookup, list.key, default_house, problems);
        if (!units) continue;
        for (const Address unit : units->list()) {
            const int house = house_number(unit.house);
            const KindList*& first = named_by[slot(house, unit.unit)];
            if (first == nullptr) {
                first = &list;
                kinds.name(house, unit.unit, list.kind);
                continue;
            }
            // The bridge refuses its own two lists naming one unit itself;
            // a list of ours that agrees with the bridge's is no problem.
            bool& said_of_unit = said[slot(house, unit.unit)];
            if ((first->bridge && list.bridge) || first->kind == list.kind || said_of_unit)
                continue;
            said_of_unit = true;
            problems.push_back(std::string(first->key) + " and " + list.key + " both name " +
                               address_name(unit) + ": it is taken as " +
                               (first->kind == ModuleKind::appliance ? "an " : "a ") +
                               std::string(module_kind_name(first->kind)) + ".");
        }
    }
    bool bridged = false;
    for (const char* key : kBridgeKeys) bridged = bridged || lookup(key).has_value();
    if (!bridged) return kinds;
    // MQTT_UNITS says which units the bridge has; its refusal of a bad value
    // is the bridge's to say, and the default is then the daemon's house.
    std::vector<std::string> ignored;
    const std::optional<UnitSet> listed = read_list(lookup, "MQTT_UNITS", default_house, ignored);
    const UnitSet bridged_units = listed ? *listed : whole_house(default_house);
    for (const Address unit : bridged_units.list())
        if (!kinds.named(house_number(unit.house), unit.unit))
            kinds.name(house_number(unit.house), unit.unit, ModuleKind::appliance);
    return kinds;
}
