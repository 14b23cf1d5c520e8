// The radio receiver's serial port as the daemon's loop serves it: opened
// with the receiver's own line settings, read whenever it is readable (never
// waiting), and, like the interface's port, reopened when it is lost or was
// missing at start, every 5 seconds, each change one log line. Nothing here
// ever stops the daemon or holds the interface's work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"
#include "rf/rf_reader.h"

class RadioLink {
  public:
    // A receiver of `receiver`'s kind on the device `port`; nothing is
    // opened yet.
    RadioLink(std::string port, RfReceiver receiver);
    ~RadioLink();
    RadioLink(const RadioLink&) = delete;
    RadioLink& operator=(const RadioLink&) = delete;

    // The open device, to wait on for readability; kNoPort while there is
    // none.
    PortHandle descriptor() const { return handle_; }

    // Reads what has arrived and returns what it completes. A device found
    // gone (a hang-up reads as readable too) is closed and said so.
    std::vector<RfResult> read_ready(std::uint64_t now_ms);

    // Does what is due at `now_ms`: opening the device (at start, and
    // every 5 seconds while it is missing or lost), dropping a partial frame
    // after its silence.
    std::vector<RfResult> on_time(std::uint64_t now_ms);
    // When on_time() next has something to do.
    std::uint64_t next_deadline() const;

  private:
    void try_open(std::uint64_t now_ms);
    void lose(OsCode why, std::uint64_t now_ms);

    std::string port_;
    RfReceiver receiver_;
    RfReader reader_;
    PortHandle handle_ = kNoPort;
    std::uint64_t next_open_ms_ = 0;
    // Once said, a missing or lost device is not said again until it has
    // been open.
    bool said_missing_ = false;
    bool ever_open_ = false;
    bool lost_ = false;
};
