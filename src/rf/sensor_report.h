// The facts the radio hands over of a security sensor: what it said last and
// when it was last heard. The clients' room writes them as lines
// (clients/client_lines.h).
#pragma once

#include <cstdint>
#include <ctime>

#include "rf/rf_security.h"

// What a security sensor said last, as its watchers' line and the answer to
// "st" tell it.
struct SensorReport {
    std::uint8_t id = 0;
    SensorKind kind = SensorKind::unknown;
    // Unheard for longer than its time-out: the rest says what it said last.
    bool missing = false;
    // It has said something since the daemon started; a missing sensor that
    // never did has nothing more on its line.
    bool said = true;
    SecurityEvent event = SecurityEvent::door_alert;
    bool low_battery = false;
    bool tamper = false;
};

// A sensor and when it was last heard.
struct SensorStatus {
    SensorReport report;
    std::time_t heard = 0;
};
