// Bytes on their way to the PC, let out no faster than the serial line
// carries them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace x10emu {

class PacedOutput {
  public:
    using Clock = std::chrono::steady_clock;

    // `byte_time` apart at the least; zero lets everything out at once.
    explicit PacedOutput(Clock::duration byte_time) : byte_time_(byte_time) {}

    void push(const std::vector<std::uint8_t>& bytes) {
        queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    }

    // The bytes due at `now`: all of them when unpaced, else at most one, a
    // byte time after the one before.
    std::vector<std::uint8_t> take_due(Clock::time_point now) {
        std::vector<std::uint8_t> due;
        if (byte_time_ == Clock::duration::zero()) {
            due.assign(queue_.begin(), queue_.end());
            queue_.clear();
        } else if (!queue_.empty() && now >= next_at_) {
            due.push_back(queue_.front());
            queue_.pop_front();
            next_at_ = now + byte_time_;
        }
        return due;
    }

    // When the next byte is due; nullopt when none waits.
    std::optional<Clock::time_point> next_due() const {
        if (queue_.empty()) return std::nullopt;
        return next_at_;
    }

    // Drops what has not gone out yet.
    void clear() { queue_.clear(); }

  private:
    Clock::duration byte_time_;
    std::deque<std::uint8_t> queue_;
    Clock::time_point next_at_{};
};

}  // namespace x10emu
