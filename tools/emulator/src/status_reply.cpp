/*
 * Packs the battery timer, the clock bytes and three unit maps taken from a PowerLine into 14
 * bytes, splitting each 16-bit value into its low byte and then its high byte.
 */
#include "status_reply.h"

namespace x10emu {
namespace {

std::uint8_t low_byte(unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

std::array<std::uint8_t, 14> status_reply(std::uint16_t battery_timer, const ClockBytes& clock,
                                          std::uint8_t monitored_house_code,
                                          const PowerLine& monitored) {
    // Unit 1 has code 6, so on its own it gives the map 0x0040, sent as 0x40 and then 0x00.
    const unsigned addressed = monitored.addressed_map(monitored_house_code);
    const unsigned on = monitored.on_map(monitored_house_code);
    const unsigned dimmed = monitored.dim_map(monitored_house_code);
    return {
        low_byte(battery_timer),
        low_byte(battery_timer >> 8u),
        clock[0],
        clock[1],
        clock[2],
        clock[3],
        clock[4],
        low_byte((monitored_house_code & 0x0Fu) << 4 | kFirmwareRevision),
        low_byte(addressed),
        low_byte(addressed >> 8u),
        low_byte(on),
        low_byte(on >> 8u),
        low_byte(dimmed),
        low_byte(dimmed >> 8u),
    };
}

}  // namespace x10emu
