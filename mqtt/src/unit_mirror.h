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
#include <set>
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
        // The daemon said its serial port was lost or is there, for the first
        // time since it was connected or otherwise than before (not called
        // when the daemon itself goes). Called by lines_done(), once the
        // daemon's lines that came with it have been read.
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
    // state of every unit the daemon knows. Its serial port and its radio
    // receiver are not known until it says.
    void daemon_connected();
    // The connection is gone: the port is not known any more, commands under
    // way and waiting are forgotten, each with a log line.
    void daemon_lost();
    // One line from the daemon, without its line end.
    void daemon_line(std::string_view line);
    // The daemon's lines that came together have all been read: what they
    // say of availability (the serial port, the receiver, missing sensors)
    // is published now, as a whole, so that the answer to "watch" never
    // shows a state it goes on to take back.
    void lines_done();

    // A checked command from the broker. Its requests go to the daemon one
    // at a time, each once the one before it is done and fewer than
    // kMostUnderWay requests of the bridge wait at the daemon. A newer
    // command for the unit replaces what is not sent yet of an older one
    // (the last one wins) and starts from where the unit is once the
    // unit's request under way is done. A command while the daemon is away
    // is dropped. Each request gets a log line when it goes to the daemon,
    // and each command one for what of it is never sent, and why.
    void command(const Command& command);

    // Publishes every known state and brightness again, what the sensors
    // said last, and their availability when it is known.
    void publish_all();

    // Whether `topic` is one of the retained topics the mirror publishes: each
    // bridged unit's state, the brightness of those that dim, each listed
    // sensor's availability and a door's or motion sensor's state, battery
    // and tamper.
    bool publishes(const std::string& topic) const { return retained_topics_.count(topic) != 0; }

    // The daemon has said whether it has its serial port since it was
    // connected, and what: Port: ok came and no Port: lost since.
    bool port_known() const { return port_.has_value(); }
    bool port_ok() const { return port_.value_or(false); }

  private:
    struct Unit {
        UnitKnowledge knowledge;
        // What was last published, so that a line that changes nothing
        // visible publishes nothing.
        std::string shown_state;
        int shown_brightness = -1;
        // Requests of this unit's command not yet sent, in order, and that
        // command for the log; how many of them are at the daemon; and the
        // newest command, waiting for them.
        std::deque<std::string> plan;
        std::string plan_of;
        int under_way = 0;
        std::optional<Command> waiting;
    };
    struct UnderWay {
        Address unit;
        std::string request;
        std::string command;  // what it is part of, for the log
    };

    void start(const Command& command);
    // Forgets what is not sent yet of the unit's command, saying why.
    void drop_plan(Unit& unit, const std::string& why);
    void send_what_fits();
    void done(std::string_view request, const std::string& why);
    void acted(const DaemonLine& line);
    void sensor_line(const SensorReport& report);
    void module_kind(const DaemonLine& line);
    void publish_sensor(std::uint8_t id, bool again);
    void publish_sensor_availability(bool again);
    void learn_state(const DaemonLine& line);
    void publish_unit(Address address, Unit& unit, bool again);

    const BridgeConfig& config_;
    Actions actions_;
    std::set<std::string> retained_topics_;
    std::map<Address, Unit> units_;
    // The bridge's requests at the daemon, oldest first, and the units whose
    // requests wait to be sent, in turn.
    std::deque<UnderWay> under_way_;
    std::deque<Address> ready_;
    // The last event of each event unit, and whether it came by radio.
    struct LastEvent {
        X10Function function = X10Function::all_units_off;
        bool radio = false;
        std::chrono::steady_clock::time_point at;
    };
    std::map<Address, LastEvent> last_events_;
    // What each listed sensor said last, whether the daemon misses it, and
    // what was published of it.
    struct Sensor {
        SensorReport report;
        bool missing = false;
        std::string shown_state, shown_battery, shown_tamper, shown_availability;
    };
    std::map<std::uint8_t, Sensor> sensors_;
    bool daemon_up_ = false;
    // What the daemon said of its serial port and its radio receiver's port
    // since it was connected; nothing before it has said it.
    std::optional<bool> port_;
    std::optional<bool> radio_;
    // The port as port_changed() last told it; whether what the daemon said
    // since may change the sensors' availability.
    std::optional<bool> told_port_;
    bool availability_news_ = false;
};

}  // namespace ombrelay_mqtt
