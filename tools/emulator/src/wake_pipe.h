// A pipe one thread writes to so that another thread's poll() returns.
#pragma once

#include "file_descriptor.h"

namespace x10emu {

class WakePipe {
  public:
    // Opens a non-blocking, close-on-exec pipe. Throws std::system_error.
    WakePipe();

    // The end to watch for POLLIN.
    int read_end() const { return read_.get(); }

    // Makes read_end() readable. Safe from any thread and from a signal
    // handler.
    void notify() const;

    // Empties the pipe after a wake-up.
    void drain() const;

  private:
    FileDescriptor read_;
    FileDescriptor write_;
};

}  // namespace x10emu
