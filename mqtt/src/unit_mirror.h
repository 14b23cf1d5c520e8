// The bridge's picture of the bridged units, kept from the daemon's lines:
// each unit's state and level as the power line tells it, the events that
// came in, and the commands the bridge has under way. It does no I/O: what
// it has to publish or to ask the daemon goes out through its actions, so
// the bridge's whole behaviour between the two sockets is testable here.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_config.h"
#include "daemon_lines.h"
#include "line_selection.h"
#include "parse.h"

namespace ombrelay_mqtt {

class UnitMirror {
  public:
    struct Actions {
        // Publishes on the broker (a publish while it is away is dropped:
        // publish_all() makes up for it).
        std::function<void(const std::string& topic, const std::string& payload, bool retained)>
            publish;
        // Sends one request line to the daemon.
        std::function<void(const std::string& line)> send;
        // The daemon said its serial port was lost or is there (not called
        // when the daemon itself goes).
        std::function<void()> port_changed;
    };

    // `config` must outlive the mirror.
    UnitMirror(const BridgeConfig& config, Actions actions);

    // The daemon's socket is connected: asks to watch and for the state of
    // every bridged unit.
    void daemon_connected();
    // The connection is gone: the port counts as lost, commands under way
    // are forgotten.
    void daemon_lost();
    // One line from the daemon, without its line end.
    void daemon_line(std::string_view line);

    // A checked command from the broker. It goes to the daemon at once, or
    // once the unit's commands under way are done (the last command for a
    // unit wins); a command while the daemon is away is dropped with a log
    // line.
    void command(const Command& command);

    // Publishes every known state and brightness again.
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
        int under_way = 0;
        std::optional<Command> waiting;
    };
    struct Question {
        Address unit;
        bool xdim = false;
    };

    void execute(const Command& command);
    void done(const std::string& why);
    // The answer to the oldest question: the word, and the level 0 to 63
    // when it is one (else -1).
    void answer(std::string_view word, int level);
    void received(const LineCode& code);
    void publish_unit(Address address, Unit& unit, bool again);

    const BridgeConfig& config_;
    Actions actions_;
    std::map<Address, Unit> units_;
    // Which unit each command sent and each question asked is for, in the
    // order the daemon answers them.
    std::deque<Address> commands_;
    std::deque<Question> questions_;
    LineSelection selection_;
    bool daemon_up_ = false;
    bool port_ok_ = false;
};

}  // namespace ombrelay_mqtt
