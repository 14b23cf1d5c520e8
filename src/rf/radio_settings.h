// What the radio receiver's settings say: the port and the receiver on it,
// the houses whose codes go on to the power line, and the security sensors
// the user has, each with its kind. Read from the texts of the settings
// alone, so the daemon and the MQTT bridge read them alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/setting_lookup.h"
#include "rf/rf_frame.h"
#include "rf/rf_security.h"

// How long a door or motion sensor may stay unheard before it counts as
// missing: they repeat their state every 60 to 90 minutes.
constexpr std::uint64_t kDefaultSensorTimeoutMs = 4ull * 3600 * 1000;

struct RadioSensor {
    std::uint8_t id = 0;
    SensorKind kind = SensorKind::unknown;
    std::uint64_t timeout_ms = kDefaultSensorTimeoutMs;
};

struct RadioSettings {
    // RFPORT: the receiver's serial device; empty for none.
    std::string port;
    // RFRECEIVER: "w800" (the default) or "mr26".
    RfReceiver receiver = RfReceiver::w800;
    // RFTOPL: the houses whose standard radio codes are sent on the power
    // line, bit house - 1.
    std::uint16_t repeated_houses = 0;
    // RFSENSORS, in the order given.
    std::vector<RadioSensor> sensors;

    // The sensor of `id`, or nothing when it is not listed.
    const RadioSensor* sensor(std::uint8_t id) const;
    bool repeats(int house) const { return (repeated_houses >> (house - 1) & 1u) != 0; }
};

// The settings' texts as the configuration holds them; empty when not set.
struct RadioSettingTexts {
    std::string port;            // RFPORT
    std::string receiver;        // RFRECEIVER: "w800" or "mr26" (or "w800rf32", "mr26a")
    std::string repeated;        // RFTOPL: house letters, "A,C" or "A C"
    std::string sensors;         // RFSENSORS: "0x79:door, 0x9f:motion:2h"
    std::string sensor_timeout;  // RFSENSORTIMEOUT: "4h", "90m", "30s" (a bare number: seconds)
};

// The texts of RFPORT, RFRECEIVER, RFTOPL, RFSENSORS and RFSENSORTIMEOUT,
// looked up in that order through `lookup`; empty for each it does not give.
RadioSettingTexts radio_setting_texts(const SettingLookup& lookup);

// Reads the texts. Whatever cannot be used is left out (its default stays)
// with one line in `problems` that names the setting and the value.
RadioSettings read_radio_settings(const RadioSettingTexts& texts,
                                  std::vector<std::string>& problems);

// "4h", "90m", "30s" or a bare number of seconds, as milliseconds; nothing
// for anything else or 0.
std::optional<std::uint64_t> parse_duration_ms(std::string_view text);

// "4 hours", "90 minutes", "30 seconds": a duration for a log line.
std::string duration_words(std::uint64_t ms);

// The receiver's name for a log line: "W800RF32", "MR26A".
std::string_view receiver_name(RfReceiver receiver);
