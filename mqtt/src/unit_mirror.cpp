#include "unit_mirror.h"

#include <cmath>
#include <utility>

#include "brightness.h"
#include "log.h"
#include "topics.h"

namespace ombrelay_mqtt {

namespace {

std::string describe(const Command& command) {
    switch (command.kind) {
        case Command::Kind::on:
            return address_name(command.unit) + " ON";
        case Command::Kind::off:
            return address_name(command.unit) + " OFF";
        case Command::Kind::brightness:
            break;
    }
    return address_name(command.unit) + " brightness " + std::to_string(command.brightness);
}

// "getstatus f3", "getstatus f3 xdim".
std::string question(Address unit, bool xdim) {
    std::string line = request(unit, "");
    line.replace(0, 2, "getstatus");
    line.pop_back();
    return xdim ? line + " xdim" : line;
}

}  // namespace

UnitMirror::UnitMirror(const BridgeConfig& config, Actions actions)
    : config_(config), actions_(std::move(actions)) {
    for (const Address unit : config_.units.list()) units_[unit];
}

void UnitMirror::daemon_connected() {
    daemon_up_ = true;
    port_ok_ = false;
    selection_.clear();
    actions_.send("watch");
    for (auto& [address, unit] : units_) {
        unit.knowledge = {};
        actions_.send(question(address, false));
        questions_.push_back({address, false});
        if (config_.kind_of(address) == UnitKind::switch_only) continue;
        actions_.send(question(address, true));
        questions_.push_back({address, true});
    }
}

void UnitMirror::daemon_lost() {
    daemon_up_ = false;
    port_ok_ = false;
    commands_.clear();
    questions_.clear();
    for (auto& [address, unit] : units_) {
        unit.under_way = 0;
        unit.waiting.reset();
    }
}

void UnitMirror::daemon_line(std::string_view text) {
    const DaemonLine line = read_daemon_line(text);
    switch (line.kind) {
        case DaemonLine::Kind::code:
            received(line.code);
            break;
        case DaemonLine::Kind::state:
            if (auto found = units_.find(line.unit); found != units_.end()) {
                found->second.knowledge = line.knowledge;
                publish_unit(line.unit, found->second, false);
            }
            break;
        case DaemonLine::Kind::port:
            if (line.ok != port_ok_) {
                port_ok_ = line.ok;
                actions_.port_changed();
            }
            break;
        case DaemonLine::Kind::sent:
            done("");
            break;
        case DaemonLine::Kind::given_up:
            done("Given up by the daemon: " + line.request + ": " + line.text);
            break;
        case DaemonLine::Kind::error:
            // The bridge's questions are always well formed: an error answers
            // a command (too many waiting, say).
            done("Refused by the daemon: " + line.text);
            break;
        case DaemonLine::Kind::answer:
            answer(line.text, line.level);
            break;
        case DaemonLine::Kind::watch:
        case DaemonLine::Kind::other:
            break;
    }
}

void UnitMirror::received(const LineCode& code) {
    const std::vector<Address> acted_on = selection_.follow(code);
    // What went out is state, not an event: only what came in is one.
    if (!code.received || !code.is_function) return;
    for (const Address unit : acted_on)
        if (config_.events.has(unit))
            actions_.publish(event_topic(config_.prefix, unit), event_payload(code), false);
}

void UnitMirror::answer(std::string_view word, int level) {
    if (questions_.empty()) return;
    const Question asked = questions_.front();
    questions_.pop_front();
    const auto found = units_.find(asked.unit);
    if (found == units_.end()) return;
    Unit& unit = found->second;
    if (!asked.xdim) {
        unit.knowledge.switched = word == "on"    ? UnitSwitch::on
                                  : word == "off" ? UnitSwitch::off
                                                  : UnitSwitch::unknown;
        if (config_.kind_of(asked.unit) == UnitKind::switch_only)
            publish_unit(asked.unit, unit, false);
        return;
    }
    // The level on the 0-63 scale; an off unit answers 0, which says
    // nothing of the level it comes back to.
    if (unit.knowledge.switched == UnitSwitch::on && level >= 0)
        unit.knowledge.level = static_cast<int>(std::lround(level * 100.0 / kPresetLevels));
    publish_unit(asked.unit, unit, false);
}

void UnitMirror::command(const Command& command) {
    if (!daemon_up_) {
        complain(describe(command) + ": not sent: the daemon is not connected.");
        return;
    }
    Unit& unit = units_[command.unit];
    if (unit.under_way > 0) {
        unit.waiting = command;
        return;
    }
    execute(command);
}

void UnitMirror::execute(const Command& command) {
    Unit& unit = units_[command.unit];
    std::vector<std::string> plan;
    switch (command.kind) {
        case Command::Kind::on:
            plan.push_back(request(command.unit, "on"));
            break;
        case Command::Kind::off:
            plan.push_back(request(command.unit, "off"));
            break;
        case Command::Kind::brightness:
            plan = plan_brightness(command.unit, config_.kind_of(command.unit), unit.knowledge,
                                   command.brightness);
            break;
    }
    if (plan.empty()) {
        say(describe(command) + ": already there.");
        // Home Assistant moved its slider meanwhile: it gets the truth back.
        publish_unit(command.unit, unit, true);
        return;
    }
    std::string sent;
    for (const std::string& line : plan) {
        actions_.send(line);
        commands_.push_back(command.unit);
        ++unit.under_way;
        sent += (sent.empty() ? "" : "; ") + line;
    }
    say(describe(command) + ": sent " + sent + ".");
}

void UnitMirror::done(const std::string& why) {
    if (!why.empty()) complain(why + ".");
    if (commands_.empty()) return;
    const Address address = commands_.front();
    commands_.pop_front();
    Unit& unit = units_[address];
    if (unit.under_way > 0) --unit.under_way;
    if (unit.under_way > 0 || !unit.waiting) return;
    const Command next = *unit.waiting;
    unit.waiting.reset();
    execute(next);
}

void UnitMirror::publish_all() {
    for (auto& [address, unit] : units_) publish_unit(address, unit, true);
}

void UnitMirror::publish_unit(Address address, Unit& unit, bool again) {
    if (again) {
        unit.shown_state.clear();
        unit.shown_brightness = -1;
    }
    const UnitSwitch switched = unit.knowledge.switched;
    const std::string state = switched == UnitSwitch::on    ? "ON"
                              : switched == UnitSwitch::off ? "OFF"
                                                            : "";
    // The brightness first: Home Assistant shows a light that comes on at
    // the level it already holds.
    const int brightness = shown_brightness(config_.kind_of(address), unit.knowledge);
    if (brightness >= 0 && brightness != unit.shown_brightness) {
        unit.shown_brightness = brightness;
        actions_.publish(brightness_state_topic(config_.prefix, address),
                         std::to_string(brightness), true);
    }
    if (!state.empty() && state != unit.shown_state) {
        unit.shown_state = state;
        actions_.publish(state_topic(config_.prefix, address), state, true);
    }
}

}  // namespace ombrelay_mqtt
