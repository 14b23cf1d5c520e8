// The bridge's picture of the bridged units, kept from the daemon's lines:
// each unit's state and level as the power line tells it, the events that
// came in, and the commands the bridge has under way. It does no I/O: what
// it has to publish or to ask the daemon goes out through its actions, so
// the bridge's whole behaviour between the two sockets is testable here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_config.h"
#include "daemon_lines.h"
#include "parse.h"

namespace ombrelay_mqtt {

class UnitMirror {
  public:
    // Requests the bridge keeps under way at the daemon at most: a scene of
    // many units never fills the daemon's share of a client.
    static constexpr std::size_t kMostUnderWay = 8;

    struct Actions {
        // Publishes a retained state on the broker (a publish while it is
        // away is dropped: publish_all() makes up for it).
        std::function<void(const std::string& topic, const std::string& payload)> publish;
        // Publishes an event: never retained, so that nothing replays it.
        std::function<void(const std::string& topic, const std::string& payload)> publish_event;
        // Sends one request line to the daemon.
        std::function<void(const std::string& line)> send;
        // The daemon said its serial port was lost or is there (not called
        // when the daemon itself goes).
        std::function<void()> port_changed;
        // The interface received a code from the power line.
        std::function<void()> code_received;
        // The time, for telling a press that came by radio and again on the
        // power line; the steady clock when not set.
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    // A press heard by radio and then on the power line within this time (a
    // transceiver's copy of it) is one press.
    static constexpr std::chrono::milliseconds kSamePressWithin{2000};

    // `config` must outlive the mirror.
    UnitMirror(const BridgeConfig& config, Actions actions);

    // The daemon's socket is connected: asks to watch, which brings the
    // state of every unit the daemon knows.
    void daemon_connected();
    // The connection is gone: the port counts as lost, commands under way
    // and waiting are forgotten.
    void daemon_lost();
    // One line from the daemon, without its line end.
    void daemon_line(std::string_view line);

    // A checked command from the broker. Its requests go to the daemon one
    // at a time, each once the one before it is done and fewer than
    // kMostUnderWay requests of the bridge wait at the daemon. A newer
    // command for the unit replaces what is not sent yet of an older one
    // (the last one wins) and starts from where the unit is once the
    // unit's request under way is done. A command while the daemon is away
    // is dropped with a log line.
    void command(const Command& command);

    // Publishes every known state and brightness again, and what the
    // sensors said last.
    void publish_all();

    // The daemon has its serial port: Port: ok came and no Port: lost since.
    bool port_ok() const { return port_ok_; }

  private:
    struct Unit {
        UnitKnowledge knowledge;
        // What was last published, so that a line that changes nothing
        // visible publishes nothing.
        std::string shown_state;
        int shown_brightness = -1;
        // Requests of this unit's command not yet sent, in order; how many
        // of them are at the daemon; and the newest command, waiting for
        // them.
        std::deque<std::string> plan;
        int under_way = 0;
        std::optional<Command> waiting;
    };
    struct UnderWay {
        Address unit;
        std::string request;
    };

    void start(const Command& command);
    void send_what_fits();
    void done(std::string_view request, const std::string& why);
    void acted(const DaemonLine& line);
    void sensor_line(const SensorReport& report);
    void module_kind(const DaemonLine& line);
    void publish_sensor(std::uint8_t id, bool again);
    void learn_state(const DaemonLine& line);
    void publish_unit(Address address, Unit& unit, bool again);

    const BridgeConfig& config_;
    Actions actions_;
    std::map<Address, Unit> units_;
    // The bridge's requests at the daemon, oldest first, and the units whose
    // requests wait to be sent, in turn.
    std::deque<UnderWay> under_way_;
    std::deque<Address> ready_;
    // The last event of each event unit, and whether it came by radio.
    struct LastEvent {
        std::string payload;
        bool radio = false;
        std::chrono::steady_clock::time_point at;
    };
    std::map<Address, LastEvent> last_events_;
    // What each listed sensor said last, and what was published of it.
    struct Sensor {
        SensorReport report;
        bool available = true;
        std::string shown_state, shown_battery, shown_tamper, shown_availability;
    };
    std::map<std::uint8_t, Sensor> sensors_;
    bool daemon_up_ = false;
    bool port_ok_ = false;
};

}  // namespace ombrelay_mqtt
