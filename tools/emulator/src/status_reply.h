// The 14 bytes the interface answers to a status request.
#pragma once

#include <array>
#include <cstdint>

#include "device_clock.h"
#include "power_line.h"

namespace x10emu {

// The firmware revision the status reply names.
inline constexpr std::uint8_t kFirmwareRevision = 1;

// Builds a status reply: the battery timer (low byte first), the clock bytes,
// the monitored house code in the upper four bits beside the firmware
// revision, then the monitored house's addressed, on and dimmed units as
// 16-bit maps indexed by X-10 unit code (low byte first).
std::array<std::uint8_t, 14> status_reply(std::uint16_t battery_timer, const ClockBytes& clock,
                                          std::uint8_t monitored_house_code,
                                          const PowerLine& monitored);

}  // namespace x10emu
