// The interface's side of the line played from fuzzer bytes, on a virtual
// clock: every read takes the next byte of the input, and once the input is
// used up the interface falls silent. Everything the PC writes is accepted.
#pragma once

#include <cstddef>
#include <cstdint>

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

class FuzzLineEnv final : public Env {
  public:
    // `data` must outlive the object. When `lose_at_read` is not 0, that read
    // (counting from 1) fails as a device that was unplugged.
    FuzzLineEnv(const std::uint8_t* data, std::size_t size, QueueCount queue,
                unsigned lose_at_read);

    bool used_up() const { return next_ >= size_; }

    // Reads that got nothing, reads in all, and writes, since the start.
    std::uint64_t silent_reads() const { return silent_reads_; }
    std::uint64_t reads() const { return reads_; }
    std::uint64_t writes() const { return writes_; }

    OsCode open_port(const std::string& name, PortHandle& handle) override;
    OsCode set_line_control(PortHandle) override { return 0; }
    OsCode set_bit_rate(PortHandle, unsigned) override { return 0; }
    OsCode close_port(PortHandle) override { return 0; }
    OsCode read_byte(PortHandle, std::uint8_t& byte, std::uint32_t& count) override;
    OsCode write_byte(PortHandle, std::uint8_t byte) override;
    OsCode receive_queue(PortHandle, int& waiting) override;
    void sleep(std::uint32_t milliseconds) override { now_ += milliseconds; }
    std::uint64_t now_ms() override { return now_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    QueueCount queue_;
    unsigned lose_at_read_;
    std::uint64_t now_ = 0;
    std::uint64_t silent_reads_ = 0;
    std::uint64_t reads_ = 0;
    std::uint64_t writes_ = 0;
};

}  // namespace fuzzing
