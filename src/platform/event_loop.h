// The one wait of the daemon: descriptors registered with the events they
// want and a callback each, waited on together with the stop signal. Nothing
// outside src/platform/ sees poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class FolderWatch;

// What a descriptor is waiting for, and what it is ready for (a bit set).
enum IoEvents : unsigned {
    kNoEvents = 0,
    kReadable = 1,
    kWritable = 2,
    // The peer hung up or the descriptor failed. Always reported, whatever
    // the interest.
    kHangUp = 4,
};

class EventLoop {
  public:
    // Called with the events a descriptor is ready for.
    using Handler = std::function<void(unsigned events)>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Waits on `fd` for `interest` (kReadable, kWritable, both, or neither
    // for hang-up alone) and calls `handler` when it is ready. `fd` must not
    // be registered already. May be called from a handler; the new
    // descriptor is waited on from the next run_until(). A handler that
    // captures no more than two pointers' worth of pointers, references or
    // numbers costs no heap allocation once the loop has held as many
    // descriptors before.
    void add(int fd, unsigned interest, Handler handler);

    // Changes what a registered `fd` waits for; nothing when it is not
    // registered.
    void set_interest(int fd, unsigned interest);

    // Stops waiting on `fd`; its handler is never called again, not even for
    // events already gathered in the current round. Nothing when it is not
    // registered. Safe from any handler, the descriptor's own included; the
    // handler object itself is released outside the dispatch.
    void remove(int fd);

    bool registered(int fd) const;

    // Waits until `deadline_ms` on the monotonic_ms() clock for any
    // registered descriptor to be ready, then calls the handlers of those
    // that are and returns how many were called. Returns 0 at the deadline,
    // and at once, calling nothing, when a stop signal comes or has come. A
    // deadline already past still looks once, without waiting, at what is
    // ready. Allocates nothing when no registration changed since the last
    // call.
    std::size_t run_until(std::uint64_t deadline_ms);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The pause between two passes, waiting on `loop` as well: runs the loop's
// handlers as their descriptors become ready until `deadline_ms` on the
// monotonic_ms() clock, a stop signal, or a wanted name arriving in the
// folder that `watch` watches. A deadline already past still serves, once,
// whatever is ready then. True for an arrival, false at the deadline or on a
// stop signal. Allocates nothing once the loop has held one descriptor
// more than it holds now.
bool pass_pause_until(std::uint64_t deadline_ms, FolderWatch& watch, EventLoop& loop);

// The same, ending as well as soon as a handler has set `wake` (work that
// the caller must do before it waits again, such as a command to send).
bool pass_pause_until(std::uint64_t deadline_ms, FolderWatch& watch, EventLoop& loop,
                      const bool& wake);
