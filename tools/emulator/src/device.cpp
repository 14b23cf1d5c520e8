#include "device.h"

#include <algorithm>
#include <ctime>
#include <numeric>

#include "event_upload.h"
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
constexpr std::uint8_t kRingEnable = 0xEB;
constexpr std::uint8_t kRingDisable = 0xDB;
constexpr std::uint8_t kEepromDownload = 0xFB;
constexpr std::uint8_t kMacroReport = 0x5B;

// Whole messages, the leading byte included.
constexpr std::size_t kStandardLength = 2;
constexpr std::size_t kExtendedLength = 5;
constexpr std::size_t kClockLength = 7;
// 0xFB, the address (high byte first) and 16 data bytes.
constexpr std::size_t kEepromLength = 19;

// Clear flags in the low four bits of the clock message's last byte.
constexpr std::uint8_t kClearMonitored = 0x01;
constexpr std::uint8_t kClearBatteryTimer = 0x02;
constexpr std::uint8_t kPurgeTimers = 0x04;

// Until the PC sets the clock, the status reply names house A.
constexpr std::uint8_t kHouseA = 6;

bool is_header(std::uint8_t byte) { return (byte & 0x04) != 0; }
bool is_extended_header(std::uint8_t byte) { return (byte & 0x05) == 0x05; }
bool header_carries_function(std::uint8_t header) { return (header & 0x02) != 0; }
unsigned dim_amount(std::uint8_t header) { return header >> 3; }

std::uint8_t low_sum(Device::Bytes::const_iterator first, Device::Bytes::const_iterator last) {
    return static_cast<std::uint8_t>(std::accumulate(first, last, 0u));
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

Device::Device(DeviceTiming timing, Clock::time_point now)
    : timing_(timing), clock_(local_time_now(), now), monitored_house_code_(kHouseA) {}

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
        case State::collecting:
            message_.push_back(byte);
            if (message_.size() == message_length_) complete_message(now, out);
            break;
        case State::awaiting_ack:
            if (byte == kAcknowledge) {
                acknowledge(now, out);
            } else {
                // A header here is the PC retrying after a checksum it did not like;
                // anything else starts a new message as well.
                state_ = State::idle;
                receive_when_idle(byte, now, out);
            }
            break;
        case State::transmitting:
            break;  // handled above
    }
}

void Device::receive_when_idle(std::uint8_t byte, Clock::time_point now, Bytes& out) {
    if (power_fail_) {
        // Only the clock message is taken; anything else that expects a
        // checksum (or echo) gets the power-fail request in its place.
        if (start_message(byte)) return;
        if (byte == kRingEnable || byte == kRingDisable) send_power_fail_request(now, out);
        return;
    }
    // Traffic announced and not yet fetched: the device listens for 0xC3 only.
    if (upload_announced()) {
        if (byte == kPollAnswer) hand_over_upload(now, out);
        return;
    }
    if (start_message(byte)) return;
    switch (byte) {
        case kStatusRequest: {
            const auto reply =
                status_reply(battery_timer_, clock_.read(now), monitored_house_code_, monitored_);
            out.insert(out.end(), reply.begin(), reply.end());
            break;
        }
        case kRingEnable:
        case kRingDisable:
            ring_enabled_ = byte == kRingEnable;
            out.push_back(byte);
            message_kind_ = Message::ring;
            state_ = State::awaiting_ack;
            break;
        default:
            // Means nothing to the device and is dropped. Among them a 0xC3 that answers no poll:
            // the device uploads only what it has announced, so traffic it has not announced yet
            // stays until its own poll has been answered.
            break;
    }
}

bool Device::start_message(std::uint8_t byte) {
    if (byte == kClockMessage) {
        message_kind_ = Message::clock;
        message_length_ = kClockLength;
    } else if (byte == kEepromDownload) {
        message_kind_ = Message::eeprom;
        message_length_ = kEepromLength;
    } else if (is_header(byte)) {
        const bool extended = is_extended_header(byte);
        message_kind_ = extended ? Message::extended : Message::standard;
        message_length_ = extended ? kExtendedLength : kStandardLength;
    } else {
        return false;
    }
    message_.assign(1, byte);
    state_ = State::collecting;
    return true;
}

void Device::complete_message(Clock::time_point now, Bytes& out) {
    if (message_kind_ == Message::clock) {
        out.push_back(low_sum(message_.begin() + 1, message_.end()));
        set_clock(now);
        // The seven bytes alone answer a power-fail request: a PC may send no
        // acknowledgement after this checksum.
        power_fail_ = false;
        state_ = State::awaiting_ack;
        return;
    }
    if (power_fail_) {
        send_power_fail_request(now, out);
        state_ = State::idle;
        return;
    }
    std::uint8_t checksum = 0;
    if (message_kind_ == Message::eeprom) {
        // The address and the data: the leading 0xFB is left out.
        checksum = low_sum(message_.begin() + 1, message_.end());
    } else {
        checksum = low_sum(message_.begin(), message_.end());
        if (bad_checksums_.take(phase())) ++checksum;
    }
    out.push_back(checksum);
    state_ = State::awaiting_ack;
}

void Device::set_clock(Clock::time_point now) {
    ClockBytes bytes{};
    std::copy(message_.begin() + 1, message_.begin() + 6, bytes.begin());
    clock_.set(bytes, now);
    const std::uint8_t last = message_[6];
    monitored_house_code_ = last >> 4;
    if ((last & kClearMonitored) != 0) monitored_ = PowerLine{};
    if ((last & kClearBatteryTimer) != 0) battery_timer_ = 0;
    if ((last & kPurgeTimers) != 0) eeprom_downloads_.clear();
}

void Device::acknowledge(Clock::time_point now, Bytes& out) {
    switch (message_kind_) {
        case Message::standard:
        case Message::extended:
            send_ready_ = !withheld_ready_.take(phase());
            ready_at_ = now + transmission_time();
            state_ = State::transmitting;
            return;
        case Message::eeprom: {
            EepromBlock block{.address =
                                  static_cast<std::uint16_t>(message_[1] << 8 | message_[2])};
            std::copy(message_.begin() + 3, message_.end(), block.data.begin());
            eeprom_downloads_.push_back(block);
            break;
        }
        case Message::clock:
        case Message::ring:
            break;
    }
    out.push_back(kReady);
    state_ = State::idle;
}

Device::Clock::duration Device::transmission_time() const {
    const std::uint8_t header = message_[0];
    if (message_kind_ == Message::standard && header_carries_function(header)) {
        const auto function = static_cast<Function>(message_[1] & 0x0F);
        if (function == Function::dim || function == Function::bright) {
            // Each step of the amount is one more code's worth of mains cycles,
            // about half the time of a whole (twice sent) code.
            return timing_.ready_delay + dim_amount(header) * (timing_.ready_delay / 2);
        }
    }
    return timing_.ready_delay;
}

void Device::tick(Clock::time_point now, Bytes& out) {
    // With no ready delay, a transmission ends at once and the backlog it
    // releases may start and end another, hence the loop.
    while (state_ == State::transmitting && now >= ready_at_) {
        finish_transmission(now, out);
    }
    if ((state_ == State::collecting || state_ == State::awaiting_ack) &&
        now - last_byte_at_ >= timing_.exchange_timeout) {
        // A lone 0x9B also answers a power-fail request.
        if (state_ == State::collecting && message_kind_ == Message::clock &&
            message_.size() == 1) {
            power_fail_ = false;
        }
        state_ = State::idle;
    }
    if (!silent_ && state_ == State::idle) announce(now, out);
}

void Device::finish_transmission(Clock::time_point now, Bytes& out) {
    state_ = State::idle;
    if (power_fail_) {
        // The power went while the code was on the line: it is lost.
        send_power_fail_request(now, out);
    } else {
        std::vector<std::string> lines;
        if (message_kind_ == Message::extended) {
            lines =
                power_line_.transmit_extended(message_[1], message_[2], message_[3], message_[4]);
            monitored_.transmit_extended(message_[1], message_[2], message_[3], message_[4]);
        } else {
            const bool is_function = header_carries_function(message_[0]);
            const unsigned amount = is_function ? dim_amount(message_[0]) : 0;
            lines = power_line_.transmit(message_[1], is_function, amount);
            monitored_.transmit(message_[1], is_function, amount);
        }
        reports_.insert(reports_.end(), lines.begin(), lines.end());
        if (!uploads_.empty()) {
            // Traffic came in while the code was on the line: its poll takes the
            // ready byte's place.
            announce_upload(now, out);
        } else if (send_ready_) {
            out.push_back(kReady);
        }
    }

    std::deque<std::uint8_t> held;
    held.swap(backlog_);
    for (const std::uint8_t byte : held) receive(byte, now, out);
}

void Device::hand_over_upload(Clock::time_point now, Bytes& out) {
    // Leave the PC time to read this upload before announcing the next one
    // (or, when the device lets the PC down, to announce this one again).
    next_poll_at_ = now + timing_.interval;
    if (withheld_uploads_ > 0) {
        // Still announced: commands stay refused until the upload is taken.
        --withheld_uploads_;
        return;
    }
    const Bytes& upload = uploads_.front().bytes;
    out.insert(out.end(), upload.begin(), upload.end());
    uploads_.pop_front();
}

void Device::send_power_fail_request(Clock::time_point now, Bytes& out) {
    out.push_back(kPowerFailRequest);
    ++power_fail_requests_sent_;
    next_power_fail_at_ = now + timing_.interval;
}

void Device::announce_upload(Clock::time_point now, Bytes& out) {
    out.push_back(kPoll);
    ++uploads_.front().polls_sent;
    next_poll_at_ = now + timing_.interval;
}

void Device::announce(Clock::time_point now, Bytes& out) {
    if (power_fail_) {
        const bool may_send =
            power_fail_requests_ == Repeat::until_answered || power_fail_requests_sent_ == 0;
        if (may_send && now >= next_power_fail_at_) send_power_fail_request(now, out);
        return;
    }
    for (const Bytes& report : macro_reports_) out.insert(out.end(), report.begin(), report.end());
    macro_reports_.clear();
    if (uploads_.empty()) return;
    const PendingUpload& head = uploads_.front();
    const bool may_send = head.polls == Repeat::until_answered || head.polls_sent == 0;
    if (may_send && now >= next_poll_at_) announce_upload(now, out);
}

bool Device::upload_announced() const {
    return !uploads_.empty() && uploads_.front().polls_sent > 0;
}

Phase Device::phase() const {
    return header_carries_function(message_[0]) ? Phase::function : Phase::address;
}

std::optional<Device::Clock::time_point> Device::next_deadline() const {
    if (silent_) return std::nullopt;
    switch (state_) {
        case State::transmitting:
            return ready_at_;
        case State::collecting:
        case State::awaiting_ack:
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
    if (!macro_reports_.empty()) return Clock::time_point{};  // at once
    if (uploads_.empty()) return std::nullopt;
    const PendingUpload& head = uploads_.front();
    if (head.polls == Repeat::once && head.polls_sent > 0) return std::nullopt;
    return next_poll_at_;
}

void Device::queue_upload(Bytes upload, Repeat polls, Clock::time_point now) {
    if (uploads_.empty()) next_poll_at_ = now;
    uploads_.push_back({std::move(upload), polls});
}

void Device::see_event(const LineEvent& event) {
    const auto high = static_cast<std::uint8_t>(*house_code(event.house) << 4);
    const auto function =
        static_cast<std::uint8_t>(high | static_cast<std::uint8_t>(event.function));
    const auto addressed = addressed_units(event);
    for (PowerLine* line : {&power_line_, &monitored_}) {
        for (const int unit : addressed) line->transmit(high | *unit_code(unit), false);
        if (event.function == Function::extended_code) {
            line->transmit_extended(function, *unit_code(event.units.back()), event.extended_data,
                                    event.extended_command);
        } else {
            line->transmit(function, true, static_cast<unsigned>(event.dim_amount));
        }
    }
}

void Device::start_power_fail(Repeat requests, Clock::time_point now) {
    power_fail_ = true;
    power_fail_requests_ = requests;
    power_fail_requests_sent_ = 0;
    next_power_fail_at_ = now;
}

void Device::lose_memory() {
    monitored_ = PowerLine{};
    battery_timer_ = 0xFFFF;
    eeprom_downloads_.clear();
    macro_reports_.clear();
}

void Device::report_macro(std::uint8_t high, std::uint8_t low) {
    macro_reports_.push_back({kMacroReport, high, low});
}

void Device::fail_checksums(int count, std::optional<Phase> phase) {
    bad_checksums_.set(count, phase);
}

void Device::withhold_ready(int count, std::optional<Phase> phase) {
    withheld_ready_.set(count, phase);
}

void Device::withhold_uploads(int count) { withheld_uploads_ = std::max(count, 0); }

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
