#include "daemon/daemon_settings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "config/settings.h"
#include "log/log.h"
#include "vocabulary/x10_types.h"

namespace {

RadioSettings radio;
ModuleKinds kinds;

}  // namespace

const RadioSettings& radio_settings() { return radio; }

const ModuleKinds& module_kinds() { return kinds; }

bool read_cfg() {
    if (!load_cfg()) return false;

    // Every problem is said once the values in force are, in the order in
    // which the reading meets them: comments pasted behind values, as each
    // key is looked up; the module kinds'; keys given twice; the radio's.
    std::vector<std::string> problems;
    RadioSettingTexts radio_texts;
    if (const std::optional<SettingLookup> lookup = added_settings_lookup(problems)) {
        read_door_settings(*lookup);
        radio_texts = radio_setting_texts(*lookup);
        kinds = read_module_kinds(*lookup, house_letter(HOUSECODE), problems);
        for (std::string& repeated : repeated_keys(CFGFILE))
            problems.push_back(std::move(repeated));
    }
    radio = read_radio_settings(radio_texts, problems);

    log_cfg();
    if (!radio.port.empty())
        error("Radio receiver port: " + radio.port + " (" +
              std::string(receiver_name(radio.receiver)) + ")");
    if (const std::string named = module_kinds_text(kinds); !named.empty())
        error("Module kinds: " + named + "; every other unit a lamp.");
    for (const std::string& problem : problems) error(problem);
    return true;
}
