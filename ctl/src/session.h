// One connection to the daemon's socket for the length of a command: lines
// go out, and the daemon's lines come back one at a time, each wait bounded
// by a deadline and cut short by a stop signal.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "client_side/daemon_link.h"
#include "platform/event_loop.h"

class Session {
  public:
    enum class Wait { line, timed_out, closed, stopped };

    explicit Session(std::string path) : link_(std::move(path)) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Connects; false with why() saying why (no such file, refused, denied).
    bool open();
    // Queues a request line; it goes out during the next wait.
    void send(std::string_view request);
    // The daemon's next line, without its line end, waiting until
    // `deadline_ms` on the monotonic_ms() clock at most. Lines that came
    // before the daemon closed the connection are still handed out first.
    Wait next(std::uint64_t deadline_ms, std::string& line);
    // Why the connection could not be made or was lost.
    const std::string& why() const { return why_; }

  private:
    void ready(unsigned events);

    DaemonLink link_;
    EventLoop loop_;
    int registered_ = -1;
    std::deque<std::string> lines_;
    std::string why_;
};
