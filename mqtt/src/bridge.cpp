#include "bridge.h"

#include <mosquitto.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "command_file.h"
#include "log.h"
#include "parse.h"
#include "session.h"
#include "topics.h"

namespace ombrelay_mqtt {

namespace {

using Clock = std::chrono::steady_clock;

// The broker ends a session silent for one and a half times this; a bridge
// cut off without a word is then marked offline by its last will.
constexpr int kKeepAliveSeconds = 30;
constexpr std::chrono::milliseconds kShortestBackOff{1000};
constexpr std::chrono::milliseconds kLongestBackOff{30000};
// How long a stopping bridge waits for the broker to take its "offline".
constexpr std::chrono::seconds kOfflineGrace{3};

struct Bridge {
    Bridge(const BridgeConfig& settings, std::string release)
        : config(settings), version(std::move(release)) {}

    const BridgeConfig& config;
    std::string version;
    mosquitto* client = nullptr;
    bool connected = false;
    // Whether the current connection attempt reached a session, and why the
    // broker turned it down if it did.
    bool came_up = false;
    std::string refusal;
    bool scan_failing = false;
    int offline_mid = -1;
    bool offline_delivered = false;
    std::string last_failure;

    void publish(const std::string& topic, std::string_view payload, int* mid = nullptr) {
        const int rc = mosquitto_publish(client, mid, topic.c_str(),
                                         static_cast<int>(payload.size()), payload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) say("Cannot publish on " + topic + ": " + mqtt_error(rc));
    }

    void announce() {
        if (config.discovery.empty()) return;
        for (int unit = 1; unit <= 16; ++unit) {
            const std::string topic = discovery_topic(config.discovery, config.component,
                                                      config.prefix, config.house, unit);
            // An empty retained message takes back a unit no longer bridged.
            publish(topic, config.units.test(static_cast<std::size_t>(unit))
                               ? discovery_payload(config.prefix, config.house, unit, version)
                               : std::string());
        }
    }

    void connected_now(int rc) {
        if (rc != 0) {
            refusal = std::string("the broker refused the connection: ") + connack_words(rc);
            return;
        }
        connected = true;
        came_up = true;
        last_failure.clear();
        say("Connected to the broker at " + broker_name(config) + ".");
        const int sub = mosquitto_subscribe(client, nullptr, set_filter(config.prefix).c_str(), 1);
        if (sub != MOSQ_ERR_SUCCESS)
            say("Cannot subscribe to " + set_filter(config.prefix) + ": " + mqtt_error(sub));
        announce();
        publish(status_topic(config.prefix), "online");
    }

    void disconnected(int rc) {
        if (connected && rc != 0)
            say("Lost the connection to the broker at " + broker_name(config) + ".");
        connected = false;
    }

    // Says why the broker cannot be reached, once for each new reason.
    void failed(const std::string& why) {
        if (why == last_failure) return;
        last_failure = why;
        say("Cannot reach the broker at " + broker_name(config) + ": " + why +
            "; trying again with growing pauses.");
    }

    void message(const mosquitto_message& msg) {
        const std::string_view topic = msg.topic != nullptr ? msg.topic : "";
        const std::string_view payload(
            static_cast<const char*>(msg.payload),
            msg.payload != nullptr ? static_cast<std::size_t>(msg.payloadlen) : 0);
        // A retained command would switch the unit again at every reconnect.
        if (msg.retain) {
            complain("Ignored retained command on " + printable(topic) +
                     ": commands must not be retained.");
            return;
        }
        const Verdict verdict =
            check_command(topic, payload, config.prefix, config.house, config.units);
        if (!verdict.command) {
            complain("Refused " + printable(topic) + ": " + verdict.refusal + ".");
            return;
        }
        const Command command = *verdict.command;
        const std::string address = config.house + std::to_string(command.unit);
        const std::string state = command.on ? "ON" : "OFF";
        std::string step;
        const int code = write_command_file(config.scan_directory, command.unit, command.on, step);
        if (code != 0) {
            if (!scan_failing)
                say("Cannot write commands into the scan folder '" + config.scan_directory + "' (" +
                    step + ": " + std::strerror(code) + "); dropping commands until it works.");
            scan_failing = true;
            return;
        }
        if (scan_failing)
            say("The scan folder '" + config.scan_directory + "' takes commands again.");
        scan_failing = false;
        say(address + " " + state + ": wrote " + command_file_name(command.unit, command.on) +
            ", state published.");
        publish(state_topic(config.prefix, config.house, command.unit), state);
    }
};

Bridge& of(void* context) { return *static_cast<Bridge*>(context); }

// Sleeps `pause`, waking early when a stop is asked for.
void pause_unless_stopped(std::chrono::milliseconds pause, const volatile std::sig_atomic_t& stop) {
    const Clock::time_point end = Clock::now() + pause;
    while (stop == 0 && Clock::now() < end)
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(100), end - Clock::now()));
}

void say_goodbye(Bridge& bridge) {
    if (!bridge.connected) return;
    // A clean disconnect drops the last will, so the status is set by hand.
    bridge.publish(status_topic(bridge.config.prefix), "offline", &bridge.offline_mid);
    const Clock::time_point deadline = Clock::now() + kOfflineGrace;
    while (bridge.connected && !bridge.offline_delivered && Clock::now() < deadline)
        if (mosquitto_loop(bridge.client, 100, 1) != MOSQ_ERR_SUCCESS) break;
    mosquitto_disconnect(bridge.client);
}

}  // namespace

int run_bridge(const BridgeConfig& config, const std::string& password, const std::string& version,
               const volatile std::sig_atomic_t& stop) {
    Bridge bridge(config, version);
    std::string why;
    Client client =
        make_client("ombrelay-mqtt-" + node_id(config.prefix), &bridge, config, password, why);
    if (!client) {
        complain(why);
        return 1;
    }
    bridge.client = client.get();
    const std::string status = status_topic(config.prefix);
    mosquitto_will_set(client.get(), status.c_str(), 7, "offline", 1, true);
    mosquitto_connect_callback_set(
        client.get(), [](mosquitto*, void* context, int rc) { of(context).connected_now(rc); });
    mosquitto_disconnect_callback_set(
        client.get(), [](mosquitto*, void* context, int rc) { of(context).disconnected(rc); });
    mosquitto_message_callback_set(
        client.get(),
        [](mosquitto*, void* context, const mosquitto_message* msg) { of(context).message(*msg); });
    mosquitto_publish_callback_set(client.get(), [](mosquitto*, void* context, int mid) {
        Bridge& self = of(context);
        if (mid == self.offline_mid) self.offline_delivered = true;
    });

    say("ombrelay-mqtt " + version + ": house " + config.house + ", scan folder '" +
        config.scan_directory + "', broker " + broker_name(config) + ", topics " + config.prefix +
        "/..." +
        (config.discovery.empty() ? ", discovery off."
                                  : ", discovery under " + config.discovery + "."));

    std::chrono::milliseconds back_off{0};
    bool first = true;
    while (stop == 0) {
        if (!first) pause_unless_stopped(back_off, stop);
        if (stop != 0) break;
        bridge.came_up = false;
        bridge.refusal.clear();
        // Asynchronous, so that a broker that never answers cannot hold up a
        // stop: the loop below gives up on it after the keep-alive time.
        errno = 0;
        const int rc = first ? mosquitto_connect_async(client.get(), config.host.c_str(),
                                                       config.port, kKeepAliveSeconds)
                             : mosquitto_reconnect_async(client.get());
        first = false;
        int loop = rc;
        while (loop == MOSQ_ERR_SUCCESS && stop == 0) {
            errno = 0;
            loop = mosquitto_loop(client.get(), 1000, 1);
        }
        if (stop != 0) break;
        if (bridge.came_up) {
            bridge.disconnected(1);
        } else {
            bridge.failed(bridge.refusal.empty() ? mqtt_error(loop) : bridge.refusal);
        }
        // A session that came up starts the pauses again; each failure doubles them.
        back_off = bridge.came_up ? kShortestBackOff
                                  : std::clamp<std::chrono::milliseconds>(
                                        back_off * 2, kShortestBackOff, kLongestBackOff);
    }

    say_goodbye(bridge);
    say(std::string("Stopping on signal SIG") + sigabbrev_np(stop) + ".");
    return 0;
}

}  // namespace ombrelay_mqtt
