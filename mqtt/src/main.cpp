// ombrelay-mqtt: joins the ombrelay daemon to an MQTT broker. Commands from
// the broker become command files in the daemon's scan folder; the daemon's
// task lines publish power-line events back through `publish`.

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge.h"
#include "bridge_config.h"
#include "log.h"
#include "ombrelay_version.h"
#include "parse.h"
#include "publish_once.h"
#include "session.h"
#include "task_lines.h"

namespace {

using namespace ombrelay_mqtt;

// The daemon's version: one project, one number.
constexpr char kVersion[] = OMBRELAY_VERSION;
constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "Usage: ombrelay-mqtt [--config FILE]                  run the bridge\n"
    "       ombrelay-mqtt [--config FILE] publish UNIT ON|OFF\n"
    "                                                      publish one unit's state\n"
    "       ombrelay-mqtt [--config FILE] print-config      print the daemon's task lines\n"
    "       ombrelay-mqtt --help | --version\n"
    "\n"
    "Joins the ombrelay X-10 daemon to an MQTT broker with Home Assistant discovery.\n"
    "FILE is the daemon's configuration file (default: ombrelay.cfg); it is only read.\n"
    "Settings: SCANDIRECTORY, HOUSECODE, MQTT_HOST, MQTT_PORT, MQTT_PREFIX, MQTT_USER,\n"
    "MQTT_PASSWORD_FILE, MQTT_DISCOVERY, MQTT_UNITS, MQTT_COMPONENT. See ombrelay-mqtt(1).\n";

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int number) { stop_signal = number; }

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
    // A broker that closes the socket while the bridge writes must not end it.
    signal(SIGPIPE, SIG_IGN);
}

// Writes `text` on standard output; a full disk or a closed pipe must not
// pass for success.
int print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0;
}

int usage_error(const std::string& why) {
    complain("ombrelay-mqtt: " + why);
    complain("Try 'ombrelay-mqtt --help'.");
    return kUsageError;
}

// The path of this program, for task lines that must find it from any
// working directory.
std::string own_path(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return std::filesystem::absolute(argv0).string();
}

// The password named by the configuration, or nothing after saying why.
bool load_password(const BridgeConfig& config, std::string& password) {
    if (config.password_file.empty()) return true;
    std::string why;
    std::string warning;
    const std::optional<std::string> read = read_password(config.password_file, why, warning);
    if (!read) {
        complain("ombrelay-mqtt: " + why);
        return false;
    }
    if (!warning.empty()) complain("ombrelay-mqtt: warning: " + warning);
    password = *read;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string config_file = "ombrelay.cfg";
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") return print(kUsage);
        if (arg == "--version") return print(std::string("ombrelay-mqtt ") + kVersion + "\n");
        if (arg == "--config" || arg == "-c") {
            if (i + 1 == argc) return usage_error("--config needs a file name");
            config_file = argv[++i];
        } else if (arg.rfind("--config=", 0) == 0) {
            config_file = arg.substr(9);
        } else if (!arg.empty() && arg.front() == '-') {
            return usage_error("unknown option '" + printable(arg) + "'");
        } else {
            words.push_back(arg);
        }
    }

    enum class Mode { bridge, publish, print_config } mode = Mode::bridge;
    int unit = 0;
    bool on = false;
    if (!words.empty() && words.front() == "publish") {
        if (words.size() != 3) return usage_error("publish takes a unit and ON or OFF");
        const std::optional<int> parsed_unit = parse_unit(words[1]);
        const std::optional<bool> parsed_state = parse_state(words[2]);
        if (!parsed_unit) return usage_error("unit '" + printable(words[1]) + "' is not 1 to 16");
        if (!parsed_state)
            return usage_error("state '" + printable(words[2]) + "' is not ON or OFF");
        mode = Mode::publish;
        unit = *parsed_unit;
        on = *parsed_state;
    } else if (!words.empty() && words.front() == "print-config") {
        if (words.size() != 1) return usage_error("print-config takes no arguments");
        mode = Mode::print_config;
    } else if (!words.empty()) {
        return usage_error("unknown command '" + printable(words.front()) + "'");
    }

    std::string why;
    const std::optional<BridgeConfig> config = load_config(config_file, why);
    if (!config) {
        complain("ombrelay-mqtt: " + why);
        return 1;
    }

    if (mode == Mode::print_config) {
        return print(task_lines(own_path(argv[0]), std::filesystem::absolute(config_file).string(),
                                config->units));
    }

    std::string password;
    if (!load_password(*config, password)) return 1;
    MosquittoLibrary library;
    if (mode == Mode::publish) {
        if (!publish_state(*config, password, unit, on, why)) {
            complain("ombrelay-mqtt: publishing " + std::string(1, config->house) +
                     std::to_string(unit) + (on ? " ON" : " OFF") + " failed: " + why);
            return 1;
        }
        return 0;
    }
    catch_stop_signals();
    return run_bridge(*config, password, kVersion, stop_signal);
}
