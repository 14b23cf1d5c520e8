// The kinds of module are read from one set of settings, for the daemon and
// the MQTT bridge alike.

#include "state/module_kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

ModuleKinds kinds_of(const std::map<std::string, std::string>& settings,
                     std::vector<std::string>& problems) {
    return read_module_kinds(
        [&](const std::string& key) -> std::optional<std::string> {
            const auto found = settings.find(key);
            if (found == settings.end()) return std::nullopt;
            return found->second;
        },
        'F', problems);
}

// "A1 appliance": the kind of each unit given.
std::string kinds_text(const ModuleKinds& kinds, std::initializer_list<const char*> units) {
    std::string text;
    for (const std::string unit : units) {
        const int house = unit[0] - 'A' + 1;
        const int number = std::stoi(unit.substr(1));
        text += (text.empty() ? "" : ", ") + unit + " " +
                std::string(module_kind_name(kinds.of(house, number))) +
                (kinds.named(house, number) ? "" : " (not named)");
    }
    return text;
}

TEST(ModuleKinds, OwnSettingsNameEachKindAndEveryOtherUnitIsALamp) {
    std::vector<std::string> problems;
    const ModuleKinds kinds =
        kinds_of({{"APPLIANCES", "C1-16, 3"}, {"PRESETS", "a5"}, {"LAMPS", "F2"}}, problems);
    EXPECT_EQ(kinds_text(kinds, {"C1", "C16", "F3", "A5", "F2", "F1", "B7"}),
              "C1 appliance, C16 appliance, F3 appliance, A5 preset, F2 lamp, "
              "F1 lamp (not named), B7 lamp (not named)");
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(module_kinds_text(kinds), "appliance C1-16,F3; preset A5; lamp F2");
}

TEST(ModuleKinds, BridgeListsKeepTheirMeaningForDaemonAndBridge) {
    std::vector<std::string> problems;
    // As the bridge has always read them: MQTT_DIMMERS dim by steps,
    // MQTT_PRESET take a level, the other units of MQTT_UNITS switch only.
    const ModuleKinds bridged =
        kinds_of({{"MQTT_UNITS", "1-4,B1"}, {"MQTT_DIMMERS", "2"}, {"MQTT_PRESET", "3"}}, problems);
    EXPECT_EQ(kinds_text(bridged, {"F1", "F2", "F3", "F4", "B1", "F5"}),
              "F1 appliance, F2 lamp, F3 preset, F4 appliance, B1 appliance, F5 lamp (not named)");
    // Any key of the bridge makes MQTT_UNITS count, with its default: the
    // whole of HOUSECODE.
    const ModuleKinds host_only = kinds_of({{"MQTT_HOST", "broker"}}, problems);
    EXPECT_EQ(kinds_text(host_only, {"F1", "F16", "A1"}),
              "F1 appliance, F16 appliance, A1 lamp (not named)");
    // Without any bridge key MQTT_UNITS' default names nothing.
    EXPECT_EQ(kinds_text(kinds_of({}, problems), {"F1"}), "F1 lamp (not named)");
    // Our own lists come first.
    const ModuleKinds both =
        kinds_of({{"MQTT_UNITS", "1-4"}, {"LAMPS", "1"}, {"APPLIANCES", "2"}}, problems);
    EXPECT_EQ(kinds_text(both, {"F1", "F2", "F3"}), "F1 lamp, F2 appliance, F3 appliance");
    EXPECT_TRUE(problems.empty());
}

TEST(ModuleKinds, BadListsAndUnitsNamedTwiceAreSaidOnceAndTheFirstHolds) {
    std::vector<std::string> problems;
    const ModuleKinds kinds = kinds_of({{"APPLIANCES", "C1-3"},
                                        {"LAMPS", "C2,Q1"},
                                        {"PRESETS", "C3"},
                                        {"MQTT_DIMMERS", "C1"},
                                        {"MQTT_PRESET", "C3"}},
                                       problems);
    EXPECT_EQ(kinds_text(kinds, {"C1", "C2", "C3"}), "C1 appliance, C2 appliance, C3 appliance");
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "APPLIANCES and PRESETS both name C3: it is taken as an appliance.",
                            "LAMPS = 'C2,Q1' is left out: 'Q1' is not a unit such as 3 or B3, or "
                            "a range such as 1-4 or B1-16.",
                            "APPLIANCES and MQTT_DIMMERS both name C1: it is taken as an "
                            "appliance.",
                        }));
}

}  // namespace
