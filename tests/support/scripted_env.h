// A scripted interface on a virtual clock, for the protocol code in process.
//
// The script is a transcript of one exchange, one direction a line:
//
//   PC> 04 92        bytes the daemon must write, in this order
//   IF> 96           bytes the interface sends once the PC lines above it are
//                    written
//   IF> +2500 55     ... the first of them 2500 ms after that
//
// The interface's bytes queue up as a serial port's do: a read takes the
// oldest that has been sent, waiting up to one virtual second for one; the
// receive-queue count says how many have been sent and not read. Reads,
// pauses and waits only move the virtual clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "env/env.h"

namespace testing_support {

class ScriptedEnv final : public Env {
  public:
    explicit ScriptedEnv(const std::string& transcript);

    // Whether every line of the script was played and the PC wrote nothing
    // else; `problem()` says what went wrong otherwise.
    bool played_through() const;
    const std::string& problem() const { return problem_; }
    // Every byte the PC wrote, as "04 92 00 ...".
    std::string written() const;

    OsCode open_port(const std::string& name, PortHandle& handle) override;
    OsCode set_line_control(PortHandle) override { return 0; }
    OsCode set_bit_rate(PortHandle, unsigned) override { return 0; }
    OsCode close_port(PortHandle) override { return 0; }
    OsCode read_byte(PortHandle, std::uint8_t& byte, std::uint32_t& count) override;
    OsCode write_byte(PortHandle, std::uint8_t byte) override;
    OsCode receive_queue(PortHandle, int& waiting) override;
    void sleep(std::uint32_t milliseconds) override { now_ += milliseconds; }
    std::uint64_t now_ms() override { return now_; }

    // For a test that plays the daemon's loop: when the interface's next
    // byte comes (nothing while PC bytes before it are still to be written,
    // or when the script has no more), and moving the clock on to `at`.
    std::optional<std::uint64_t> next_arrival() const;
    void advance_to(std::uint64_t at) {
        if (at > now_) now_ = at;
    }

  private:
    struct Step {
        bool from_pc;
        std::uint8_t byte;
        std::uint64_t delay;  // after the last PC byte before it (IF only)
    };

    // When the interface step `index` is sent, or nothing while PC bytes
    // before it are still to be written.
    bool sent_at(std::size_t index, std::uint64_t& at) const;
    std::size_t next_of(bool from_pc, std::size_t from) const;

    std::vector<Step> steps_;
    std::vector<std::uint64_t> written_at_;  // per step, when a PC step was written
    std::size_t next_pc_ = 0;
    std::size_t next_if_ = 0;
    std::uint64_t now_ = 0;
    std::vector<std::uint8_t> written_;
    std::string problem_;
};

}  // namespace testing_support
