// The radio receiver's settings as users write them, and the sensors it
// hears: what each said last and which go missing.

#include "rf/radio_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rf/sensor_table.h"

namespace {

TEST(RadioSettings, WhatUsersWriteIsTakenAndWhatCannotBeIsNamedAndLeftOut) {
    std::vector<std::string> problems;
    const RadioSettings settings =
        read_radio_settings({"/dev/ttyUSB1", "MR26A", "a, C p",
                             "0x79:door, 0x9f:motion:2h 0x2A:keychain,0x40:console", "90m"},
                            problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(settings.port, "/dev/ttyUSB1");
    EXPECT_EQ(settings.receiver, RfReceiver::mr26);
    EXPECT_EQ(settings.repeated_houses, 0x8005);
    ASSERT_EQ(settings.sensors.size(), 4u);
    EXPECT_EQ(settings.sensor(0x79)->timeout_ms, 90u * 60 * 1000);
    EXPECT_EQ(settings.sensor(0x9F)->timeout_ms, 2u * 3600 * 1000);
    EXPECT_EQ(settings.sensor(0x2A)->kind, SensorKind::keychain);
    EXPECT_EQ(settings.sensor(0x55), nullptr);

    const RadioSettings bad = read_radio_settings(
        {"", "w900", "A, Q", "0x79:door, 0x79:motion, 0x1g:door, 0x20:smoke, 0x21", "soon"},
        problems);
    EXPECT_EQ(bad.receiver, RfReceiver::w800);
    EXPECT_EQ(bad.repeated_houses, 1u);
    ASSERT_EQ(bad.sensors.size(), 1u);
    EXPECT_EQ(bad.sensors[0].timeout_ms, kDefaultSensorTimeoutMs);
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "RFRECEIVER 'w900' is neither w800 nor mr26: taken as w800.",
                  "RFTOPL: 'Q' is no house A to P, left out.",
                  "RFSENSORTIMEOUT 'soon' is no time such as 4h, 90m or 30s: taken as 4h.",
                  "RFSENSORS: '0x79:motion' names an id again, left out.",
                  "RFSENSORS: '0x1g:door' is not an id and a kind such as 0x79:door, left out.",
                  "RFSENSORS: '0x20:smoke' is not an id and a kind such as 0x79:door, left out.",
                  "RFSENSORS: '0x21' is not an id and a kind such as 0x79:door, left out.",
              }));
}

TEST(RadioSettings, DurationsAreHoursMinutesOrSeconds) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> ms;
    } cases[] = {
        {"4h", 4u * 3600 * 1000}, {"90m", 90u * 60 * 1000}, {"30s", 30000},      {"45", 45000},
        {"0s", std::nullopt},     {"05m", std::nullopt},    {"h", std::nullopt}, {"", std::nullopt},
        {"1d", std::nullopt},     {"-5s", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_duration_ms(c.text), c.ms) << c.text;
    EXPECT_EQ(duration_words(4u * 3600 * 1000), "4 hours");
    EXPECT_EQ(duration_words(90u * 60 * 1000), "90 minutes");
    EXPECT_EQ(duration_words(45000), "45 seconds");
}

TEST(SensorTable, DoorAndMotionSensorsAreMissedOnceWhenSilentAndBackWhenHeard) {
    std::vector<std::string> problems;
    const RadioSettings settings = read_radio_settings(
        {"", "", "", "0x79:door:10s, 0x9f:motion:20s, 0x2a:keychain", ""}, problems);
    SensorTable sensors(settings, 1000);
    EXPECT_EQ(sensors.next_deadline(), 11000u);

    const SensorTable::Heard opened = sensors.heard(0x79, 0x05, 5000, 1);
    EXPECT_EQ(opened.name, "Contact_alert_min_low_DS10A");
    EXPECT_TRUE(opened.report.low_battery);
    EXPECT_EQ(opened.report.event, SecurityEvent::door_alert);
    // A code that means nothing for a door keeps what it said, and is shown
    // as its byte.
    const SensorTable::Heard odd = sensors.heard(0x79, 0x26, 6000, 2);
    EXPECT_FALSE(odd.meaningful);
    EXPECT_EQ(odd.name, "0x26");
    EXPECT_EQ(odd.report.event, SecurityEvent::door_alert);

    // Each from its last word: the door from 6 s, the motion sensor, never
    // heard, from the start.
    EXPECT_TRUE(sensors.missed(15000).empty());
    const std::vector<SensorReport> door = sensors.missed(16000);
    ASSERT_EQ(door.size(), 1u);
    EXPECT_TRUE(door[0].missing);
    EXPECT_TRUE(door[0].said);
    const std::vector<SensorReport> motion = sensors.missed(21000);
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0].id, 0x9F);
    EXPECT_FALSE(motion[0].said);
    EXPECT_TRUE(sensors.missed(100000).empty()) << "each is missed once";

    EXPECT_TRUE(sensors.heard(0x79, 0x84, 200000, 3).back);
    // A keychain is never missed; an id not listed is named the first time.
    EXPECT_TRUE(sensors.heard(0x55, 0x0C, 200000, 4).first_unlisted);
    EXPECT_FALSE(sensors.heard(0x55, 0x8C, 200001, 5).first_unlisted);
    EXPECT_EQ(sensors.statuses().size(), 2u);
    EXPECT_EQ(sensors.next_deadline(), 210000u);
}

}  // namespace
