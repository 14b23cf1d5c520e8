// What a security sensor's code means for each kind of sensor, and the names
// clients read.

#include "rf/rf_security.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string event_name(SecurityEvent event) {
    switch (event) {
        case SecurityEvent::door_alert:
            return "door alert";
        case SecurityEvent::door_normal:
            return "door normal";
        case SecurityEvent::motion_alert:
            return "motion alert";
        case SecurityEvent::motion_normal:
            return "motion normal";
        case SecurityEvent::arm_away:
            return "arm away";
        case SecurityEvent::arm_home:
            return "arm home";
        case SecurityEvent::disarm:
            return "disarm";
        case SecurityEvent::panic:
            return "panic";
        case SecurityEvent::lights_on:
            return "lights on";
        case SecurityEvent::lights_off:
            return "lights off";
    }
    return "?";
}

// The meaning as "door alert min low = Contact_alert_min_low_DS10A", or
// "nothing".
std::string meaning_of(SensorKind kind, std::uint8_t code) {
    const auto meaning = security_meaning(kind, code);
    if (!meaning) return "nothing";
    std::string text = event_name(meaning->event);
    if (meaning->delay == SecurityDelay::min) text += " min";
    if (meaning->delay == SecurityDelay::max) text += " max";
    if (meaning->low_battery) text += " low";
    if (meaning->tamper) text += " tamper";
    return text + " = " + std::string(meaning->name);
}

struct Case {
    std::uint8_t code;
    std::string expected;
};

void expect_meanings(SensorKind kind, const std::vector<Case>& cases, const char* what) {
    for (const Case& c : cases) {
        EXPECT_EQ(meaning_of(kind, c.code), c.expected)
            << what << " code " << static_cast<int>(c.code);
    }
}

const std::vector<Case> kDoorCodes = {
    {0x00, "door alert max = Contact_alert_max_DS10A"},
    {0x80, "door normal max = Contact_normal_max_DS10A"},
    {0x04, "door alert min = Contact_alert_min_DS10A"},
    {0x84, "door normal min = Contact_normal_min_DS10A"},
    // Low battery: min and max still from the 04 bit.
    {0x01, "door alert max low = Contact_alert_max_low_DS10A"},
    {0x81, "door normal max low = Contact_normal_max_low_DS10A"},
    {0x05, "door alert min low = Contact_alert_min_low_DS10A"},
    {0x85, "door normal min low = Contact_normal_min_low_DS10A"},
    {0x40, "door alert max tamper = Contact_alert_max_tamper_DS12A"},
    {0xC0, "door normal max tamper = Contact_normal_max_tamper_DS12A"},
    {0x44, "door alert min tamper = Contact_alert_min_tamper_DS12A"},
    {0xC4, "door normal min tamper = Contact_normal_min_tamper_DS12A"},
};

const std::vector<Case> kMotionCodes = {
    {0x0C, "motion alert = Motion_alert_MS10A"},
    {0x8C, "motion normal = Motion_normal_MS10A"},
    {0x0D, "motion alert low = Motion_alert_low_MS10A"},
    {0x8D, "motion normal low = Motion_normal_low_MS10A"},
};

const std::vector<Case> kKeychainCodes = {
    {0x06, "arm away = Arm_KR10A"},
    {0x86, "disarm = Disarm_KR10A"},
    {0x46, "lights on = Lights_On_KR10A"},
    {0xC6, "lights off = Lights_Off_KR10A"},
    {0x26, "panic = Panic_KR10A"},
    // The big-button remote.
    {0x03, "panic = Panic_KR15A"},
};

const std::vector<Case> kConsoleCodes = {
    {0x0E, "arm home min = Arm_Home_min_SH624"},
    {0x0A, "arm home max = Arm_Home_max_SH624"},
    {0x06, "arm away min = Arm_Away_min_SH624"},
    {0x02, "arm away max = Arm_Away_max_SH624"},
    {0x82, "disarm = Disarm_SH624"},
    {0x22, "panic = Panic_SH624"},
    {0x42, "lights on = Lights_On_SH624"},
    {0xC2, "lights off = Lights_Off_SH624"},
};

TEST(SecurityMeaning, EveryCodeOfEachKindOfSensorHasItsMeaningAndName) {
    expect_meanings(SensorKind::door, kDoorCodes, "door");
    expect_meanings(SensorKind::motion, kMotionCodes, "motion");
    expect_meanings(SensorKind::keychain, kKeychainCodes, "keychain");
    expect_meanings(SensorKind::console, kConsoleCodes, "console");
}

TEST(SecurityMeaning, AnUnnamedSensorIsKnownByItsCodesOwnMarks) {
    expect_meanings(SensorKind::unknown, kDoorCodes, "unknown as door");
    expect_meanings(SensorKind::unknown, kMotionCodes, "unknown as motion");
    // 06 is the keychain's Arm, not the console's Arm Away.
    expect_meanings(SensorKind::unknown, kKeychainCodes, "unknown as keychain");
    expect_meanings(SensorKind::unknown,
                    {{0x0E, "nothing"},
                     {0x0A, "nothing"},
                     {0x02, "nothing"},
                     {0x82, "nothing"},
                     {0x22, "nothing"},
                     {0x42, "nothing"},
                     {0xC2, "nothing"}},
                    "unknown, console codes");
}

TEST(SecurityMeaning, ACodeThatMeansNothingForTheKindGivesNoName) {
    expect_meanings(SensorKind::door,
                    {{0x0C, "nothing"},
                     {0x06, "nothing"},
                     {0x03, "nothing"},
                     {0x02, "nothing"},
                     {0x41, "nothing"},  // tamper with low battery: no name is in use
                     {0xFF, "nothing"}},
                    "door");
    expect_meanings(SensorKind::motion, {{0x00, "nothing"}, {0x80, "nothing"}, {0x06, "nothing"}},
                    "motion");
    expect_meanings(SensorKind::keychain,
                    {{0x00, "nothing"}, {0x0C, "nothing"}, {0x07, "nothing"}, {0x82, "nothing"}},
                    "keychain");
    expect_meanings(SensorKind::console,
                    {{0x86, "nothing"},
                     {0x46, "nothing"},
                     {0xC6, "nothing"},
                     {0x26, "nothing"},
                     {0x03, "nothing"},
                     {0x00, "nothing"}},
                    "console");
    expect_meanings(SensorKind::unknown, {{0x41, "nothing"}, {0x10, "nothing"}, {0xFF, "nothing"}},
                    "unknown");
}

TEST(SecurityMeaning, IdIsWrittenAsTheRawByteInUpperCaseHex) {
    EXPECT_EQ(security_id_text(0x79), "0x79");
    EXPECT_EQ(security_id_text(0x0A), "0x0A");
    EXPECT_EQ(security_id_text(0xAB), "0xAB");
    EXPECT_EQ(security_id_text(0x00), "0x00");
    EXPECT_EQ(security_id_text(0xFF), "0xFF");
}

}  // namespace
