// The protocol code's view of the outside world: the serial device and the
// clock. The daemon runs on the system's (system_env); a test puts a scripted
// line with a virtual clock in its place, so that an exchange that takes
// seconds on the wire runs in microseconds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os.h"

class Env {
  public:
    virtual ~Env() = default;

    // The serial device, as the platform layer's calls of the same meaning
    // (DosOpen, DosSetLineControl, ...): 0 on success, else an errno value.
    virtual OsCode open_port(const std::string& name, PortHandle& handle) = 0;
    virtual OsCode set_line_control(PortHandle handle) = 0;
    virtual OsCode set_bit_rate(PortHandle handle, unsigned bits_per_second) = 0;
    virtual OsCode close_port(PortHandle handle) = 0;
    // Reads one byte; `count` is 0 when none came within one second.
    virtual OsCode read_byte(PortHandle handle, std::uint8_t& byte, std::uint32_t& count) = 0;
    virtual OsCode write_byte(PortHandle handle, std::uint8_t byte) = 0;
    virtual OsCode receive_queue(PortHandle handle, int& waiting) = 0;

    // Pauses for `milliseconds`; a signal does not cut it short.
    virtual void sleep(std::uint32_t milliseconds) = 0;
    // Milliseconds on a clock that only goes forward.
    virtual std::uint64_t now_ms() = 0;
};

// The environment of the running process.
Env& system_env();

// The environment the protocol code uses now: the system's unless a test
// put another in its place.
Env& env();
void use_env(Env& replacement);

// The pause of the protocol and of the task launcher, on env()'s clock.
OsCode DosSleep(std::uint32_t milliseconds);
