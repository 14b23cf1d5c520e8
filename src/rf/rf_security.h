// What a security sensor's code means. A frame does not say which kind of
// device sent it and the same code means different things on different
// devices (06: a keychain's Arm, a console's Arm Away), so the meaning
// depends on the kind the user names for the sensor's id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class SensorKind : std::uint8_t {
    unknown,   // not named: decoded by the code's own marks (see security_meaning)
    door,      // door or window contact (DS10A; DS12A with tamper)
    motion,    // motion sensor (MS10A)
    keychain,  // keychain remote (KR10A), and the big-button remote (KR15A)
    console,   // security console (SH624)
};

enum class SecurityEvent : std::uint8_t {
    door_alert,   // open
    door_normal,  // closed
    motion_alert,
    motion_normal,
    arm_away,  // a keychain's Arm too: it has one arming, for away
    arm_home,
    disarm,
    panic,
    lights_on,
    lights_off,
};

// The delay a door sensor or a console asks for before the alarm sounds.
enum class SecurityDelay : std::uint8_t { none, min, max };

struct SecurityMeaning {
    SecurityEvent event = SecurityEvent::door_alert;
    SecurityDelay delay = SecurityDelay::none;  // none but for doors and a console's arming
    bool low_battery = false;
    bool tamper = false;
    // The name clients read after "Func: ", e.g. "Contact_alert_min_DS10A".
    std::string_view name;
};

// The meaning of `code` (a security frame's b2) from a sensor of `kind`, or
// nothing when the code means nothing for that kind (the caller shows the
// raw byte). The delay comes from the code's 04 bit, low battery codes too.
// Each kind's bits combine (a door's 80, 40, 04 and 01 in all 16 ways, a
// motion sensor's 80, 40 and 01 on its 0C, a remote's and a console's low
// battery 01 on each button). For SensorKind::unknown the code names its
// device: the motion codes are a motion sensor's, the keychain codes a
// keychain's, 03 the big-button remote's panic, and any other a door's;
// codes of a console alone give nothing.
std::optional<SecurityMeaning> security_meaning(SensorKind kind, std::uint8_t code);

// Whether `code` means something for some kind of sensor. A frame with any
// other code is no sensor's: most likely stray bytes that passed the id's
// check.
bool some_sensor_sends(std::uint8_t code);

// A sensor's id as clients read it: "0x" and two upper-case hex digits of
// the raw b0, not bit-reversed ("0x79").
std::string security_id_text(std::uint8_t id);

// "door", "motion", "keychain", "console"; "unknown" for a sensor not named.
std::string_view sensor_kind_name(SensorKind kind);
// The kind named by `word` (one of the names above but "unknown", any letter
// case); nothing for any other word.
std::optional<SensorKind> sensor_kind_named(std::string_view word);

// "door_alert", "motion_normal", "arm_away", ...: the event's own name.
std::string_view security_event_name(SecurityEvent event);
std::optional<SecurityEvent> security_event_named(std::string_view word);
