// The device's side of the serial protocol as a clocked state machine: bytes
// from the PC go in, bytes for the PC come out. It does no I/O and reads no
// clock of its own (except local time once, to start its own clock), so the
// caller decides when time passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "device_clock.h"
#include "fault_budget.h"
#include "power_line.h"
#include "x10emu/eeprom_block.h"
#include "x10emu/line_event.h"
#include "x10emu/phase.h"
#include "x10emu/repeat.h"
#include "x10emu/x10_code.h"

namespace x10emu {

struct DeviceTiming {
    // Power-line time between the PC's acknowledgement and the ready byte.
    std::chrono::steady_clock::duration ready_delay;
    // Gap between repeated polls or power-fail requests.
    std::chrono::steady_clock::duration interval;
    // An exchange the PC leaves unfinished this long is abandoned.
    std::chrono::steady_clock::duration exchange_timeout;
};

class Device {
  public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<std::uint8_t>;

    Device(DeviceTiming timing, Clock::time_point now);

    // Handles one byte received from the PC at `now`, appending any answer to
    // `out`. Bytes that arrive while a code is on the power line wait until the
    // transmission is over.
    void receive(std::uint8_t byte, Clock::time_point now, Bytes& out);

    // Does whatever has fallen due by `now` (end of a transmission, a poll, a
    // power-fail request, an abandoned exchange), appending bytes for the PC.
    void tick(Clock::time_point now, Bytes& out);

    // The earliest time at which tick() has work; nullopt when none is planned.
    std::optional<Clock::time_point> next_deadline() const;

    // Queues an upload (length, mask, data: sent verbatim after the PC's 0xC3)
    // and announces it with polls.
    void queue_upload(Bytes upload, Repeat polls, Clock::time_point now);

    // Another transmitter's codes on the power line: the event's addresses,
    // then its function. They change unit state and the status. `event` must
    // have passed check_event().
    void see_event(const LineEvent& event);

    // Enters the power-failed state: 0xA5 requests, no other exchange, until
    // the PC sends the clock message (or a lone 0x9B).
    void start_power_fail(Repeat requests, Clock::time_point now);
    // A power failure with no battery to keep the memory: the monitored
    // state is gone, the battery timer reads 0xFFFF, stored timers and
    // macros are purged; the modules on the power line keep what they are.
    void lose_memory();
    void set_battery_timer(std::uint16_t minutes) { battery_timer_ = minutes; }

    // Reports a macro the device ran itself: 0x5B and the two bytes, once,
    // as soon as no exchange is in progress.
    void report_macro(std::uint8_t high, std::uint8_t low);

    // The next `count` header and code pairs (of `phase` only, when given) get
    // a wrong checksum: the right one plus 1. Replaces the count still
    // outstanding for the same phase, or for any phase.
    void fail_checksums(int count, std::optional<Phase> phase = std::nullopt);

    // The next `count` acknowledged codes (of `phase` only, when given) are
    // transmitted without the ready byte. Replaces the count still outstanding
    // for the same phase, or for any phase.
    void withhold_ready(int count, std::optional<Phase> phase = std::nullopt);

    // The next `count` 0xC3 answers get nothing: the upload stays and is
    // announced again an interval later. Replaces the count outstanding.
    void withhold_uploads(int count);

    // A silent device answers and announces nothing and forgets any exchange
    // in progress, as if unplugged; queued uploads and power failure wait.
    void set_silent(bool silent);

    bool uploads_pending() const { return !uploads_.empty(); }
    bool power_fail_pending() const { return power_fail_; }
    bool ring_enabled() const { return ring_enabled_; }
    const std::vector<EepromBlock>& eeprom_downloads() const { return eeprom_downloads_; }
    const PowerLine& power_line() const { return power_line_; }

    // Report lines produced since the previous call, oldest first.
    std::vector<std::string> take_reports();

  private:
    enum class State { idle, collecting, awaiting_ack, transmitting };
    enum class Message { standard, extended, clock, eeprom, ring };

    struct PendingUpload {
        Bytes bytes;
        Repeat polls;
        int polls_sent = 0;
    };

    void receive_when_idle(std::uint8_t byte, Clock::time_point now, Bytes& out);
    bool start_message(std::uint8_t byte);
    void complete_message(Clock::time_point now, Bytes& out);
    void set_clock(Clock::time_point now);
    void acknowledge(Clock::time_point now, Bytes& out);
    Clock::duration transmission_time() const;
    void finish_transmission(Clock::time_point now, Bytes& out);
    void hand_over_upload(Clock::time_point now, Bytes& out);
    void send_power_fail_request(Clock::time_point now, Bytes& out);
    void announce_upload(Clock::time_point now, Bytes& out);
    void announce(Clock::time_point now, Bytes& out);
    bool upload_announced() const;
    Phase phase() const;

    DeviceTiming timing_;
    // The units as they are, and the device's own record of them (which the
    // clock message can clear) for the status reply.
    PowerLine power_line_;
    PowerLine monitored_;
    DeviceClock clock_;
    std::uint16_t battery_timer_ = 0xFFFF;  // as after a cold start
    std::uint8_t monitored_house_code_;
    bool ring_enabled_ = true;
    std::vector<EepromBlock> eeprom_downloads_;
    std::vector<std::string> reports_;

    State state_ = State::idle;
    Message message_kind_ = Message::standard;
    Bytes message_;
    std::size_t message_length_ = 0;
    Clock::time_point last_byte_at_{};
    bool send_ready_ = true;
    Clock::time_point ready_at_{};
    std::deque<std::uint8_t> backlog_;

    std::deque<PendingUpload> uploads_;
    Clock::time_point next_poll_at_{};
    std::deque<Bytes> macro_reports_;

    bool power_fail_ = false;
    Repeat power_fail_requests_ = Repeat::until_answered;
    int power_fail_requests_sent_ = 0;
    Clock::time_point next_power_fail_at_{};

    FaultBudget bad_checksums_;
    FaultBudget withheld_ready_;
    int withheld_uploads_ = 0;
    bool silent_ = false;
};

}  // namespace x10emu
