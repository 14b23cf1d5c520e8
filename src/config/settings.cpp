#include "config/settings.h"

#include <cstdio>
#include <string>

#include "config.h"
#include "config/text.h"
#include "log/log.h"
#include "platform/files.h"
#include "text/words.h"

std::string SCANDIRECTORY;
std::string PORT;
int HOUSECODE = 0;
std::string CFGFILE = "ombrelay.cfg";
std::string SOCKET;
std::string LISTEN;
std::string STATEFILE;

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

bool load_cfg() {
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
    return true;
}

void log_cfg() {
    error2("Scan Directory: ", SCANDIRECTORY);
    error2("Serial Port: ", PORT);
    error2n("Housecode: ", HOUSECODE);
}

std::optional<SettingLookup> added_settings_lookup(std::vector<std::string>& problems) {
    std::FILE* file = nullptr;
    if (file_open_read(CFGFILE, file) != 0) return std::nullopt;
    std::fclose(file);
    // A comment pasted behind a value would become part of a socket's or a
    // file's name: such a value is left out, with one line.
    return [&problems](const std::string& key) -> std::optional<std::string> {
        std::string value;
        if (Read_Config(value, key, CFGFILE) == 0) return std::nullopt;
        if (!holds_pasted_comment(value)) return value;
        problems.push_back(key + " = '" + printable(value) +
                           "' is left out: a comment cannot follow a value (the format takes "
                           "comments only on lines of their own).");
        return std::nullopt;
    };
}

void read_door_settings(const SettingLookup& lookup) {
    read_setting(lookup, "SOCKET", SOCKET);
    read_setting(lookup, "LISTEN", LISTEN);
    read_setting(lookup, "STATEFILE", STATEFILE);
}

int read_cmd(std::string& outbuf, int controller, int ison) {
    const std::string name = "control" + std::to_string(controller) + (ison ? "on" : "off");
    return Read_Config(outbuf, name, CFGFILE);
}
