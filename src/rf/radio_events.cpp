/*
 * Turns what the receiver heard into observer calls and log lines. heard() sorts the results by
 * kind: a remote's code goes to the observer, a sensor's frame passes through the sensor table
 * first, and the rest end as notes. Missing sensors and the count of dropped bytes wait for
 * on_time(), which is due at next_deadline(). The millisecond times passed in must come from one
 * monotonic clock, as stored deadlines are compared with them.
 */
#include "rf/radio_events.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "log/log.h"
#include "rf/rf_security.h"

namespace {

// "55 5A 0C F3": a frame's bytes for a log line.
std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // Room for a blank, two hex digits and the closing null, which fill it exactly.
        char two[4];
        std::snprintf(two, sizeof two, text.empty() ? "%02X" : " %02X", byte);
        text += two;
    }
    return text;
}

}  // namespace

RadioEvents::RadioEvents(const RadioSettings& settings, std::uint64_t now_ms,
                         RadioObserver& observer)
    : settings_(settings), observer_(observer), sensors_(settings, now_ms) {}

void RadioEvents::heard(std::span<const RfResult> results, std::uint64_t now_ms, std::time_t now) {
    for (const RfResult& result : results) {
        switch (result.kind) {
            case RfResult::Kind::standard:
                code(result.code);
                break;
            case RfResult::Kind::security:
                sensor(result, now_ms, now);
                break;
            default:
                note(result, now_ms);
                break;
        }
    }
}

void RadioEvents::code(const RfStandardCode& code) {
    LineEvent event;
    event.radio = true;
    event.kind = LineEvent::Kind::function;
    event.house = code.house;
    event.unit = code.unit;
    event.function = code.function;
    // A remote's unit stays addressed for its house's Dim and Bright, as a
    // transceiver would leave it selected on the power line.
    int& addressed = radio_unit_[static_cast<std::size_t>(code.house - 1)];
    // The house must be 1 to 16, since house - 1 picks the entry. A code without a unit leaves the
    // entry alone, so a Dim on house A after A3 still finds 3.
    if (code.unit != 0) addressed = code.unit;
    std::uint16_t units = 0;
    if (code.unit != 0) {
        units = static_cast<std::uint16_t>(1u << (code.unit - 1));
    } else if (code.function == X10Function::all_lights_on ||
               code.function == X10Function::all_lights_off) {
        units = 0xFFFF;
    } else if (addressed != 0) {
        // Other functions without a unit fall to the last addressed one: after A3 that is 1 << 2,
        // 0x0004. With none addressed yet, units stays 0.
        units = static_cast<std::uint16_t>(1u << (addressed - 1));
    }
    observer_.radio_code(event, units);

    if (!settings_.repeats(code.house)) return;
    X10Command command;
    command.house = code.house;
    command.function = code.function;
    const bool dims = code.function == X10Function::dim || code.function == X10Function::bright;
    // The code's own unit comes first; Dim and Bright borrow the addressed one, which may still be
    // 0; other functions go out with unit 0. The name is built from code.unit, so a Dim that
    // borrows unit 3 is still called "radio A".
    command.unit = code.unit != 0 ? code.unit : dims ? addressed : 0;
    if (dims) command.dim_steps = kDefaultDimSteps;
    observer_.radio_repeat(command, "radio " + std::string(1, house_letter(code.house)) +
                                        (code.unit != 0 ? std::to_string(code.unit) : ""));
}

void RadioEvents::sensor(const RfResult& frame, std::uint64_t now_ms, std::time_t now) {
    const SensorTable::Heard heard =
        sensors_.heard(frame.security.id, frame.security.code, now_ms, now);
    // If the report holds something said, a returning sensor passes it on even when this frame's
    // code means nothing for its kind.
    const bool says = heard.report.said && (heard.meaningful || heard.back);
    observer_.radio_security(frame.security.id, heard.name, says ? &heard.report : nullptr);
    const std::string id = security_id_text(frame.security.id);
    if (heard.first_unlisted) {
        error("Radio sensor " + id + " is not in RFSENSORS; heard " + hex_bytes(frame.bytes()) +
              ": " + heard.name + ".");
    }
    if (heard.back)
        error("Radio sensor " + id + " (" + std::string(sensor_kind_name(heard.report.kind)) +
              ") heard again.");
}

void RadioEvents::note(const RfResult& note, std::uint64_t now_ms) {
    const std::string bytes = hex_bytes(note.bytes());
    switch (note.kind) {
        case RfResult::Kind::entertainment:
            if (!said_entertainment_)
                error("Radio: frames of audio and video remotes are not acted on; heard " + bytes +
                      ".");
            said_entertainment_ = true;
            return;
        case RfResult::Kind::unknown:
            say_frame_once(note, "Radio frame of no known kind, dropped: " + bytes + ".");
            return;
        case RfResult::Kind::no_sensor_code:
            // Its bytes are counted with the skipped ones, as it was read as
            // bytes out of step.
            say_frame_once(note, "Radio frame of a code no sensor sends, dropped: " + bytes + ".");
            return;
        default:
            break;
    }
    // Bytes out of step: counted, and said at most once a minute.
    if (dropped_bytes_ == 0) next_dropped_note_ms_ = std::max(next_dropped_note_ms_, now_ms);
    // A count that starts from 0 falls due at once, or when the minute since the last line ends.
    // After a line at 100,000 ms, a byte at 130,000 waits until 160,000, while a first byte at
    // 200,000 is due right then.
    dropped_bytes_ += note.kind == RfResult::Kind::skipped ? note.skipped : note.raw_size;
}

// The size is tested before the insert, so once 256 frames are kept a new one is neither stored
// nor logged.
void RadioEvents::say_frame_once(const RfResult& note, const std::string& line) {
    // Each frame of its own once; a few hundred at most are kept.
    if (unknown_frames_said_.size() < 256 && unknown_frames_said_.insert(note.raw).second)
        error(line);
}

void RadioEvents::on_time(std::uint64_t now_ms) {
    if (now_ms >= sensors_.next_deadline()) miss_sensors(now_ms);
    if (dropped_bytes_ > 0 && now_ms >= next_dropped_note_ms_) note_dropped_bytes(now_ms);
}

std::uint64_t RadioEvents::next_deadline() const {
    std::uint64_t next = sensors_.next_deadline();
    // Counts only while dropped bytes wait; otherwise a time already past could be returned with
    // nothing to do.
    if (dropped_bytes_ > 0) next = std::min(next, next_dropped_note_ms_);
    return next;
}

void RadioEvents::miss_sensors(std::uint64_t now_ms) {
    for (const SensorReport& report : sensors_.missed(now_ms)) {
        const RadioSensor* listed = settings_.sensor(report.id);
        error("Radio sensor " + security_id_text(report.id) + " (" +
              std::string(sensor_kind_name(report.kind)) + ") missing: not heard for " +
              duration_words(listed != nullptr ? listed->timeout_ms : kDefaultSensorTimeoutMs) +
              ".");
        observer_.radio_sensor_missed(report);
    }
}

void RadioEvents::note_dropped_bytes(std::uint64_t now_ms) {
    error("Radio receiver: " + std::to_string(dropped_bytes_) +
          (dropped_bytes_ == 1 ? " byte that began no frame was dropped."
                               : " bytes that began no frame were dropped."));
    dropped_bytes_ = 0;
    next_dropped_note_ms_ = now_ms + 60'000;
}
