#include "status_reply.h"

namespace x10emu {
namespace {

constexpr std::uint8_t kFirmwareRevision = 1;

std::uint8_t low_byte(unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

std::array<std::uint8_t, 14> status_reply(const std::tm& local_time,
                                          std::uint8_t monitored_house_code,
                                          const PowerLine& power_line) {
    const auto day_of_year = static_cast<unsigned>(local_time.tm_yday);
    const auto addressed = power_line.addressed_units(monitored_house_code);
    const auto on = power_line.units_on_mask(monitored_house_code);
    return {
        0,
        0,
        low_byte(static_cast<unsigned>(local_time.tm_sec)),
        low_byte(static_cast<unsigned>(local_time.tm_min + 60 * (local_time.tm_hour % 2))),
        low_byte(static_cast<unsigned>(local_time.tm_hour / 2)),
        low_byte(day_of_year),
        low_byte(((day_of_year >> 8) << 7) | (1u << local_time.tm_wday)),
        low_byte((monitored_house_code & 0x0Fu) << 4 | kFirmwareRevision),
        low_byte(addressed),
        low_byte(addressed >> 8u),
        low_byte(on),
        low_byte(on >> 8u),
        0,
        0,
    };
}

}  // namespace x10emu
