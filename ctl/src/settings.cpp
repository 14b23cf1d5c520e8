/*
 * Settles the socket and the house in one pass, and the order matters. A socket from the option or
 * the variable is taken first, so it survives even when the file cannot be opened. The file then
 * gives the house, and its SOCKET is looked up last, when neither source gave one. A failure is
 * returned as text beside the value it concerns.
 */
#include "settings.h"

#include <cstdio>
#include <filesystem>

#include "config.h"
#include "platform/files.h"
#include "text/words.h"

namespace {

constexpr char kDaemonsHouse = 'F';

}  // namespace

CtlSettings load_settings(const std::optional<std::string>& socket_option,
                          const char* socket_variable, const std::string& config_file) {
    CtlSettings settings;
    if (socket_option && !socket_option->empty()) {
        settings.socket = *socket_option;
    } else if (socket_variable != nullptr && *socket_variable != '\0') {
        settings.socket = socket_variable;
    }

    // Checked first: a lookup in a file that cannot be read would write the
    // daemon's log line into the working folder.
    std::FILE* file = nullptr;
    if (const OsCode opened = file_open_read(config_file, file); opened != 0) {
        const std::string why =
            "cannot read the configuration file '" + config_file + "': " + file_error_text(opened);
        settings.house.why = why;
        if (settings.socket.empty()) settings.socket_why = why + " (or give the socket with -s)";
        return settings;
    }
    std::fclose(file);

    std::string value;
    // A result of 0 counts as "not set" and gives F; a value that was found goes to parse_house,
    // and one it rejects is reported rather than replaced by F.
    if (Read_Config(value, "HOUSECODE", config_file) == 0) value = std::string(1, kDaemonsHouse);
    settings.house.house = parse_house(value);
    if (!settings.house.house)
        settings.house.why =
            "HOUSECODE '" + printable(value, 20) + "' in '" + config_file + "' is not A to P";

    if (!settings.socket.empty()) return settings;
    if (Read_Config(value, "SOCKET", config_file) == 0 || value.empty()) {
        settings.socket_why = "the configuration file '" + config_file +
                              "' sets no SOCKET for clients (or give the socket with -s)";
        return settings;
    }
    const std::filesystem::path path(value);
    // With /etc/ombrelay/ombrelay.cfg, a SOCKET of run.sock becomes /etc/ombrelay/run.sock. A bare
    // file name has an empty parent, so the value stays relative.
    settings.socket = path.is_absolute()
                          ? value
                          : (std::filesystem::path(config_file).parent_path() / path).string();
    return settings;
}
