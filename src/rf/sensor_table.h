// The security sensors the radio receiver hears: what each said last, when
// it was last heard, and which door and motion sensors have gone missing.
// Ids, codes and times in, reports out: radio_events.h says what they mean
// for the daemon.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rf/radio_settings.h"
#include "rf/sensor_report.h"

class SensorTable {
  public:
    // The sensors of `settings`; door and motion sensors among them are
    // expected from `now_ms` on, and missed after their time-out.
    SensorTable(const RadioSettings& settings, std::uint64_t now_ms);

    struct Heard {
        // What the frame's code means for the sensor's kind: the name
        // clients read, or its byte in hex ("0x41") when it means nothing.
        std::string name;
        // The sensor's report now (its last one, unchanged, when the code
        // means nothing).
        SensorReport report;
        bool meaningful = false;
        // First heard since it went missing.
        bool back = false;
        // Not in the settings, and heard for the first time.
        bool first_unlisted = false;
    };

    // A frame of sensor `id` with `code`, heard at `now_ms` (monotonic) and
    // `now` (the wall clock, for "st").
    Heard heard(std::uint8_t id, std::uint8_t code, std::uint64_t now_ms, std::time_t now);

    // The sensors that have gone missing by `now_ms`, each once: it is not
    // missed again until it has been heard again.
    std::vector<SensorReport> missed(std::uint64_t now_ms);
    // When missed() next has one; UINT64_MAX when none can go missing.
    std::uint64_t next_deadline() const;

    // Every sensor heard since start, by id, for "st".
    std::vector<SensorStatus> statuses() const;
    // What every door and motion sensor says now, for a new watcher: those
    // heard, and those missed unheard. A remote's last button is no state.
    std::vector<SensorReport> states() const;

  private:
    struct Sensor {
        SensorKind kind = SensorKind::unknown;
        bool listed = false;
        std::uint64_t timeout_ms = 0;  // 0: never missed
        bool ever_heard = false;
        SensorReport report;
        std::uint64_t last_heard_ms = 0;
        std::time_t heard_at = 0;
        bool missing = false;
    };

    std::map<std::uint8_t, Sensor> sensors_;
};
