/*
 * Keeps one record for each sensor id and finds the door and motion sensors that fall silent. The
 * constructor starts the time-outs of the configured sensors, heard() renews a record with each
 * frame, and missed() marks the records whose time-out has run out. A marked record is not given
 * again until heard() clears the mark.
 */
#include "rf/sensor_table.h"

#include <cstdio>
#include <limits>

namespace {

// Only these repeat their state on their own, so only their silence means
// something.
bool supervised(SensorKind kind) { return kind == SensorKind::door || kind == SensorKind::motion; }

std::string code_text(std::uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

}  // namespace

SensorTable::SensorTable(const RadioSettings& settings, std::uint64_t now_ms) {
    for (const RadioSensor& listed : settings.sensors) {
        Sensor& sensor = sensors_[listed.id];
        sensor.kind = listed.kind;
        sensor.listed = true;
        sensor.timeout_ms = supervised(listed.kind) ? listed.timeout_ms : 0;
        // Counts as heard at the start, so that a sensor that never speaks still runs into its
        // time-out; its report then has said false.
        sensor.last_heard_ms = now_ms;
        sensor.report.id = listed.id;
        sensor.report.kind = listed.kind;
        sensor.report.said = false;
    }
}

SensorTable::Heard SensorTable::heard(std::uint8_t id, std::uint8_t code, std::uint64_t now_ms,
                                      std::time_t now) {
    // Unlisted ids are bounded: there are 256 of them.
    Sensor& sensor = sensors_[id];
    // first_unlisted and back must be read before the lines below set ever_heard and clear
    // missing; after them both would come out false.
    Heard heard;
    heard.first_unlisted = !sensor.listed && !sensor.ever_heard;
    heard.back = sensor.missing;
    sensor.ever_heard = true;
    sensor.missing = false;
    sensor.last_heard_ms = now_ms;
    sensor.heard_at = now;
    sensor.report.id = id;
    sensor.report.kind = sensor.kind;
    sensor.report.missing = false;
    if (const auto meaning = security_meaning(sensor.kind, code)) {
        heard.name = std::string(meaning->name);
        heard.meaningful = true;
        sensor.report.said = true;
        sensor.report.event = meaning->event;
        sensor.report.low_battery = meaning->low_battery;
        sensor.report.tamper = meaning->tamper;
    } else {
        heard.name = code_text(code);
    }
    heard.report = sensor.report;
    return heard;
}

std::vector<SensorReport> SensorTable::missed(std::uint64_t now_ms) {
    std::vector<SensorReport> missed;
    for (auto& [id, sensor] : sensors_) {
        if (sensor.timeout_ms == 0 || sensor.missing) continue;
        // Heard at 5000 with a time-out of 1000, a sensor is missed from 6000 on, the same time
        // next_deadline() gives. The difference is unsigned, so now_ms must not lie before
        // last_heard_ms.
        if (now_ms - sensor.last_heard_ms < sensor.timeout_ms) continue;
        sensor.missing = true;
        sensor.report.missing = true;
        missed.push_back(sensor.report);
    }
    return missed;
}

// Missing sensors are passed over: their deadline lies in the past and would hold the result there
// although missed() has nothing more to give.
std::uint64_t SensorTable::next_deadline() const {
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [id, sensor] : sensors_)
        if (sensor.timeout_ms != 0 && !sensor.missing)
            next = std::min(next, sensor.last_heard_ms + sensor.timeout_ms);
    return next;
}

std::vector<SensorReport> SensorTable::states() const {
    std::vector<SensorReport> states;
    for (const auto& [id, sensor] : sensors_)
        if (supervised(sensor.kind) && (sensor.ever_heard || sensor.missing))
            states.push_back(sensor.report);
    return states;
}

std::vector<SensorStatus> SensorTable::statuses() const {
    std::vector<SensorStatus> heard;
    for (const auto& [id, sensor] : sensors_)
        if (sensor.ever_heard) heard.push_back({sensor.report, sensor.heard_at});
    return heard;
}
