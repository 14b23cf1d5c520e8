#include "bridge.h"

#include <mosquitto.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "client_side/daemon_link.h"
#include "log.h"
#include "parse.h"
#include "session.h"
#include "topics.h"
#include "unit_mirror.h"

namespace ombrelay_mqtt {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr Milliseconds kBrokerShortestBackOff{1000};
constexpr Milliseconds kBrokerLongestBackOff{30000};
// A session the broker ends this soon after taking it, again and again, was
// taken over: MQTT 3.1.1 lets one client of an id be connected, and ends
// the older session without a word when another connects with the same id.
constexpr std::chrono::seconds kShortSession{10};
constexpr int kShortSessionsToSay = 3;
// Once a session was taken over, only one that lasts this long shows that
// the other client has gone.
constexpr std::chrono::minutes kTakenOverUntil{5};
// The daemon is on this machine: it is looked for again sooner.
constexpr Milliseconds kDaemonShortestBackOff{250};
constexpr Milliseconds kDaemonLongestBackOff{5000};
// The longest wait in the loop, so that keep-alive pings go out in time.
constexpr Milliseconds kLongestWait{1000};
// How long a stopping bridge waits for the broker to take its "offline".
constexpr std::chrono::seconds kOfflineGrace{3};
// The diagnostics are published again this often, well within the time
// after which Home Assistant takes them for gone. The broker ends a session
// silent for one and a half times the keep-alive (kKeepAliveSeconds); a
// bridge cut off without a word is then marked offline by its last will.
constexpr std::chrono::seconds kDiagnosticsEvery{kDiagnosticExpirySeconds / 3};

// "2027-01-02T20:15:03+00:00": the time of the last code received, as Home
// Assistant reads a timestamp.
std::string iso_time(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

// The bridge's client id at the broker: one per prefix.
std::string client_id(const BridgeConfig& config) {
    return "ombrelay-mqtt-" + node_id(config.prefix);
}

// Pauses between tries that double on each failure, and a failure's reason
// said once until it changes.
struct Retry {
    Retry(Milliseconds first, Milliseconds last) : shortest(first), longest(last) {}

    Milliseconds shortest;
    Milliseconds longest;
    Milliseconds pause{0};
    // Already due when built, so the loop makes its first attempt at once.
    Clock::time_point next = Clock::now();
    std::string last_failure;

    bool due(Clock::time_point now) const { return now >= next; }
    // True when `why` is new and worth a log line.
    bool failed(const std::string& why, Clock::time_point now) {
        // The pause starts at 0, which the clamp lifts to the shortest: the broker's failures wait
        // 1, 2, 4, 8, 16 and then 30 s, as 32 is cut to the longest.
        pause = std::clamp<Milliseconds>(pause * 2, shortest, longest);
        next = now + pause;
        const bool news = why != last_failure;
        last_failure = why;
        return news;
    }
    // Forgetting the reason lets the same failure be logged again after a success in between.
    void came_up() {
        pause = Milliseconds{0};
        last_failure.clear();
    }
    // After a working connection the first retry comes after the shortest pause; if that fails
    // too, failed() doubles it, so the daemon is tried after 250 ms and then 500 ms.
    void lost(Clock::time_point now) {
        pause = shortest;
        next = now + pause;
    }
};

struct Bridge {
    Bridge(const BridgeConfig& settings, std::string release)
        : config(settings),
          version(std::move(release)),
          daemon(settings.socket),
          mirror(settings, UnitMirror::Actions{
                               [this](const std::string& topic, const std::string& payload) {
                                   publish(topic, payload, true);
                               },
                               [this](const std::string& topic, const std::string& payload) {
                                   publish(topic, payload, false, nullptr, 0);
                               },
                               [this](const std::string& line) { daemon.send(line); },
                               [this] { port_changed(); },
                               [this] { code_received(); },
                               nullptr,
                           }) {
        for (const Announcement& announced : announcements()) announced_.insert(announced.topic);
    }

    // Held by reference: the settings must outlive the Bridge.
    const BridgeConfig& config;
    std::string version;
    mosquitto* client = nullptr;
    DaemonLink daemon;
    UnitMirror mirror;

    bool broker_open = false;  // a connection is under way or up
    bool broker_up = false;    // the broker took the session
    bool broker_used = false;  // the first connection was tried
    Clock::time_point broker_since{};
    int short_sessions = 0;  // sessions in a row that ended within kShortSession
    std::string refusal;
    Retry broker_retry{kBrokerShortestBackOff, kBrokerLongestBackOff};
    Retry daemon_retry{kDaemonShortestBackOff, kDaemonLongestBackOff};
    std::string shown_status;
    int offline_mid = -1;
    bool offline_delivered = false;
    // When the interface last received a code, as published; kept by the
    // broker across restarts of the bridge.
    std::optional<std::string> last_received;
    Clock::time_point diagnostics_due = Clock::now();
    // Every discovery topic this configuration announces.
    std::set<std::string> announced_;

    void publish(const std::string& topic, std::string_view payload, bool retained,
                 int* mid = nullptr, int qos = 1) {
        if (!broker_up) return;
        const int rc =
            mosquitto_publish(client, mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), qos, retained);
        if (rc != MOSQ_ERR_SUCCESS) say("Cannot publish on " + topic + ": " + mqtt_error(rc));
    }

    // Whether the daemon is there with its serial port: nothing while the
    // daemon has not said yet, so that nothing is published before it is
    // known (a status offline a moment before it turns online would fire
    // automations at every start).
    std::optional<bool> working() const {
        if (!daemon.connected()) return false;
        if (!mirror.port_known()) return std::nullopt;
        return mirror.port_ok();
    }

    // "online" only while the broker, the daemon and its serial port are
    // all there.
    void availability(bool again = false) {
        const std::optional<bool> up = working();
        if (!up) return;
        const std::string status = *up ? "online" : "offline";
        if (!broker_up || (status == shown_status && !again)) return;
        shown_status = status;
        publish(status_topic(config.prefix), status, true);
    }

    void port_changed() {
        say(mirror.port_ok() ? "The daemon has its serial port."
                             : "The daemon has lost its serial port: every unit is unavailable.");
        availability();
        publish_diagnostics();
    }

    void code_received() {
        last_received = iso_time(std::chrono::system_clock::now());
        publish(last_received_topic(config.prefix), *last_received, true);
    }

    // The interface's link and its last code, for the diagnostics: each time
    // afresh, so that their states do not expire while the bridge is there.
    void publish_diagnostics() {
        diagnostics_due = Clock::now() + kDiagnosticsEvery;
        if (const std::optional<bool> up = working())
            publish(link_topic(config.prefix), *up ? "connected" : "lost", true);
        if (last_received) publish(last_received_topic(config.prefix), *last_received, true);
    }

    Component component_of(Address unit) const {
        return config.kind_of(unit) == UnitKind::switch_only ? config.component : Component::light;
    }

    // Every discovery message of this configuration; none with discovery
    // off.
    std::vector<Announcement> announcements() const {
        std::vector<Announcement> all;
        if (config.discovery.empty()) return all;
        for (const Address unit : config.units.list()) {
            const Component component = component_of(unit);
            all.push_back(
                {discovery_topic(config.discovery, component, config.prefix, unit),
                 discovery_payload(config.prefix, component, unit,
                                   config.kind_of(unit) != UnitKind::switch_only, version)});
        }
        // The event units are the bridged units and MQTT_EVENTS; for the
        // latter the event is all their device has.
        for (const Address unit : config.events.list()) {
            all.push_back(
                {discovery_topic(config.discovery, Component::event, config.prefix, unit),
                 event_discovery_payload(config.prefix, unit, !config.units.has(unit), version)});
            for (const Trigger& trigger : unit_triggers())
                all.push_back(
                    {trigger_discovery_topic(config.discovery, config.prefix, unit, trigger),
                     trigger_discovery_payload(config.prefix, unit, trigger, version)});
        }
        all.push_back({macro_discovery_topic(config.discovery, config.prefix),
                       macro_discovery_payload(config.prefix, version)});
        for (const Diagnostic diagnostic : {Diagnostic::link, Diagnostic::last_received})
            all.push_back({diagnostic_discovery_topic(config.discovery, config.prefix, diagnostic),
                           diagnostic_discovery_payload(config.prefix, diagnostic, version)});
        for (const RadioSensor& sensor : config.sensors)
            for (Announcement& message :
                 sensor_discovery(config.discovery, config.prefix, sensor, version))
                all.push_back(std::move(message));
        return all;
    }

    // Everything Home Assistant learns the interface from: at every
    // connection to the broker, and again whenever the daemon comes back.
    void announce() {
        for (const Announcement& message : announcements())
            publish(message.topic, message.payload, true);
    }

    void subscribe(const std::string& filter) {
        const int rc = mosquitto_subscribe(client, nullptr, filter.c_str(), 1);
        if (rc != MOSQ_ERR_SUCCESS) say("Cannot subscribe to " + filter + ": " + mqtt_error(rc));
    }

    void connected_now(int rc) {
        if (rc != 0) {
            refusal = std::string("the broker refused the connection: ") + connack_words(rc);
            return;
        }
        broker_up = true;
        broker_since = Clock::now();
        // Pauses grow still while sessions keep being taken over, so that two
        // bridges of one id do not take turns knocking each other off.
        if (short_sessions < kShortSessionsToSay) broker_retry.came_up();
        say("Connected to the broker at " + broker_name(config) + ".");
        subscribe(set_filter(config.prefix));
        subscribe(brightness_set_filter(config.prefix));
        // The last code received, as a bridge before this one published it.
        subscribe(last_received_topic(config.prefix));
        // The broker's retained states and discovery messages show which
        // units and sensors a former configuration left behind.
        for (const char* leaf : {"state", "brightness", "availability", "battery", "tamper"})
            subscribe(config.prefix + "/+/" + leaf);
        if (!config.discovery.empty()) {
            for (const Component component :
                 {Component::light, Component::switch_, Component::event, Component::binary_sensor})
                subscribe(config.discovery + "/" + std::string(component_name(component)) +
                          "/+/config");
            subscribe(config.discovery + "/device_automation/+/+/config");
        }
        publish(bridge_topic(config.prefix), "online", true);
        announce();
        mirror.publish_all();
        availability(true);
        publish_diagnostics();
    }

    // The connection attempt or session ended; `rc` is what the library
    // said (errno still holds its reason).
    void broker_down(int rc) {
        if (!broker_open) return;
        const std::string why = refusal.empty() ? mqtt_error(rc) : refusal;
        broker_open = false;
        refusal.clear();
        shown_status.clear();
        const Clock::time_point now = Clock::now();
        if (broker_up) {
            broker_up = false;
            const bool taken_over = short_sessions >= kShortSessionsToSay;
            const Clock::duration lasted = now - broker_since;
            short_sessions =
                lasted < (taken_over ? Clock::duration(kTakenOverUntil) : kShortSession)
                    ? short_sessions + 1
                    : 0;
            say("Lost the connection to the broker at " + broker_name(config) + ".");
            if (short_sessions < kShortSessionsToSay) {
                broker_retry.lost(now);
            } else {
                // The other client keeps the broker between our tries: the
                // longest pause at once, rather than a fight every second.
                const bool news = broker_retry.failed("taken over", now);
                broker_retry.pause = broker_retry.longest;
                broker_retry.next = now + broker_retry.pause;
                if (news)
                    say("The broker keeps ending the session right after it starts: another "
                        "client is connected with this bridge's id '" +
                        client_id(config) +
                        "', most likely a second bridge with MQTT_PREFIX = " + config.prefix +
                        ". Give each bridge its own MQTT_PREFIX. Trying again every " +
                        std::to_string(broker_retry.longest.count() / 1000) + " seconds.");
            }
        } else if (broker_retry.failed(why, now)) {
            say("Cannot reach the broker at " + broker_name(config) + ": " + why +
                "; trying again with growing pauses.");
        }
    }

    void connect_broker() {
        // Set before the attempt, since broker_down ignores a failure while this is false.
        broker_open = true;
        // Asynchronous, so that a broker that never answers cannot hold up
        // the daemon's lines: the keep-alive check gives up on it.
        errno = 0;
        // A reconnect reuses the host, port and keep-alive that the first connect gave the
        // library.
        const int rc = broker_used ? mosquitto_reconnect_async(client)
                                   : mosquitto_connect_async(client, config.host.c_str(),
                                                             config.port, kKeepAliveSeconds);
        broker_used = true;
        if (rc != MOSQ_ERR_SUCCESS) broker_down(rc);
    }

    void connect_daemon() {
        std::string why;
        const Clock::time_point now = Clock::now();
        if (!daemon.connect(why)) {
            if (daemon_retry.failed(why, now))
                say("Cannot reach the daemon at '" + daemon.path() + "': " + why +
                    "; trying again with growing pauses.");
            return;
        }
        daemon_retry.came_up();
        say("Connected to the daemon at '" + daemon.path() + "'.");
        // A restarted daemon may come with another configuration of its
        // own; Home Assistant is told everything again.
        announce();
        mirror.daemon_connected();
    }

    void daemon_down(const std::string& why) {
        say("Lost the daemon at '" + daemon.path() + "' (" + why + "); every unit is unavailable.");
        daemon_retry.lost(Clock::now());
        mirror.daemon_lost();
        availability();
        publish_diagnostics();
    }

    // A retained discovery message of a unit or sensor of this bridge that
    // this configuration does not announce is taken back with an empty
    // retained message. Only this bridge's own: its exact ids, on its own
    // devices, never another bridge's whose prefix starts alike.
    void stale_discovery(std::string_view topic, std::string_view payload) {
        if (announced_.count(std::string(topic)) != 0) return;
        std::string_view rest = topic.substr(config.discovery.size() + 1);
        rest.remove_prefix(std::min(rest.size(), rest.find('/') + 1));
        // A unit's triggers stand one level deeper, under its object id.
        const std::string_view object = rest.substr(0, rest.find('/'));
        if (!unit_or_sensor_object(object, config.prefix) ||
            !on_interface_device(payload, config.prefix))
            return;
        publish(std::string(topic), "", true);
    }

    // A retained state, brightness or availability of a unit or sensor
    // (`topic` has the form of one) that this configuration does not bridge
    // is taken back too.
    void leftover(const std::string& topic) {
        if (!mirror.publishes(topic)) publish(topic, "", true);
    }

    void message(const mosquitto_message& msg) {
        const std::string_view topic = msg.topic != nullptr ? msg.topic : "";
        const std::string_view payload(
            static_cast<const char*>(msg.payload),
            msg.payload != nullptr ? static_cast<std::size_t>(msg.payloadlen) : 0);
        // What the broker held from before: the bridge's own messages come
        // back live too, and are no news.
        if (!config.discovery.empty() &&
            topic.substr(0, config.discovery.size() + 1) == config.discovery + "/") {
            if (msg.retain && !payload.empty()) stale_discovery(topic, payload);
            return;
        }
        if (topic == last_received_topic(config.prefix)) {
            // A code received since is newer.
            if (msg.retain && !payload.empty() && !last_received) {
                last_received = std::string(payload);
                publish_diagnostics();
            }
            return;
        }
        if (unit_or_sensor_topic(topic, config.prefix)) {
            if (msg.retain && !payload.empty()) leftover(std::string(topic));
            return;
        }
        // A retained command would switch the unit again at every reconnect.
        if (msg.retain) {
            complain("Ignored retained command on " + printable(topic) +
                     ": commands must not be retained.");
            return;
        }
        const UnitSet dimmable = config.dimmable();
        const Verdict verdict =
            check_command(topic, payload, config.prefix, config.units, dimmable);
        if (!verdict.command) {
            complain("Refused " + printable(topic) + ": " + verdict.refusal + ".");
            return;
        }
        mirror.command(*verdict.command);
    }

    // One wait on both sockets, then whatever they have.
    void serve(Milliseconds longest) {
        pollfd fds[2] = {};
        nfds_t count = 0;
        const int broker_fd = mosquitto_socket(client);
        if (broker_fd >= 0)
            fds[count++] = {
                broker_fd,
                static_cast<short>(POLLIN | (mosquitto_want_write(client) ? POLLOUT : 0)), 0};
        const int daemon_fd = daemon.fd();
        if (daemon_fd >= 0)
            fds[count++] = {daemon_fd,
                            static_cast<short>(POLLIN | (daemon.wants_write() ? POLLOUT : 0)), 0};
        // A stop signal cuts the wait short (the handler has no SA_RESTART).
        poll(fds, count, static_cast<int>(longest.count()));

        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].fd == broker_fd) serve_broker(fds[i].revents);
            if (fds[i].fd == daemon_fd) serve_daemon(fds[i].revents);
        }
        if (broker_open && mosquitto_socket(client) >= 0) {
            errno = 0;
            const int rc = mosquitto_loop_misc(client);
            if (rc != MOSQ_ERR_SUCCESS) broker_down(rc);
        }
        if (broker_open && mosquitto_socket(client) < 0) broker_down(MOSQ_ERR_NO_CONN);
    }

    void serve_broker(short events) {
        int rc = MOSQ_ERR_SUCCESS;
        errno = 0;
        // Errors and hang-ups also go to the read, which finds the cause and returns it as a code.
        if (events & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(client, 1);
        // Asked after the read, since callbacks run there may have queued messages or the read may
        // have closed the socket.
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(client) >= 0 &&
            (events & POLLOUT || mosquitto_want_write(client)))
            rc = mosquitto_loop_write(client, 1);
        if (rc != MOSQ_ERR_SUCCESS) broker_down(rc);
    }

    void serve_daemon(short events) {
        std::string why;
        bool up = true;
        if (events & (POLLIN | POLLERR | POLLHUP)) {
            up = daemon.read([this](std::string_view line) { mirror.daemon_line(line); }, why);
            if (up) mirror.lines_done();
        }
        // Lines the mirror queued while reading go out at once.
        if (up && daemon.wants_write()) up = daemon.write(why);
        if (!up) daemon_down(why);
    }
};

// The context must be exactly the Bridge pointer given to make_client, as the cast cannot check
// it.
Bridge& of(void* context) { return *static_cast<Bridge*>(context); }

void say_goodbye(Bridge& bridge) {
    if (!bridge.broker_up) return;
    // A clean disconnect drops the last will, so the status is set by hand.
    bridge.publish(bridge_topic(bridge.config.prefix), "offline", true);
    bridge.publish(status_topic(bridge.config.prefix), "offline", true, &bridge.offline_mid);
    const Clock::time_point deadline = Clock::now() + kOfflineGrace;
    while (bridge.broker_up && !bridge.offline_delivered && Clock::now() < deadline)
        if (mosquitto_loop(bridge.client, 100, 1) != MOSQ_ERR_SUCCESS) break;
    mosquitto_disconnect(bridge.client);
}

}  // namespace

int run_bridge(const BridgeConfig& config, const std::string& password, const std::string& version,
               const volatile std::sig_atomic_t& stop) {
    Bridge bridge(config, version);
    std::string why;
    Client client = make_client(client_id(config), &bridge, config, password, why);
    if (!client) {
        complain(why);
        return 1;
    }
    bridge.client = client.get();
    const std::string status = status_topic(config.prefix);
    mosquitto_will_set(client.get(), status.c_str(), 7, "offline", 1, true);
    mosquitto_connect_callback_set(
        client.get(), [](mosquitto*, void* context, int rc) { of(context).connected_now(rc); });
    mosquitto_message_callback_set(
        client.get(),
        [](mosquitto*, void* context, const mosquitto_message* msg) { of(context).message(*msg); });
    mosquitto_publish_callback_set(client.get(), [](mosquitto*, void* context, int mid) {
        Bridge& self = of(context);
        if (mid == self.offline_mid) self.offline_delivered = true;
    });

    say("ombrelay-mqtt " + version + ": daemon at '" + config.socket + "', broker " +
        broker_name(config) + ", topics " + config.prefix + "/..." +
        (config.discovery.empty() ? ", discovery off."
                                  : ", discovery under " + config.discovery + "."));

    while (stop == 0) {
        const Clock::time_point now = Clock::now();
        if (!bridge.daemon.connected() && bridge.daemon_retry.due(now)) bridge.connect_daemon();
        if (!bridge.broker_open && bridge.broker_retry.due(now)) bridge.connect_broker();
        if (bridge.broker_up && now >= bridge.diagnostics_due) bridge.publish_diagnostics();
        Clock::time_point wake = now + kLongestWait;
        if (!bridge.daemon.connected()) wake = std::min(wake, bridge.daemon_retry.next);
        if (!bridge.broker_open) wake = std::min(wake, bridge.broker_retry.next);
        bridge.serve(std::max(Milliseconds{0},
                              std::chrono::duration_cast<Milliseconds>(wake - Clock::now())));
    }

    say_goodbye(bridge);
    say(std::string("Stopping on signal SIG") + sigabbrev_np(stop) + ".");
    return 0;
}

}  // namespace ombrelay_mqtt
