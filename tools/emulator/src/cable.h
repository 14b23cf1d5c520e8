// The cable between an emulated device and the PC: a pseudo-terminal at the
// device's line speed behind an optional stable link, the thread that serves
// it, the bytes both ways with their records, and pulling the cable out and
// plugging it in again. The device behind it (the interface, the radio
// receiver) only says what it does with the PC's bytes and when it next has
// work of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "paced_output.h"
#include "pseudo_terminal.h"
#include "wake_pipe.h"
#include "x10emu/port_access.h"
#include "x10emu/timed_byte.h"

namespace x10emu {

class Cable {
  public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<std::uint8_t>;

    struct Line {
        // 4800 or 9600: what the PC finds set on the port.
        int bits_per_second = 4800;
        // Who may open each port the cable serves.
        PortAccess access{};
        // When not empty: a symbolic link kept pointing at the current port,
        // removed on unplug() and when the cable goes.
        std::string link_path{};
        // Bytes for the PC go out no closer together than this; 0 for at once.
        Clock::duration byte_time{};
        // Seed of the generator behind send_noise(), so a run can be repeated.
        std::uint32_t noise_seed = 1;
        // Whether the bytes both ways are recorded.
        bool keep_records = true;
    };

    // What the serving thread asks of the device at the PC's end.
    class DeviceEnd {
      public:
        // Under the lock: when the device next has work of its own (nullopt:
        // none). The serving thread also wakes for the PC's bytes, for paced
        // bytes falling due and for change().
        virtual std::optional<Clock::time_point> next_deadline() const = 0;
        // Under the lock, after every wake-up: `received` (perhaps none) has
        // just been read from the PC and recorded at `now`. The device answers
        // with send_locked() and does whatever has fallen due by `now`.
        virtual void serve(const Bytes& received, Clock::time_point now) = 0;
        // Outside the lock, after each serve() and the notification of the
        // waiters. Must not throw.
        virtual void after_serving() {}

      protected:
        ~DeviceEnd() = default;
    };

    // Opens the first port and points the link at it. Throws std::system_error
    // when the pseudo-terminal or the link cannot be set up.
    explicit Cable(Line line);
    // Stops the serving thread and removes the link.
    ~Cable();
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;

    // Starts the serving thread for `device`, which must outlive stop().
    void start(DeviceEnd& device);
    // Stops the serving thread; the device is not called again. Does nothing
    // when it is not running.
    void stop();

    // --- The lock that guards the cable and the device behind it -------------

    // Runs `action` under the lock and returns its result.
    template <typename Action>
    auto locked(Action action) const {
        std::lock_guard guard(mutex_);
        return action();
    }
    // Runs `action`, a change to the device, under the lock; then, with the
    // lock released, wakes the serving thread, whose next deadline may have
    // moved, and the waiters. Returns the action's result.
    template <typename Action>
    auto change(Action action) {
        std::unique_lock guard(mutex_);
        if constexpr (std::is_void_v<decltype(action())>) {
            action();
            guard.unlock();
            changed();
        } else {
            auto result = action();
            guard.unlock();
            changed();
            return result;
        }
    }
    // Until `done()` holds, checked under the lock; false when `timeout` runs
    // out first. Woken by change() and after each round of serving.
    template <typename Done>
    bool wait(std::chrono::milliseconds timeout, Done done) const {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, timeout, done);
    }

    // --- The plug: each takes the lock itself -----------------------------------

    // The path the PC opens; a new one after replug().
    std::string port_path() const;
    // Whether a port is being served.
    bool plugged() const;
    // Closes the port (the PC's open port hangs up) and removes the link; bytes
    // still waiting for the line are dropped. Returns once the serving thread
    // has let go of the port. Does nothing when already unplugged.
    void unplug();
    // Serves a new port (unplugging the old one first if need be), re-points
    // the link at it in one step, and returns its path. Throws
    // std::system_error when the pseudo-terminal cannot be set up.
    std::string replug();

    // --- Bytes for the PC ---------------------------------------------------------

    // Under the lock: queues `bytes` and writes what the pacing lets out by
    // `now`, the bytes queued before first. Unplugged, they go nowhere but take
    // their line time all the same. Returns how many bytes went out now.
    std::size_t send_locked(const Bytes& bytes, Clock::time_point now);
    // Under the lock: writes what the pacing lets out by `now`; returns how
    // many bytes went out.
    std::size_t send_due_locked(Clock::time_point now);
    // Under the lock: when the next queued byte is due; nullopt when none waits.
    std::optional<Clock::time_point> next_due_locked() const { return output_.next_due(); }
    // Under the lock: when the line falls quiet, the last byte sent (or lost
    // while unplugged) having taken its line time.
    Clock::time_point quiet_since_locked() const { return quiet_since_; }
    // Takes the lock: writes `bytes` now, whatever the device is doing.
    void send_now(const Bytes& bytes);
    // Takes the lock: writes `count` pseudo-random bytes now and returns them.
    Bytes send_noise(std::size_t count);

    // --- What crossed the cable: each takes the lock itself ----------------------

    // Every byte read from the PC, in order.
    Bytes received() const;
    std::vector<TimedByte> received_timed() const;
    // Every byte written to the PC, with the time it was written.
    std::vector<TimedByte> sent_timed() const;
    void clear_records();
    // Until `done` holds for the bytes received so far.
    bool wait_for_received(const std::function<bool(const Bytes&)>& done,
                           std::chrono::milliseconds timeout) const;

  private:
    // Wakes the serving thread and the waiters after a change.
    void changed() const;
    std::string plug_in_locked(PseudoTerminal terminal);
    void retire_locked();
    void wait_until_retired();
    void serve(DeviceEnd& device);
    Bytes received_locked() const;

    const Line line_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    WakePipe wake_;
    // Everything below is guarded by mutex_.
    // The port being served; none while unplugged.
    std::optional<PseudoTerminal> terminal_;
    std::string port_path_;
    // Ports taken away whose descriptors the serving thread may still be
    // polling or reading: it closes them itself, between two polls, so that
    // it never waits on a closed (or reused) descriptor number.
    std::vector<PseudoTerminal> retired_;
    PacedOutput output_;
    Clock::time_point quiet_since_{};
    std::vector<TimedByte> received_;
    std::vector<TimedByte> sent_;
    std::mt19937 noise_;
    bool stopping_ = false;
    std::thread server_;
};

}  // namespace x10emu
