// SIGINT and SIGTERM as something a poll() loop can wait for.
#pragma once

#include <atomic>
#include <thread>

#include "wake_pipe.h"

namespace x10emu::console {

class StopSignals {
  public:
    // Blocks SIGINT and SIGTERM in the calling thread, and so in every thread
    // it starts afterwards, and has one thread of its own take them with
    // sigwait. Construct before starting any other thread.
    StopSignals();
    // Stops the signal thread.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Becomes readable (POLLIN) once SIGINT or SIGTERM has arrived.
    int fd() const { return pipe_.read_end(); }

  private:
    WakePipe pipe_;
    std::atomic<bool> closing_{false};
    std::thread waiter_;
};

}  // namespace x10emu::console
