#include "unit_mirror.h"

#include <algorithm>
#include <utility>
#include <vector>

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

std::string listed(const std::deque<std::string>& requests) {
    std::string text;
    for (const std::string& request : requests) text += (text.empty() ? "" : ", ") + request;
    return text;
}

}  // namespace

UnitMirror::UnitMirror(const BridgeConfig& config, Actions actions)
    : config_(config), actions_(std::move(actions)) {
    for (const Address unit : config_.units.list()) {
        units_[unit];
        retained_topics_.insert(state_topic(config_.prefix, unit));
        if (config_.kind_of(unit) != UnitKind::switch_only)
            retained_topics_.insert(brightness_state_topic(config_.prefix, unit));
    }
    if (!actions_.now) actions_.now = [] { return std::chrono::steady_clock::now(); };
    for (const RadioSensor& listed : config_.sensors) {
        Sensor& sensor = sensors_[listed.id];
        sensor.report.id = listed.id;
        sensor.report.kind = listed.kind;
        sensor.report.said = false;
        retained_topics_.insert(sensor_topic(config_.prefix, listed.id, "availability"));
        if (!sensor_buttons(listed.kind).empty()) continue;
        for (const char* leaf : {"state", "battery", "tamper"})
            retained_topics_.insert(sensor_topic(config_.prefix, listed.id, leaf));
    }
}

void UnitMirror::daemon_connected() {
    daemon_up_ = true;
    port_.reset();
    told_port_.reset();
    radio_.reset();
    // The daemon answers with a state line for every unit it knows; the
    // others are unknown, and nothing is published for them.
    for (auto& [address, unit] : units_) unit.knowledge = {};
    actions_.send("watch");
}

void UnitMirror::daemon_lost() {
    daemon_up_ = false;
    port_.reset();
    told_port_.reset();
    radio_.reset();
    availability_news_ = false;
    for (const UnderWay& sent : under_way_)
        say(sent.command + ": " + sent.request +
            " was at the daemon when it was lost: whether it went out is not known.");
    under_way_.clear();
    ready_.clear();
    for (auto& [address, unit] : units_) {
        drop_plan(unit, "the daemon was lost");
        unit.under_way = 0;
        if (unit.waiting) say(describe(*unit.waiting) + ": not sent, the daemon was lost.");
        unit.waiting.reset();
    }
}

void UnitMirror::daemon_line(std::string_view text) {
    const DaemonLine line = read_daemon_line(text);
    switch (line.kind) {
        case DaemonLine::Kind::code:
            if (!line.event.sent) actions_.code_received();
            break;
        case DaemonLine::Kind::acted:
            acted(line);
            break;
        case DaemonLine::Kind::state:
            learn_state(line);
            break;
        case DaemonLine::Kind::port:
            port_ = line.ok;
            break;
        case DaemonLine::Kind::radio:
            radio_ = line.ok;
            availability_news_ = true;
            break;
        case DaemonLine::Kind::sent:
            done(line.request, "");
            break;
        case DaemonLine::Kind::given_up:
            done(line.request, "Given up by the daemon: " + line.request + ": " + line.text);
            break;
        case DaemonLine::Kind::error:
            // The bridge's requests are well formed and a refused command
            // comes as "Given up" to a watcher: this names no request of ours.
            complain("The daemon said: " + line.text + ".");
            break;
        case DaemonLine::Kind::sensor:
            // Only a Sensor line is a sensor's report: the other lines' sensor
            // fields are left as they start (id 0, a door open).
            sensor_line(line.sensor);
            break;
        case DaemonLine::Kind::module:
            module_kind(line);
            break;
        case DaemonLine::Kind::macro:
            actions_.publish_event(macro_topic(config_.prefix), macro_event_payload(line.macro));
            break;
        case DaemonLine::Kind::answer:
        case DaemonLine::Kind::watch:
        case DaemonLine::Kind::info:
        case DaemonLine::Kind::security:
        case DaemonLine::Kind::other:
            break;
    }
}

void UnitMirror::lines_done() {
    if (availability_news_) publish_sensor_availability(false);
    availability_news_ = false;
    if (port_ == told_port_) return;
    told_port_ = port_;
    actions_.port_changed();
}

void UnitMirror::module_kind(const DaemonLine& line) {
    // Both read the kinds from the configuration file; a daemon that reads
    // another one would show units as the bridge does not take them.
    const Address address{house_of(line.house), line.unit};
    const ModuleKind ours = config_.kinds.of(line.house, line.unit);
    if (!units_.count(address) || ours == line.module) return;
    complain("The daemon takes " + address_name(address) + " for " +
             std::string(module_kind_name(line.module)) + " and this configuration for " +
             std::string(module_kind_name(ours)) +
             ": do the daemon and the bridge read the same configuration file?");
}

void UnitMirror::acted(const DaemonLine& line) {
    const LineEvent& code = line.event;
    // What went out is state, not an event: only what came in is one.
    if (code.sent) return;
    const auto now = actions_.now();
    const std::string payload = event_payload(code);
    for (int number = 1; number <= 16; ++number) {
        const Address unit{house_of(code.house), number};
        if ((line.units >> (number - 1) & 1u) == 0 || !config_.events.has(unit)) continue;
        // A transceiver repeats a remote's press on the power line: heard
        // both ways, it is still one press, whatever each way adds to it (the
        // interface counts a Dim's dims, the radio has none). What comes by
        // radio is always a press of its own.
        LastEvent& last = last_events_[unit];
        if (!code.radio && last.radio && last.function == code.function &&
            now - last.at < kSamePressWithin)
            continue;
        last = {code.function, code.radio, now};
        actions_.publish_event(event_topic(config_.prefix, unit), payload);
    }
}

void UnitMirror::sensor_line(const SensorReport& report) {
    const auto found = sensors_.find(report.id);
    if (found == sensors_.end()) return;
    Sensor& sensor = found->second;
    if (sensor.missing != report.missing) availability_news_ = true;
    sensor.missing = report.missing;
    if (report.said) sensor.report = report;
    publish_sensor(report.id, false);
    // A button is an event, each press once; a line that says the sensor is
    // missing is none.
    if (report.said && !report.missing && !sensor_buttons(report.kind).empty())
        actions_.publish_event(sensor_topic(config_.prefix, report.id, "event"),
                               sensor_event_payload(report.event));
}

void UnitMirror::publish_sensor_availability(bool again) {
    // Not known before the daemon has said whether the receiver's port is
    // open: what the broker holds stands until then.
    if (!radio_) return;
    for (auto& [id, sensor] : sensors_) {
        const std::string value = *radio_ && !sensor.missing ? "online" : "offline";
        if (value == sensor.shown_availability && !again) continue;
        sensor.shown_availability = value;
        actions_.publish(sensor_topic(config_.prefix, id, "availability"), value);
    }
}

void UnitMirror::publish_sensor(std::uint8_t id, bool again) {
    Sensor& sensor = sensors_[id];
    if (again) {
        sensor.shown_state.clear();
        sensor.shown_battery.clear();
        sensor.shown_tamper.clear();
    }
    const auto show = [&](std::string& shown, std::string_view leaf, const std::string& value) {
        if (value == shown) return;
        shown = value;
        actions_.publish(sensor_topic(config_.prefix, id, leaf), value);
    };
    const SensorReport& report = sensor.report;
    if (!report.said || !sensor_buttons(report.kind).empty()) return;
    const bool alert =
        report.event == SecurityEvent::door_alert || report.event == SecurityEvent::motion_alert;
    show(sensor.shown_state, "state", alert ? "ON" : "OFF");
    show(sensor.shown_battery, "battery", report.low_battery ? "ON" : "OFF");
    show(sensor.shown_tamper, "tamper", report.tamper ? "ON" : "OFF");
}

void UnitMirror::learn_state(const DaemonLine& line) {
    const Address address{house_of(line.house), line.unit};
    const auto found = units_.find(address);
    if (found == units_.end()) return;
    found->second.knowledge = line.state;
    publish_unit(address, found->second, false);
}

void UnitMirror::command(const Command& command) {
    if (!daemon_up_) {
        complain(describe(command) + ": not sent: the daemon is not connected.");
        return;
    }
    Unit& unit = units_[command.unit];
    if (unit.under_way > 0) {
        // What is not sent yet of the older command would only move the
        // unit on its way to where it is no longer wanted.
        const std::string newer = "replaced by " + describe(command);
        drop_plan(unit, newer);
        if (unit.waiting) say(describe(*unit.waiting) + ": not sent, " + newer + ".");
        unit.waiting = command;
        return;
    }
    start(command);
}

void UnitMirror::drop_plan(Unit& unit, const std::string& why) {
    if (unit.plan.empty()) return;
    say(unit.plan_of + ": " + listed(unit.plan) + " not sent, " + why + ".");
    unit.plan.clear();
}

void UnitMirror::start(const Command& command) {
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
    // A plan still waiting for room at the daemon gives way too.
    drop_plan(unit, "replaced by " + describe(command));
    unit.plan.assign(plan.begin(), plan.end());
    unit.plan_of = describe(command);
    if (plan.empty()) {
        say(describe(command) + ": already there.");
        // Home Assistant moved its slider meanwhile: it gets the truth back.
        publish_unit(command.unit, unit, true);
        return;
    }
    if (std::find(ready_.begin(), ready_.end(), command.unit) == ready_.end())
        ready_.push_back(command.unit);
    send_what_fits();
}

void UnitMirror::send_what_fits() {
    // A unit's next request goes once its last one is done, the units in
    // turn: the requests of a scene's units stand side by side at the
    // daemon, which sends those of one function together.
    for (std::size_t i = 0; i < ready_.size() && under_way_.size() < kMostUnderWay;) {
        const Address address = ready_[i];
        Unit& unit = units_[address];
        if (unit.under_way > 0) {
            ++i;
            continue;
        }
        ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(i));
        if (unit.plan.empty()) continue;
        std::string line = std::move(unit.plan.front());
        unit.plan.pop_front();
        say(unit.plan_of + ": sent " + line + ".");
        actions_.send(line);
        under_way_.push_back({address, std::move(line), unit.plan_of});
        ++unit.under_way;
        if (!unit.plan.empty()) ready_.push_back(address);
    }
}

void UnitMirror::done(std::string_view request, const std::string& why) {
    if (!why.empty()) complain(why + ".");
    const auto found = std::find_if(under_way_.begin(), under_way_.end(),
                                    [&](const UnderWay& sent) { return sent.request == request; });
    if (found == under_way_.end()) return;
    const Address address = found->unit;
    under_way_.erase(found);
    Unit& unit = units_[address];
    if (unit.under_way > 0) --unit.under_way;
    if (unit.under_way == 0 && unit.plan.empty() && unit.waiting) {
        const Command next = *unit.waiting;
        unit.waiting.reset();
        start(next);
    }
    send_what_fits();
}

void UnitMirror::publish_all() {
    for (auto& [address, unit] : units_) publish_unit(address, unit, true);
    for (auto& [id, sensor] : sensors_) publish_sensor(id, true);
    publish_sensor_availability(true);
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
                         std::to_string(brightness));
    }
    if (!state.empty() && state != unit.shown_state) {
        unit.shown_state = state;
        actions_.publish(state_topic(config_.prefix, address), state);
    }
}

}  // namespace ombrelay_mqtt
