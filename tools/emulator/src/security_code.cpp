/*
 * Builds the code byte of a security frame from what a sensor or remote reports. Door and motion
 * codes start from a base value and gain one bit for each condition that holds; keychain and
 * console buttons map to fixed values, with a delay bit for the console's two arm buttons.
 */
#include "x10emu/security_code.h"

namespace x10emu {
namespace {

constexpr std::uint8_t kNormal = 0x80;
constexpr std::uint8_t kTamper = 0x40;
constexpr std::uint8_t kMinimumDelay = 0x04;
constexpr std::uint8_t kLowBattery = 0x01;
constexpr std::uint8_t kMotion = 0x0C;

// Sets bits but does not clear them, so a bit already in the base value stays whatever `set` says.
std::uint8_t with(std::uint8_t code, bool set, std::uint8_t bit) {
    return static_cast<std::uint8_t>(set ? code | bit : code);
}

}  // namespace

// An alert with minimum delay, low battery and tamper gives 0x04 | 0x01 | 0x40 = 0x45.
std::uint8_t door_code(const DoorReport& report) {
    std::uint8_t code = 0x00;
    code = with(code, report.state == SensorState::normal, kNormal);
    code = with(code, report.delay == Delay::min, kMinimumDelay);
    code = with(code, report.low_battery, kLowBattery);
    return with(code, report.tamper, kTamper);
}

std::uint8_t motion_code(SensorState state, bool low_battery) {
    return with(with(kMotion, state == SensorState::normal, kNormal), low_battery, kLowBattery);
}

std::uint8_t keychain_code(KeychainButton button) {
    switch (button) {
        case KeychainButton::arm:
            return 0x06;
        case KeychainButton::disarm:
            return 0x86;
        case KeychainButton::lights_on:
            return 0x46;
        case KeychainButton::lights_off:
            return 0xC6;
        case KeychainButton::panic:
            return 0x26;
    }
    return 0x26;  // unreachable: every button is listed
}

// The delay counts just for arming: arm_home at minimum gives 0x0A | 0x04 = 0x0E.
std::uint8_t console_code(ConsoleButton button, Delay delay) {
    const bool minimum = delay == Delay::min;
    switch (button) {
        case ConsoleButton::arm_home:
            return with(0x0A, minimum, kMinimumDelay);
        case ConsoleButton::arm_away:
            return with(0x02, minimum, kMinimumDelay);
        case ConsoleButton::disarm:
            return 0x82;
        case ConsoleButton::panic:
            return 0x22;
        case ConsoleButton::lights_on:
            return 0x42;
        case ConsoleButton::lights_off:
            return 0xC2;
    }
    return 0x22;  // unreachable: every button is listed
}

}  // namespace x10emu
