// Transmissions waiting for the radio receiver's serial line (no I/O): runs
// of copies of one frame, the copies of two transmitters heard at once, or
// pieces with silence between them. Each copy is due a silence after the
// line went quiet, so copies never crowd together however late the thread
// that sends them wakes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace x10emu {

class RadioSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    // `byte_time` is the line time of one byte (zero when unpaced).
    explicit RadioSchedule(Clock::duration byte_time) : byte_time_(byte_time) {}

    // `count` copies of `bytes`, start to start `spacing` apart, the first as
    // soon as the line is free.
    void add_copies(std::vector<std::uint8_t> bytes, int count, Clock::duration spacing) {
        const auto line_time = byte_time_ * static_cast<long>(bytes.size());
        runs_.push_back({std::move(bytes), count, Clock::duration::zero(),
                         std::max(spacing - line_time, Clock::duration::zero())});
    }

    // One transmitter's copies in add_interleaved(): `count` copies of
    // `bytes`, start to start `spacing` apart, the first `offset` after the
    // first copy of them all.
    struct Voice {
        std::vector<std::uint8_t> bytes;
        int count = 1;
        Clock::duration spacing{};
        Clock::duration offset{};
    };

    // The copies of several transmitters at once, in the order their starts
    // fall, the first as soon as the line is free. A copy whose start falls
    // while another is still on the line follows it at once, as a receiver
    // hands over one frame after another.
    void add_interleaved(const std::vector<Voice>& voices) {
        struct Start {
            Clock::duration at;
            const std::vector<std::uint8_t>* bytes;
        };
        std::vector<Start> starts;
        for (const Voice& voice : voices)
            for (int i = 0; i < voice.count; ++i)
                starts.push_back({voice.offset + voice.spacing * i, &voice.bytes});
        std::stable_sort(starts.begin(), starts.end(),
                         [](const Start& a, const Start& b) { return a.at < b.at; });
        // Where the line went quiet after the copy before, on the same
        // nominal clock as the starts.
        Clock::duration quiet{};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const Clock::duration silence =
                i == 0 ? Clock::duration::zero()
                       : std::max(starts[i].at - quiet, Clock::duration::zero());
            add_after_silence(*starts[i].bytes, silence);
            quiet = std::max(starts[i].at, quiet) +
                    byte_time_ * static_cast<long>(starts[i].bytes->size());
        }
    }

    // `bytes` once, after `silence` on the line.
    void add_after_silence(std::vector<std::uint8_t> bytes, Clock::duration silence) {
        runs_.push_back({std::move(bytes), 1, silence, Clock::duration::zero()});
    }

    // When the next copy is due, the line having gone quiet at `quiet_since`;
    // nullopt when nothing waits.
    std::optional<Clock::time_point> next_due(Clock::time_point quiet_since) const {
        if (runs_.empty()) return std::nullopt;
        const Run& run = runs_.front();
        return quiet_since + (front_started_ ? run.silence_between : run.silence_first);
    }

    // The next copy's bytes, taken off the schedule.
    std::vector<std::uint8_t> take() {
        Run& run = runs_.front();
        std::vector<std::uint8_t> bytes = run.bytes;
        front_started_ = --run.left > 0;
        if (!front_started_) runs_.pop_front();
        return bytes;
    }

    bool empty() const { return runs_.empty(); }

    void clear() {
        runs_.clear();
        front_started_ = false;
    }

  private:
    struct Run {
        std::vector<std::uint8_t> bytes;
        int left;
        Clock::duration silence_first;
        Clock::duration silence_between;
    };

    Clock::duration byte_time_;
    std::deque<Run> runs_;
    // Whether a copy of the front run has gone out.
    bool front_started_ = false;
};

}  // namespace x10emu
