// What the radio receiver's frames mean for the daemon, decided here and
// handed over as facts: a remote's code, with the units it acts on and, for
// the houses of RFTOPL, the command that passes it on to the power line; a
// sensor's frame and its state; a sensor gone missing. The notes (frames of
// no use, bytes out of step) go to the log from here, each said once, so
// that a noisy receiver cannot fill it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "rf/radio_settings.h"
#include "rf/rf_reader.h"
#include "rf/sensor_report.h"
#include "rf/sensor_table.h"
#include "vocabulary/x10_types.h"

// Where the radio's facts go: the daemon routes them to its clients and its
// queue.
class RadioObserver {
  public:
    virtual ~RadioObserver() = default;
    // A remote's code (`event`: radio, a function with its unit, 0 for the
    // house's), and the units of its house it acts on, bit unit - 1. No
    // module on the power line heard it.
    virtual void radio_code(const LineEvent& event, std::uint16_t units) = 0;
    // The code of a house in RFTOPL, to be sent on the power line as
    // `command`; `name` names it as a request ("radio A3").
    virtual void radio_repeat(const X10Command& command, std::string_view name) = 0;
    // A security sensor's frame: its id and what its code means (its byte in
    // hex, "0x41", when it means nothing for the sensor's kind), and what the
    // sensor says now when the frame said something or brought it back.
    virtual void radio_security(std::uint8_t id, std::string_view name,
                                const SensorReport* says) = 0;
    // A door or motion sensor gone missing, and what it said last.
    virtual void radio_sensor_missed(const SensorReport& report) = 0;
};

class RadioEvents {
  public:
    // The sensors of `settings` are expected from `now_ms` on (monotonic).
    // `settings` and `observer` must outlive it.
    RadioEvents(const RadioSettings& settings, std::uint64_t now_ms, RadioObserver& observer);
    RadioEvents(const RadioEvents&) = delete;
    RadioEvents& operator=(const RadioEvents&) = delete;

    // What the receiver heard, at `now_ms` (monotonic) and `now` (the wall
    // clock, for "st"), in the order it was heard.
    void heard(std::span<const RfResult> results, std::uint64_t now_ms, std::time_t now);

    // Does what is due at `now_ms`: door and motion sensors whose silence has
    // passed their time-out are missed, and bytes out of step are said (at
    // most once a minute).
    void on_time(std::uint64_t now_ms);
    // When on_time() next has something to do; UINT64_MAX for never.
    std::uint64_t next_deadline() const;

    // Every sensor heard since start, by id, for "st".
    std::vector<SensorStatus> sensor_statuses() const { return sensors_.statuses(); }
    // What every door and motion sensor says now, for a new watcher.
    std::vector<SensorReport> sensor_states() const { return sensors_.states(); }

  private:
    void code(const RfStandardCode& code);
    void sensor(const RfResult& frame, std::uint64_t now_ms, std::time_t now);
    void note(const RfResult& note, std::uint64_t now_ms);
    // Logs `line` the first time the frame of `note` is dropped.
    void say_frame_once(const RfResult& note, const std::string& line);
    void miss_sensors(std::uint64_t now_ms);
    // Bytes the receiver could not frame, counted since the last such line.
    void note_dropped_bytes(std::uint64_t now_ms);

    const RadioSettings& settings_;
    RadioObserver& observer_;
    SensorTable sensors_;
    // The unit each house's remote addressed last: the one its Dim and
    // Bright act on.
    std::array<int, 16> radio_unit_{};
    // What was said of frames dropped.
    bool said_entertainment_ = false;
    std::set<std::array<std::uint8_t, kMostRfFrameBytes>> unknown_frames_said_;
    std::size_t dropped_bytes_ = 0;
    std::uint64_t next_dropped_note_ms_ = 0;
};
