// The PC's end of the emulated serial line, opened as the daemon opens its
// port, with reads that wait on a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x10emu/interface.h"

namespace x10emu::testing {

using namespace std::chrono_literals;

// How long a test waits for something that should come promptly. Generous,
// since it is only ever used up when the test is failing.
inline constexpr std::chrono::milliseconds kPatience = 5s;

// Settings for tests: no power-line time and quick repeats.
Settings fast_settings();

class PcPort {
  public:
    // Opens `path` read-write, raw. Fails the current test if it cannot.
    explicit PcPort(const std::string& path);
    ~PcPort();
    PcPort(const PcPort&) = delete;
    PcPort& operator=(const PcPort&) = delete;

    void write(const std::vector<std::uint8_t>& bytes);

    // Reads until `count` bytes have come or `timeout` has passed; returns
    // what came.
    std::vector<std::uint8_t> read(std::size_t count,
                                   std::chrono::milliseconds timeout = kPatience);

    // Reads past any bytes equal to `skip` and returns the first other one.
    std::optional<std::uint8_t> read_skipping(std::uint8_t skip,
                                              std::chrono::milliseconds timeout = kPatience);

    // Reads up to `marker`; returns the bytes before it, or nullopt when the
    // marker does not come in time.
    std::optional<std::vector<std::uint8_t>> read_until(
        std::uint8_t marker, std::chrono::milliseconds timeout = kPatience);

    // Whether the line hangs up (POLLHUP, then end of file on read and EIO on
    // write, as when the cable is pulled) within `timeout`.
    bool hangs_up(std::chrono::milliseconds timeout = kPatience);

  private:
    int fd_ = -1;
};

// Writes `question` to the emulator and returns every byte it answered.
// Exact, with no waiting for silence: once the emulator has recorded the
// question its answer has been written, so a marker it sends after that
// closes the answer.
std::vector<std::uint8_t> answer_to(Interface& emulator, PcPort& port,
                                    const std::vector<std::uint8_t>& question);

// Runs a whole header, code, acknowledgement exchange and checks the
// checksum and the ready byte.
void send_code(PcPort& port, std::uint8_t header, std::uint8_t code);
// The same for a whole message whose checksum is the sum of all its bytes:
// a standard code (header, code) or an extended one (header 0x07 and four).
void send_message(PcPort& port, const std::vector<std::uint8_t>& message);

}  // namespace x10emu::testing
