// The function byte (b2) of an X-10 security sensor's radio frame, built
// from what the sensor reports. Its bits: 0x80 normal (clear: alert), 0x40
// tamper, 0x04 minimum delay (clear: maximum), 0x01 low battery; 0x0C marks a
// motion sensor. Remotes and consoles have codes of their own.
#pragma once

#include <cstdint>

namespace x10emu {

enum class SensorState { alert, normal };
// A door or window sensor's switch (and a console's arming) between a
// minimum and a maximum delay.
enum class Delay { max, min };

struct DoorReport {
    SensorState state = SensorState::alert;
    Delay delay = Delay::max;
    bool low_battery = false;
    bool tamper = false;
};

// A door or window sensor: 0x00 alert, 0x80 normal, with 0x04 for the
// minimum delay, 0x01 for a low battery and 0x40 for an opened case.
std::uint8_t door_code(const DoorReport& report);

// A motion sensor: 0x0C alert, 0x8C normal, with 0x01 for a low battery.
std::uint8_t motion_code(SensorState state, bool low_battery = false);

enum class KeychainButton { arm, disarm, lights_on, lights_off, panic };

// A keychain remote's button: 0x06, 0x86, 0x46, 0xC6, 0x26 in the order above.
std::uint8_t keychain_code(KeychainButton button);

enum class ConsoleButton { arm_home, arm_away, disarm, panic, lights_on, lights_off };

// A security console's button: arm home 0x0E (minimum delay) or 0x0A,
// arm away 0x06 or 0x02, disarm 0x82, panic 0x22, lights on 0x42, lights
// off 0xC2. `delay` counts for the two arming buttons only.
std::uint8_t console_code(ConsoleButton button, Delay delay = Delay::max);

// The one code of a big-button panic remote (some smoke sensors send it too).
inline constexpr std::uint8_t kBigButtonPanic = 0x03;

}  // namespace x10emu
