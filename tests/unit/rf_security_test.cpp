// What a security sensor's code means for each kind of sensor, and the names
// clients read.

#include "rf/rf_security.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks what a security sensor's code means by flattening each meaning into one line of text and
// comparing it with the expected line. Table builders make pairs of code and text for a kind of
// sensor, and expect_meanings runs a table through meaning_of, which uses event_name for the first
// words. The same tables serve twice: once with their own kind, once with the unknown kind.
// Further tests hold some_sensor_sends to the same answers over all byte values and check how an
// id is written.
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
    // Only a value that is no listed event gets here. Without a default case the compiler can warn
    // when an event is missing above, and "?" matches no expected text, so the comparison fails.
    return "?";
}

// The meaning as "door alert min low = Contact_alert_min_low_DS10A", or
// "nothing".
std::string meaning_of(SensorKind kind, std::uint8_t code) {
    const auto meaning = security_meaning(kind, code);
    // A code without a meaning becomes a word too, so a table can list refused codes just like
    // accepted ones.
    if (!meaning) return "nothing";
    std::string text = event_name(meaning->event);
    // A delay that is neither, as for motion sensors, adds no word. The order of delay, low and
    // tamper must stay the one the table builders write.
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
        // EXPECT rather than ASSERT, so one wrong code does not hide the rest. The cast makes the
        // code print as a number; a uint8_t would print as a character.
        EXPECT_EQ(meaning_of(kind, c.code), c.expected)
            << what << " code " << static_cast<int>(c.code);
    }
}

// The codes of each kind, built from the bits of the wire and the names'
// own pattern: every combination of the bits a kind has.
constexpr std::uint8_t kNormal = 0x80;
constexpr std::uint8_t kTamper = 0x40;
// Clear means the maximum delay: a door's 0x04 is alert min and its 0x00 is alert max.
constexpr std::uint8_t kMinimum = 0x04;
// The lowest bit, so a button's 0x06 becomes 0x07 when its battery is low.
constexpr std::uint8_t kLow = 0x01;

// Both set give " low tamper" for the words and "_low_tamper" for the name; neither gives an empty
// string. Low comes first in both forms.
std::string low_tamper(bool low, bool tamper, bool words) {
    if (words) return std::string(low ? " low" : "") + (tamper ? " tamper" : "");
    return std::string(low ? "_low" : "") + (tamper ? "_tamper" : "");
}

// Counts through the 16 combinations of four flags. For bits = 5, normal and low are set: the code
// is 0x81 and the text "door normal max low = Contact_normal_max_low_DS10A".
std::vector<Case> door_codes() {
    std::vector<Case> cases;
    for (int bits = 0; bits < 16; ++bits) {
        const bool normal = bits & 1, minimum = bits & 2, low = bits & 4, tamper = bits & 8;
        const auto code =
            static_cast<std::uint8_t>((normal ? kNormal : 0) | (minimum ? kMinimum : 0) |
                                      (low ? kLow : 0) | (tamper ? kTamper : 0));
        const std::string state = normal ? "normal" : "alert";
        const std::string delay = minimum ? "min" : "max";
        // The tamper bit alone picks the model at the end of the name; a low battery does not
        // change it.
        cases.push_back({code, "door " + state + " " + delay + low_tamper(low, tamper, true) +
                                   " = Contact_" + state + "_" + delay +
                                   low_tamper(low, tamper, false) +
                                   (tamper ? "_DS12A" : "_DS10A")});
    }
    return cases;
}

// Motion codes carry 0x0C in all 8 combinations, so bit 0x04 is no delay here. With all three
// flags set the code is 0xCD, "Motion_normal_low_tamper_MS10A".
std::vector<Case> motion_codes() {
    std::vector<Case> cases;
    for (int bits = 0; bits < 8; ++bits) {
        const bool normal = bits & 1, low = bits & 2, tamper = bits & 4;
        const auto code = static_cast<std::uint8_t>(0x0C | (normal ? kNormal : 0) |
                                                    (low ? kLow : 0) | (tamper ? kTamper : 0));
        const std::string state = normal ? "normal" : "alert";
        cases.push_back({code, "motion " + state + low_tamper(low, tamper, true) + " = Motion_" +
                                   state + low_tamper(low, tamper, false) + "_MS10A"});
    }
    return cases;
}

// A button's code and meaning as "arm away" and "Arm", with a low battery too.
struct Button {
    std::uint8_t code;
    std::string meaning;
    std::string name;
};

// Gives two rows for a button: 0x06 with "Arm" yields Arm_KR10A, and 0x07 yields Arm_low_KR10A.
// The codes passed in must have the low bit clear, or both rows would hold one code with two
// different texts.
std::vector<Case> with_low_battery(const std::vector<Button>& buttons, const std::string& model) {
    std::vector<Case> cases;
    for (const Button& b : buttons) {
        cases.push_back({b.code, b.meaning + " = " + b.name + "_" + model});
        cases.push_back({static_cast<std::uint8_t>(b.code | kLow),
                         b.meaning + " low = " + b.name + "_low_" + model});
    }
    return cases;
}

// The KR15A row is added by hand because 0x03 already has the low bit set and still means a plain
// panic.
std::vector<Case> keychain_codes() {
    std::vector<Case> cases = with_low_battery({{0x06, "arm away", "Arm"},
                                                {0x86, "disarm", "Disarm"},
                                                {0x46, "lights on", "Lights_On"},
                                                {0xC6, "lights off", "Lights_Off"},
                                                {0x26, "panic", "Panic"}},
                                               "KR10A");
    // The big-button remote.
    cases.push_back({0x03, "panic = Panic_KR15A"});
    return cases;
}

// The arm buttons carry the delay in bit 0x04: 0x0E is min and 0x0A is max. Several codes overlap
// the keychain's with another name, such as 0x06.
std::vector<Case> console_codes() {
    return with_low_battery({{0x0E, "arm home min", "Arm_Home_min"},
                             {0x0A, "arm home max", "Arm_Home_max"},
                             {0x06, "arm away min", "Arm_Away_min"},
                             {0x02, "arm away max", "Arm_Away_max"},
                             {0x82, "disarm", "Disarm"},
                             {0x22, "panic", "Panic"},
                             {0x42, "lights on", "Lights_On"},
                             {0xC2, "lights off", "Lights_Off"}},
                            "SH624");
}

// The last table is written out literally, so a mistake in the pattern the builders share would
// show.
TEST(SecurityMeaning, EveryCombinationOfEachKindsBitsHasItsMeaningAndName) {
    expect_meanings(SensorKind::door, door_codes(), "door");
    expect_meanings(SensorKind::motion, motion_codes(), "motion");
    expect_meanings(SensorKind::keychain, keychain_codes(), "keychain");
    expect_meanings(SensorKind::console, console_codes(), "console");
    // The names in use, and the codes users met without a name.
    expect_meanings(SensorKind::door,
                    {{0x04, "door alert min = Contact_alert_min_DS10A"},
                     {0x85, "door normal min low = Contact_normal_min_low_DS10A"},
                     {0xC4, "door normal min tamper = Contact_normal_min_tamper_DS12A"},
                     {0xC5, "door normal min low tamper = Contact_normal_min_low_tamper_DS12A"},
                     {0x41, "door alert max low tamper = Contact_alert_max_low_tamper_DS12A"}},
                    "door, as users read them");
}

TEST(SecurityMeaning, AnUnnamedSensorIsKnownByItsCodesOwnMarks) {
    expect_meanings(SensorKind::unknown, door_codes(), "unknown as door");
    expect_meanings(SensorKind::unknown, motion_codes(), "unknown as motion");
    // 06 and 07 are the keychain's Arm, not the console's Arm Away, and 03
    // the big-button remote's panic.
    expect_meanings(SensorKind::unknown, keychain_codes(), "unknown as keychain");
    // Of the console's 16 codes, three also stand in the keychain table and are left out; the
    // other 13 must give nothing when the kind is unknown.
    std::vector<Case> console_only;
    for (const Case& c : console_codes()) {
        if (c.code != 0x06 && c.code != 0x07 && c.code != 0x03)
            console_only.push_back({c.code, "nothing"});
    }
    expect_meanings(SensorKind::unknown, console_only, "unknown, console codes");
}

// Many of these codes are valid for another kind: 0x0C is a motion alert and 0x06 a keychain's
// Arm, yet neither means anything for a door.
TEST(SecurityMeaning, ACodeThatMeansNothingForTheKindGivesNoName) {
    expect_meanings(SensorKind::door,
                    {{0x0C, "nothing"},
                     {0x06, "nothing"},
                     {0x03, "nothing"},
                     {0x02, "nothing"},
                     {0x10, "nothing"},
                     {0xFF, "nothing"}},
                    "door");
    expect_meanings(SensorKind::motion,
                    {{0x00, "nothing"}, {0x80, "nothing"}, {0x06, "nothing"}, {0x0E, "nothing"}},
                    "motion");
    expect_meanings(SensorKind::keychain,
                    {{0x00, "nothing"}, {0x0C, "nothing"}, {0x02, "nothing"}, {0x82, "nothing"}},
                    "keychain");
    // The first five are keychain codes, four plain and one with a low battery; the console has
    // its own codes for those buttons.
    expect_meanings(SensorKind::console,
                    {{0x86, "nothing"},
                     {0x46, "nothing"},
                     {0xC6, "nothing"},
                     {0x26, "nothing"},
                     {0x87, "nothing"},
                     {0x00, "nothing"}},
                    "console");
    expect_meanings(SensorKind::unknown, {{0x70, "nothing"}, {0x10, "nothing"}, {0xFF, "nothing"}},
                    "unknown");
}

TEST(SecurityMeaning, ACodeIsSomeSensorsExactlyWhenItMeansSomethingForSomeKind) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; ++code) {
        bool meant = false;
        for (const SensorKind kind : {SensorKind::door, SensorKind::motion, SensorKind::keychain,
                                      SensorKind::console, SensorKind::unknown})
            meant = meant || security_meaning(kind, static_cast<std::uint8_t>(code)).has_value();
        EXPECT_EQ(some_sensor_sends(static_cast<std::uint8_t>(code)), meant) << code;
    }
    // Checked on its own, since the comparison above would also pass if both functions accepted
    // 0x70.
    EXPECT_FALSE(some_sensor_sends(0x70)) << "stray bytes took a remote's 70 for their code";
}

// The digits are padded to two, so 0x0A keeps its zero.
TEST(SecurityMeaning, IdIsWrittenAsTheRawByteInUpperCaseHex) {
    EXPECT_EQ(security_id_text(0x79), "0x79");
    EXPECT_EQ(security_id_text(0x0A), "0x0A");
    EXPECT_EQ(security_id_text(0xAB), "0xAB");
    EXPECT_EQ(security_id_text(0x00), "0x00");
    EXPECT_EQ(security_id_text(0xFF), "0xFF");
}

}  // namespace
