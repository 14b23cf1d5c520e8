#include "config/settings.h"

#include <cstdio>
#include <string>

#include "config.h"
#include "config/text.h"
#include "text/words.h"
#include "log/log.h"
#include "platform/files.h"
#include "rf/radio_settings.h"
#include "state/module_kinds.h"
#include "vocabulary/x10_types.h"

std::string SCANDIRECTORY;
std::string PORT;
int HOUSECODE = 0;
std::string CFGFILE = "ombrelay.cfg";
std::string SOCKET;
std::string LISTEN;
std::string STATEFILE;

namespace {

RadioSettings radio;
ModuleKinds kinds;

}  // namespace

const RadioSettings& radio_settings() { return radio; }

const ModuleKinds& module_kinds() { return kinds; }

namespace {

// The house number of a house letter, A (or a) 1 to P (or p) 16; 0 for
// anything else, which has no X-10 code.
int house_number(const std::string& letter) {
    if (letter.empty()) return 0;
    char c = letter.front();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'P') return 0;
    return c - 'A' + 1;
}

}  // namespace

bool read_cfg() {
    // What a rewrite cut short by a crash may have left; nothing else uses
    // these names.
    file_remove_leftovers(CFGFILE);
    RWConfig(SCANDIRECTORY, "SCANDIRECTORY", ".", CFGFILE);
    RWConfig(PORT, "PORT", "COM2", CFGFILE);
    std::string house;
    RWConfig(house, "HOUSECODE", "F", CFGFILE);

    const int number = house_number(house);
    if (number == 0) {
        error("Invalid housecode '" + house +
              "' in config file (must be a letter A to P). Exiting.");
        return false;
    }
    HOUSECODE = number;
    addslash(SCANDIRECTORY);

    // Looked up only: a missing one means "none", and is not added. A file
    // that cannot be read has been said so already.
    RadioSettingTexts radio_texts;
    std::vector<std::string> problems;
    if (std::FILE* file = nullptr; file_open_read(CFGFILE, file) == 0) {
        std::fclose(file);
        // A comment pasted behind a value would become part of a socket's
        // or a file's name: such a value is left out, with one line.
        const SettingLookup added = [&problems](const std::string& key)
            -> std::optional<std::string> {
            std::string value;
            if (Read_Config(value, key, CFGFILE) == 0) return std::nullopt;
            if (!holds_pasted_comment(value)) return value;
            problems.push_back(key + " = '" + printable(value) +
                               "' is left out: a comment cannot follow a value (the format "
                               "takes comments only on lines of their own).");
            return std::nullopt;
        };
        const auto read = [&added](std::string& dest, const std::string& key) {
            if (const auto value = added(key)) dest = *value;
        };
        read(SOCKET, "SOCKET");
        read(LISTEN, "LISTEN");
        read(STATEFILE, "STATEFILE");
        read(radio_texts.port, "RFPORT");
        read(radio_texts.receiver, "RFRECEIVER");
        read(radio_texts.repeated, "RFTOPL");
        read(radio_texts.sensors, "RFSENSORS");
        read(radio_texts.sensor_timeout, "RFSENSORTIMEOUT");
        kinds = read_module_kinds(added, house_letter(HOUSECODE), problems);
        for (std::string& repeated : repeated_keys(CFGFILE)) problems.push_back(std::move(repeated));
    }
    radio = read_radio_settings(radio_texts, problems);

    error2("Scan Directory: ", SCANDIRECTORY);
    error2("Serial Port: ", PORT);
    error2n("Housecode: ", HOUSECODE);
    if (!radio.port.empty())
        error("Radio receiver port: " + radio.port + " (" +
              std::string(receiver_name(radio.receiver)) + ")");
    if (const std::string named = module_kinds_text(kinds); !named.empty())
        error("Module kinds: " + named + "; every other unit a lamp.");
    for (const std::string& problem : problems) error(problem);
    return true;
}

int read_cmd(std::string& outbuf, int controller, int ison) {
    const std::string name = "control" + std::to_string(controller) + (ison ? "on" : "off");
    return Read_Config(outbuf, name, CFGFILE);
}
