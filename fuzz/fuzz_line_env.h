// The interface's side of the line played from fuzzer bytes, on a virtual
// clock: every read takes the next byte of the input, and once the input is
// used up the interface falls silent. Everything the PC writes is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "env/env.h"

namespace fuzzing {

// How the receive-queue count is answered.
enum class QueueCount {
    // Every byte left has arrived: the polling sees all of it at once.
    all_left,
    // The count is the next input byte (0 to 15, at most what is left): bytes
    // can arrive after the polling looked, so a poll meets a command.
    from_input,
};

// Bounds on one call of the protocol code. A call may serve up to seven
// requests (one waiting before a command, five collisions, one behind the
// function), each with an upload of up to 255 bytes that a silent device
// answers with a one-second time-out apiece, plus the checksum and
// ready-byte waits: under 2000 silent reads, and under an hour of virtual
// time even with every task's pause. Within a call the PC writes at most 8
// bytes (the clock message and the status request) before it reads again,
// and asks for the receive-queue count a few times. Past these bounds the
// device holds the daemon's loop.
struct CallBounds {
    std::uint64_t silent_reads = 4000;
    std::uint64_t virtual_ms = 3600 * 1000;
    std::uint64_t writes_between_reads = 64;
    std::uint64_t queue_queries_between_reads = 64;
};

class FuzzLineEnv final : public Env {
  public:
    // `data` must outlive the object. When `lose_at_read` is not 0, that read
    // (counting from 1) fails as a device that was unplugged.
    FuzzLineEnv(const std::uint8_t* data, std::size_t size, QueueCount queue,
                unsigned lose_at_read);

    bool used_up() const { return next_ >= size_; }

    // Starts a call of the protocol code named `name`: from here on, the
    // first step past a bound reports the call and aborts.
    void begin_call(const char* name);
    // Reads that got nothing, and virtual time, since begin_call.
    std::uint64_t call_silent_reads() const { return silent_reads_ - call_silent_start_; }
    std::uint64_t call_ms() const { return now_ - call_start_; }

    OsCode open_port(const std::string& name, PortHandle& handle) override;
    OsCode set_line_control(PortHandle) override { return 0; }
    OsCode set_bit_rate(PortHandle, unsigned) override { return 0; }
    OsCode close_port(PortHandle) override { return 0; }
    OsCode read_byte(PortHandle, std::uint8_t& byte, std::uint32_t& count) override;
    OsCode write_byte(PortHandle, std::uint8_t byte) override;
    OsCode receive_queue(PortHandle, int& waiting) override;
    void sleep(std::uint32_t milliseconds) override;
    std::uint64_t now_ms() override { return now_; }

  private:
    void check_bounds() const;

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    QueueCount queue_;
    unsigned lose_at_read_;
    std::uint64_t now_ = 0;
    std::uint64_t silent_reads_ = 0;
    std::uint64_t reads_ = 0;
    CallBounds bounds_;
    const char* call_ = "set-up";
    std::uint64_t call_silent_start_ = 0;
    std::uint64_t call_start_ = 0;
    std::uint64_t writes_since_read_ = 0;
    std::uint64_t queries_since_read_ = 0;
};

}  // namespace fuzzing
