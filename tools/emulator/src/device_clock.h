// The interface's own clock: set by the PC's clock message, then running.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace x10emu {

// The five clock bytes as the clock message carries them and the status reply
// shows them: seconds; minutes 0-119 (the hour's parity folded in); hours / 2;
// the low 8 bits of the day of the year; bit 8 of the day of the year as
// bit 7, beside the week-day mask (Sunday = bit 0).
using ClockBytes = std::array<std::uint8_t, 5>;

class DeviceClock {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts at `local` (the host's local time), as if set before.
    DeviceClock(const std::tm& local, Clock::time_point now);

    // Sets the clock to `bytes` at `now`.
    void set(const ClockBytes& bytes, Clock::time_point now);

    // The clock at `now`: the value set plus the whole seconds since. At
    // midnight the day of the year moves on and the week-day mask turns.
    ClockBytes read(Clock::time_point now) const;

  private:
    long second_of_day_ = 0;
    int day_of_year_ = 0;
    std::uint8_t weekdays_ = 1;
    Clock::time_point set_at_{};
};

}  // namespace x10emu
