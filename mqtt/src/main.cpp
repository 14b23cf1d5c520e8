// ombrelay-mqtt: joins the ombrelay daemon to an MQTT broker. It is a client
// of the daemon's socket: commands from the broker go there, and the
// daemon's lines come back as states, brightness, events and availability.

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge.h"
#include "bridge_config.h"
#include "log.h"
#include "ombrelay_version.h"
#include "parse.h"
#include "publish_once.h"
#include "session.h"

namespace {

using namespace ombrelay_mqtt;

// The daemon's version: one project, one number.
constexpr char kVersion[] = OMBRELAY_VERSION;
constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "Usage: ombrelay-mqtt [--config FILE]                  run the bridge\n"
    "       ombrelay-mqtt [--config FILE] publish UNIT ON|OFF\n"
    "                                                      publish one unit's state\n"
    "       ombrelay-mqtt --help | --version\n"
    "\n"
    "Joins the ombrelay X-10 daemon to an MQTT broker with Home Assistant discovery,\n"
    "through the daemon's client socket. FILE is the daemon's configuration file\n"
    "(default: ombrelay.cfg); it is only read. Settings: SOCKET, HOUSECODE, MQTT_HOST,\n"
    "MQTT_PORT, MQTT_PREFIX, MQTT_USER, MQTT_PASSWORD_FILE, MQTT_DISCOVERY, MQTT_UNITS,\n"
    "MQTT_DIMMERS, MQTT_PRESET, MQTT_EVENTS, MQTT_COMPONENT, and the radio receiver's\n"
    "RFPORT, RFRECEIVER and RFSENSORS. See ombrelay-mqtt(1).\n";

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

    enum class Mode { bridge, publish } mode = Mode::bridge;
    std::string unit_word;
    bool on = false;
    if (!words.empty() && words.front() == "publish") {
        if (words.size() != 3) return usage_error("publish takes a unit and ON or OFF");
        // The unit is read once the house of a bare number is known.
        if (!parse_address(words[1], 'A'))
            return usage_error("unit '" + printable(words[1]) + "' is not 1 to 16 or A1 to P16");
        const std::optional<bool> parsed_state = parse_state(words[2]);
        if (!parsed_state)
            return usage_error("state '" + printable(words[2]) + "' is not ON or OFF");
        mode = Mode::publish;
        unit_word = words[1];
        on = *parsed_state;
    } else if (!words.empty() && words.front() == "print-config") {
        // The task lines it printed are not needed any more; a script that
        // appends its output to the configuration gets nothing.
        complain(
            "ombrelay-mqtt: print-config is no longer needed: the bridge learns every "
            "state and event from the daemon's socket (SOCKET). Task lines that call "
            "'ombrelay-mqtt ... publish' may be removed from the configuration.");
        return 0;
    } else if (!words.empty()) {
        return usage_error("unknown command '" + printable(words.front()) + "'");
    }

    std::string why;
    std::vector<std::string> notes;
    const std::optional<BridgeConfig> config = load_config(config_file, why, &notes);
    if (!config) {
        complain("ombrelay-mqtt: " + why);
        return 1;
    }
    for (const std::string& note : notes) complain("ombrelay-mqtt: " + note);

    if (mode == Mode::bridge && config->socket.empty()) {
        complain("ombrelay-mqtt: in configuration file '" + config_file +
                 "': SOCKET is not set. The bridge reaches the daemon through its client "
                 "socket: set SOCKET (for example SOCKET = /run/ombrelay/ombrelay.sock) and "
                 "restart the daemon.");
        return 1;
    }

    std::string password;
    if (!load_password(*config, password)) return 1;
    MosquittoLibrary library;
    if (mode == Mode::publish) {
        const Address unit = *parse_address(unit_word, config->house);
        if (!publish_state(*config, password, unit, on, why)) {
            complain("ombrelay-mqtt: publishing " + address_name(unit) + (on ? " ON" : " OFF") +
                     " failed: " + why);
            return 1;
        }
        return 0;
    }
    catch_stop_signals();
    return run_bridge(*config, password, kVersion, stop_signal);
}
