#include "device.h"

#include <ctime>

#include "status_reply.h"

namespace x10emu {
namespace {

constexpr std::uint8_t kAcknowledge = 0x00;
constexpr std::uint8_t kReady = 0x55;
constexpr std::uint8_t kPoll = 0x5A;
constexpr std::uint8_t kPowerFailRequest = 0xA5;
constexpr std::uint8_t kPollAnswer = 0xC3;
constexpr std::uint8_t kStatusRequest = 0x8B;
constexpr std::uint8_t kClockMessage = 0x9B;
constexpr int kClockMessageDataBytes = 6;
// Until the PC sets the clock, the status reply names house A.
constexpr std::uint8_t kHouseA = 6;

// Bit 2 marks a header. Bit 0 would announce an extended transmission, which
// this device does not offer, so such a byte is not taken as a header.
bool is_standard_header(std::uint8_t byte) { return (byte & 0x04) != 0 && (byte & 0x01) == 0; }

bool header_carries_function(std::uint8_t header) { return (header & 0x02) != 0; }

Phase phase_of(std::uint8_t header) {
    return header_carries_function(header) ? Phase::function : Phase::address;
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

Device::Device(DeviceTiming timing) : timing_(timing), monitored_house_code_(kHouseA) {}

void Device::receive(std::uint8_t byte, Clock::time_point now, Bytes& out) {
    if (silent_) return;
    if (state_ == State::transmitting) {
        backlog_.push_back(byte);
        return;
    }
    last_byte_at_ = now;
    switch (state_) {
        case State::idle:
            receive_when_idle(byte, now, out);
            break;
        case State::awaiting_code: {
            code_ = byte;
            auto checksum = static_cast<std::uint8_t>(header_ + code_);
            if (bad_checksums_.take(phase_of(header_))) ++checksum;
            out.push_back(checksum);
            state_ = State::awaiting_ack;
            break;
        }
        case State::awaiting_ack:
            if (byte == kAcknowledge) {
                send_ready_ = !withheld_ready_.take(phase_of(header_));
                ready_at_ = now + timing_.ready_delay;
                state_ = State::transmitting;
            } else {
                // A header here is the PC retrying after a checksum it did not like;
                // anything else starts a new message as well.
                state_ = State::idle;
                receive_when_idle(byte, now, out);
            }
            break;
        case State::clock_message:
            clock_sum_ += byte;
            if (++clock_bytes_ == kClockMessageDataBytes) {
                out.push_back(static_cast<std::uint8_t>(clock_sum_));
                monitored_house_code_ = byte >> 4;
                // The PC sends no acknowledgement after this checksum, so the clock
                // message itself is the answer to the power-fail request.
                power_fail_ = false;
                state_ = State::idle;
            }
            break;
        case State::transmitting:
            break;  // handled above
    }
}

void Device::receive_when_idle(std::uint8_t byte, Clock::time_point now, Bytes& out) {
    if (byte == kClockMessage) {
        clock_bytes_ = 0;
        clock_sum_ = 0;
        state_ = State::clock_message;
        return;
    }
    // A device that lost power takes part in nothing but the clock setting.
    if (power_fail_) return;

    if (is_standard_header(byte)) {
        header_ = byte;
        state_ = State::awaiting_code;
    } else if (byte == kStatusRequest) {
        const auto reply = status_reply(local_time_now(), monitored_house_code_, power_line_);
        out.insert(out.end(), reply.begin(), reply.end());
    } else if (byte == kPollAnswer && !uploads_.empty()) {
        const Bytes& upload = uploads_.front().bytes;
        out.insert(out.end(), upload.begin(), upload.end());
        uploads_.pop_front();
        // Leave the PC time to read this upload before announcing the next one.
        next_poll_at_ = now + timing_.interval;
    }
    // Any other byte means nothing to the device and is dropped.
}

void Device::tick(Clock::time_point now, Bytes& out) {
    // With no ready delay, a transmission ends at once and the backlog it
    // releases may start and end another, hence the loop.
    while (state_ == State::transmitting && now >= ready_at_) {
        finish_transmission(now, out);
    }
    if (state_ != State::idle && state_ != State::transmitting &&
        now - last_byte_at_ >= timing_.exchange_timeout) {
        state_ = State::idle;
    }
    if (!silent_ && state_ == State::idle) announce(now, out);
}

void Device::finish_transmission(Clock::time_point now, Bytes& out) {
    const auto lines = power_line_.transmit(code_, header_carries_function(header_));
    reports_.insert(reports_.end(), lines.begin(), lines.end());
    if (send_ready_) out.push_back(kReady);
    state_ = State::idle;

    std::deque<std::uint8_t> held;
    held.swap(backlog_);
    for (const std::uint8_t byte : held) receive(byte, now, out);
}

void Device::announce(Clock::time_point now, Bytes& out) {
    if (power_fail_) {
        const bool may_send =
            power_fail_requests_ == Repeat::until_answered || power_fail_requests_sent_ == 0;
        if (may_send && now >= next_power_fail_at_) {
            out.push_back(kPowerFailRequest);
            ++power_fail_requests_sent_;
            next_power_fail_at_ = now + timing_.interval;
        }
        return;
    }
    if (uploads_.empty()) return;
    PendingUpload& head = uploads_.front();
    const bool may_send = head.polls == Repeat::until_answered || head.polls_sent == 0;
    if (may_send && now >= next_poll_at_) {
        out.push_back(kPoll);
        ++head.polls_sent;
        next_poll_at_ = now + timing_.interval;
    }
}

std::optional<Device::Clock::time_point> Device::next_deadline() const {
    if (silent_) return std::nullopt;
    switch (state_) {
        case State::transmitting:
            return ready_at_;
        case State::awaiting_code:
        case State::awaiting_ack:
        case State::clock_message:
            return last_byte_at_ + timing_.exchange_timeout;
        case State::idle:
            break;
    }
    if (power_fail_) {
        if (power_fail_requests_ == Repeat::once && power_fail_requests_sent_ > 0) {
            return std::nullopt;
        }
        return next_power_fail_at_;
    }
    if (uploads_.empty()) return std::nullopt;
    const PendingUpload& head = uploads_.front();
    if (head.polls == Repeat::once && head.polls_sent > 0) return std::nullopt;
    return next_poll_at_;
}

void Device::queue_upload(Bytes upload, Repeat polls, Clock::time_point now) {
    if (uploads_.empty()) next_poll_at_ = now;
    uploads_.push_back({std::move(upload), polls});
}

void Device::start_power_fail(Repeat requests, Clock::time_point now) {
    power_fail_ = true;
    power_fail_requests_ = requests;
    power_fail_requests_sent_ = 0;
    next_power_fail_at_ = now;
}

void Device::fail_checksums(int count, std::optional<Phase> phase) {
    bad_checksums_.set(count, phase);
}

void Device::withhold_ready(int count, std::optional<Phase> phase) {
    withheld_ready_.set(count, phase);
}

void Device::set_silent(bool silent) {
    silent_ = silent;
    if (silent) {
        state_ = State::idle;
        backlog_.clear();
    }
}

std::vector<std::string> Device::take_reports() {
    std::vector<std::string> taken;
    taken.swap(reports_);
    return taken;
}

}  // namespace x10emu
