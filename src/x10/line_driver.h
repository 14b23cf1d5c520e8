// Who serves the waits of an exchange with the interface (line_task.h): the
// next byte from the line within a time, or a pause. The daemon's loop
// serves them without blocking, between its waits on everything else
// (LineDriver::advance); start-up, a stop and the transcripts block on the
// line until the exchange has ended (run_blocking, LineDriver::finish).
#pragma once

#include <coroutine>
#include <cstdint>
#include <limits>
#include <optional>

#include "x10/line_task.h"

// What the exchange under way waits for now.
struct LineWait {
    enum class Kind : std::uint8_t { none, byte, pause };
    Kind kind = Kind::none;
    // The wait as the exchange asked for it, and when it ends on env()'s
    // clock.
    std::uint32_t within_ms = 0;
    std::uint64_t deadline = 0;
    std::coroutine_handle<> waiter;
    // What ended a byte wait: the byte, or nothing at its time-out.
    std::optional<std::uint8_t> byte;
};

// The next byte from the interface; nothing when none comes within
// `within_ms`, or the device is lost. A driver that blocks reads once for
// every second of it (each read waits up to one second).
struct [[nodiscard]] LineByte {
    std::uint32_t within_ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    std::optional<std::uint8_t> await_resume() const;
};
inline LineByte line_byte(std::uint32_t within_ms) { return LineByte{within_ms}; }

// A pause of `ms` on the line: nothing is read meanwhile.
struct [[nodiscard]] LinePause {
    std::uint32_t ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const noexcept {}
};
inline LinePause line_pause(std::uint32_t ms) { return LinePause{ms}; }

// Runs one exchange at a time for the daemon's loop.
class LineDriver {
  public:
    static constexpr std::uint64_t kNoDeadline = std::numeric_limits<std::uint64_t>::max();

    LineDriver() = default;
    LineDriver(const LineDriver&) = delete;
    LineDriver& operator=(const LineDriver&) = delete;

    bool busy() const { return exchange_.has_value(); }
    // Starts `exchange` (none may be under way) and runs it to its first
    // wait, or to its end.
    void start(LineTask<> exchange);

    // Whether a byte from the interface would end the wait, and when the
    // wait ends by itself (kNoDeadline when no exchange is under way).
    bool wants_byte() const { return busy() && wait_.kind == LineWait::Kind::byte; }
    std::uint64_t deadline() const { return busy() ? wait_.deadline : kNoDeadline; }

    // Serves every wait that can be served now (a byte waiting, a time that
    // has come, a device gone), without blocking, until the exchange waits
    // for something still to come or has ended.
    void advance();

    // Serves a byte wait with one read now, whatever the receive queue
    // says: the device hung up, and the read tells whether it is gone.
    void read_now();

    // Serves the exchange under way to its end, blocking on the line.
    void finish();

  private:
    void end_if_done();

    std::optional<LineTask<>> exchange_;
    LineWait wait_;
};

// While it lives, the waits of the exchanges resumed are told to `wait`.
class ActiveLineWait {
  public:
    explicit ActiveLineWait(LineWait& wait);
    ~ActiveLineWait();
    ActiveLineWait(const ActiveLineWait&) = delete;
    ActiveLineWait& operator=(const ActiveLineWait&) = delete;

  private:
    LineWait* outer_;
};

// Serves `wait` blocking on the line, then resumes its waiter.
void serve_wait_blocking(LineWait& wait);

// Runs `exchange` to its end, blocking on the line, and returns its result.
template <typename T>
T run_blocking(LineTask<T> exchange) {
    LineWait wait;
    {
        ActiveLineWait active(wait);
        exchange.start();
    }
    while (!exchange.done()) serve_wait_blocking(wait);
    return exchange.result();
}
