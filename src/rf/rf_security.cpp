#include "rf/rf_security.h"

#include <span>

namespace {

using enum SecurityEvent;
using enum SecurityDelay;

struct SecurityCode {
    std::uint8_t code;
    SecurityMeaning meaning;
};

// b2's bits: 80 normal (clear: alert), 40 tamper, 04 minimum delay (clear:
// maximum), 01 low battery, in every combination. The low battery codes keep
// that 04 bit too. A case opened is the tamper-sensing model's.
constexpr SecurityCode kDoorCodes[] = {
    {0x00, {door_alert, max, false, false, "Contact_alert_max_DS10A"}},
    {0x04, {door_alert, min, false, false, "Contact_alert_min_DS10A"}},
    {0x80, {door_normal, max, false, false, "Contact_normal_max_DS10A"}},
    {0x84, {door_normal, min, false, false, "Contact_normal_min_DS10A"}},
    {0x01, {door_alert, max, true, false, "Contact_alert_max_low_DS10A"}},
    {0x05, {door_alert, min, true, false, "Contact_alert_min_low_DS10A"}},
    {0x81, {door_normal, max, true, false, "Contact_normal_max_low_DS10A"}},
    {0x85, {door_normal, min, true, false, "Contact_normal_min_low_DS10A"}},
    {0x40, {door_alert, max, false, true, "Contact_alert_max_tamper_DS12A"}},
    {0x44, {door_alert, min, false, true, "Contact_alert_min_tamper_DS12A"}},
    {0xC0, {door_normal, max, false, true, "Contact_normal_max_tamper_DS12A"}},
    {0xC4, {door_normal, min, false, true, "Contact_normal_min_tamper_DS12A"}},
    {0x41, {door_alert, max, true, true, "Contact_alert_max_low_tamper_DS12A"}},
    {0x45, {door_alert, min, true, true, "Contact_alert_min_low_tamper_DS12A"}},
    {0xC1, {door_normal, max, true, true, "Contact_normal_max_low_tamper_DS12A"}},
    {0xC5, {door_normal, min, true, true, "Contact_normal_min_low_tamper_DS12A"}},
};

// 0C marks a motion sensor; its 04 is the mark, so it has no delay. 80, 40
// and 01 combine as a door's.
constexpr SecurityCode kMotionCodes[] = {
    {0x0C, {motion_alert, none, false, false, "Motion_alert_MS10A"}},
    {0x8C, {motion_normal, none, false, false, "Motion_normal_MS10A"}},
    {0x0D, {motion_alert, none, true, false, "Motion_alert_low_MS10A"}},
    {0x8D, {motion_normal, none, true, false, "Motion_normal_low_MS10A"}},
    {0x4C, {motion_alert, none, false, true, "Motion_alert_tamper_MS10A"}},
    {0xCC, {motion_normal, none, false, true, "Motion_normal_tamper_MS10A"}},
    {0x4D, {motion_alert, none, true, true, "Motion_alert_low_tamper_MS10A"}},
    {0xCD, {motion_normal, none, true, true, "Motion_normal_low_tamper_MS10A"}},
};

// A remote's 80, 40 and 04 tell its buttons apart; only the low battery's 01
// combines with them.
constexpr SecurityCode kKeychainCodes[] = {
    {0x06, {arm_away, none, false, false, "Arm_KR10A"}},
    {0x86, {disarm, none, false, false, "Disarm_KR10A"}},
    {0x46, {lights_on, none, false, false, "Lights_On_KR10A"}},
    {0xC6, {lights_off, none, false, false, "Lights_Off_KR10A"}},
    {0x26, {panic, none, false, false, "Panic_KR10A"}},
    {0x07, {arm_away, none, true, false, "Arm_low_KR10A"}},
    {0x87, {disarm, none, true, false, "Disarm_low_KR10A"}},
    {0x47, {lights_on, none, true, false, "Lights_On_low_KR10A"}},
    {0xC7, {lights_off, none, true, false, "Lights_Off_low_KR10A"}},
    {0x27, {panic, none, true, false, "Panic_low_KR10A"}},
    // The big-button remote has the one button, and its code has the 01 set
    // already.
    {0x03, {panic, none, false, false, "Panic_KR15A"}},
};

// A console's buttons, the arming ones with their delay in the 04 bit; the
// low battery's 01 combines with each. Its 03 (arm away, maximum delay, low
// battery) is the big-button remote's panic, and its 07 the keychain's Arm
// with a low battery: a sensor not named is never read as a console.
constexpr SecurityCode kConsoleCodes[] = {
    {0x0E, {arm_home, min, false, false, "Arm_Home_min_SH624"}},
    {0x0A, {arm_home, max, false, false, "Arm_Home_max_SH624"}},
    {0x06, {arm_away, min, false, false, "Arm_Away_min_SH624"}},
    {0x02, {arm_away, max, false, false, "Arm_Away_max_SH624"}},
    {0x82, {disarm, none, false, false, "Disarm_SH624"}},
    {0x22, {panic, none, false, false, "Panic_SH624"}},
    {0x42, {lights_on, none, false, false, "Lights_On_SH624"}},
    {0xC2, {lights_off, none, false, false, "Lights_Off_SH624"}},
    {0x0F, {arm_home, min, true, false, "Arm_Home_min_low_SH624"}},
    {0x0B, {arm_home, max, true, false, "Arm_Home_max_low_SH624"}},
    {0x07, {arm_away, min, true, false, "Arm_Away_min_low_SH624"}},
    {0x03, {arm_away, max, true, false, "Arm_Away_max_low_SH624"}},
    {0x83, {disarm, none, true, false, "Disarm_low_SH624"}},
    {0x23, {panic, none, true, false, "Panic_low_SH624"}},
    {0x43, {lights_on, none, true, false, "Lights_On_low_SH624"}},
    {0xC3, {lights_off, none, true, false, "Lights_Off_low_SH624"}},
};

std::optional<SecurityMeaning> find(std::span<const SecurityCode> table, std::uint8_t code) {
    for (const SecurityCode& entry : table) {
        if (entry.code == code) return entry.meaning;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SecurityMeaning> security_meaning(SensorKind kind, std::uint8_t code) {
    switch (kind) {
        case SensorKind::door:
            return find(kDoorCodes, code);
        case SensorKind::motion:
            return find(kMotionCodes, code);
        case SensorKind::keychain:
            return find(kKeychainCodes, code);
        case SensorKind::console:
            return find(kConsoleCodes, code);
        case SensorKind::unknown:
            break;
    }
    // The three tables share no code, so the order of the tries does not
    // matter. A console is never guessed: its 06 and 07 read as the
    // keychain's Arm, its 03 as the big-button remote's panic, and its other
    // codes name it only once the user does.
    if (auto meaning = find(kMotionCodes, code)) return meaning;
    if (auto meaning = find(kKeychainCodes, code)) return meaning;
    return find(kDoorCodes, code);
}

bool some_sensor_sends(std::uint8_t code) {
    return security_meaning(SensorKind::unknown, code) ||
           security_meaning(SensorKind::console, code);
}

std::string security_id_text(std::uint8_t id) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {'0', 'x', kDigits[id >> 4], kDigits[id & 0x0F]};
}

namespace {

constexpr std::string_view kKindNames[] = {"unknown", "door", "motion", "keychain", "console"};
constexpr std::string_view kEventNames[] = {
    "door_alert", "door_normal", "motion_alert", "motion_normal", "arm_away",
    "arm_home",   "disarm",      "panic",        "lights_on",     "lights_off"};

bool same_in_any_case(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c =
            word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view sensor_kind_name(SensorKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<SensorKind> sensor_kind_named(std::string_view word) {
    for (std::size_t i = 1; i < std::size(kKindNames); ++i)
        if (same_in_any_case(word, kKindNames[i])) return static_cast<SensorKind>(i);
    return std::nullopt;
}

std::string_view security_event_name(SecurityEvent event) {
    return kEventNames[static_cast<std::size_t>(event)];
}

std::optional<SecurityEvent> security_event_named(std::string_view word) {
    for (std::size_t i = 0; i < std::size(kEventNames); ++i)
        if (word == kEventNames[i]) return static_cast<SecurityEvent>(i);
    return std::nullopt;
}
