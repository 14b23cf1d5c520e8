/*
 * Holds a moment as second of the day, day of the year and week-day mask, with the steady-clock
 * instant at which it was true. Nothing ticks: read() works out the time from the seconds since
 * that instant and changes no member, so set() has to replace all four together.
 */
#include "device_clock.h"

namespace x10emu {
namespace {

constexpr long kSecondsPerDay = 86'400;
// The day of the year wraps after the longest year.
constexpr int kDaysPerYear = 366;

// Turns a 7-bit week-day mask on by `days`, Saturday wrapping to Sunday.
std::uint8_t turn_weekdays(std::uint8_t mask, long days) {
    unsigned turned = mask & 0x7Fu;
    for (long i = 0; i < days % 7; ++i) turned = ((turned << 1) | (turned >> 6)) & 0x7Fu;
    return static_cast<std::uint8_t>(turned);
}

}  // namespace

DeviceClock::DeviceClock(const std::tm& local, Clock::time_point now)
    : second_of_day_(local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec),
      day_of_year_(local.tm_yday),
      weekdays_(static_cast<std::uint8_t>(1u << local.tm_wday)),
      set_at_(now) {}

void DeviceClock::set(const ClockBytes& bytes, Clock::time_point now) {
    // Minutes run to 119 because the hour byte counts pairs: bytes 0, 75, 6 give 6 * 7200 + 75 *
    // 60 = 47700, or 13:15. The remainder keeps out-of-range bytes within one day.
    second_of_day_ = (bytes[2] * 7200L + bytes[1] * 60L + bytes[0]) % kSecondsPerDay;
    day_of_year_ = (bytes[3] | ((bytes[4] >> 7) << 8)) % kDaysPerYear;
    weekdays_ = bytes[4] & 0x7F;
    set_at_ = now;
}

ClockBytes DeviceClock::read(Clock::time_point now) const {
    const long elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - set_at_).count();
    // A `now` before set_at_ counts as no time passed, so the divisions below never see a negative
    // total.
    const long total = second_of_day_ + (elapsed > 0 ? elapsed : 0);
    const long days = total / kSecondsPerDay;
    const long second = total % kSecondsPerDay;
    const auto day = static_cast<unsigned>((day_of_year_ + days) % kDaysPerYear);
    return {
        static_cast<std::uint8_t>(second % 60),
        static_cast<std::uint8_t>((second / 60) % 120),
        static_cast<std::uint8_t>(second / 7200),
        static_cast<std::uint8_t>(day & 0xFF),
        static_cast<std::uint8_t>(((day >> 8) << 7) | turn_weekdays(weekdays_, days)),
    };
}

}  // namespace x10emu
