// The 14 bytes the interface answers to a status request.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "power_line.h"

namespace x10emu {

// Builds a status reply from the local time and the monitored house:
// battery timer (2 bytes, 0), seconds, minutes 0..119, hours / 2,
// day of the year (low 8 bits, then bit 8 as bit 7 of the next byte beside the
// week-day mask), monitored house code in the upper nibble with firmware
// revision 1, then the house's addressed, on and dimmed units as 16-bit
// masks (unit n is bit n-1, low byte first). Plausible, not the device's
// exact register layout: the PC reads and discards it.
std::array<std::uint8_t, 14> status_reply(const std::tm& local_time,
                                          std::uint8_t monitored_house_code,
                                          const PowerLine& power_line);

}  // namespace x10emu
