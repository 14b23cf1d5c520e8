/*
 * Runs an emulated radio receiver on a serial port. Calls that transmit by radio check their
 * arguments, then build a frame in frames_ and queue its copies in schedule_, inside the cable's
 * change(). The cable calls back through next_deadline() and serve(), which moves a copy from the
 * schedule to the line once enough silence has passed. Raw bytes and noise skip the schedule and
 * go straight to the cable. frames_, schedule_ and after_probe_start_ are shared between callers
 * and the cable's callbacks, so they are touched under the cable's lock.
 */
#include "x10emu/radio_receiver.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "cable.h"
#include "radio_frame.h"
#include "radio_schedule.h"

namespace x10emu {
namespace {

using Clock = std::chrono::steady_clock;

// The probe a PC may send to see whether a 4-byte receiver is there; the
// receiver echoes its second byte.
constexpr std::uint8_t kProbeFirst = 0xF0;
constexpr std::uint8_t kProbeSecond = 0x29;

// One rate feeds both the port's speed and the pacing in line_byte_time(), so the two cannot drift
// apart.
int bits_per_second(RadioModel model) { return model == RadioModel::mr26 ? 9600 : 4800; }

void check_copies(Copies copies) {
    if (copies.count < 1) {
        throw std::invalid_argument("a transmission needs at least one copy, not " +
                                    std::to_string(copies.count));
    }
    // Zero is accepted: it means the copies follow one another without silence.
    if (copies.spacing.count() < 0) throw std::invalid_argument("copies cannot come before time");
}

// `settings` after check_copies(): copies that press() would refuse are
// refused before any port is opened.
RadioSettings checked(RadioSettings settings) {
    // Runs in the initialiser of settings_, ahead of cable_, so a throw here leaves no cable to
    // undo.
    check_copies(settings.copies);
    return settings;
}

}  // namespace

std::chrono::nanoseconds line_byte_time(RadioModel model) {
    // Ten bits a byte: start, eight data bits, stop; rounded to the nearest.
    const long rate = bits_per_second(model);
    // Adding half the divisor first turns the truncating division into rounding: 9600 bit/s gives
    // 1041667 ns (from 1041666.67) and 4800 bit/s gives 2083333 ns.
    return std::chrono::nanoseconds((10 * 1'000'000'000L + rate / 2) / rate);
}

// Held 250 ms at a spacing of 100 ms gives 249 / 100 + 1 = 3 copies, starting at 0, 100 and 200
// ms. Held exactly 200 ms gives 2, because a copy that would start at the moment of release is not
// sent. Held 0 ms still gives one.
Copies copies_while_held(std::chrono::milliseconds held, std::chrono::milliseconds spacing) {
    if (held.count() < 0) throw std::invalid_argument("a button cannot be held for less than 0 ms");
    if (spacing.count() <= 0) {
        throw std::invalid_argument("the copies of a held button need a spacing above 0 ms");
    }
    // A copy at once, then one at each spacing that starts while still held.
    const auto more = held.count() == 0 ? 0 : (held.count() - 1) / spacing.count();
    // The count is clamped before the cast, since a very long hold at a tiny spacing can exceed an
    // int.
    return {static_cast<int>(std::min<long>(more + 1, std::numeric_limits<int>::max())), spacing};
}

// The receiver's side of the cable: it owns the state that the public calls change and answers the
// cable's callbacks.
class RadioReceiver::Impl final : Cable::DeviceEnd {
  public:
    explicit Impl(RadioSettings settings)
        : settings_(checked(std::move(settings))),
          byte_time_(settings_.paced ? Clock::duration(line_byte_time(settings_.model))
                                     : Clock::duration::zero()),
          frames_(settings_.model),
          schedule_(byte_time_),
          cable_({.bits_per_second = bits_per_second(settings_.model),
                  .access = settings_.port_access,
                  .link_path = settings_.link_path,
                  .byte_time = byte_time_,
                  .noise_seed = settings_.noise_seed,
                  .keep_records = settings_.keep_records}) {
        // Comes last because the cable may call next_deadline() and serve() from here on, and both
        // read the members set up above.
        cable_.start(*this);
    }

    // Copies still to come are dropped.
    ~Impl() { cable_.stop(); }

    // Queues the copies of `frame` (none when it is empty). Called under the lock.
    std::vector<std::uint8_t> transmit_locked(std::vector<std::uint8_t> frame, Copies copies) {
        // An empty frame means the model does not hear this kind of signal. Queuing it would leave
        // copies without bytes on the schedule; the caller gets the empty frame back instead.
        if (!frame.empty()) schedule_.add_copies(frame, copies.count, copies.spacing);
        return frame;
    }

    // Whether anything asked for is still to go out. Called under the lock.
    bool sending_locked() const {
        // Both halves are needed: take() removes the last copy from the schedule when it is handed
        // over, while its bytes may still be waiting in the cable.
        return !schedule_.empty() || cable_.next_due_locked().has_value();
    }

    // Members are initialised in the order declared here. settings_ has to precede the members
    // built from it, and byte_time_ has to precede schedule_ and cable_.
    const RadioSettings settings_;
    const Clock::duration byte_time_;
    // Guarded by the cable's lock.
    RadioFrames frames_;
    RadioSchedule schedule_;
    // Whether the byte received last was kProbeFirst. Kept between calls of serve(), so a probe
    // split over two reads is still recognised.
    bool after_probe_start_ = false;
    Cable cable_;

  private:
    // When the next copy is due; nullopt while bytes are still going out
    // (the line is not quiet yet) or nothing waits.
    std::optional<Clock::time_point> next_copy_due() const {
        if (cable_.next_due_locked()) return std::nullopt;
        return schedule_.next_due(cable_.quiet_since_locked());
    }

    std::optional<Clock::time_point> next_deadline() const override { return next_copy_due(); }

    // The order matters: received bytes are handled first, so an echo reaches the cable ahead of a
    // copy due at the same moment. Bytes already due go next, because next_copy_due() yields
    // nothing while the cable still holds some.
    void serve(const Cable::Bytes& received, Clock::time_point now) override {
        for (const std::uint8_t byte : received) receive_locked(byte, now);
        cable_.send_due_locked(now);
        // The due time is worked out anew after each copy, as handing one over changes the state
        // of the line. The loop ends when bytes are left pending, the next copy lies in the future
        // or the schedule is empty.
        for (auto due = next_copy_due(); due && *due <= now; due = next_copy_due()) {
            cable_.send_locked(schedule_.take(), now);
        }
    }

    void receive_locked(std::uint8_t byte, Clock::time_point now) {
        // Read before the flag is overwritten below. F0 F0 29 still counts as a probe, since the
        // second F0 sets the flag again, while F0 00 29 does not.
        const bool probe = after_probe_start_ && byte == kProbeSecond;
        after_probe_start_ = byte == kProbeFirst;
        if (probe && settings_.model == RadioModel::w800 && settings_.answers_probe) {
            cable_.send_locked({kProbeSecond}, now);
        }
    }
};

RadioReceiver::RadioReceiver(RadioSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

RadioReceiver::~RadioReceiver() = default;

RadioModel RadioReceiver::model() const { return impl_->settings_.model; }

Copies RadioReceiver::default_copies() const { return impl_->settings_.copies; }

std::string RadioReceiver::port_path() const { return impl_->cable_.port_path(); }

std::vector<std::uint8_t> RadioReceiver::press(const RadioPress& press) {
    return this->press(press, impl_->settings_.copies);
}

// The frame is built under the lock because standard() updates the house's bank, which later Dim
// and Bright presses read. If it throws, nothing has been queued.
std::vector<std::uint8_t> RadioReceiver::press(const RadioPress& press, Copies copies) {
    check_copies(copies);
    return impl_->cable_.change(
        [&] { return impl_->transmit_locked(impl_->frames_.standard(press), copies); });
}

// Takes its spacing from the settings, which may hold 0; copies_while_held() then throws
// std::invalid_argument.
std::vector<std::uint8_t> RadioReceiver::hold(const RadioPress& press,
                                              std::chrono::milliseconds held) {
    return this->press(press, copies_while_held(held, impl_->settings_.copies.spacing));
}

std::vector<std::uint8_t> RadioReceiver::press_once(const RadioPress& press) {
    return this->press(press, Copies{1, std::chrono::milliseconds(0)});
}

std::vector<std::uint8_t> RadioReceiver::sense(std::uint8_t id, std::uint8_t code) {
    return sense(id, code, impl_->settings_.copies);
}

std::vector<std::uint8_t> RadioReceiver::sense(std::uint8_t id, std::uint8_t code, Copies copies) {
    check_copies(copies);
    return impl_->cable_.change(
        [&] { return impl_->transmit_locked(impl_->frames_.security(id, code), copies); });
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> RadioReceiver::together(
    const Transmitter& first, const Transmitter& second) {
    const Copies first_copies = first.copies.value_or(impl_->settings_.copies);
    const Copies second_copies = second.copies.value_or(impl_->settings_.copies);
    check_copies(first_copies);
    check_copies(second_copies);
    // One change() covers both frames, so no other call can queue a copy between them.
    return impl_->cable_.change([&] {
        const auto frame_of = [&](const Transmitter& transmitter) {
            if (const auto* press = std::get_if<RadioPress>(&transmitter.sends))
                return impl_->frames_.standard(*press);
            const auto& sensor = std::get<SensorSignal>(transmitter.sends);
            return impl_->frames_.security(sensor.id, sensor.code);
        };
        // Braces evaluate left to right, so the first transmitter's press sets its house's bank
        // before the second's frame is built.
        std::pair frames{frame_of(first), frame_of(second)};
        std::vector<RadioSchedule::Voice> voices;
        if (!frames.first.empty())
            voices.push_back({frames.first, first_copies.count, first_copies.spacing, {}});
        // The second starts half the first's spacing later: at 100 ms for both, starts fall at 0,
        // 50, 100 and 150 ms. If the first frame is empty, the second still goes out as soon as
        // the line is free.
        if (!frames.second.empty())
            voices.push_back({frames.second, second_copies.count, second_copies.spacing,
                              first_copies.spacing / 2});
        impl_->schedule_.add_interleaved(voices);
        return frames;
    });
}

// The frame comes from standard(), so the press changes the house's bank just as a good one does.
std::vector<std::uint8_t> RadioReceiver::send_failing_check(const RadioPress& press) {
    return impl_->cable_.change([&] {
        return impl_->transmit_locked(
            RadioFrames::with_failed_check(impl_->frames_.standard(press)),
            Copies{1, std::chrono::milliseconds(0)});
    });
}

void RadioReceiver::send_in_pieces(const std::vector<std::vector<std::uint8_t>>& pieces,
                                   std::chrono::milliseconds gap) {
    if (gap.count() < 0) throw std::invalid_argument("a gap cannot be less than 0 ms");
    impl_->cable_.change([&] {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].empty()) continue;
            // The gap is silence after the previous piece's last byte, not a distance between
            // starts.
            impl_->schedule_.add_after_silence(pieces[i], i == 0 ? Clock::duration::zero() : gap);
        }
    });
}

void RadioReceiver::send_raw(const std::vector<std::uint8_t>& bytes) {
    impl_->cable_.send_now(bytes);
}

std::vector<std::uint8_t> RadioReceiver::send_noise(std::size_t count) {
    return impl_->cable_.send_noise(count);
}

void RadioReceiver::unplug() { impl_->cable_.unplug(); }

std::string RadioReceiver::replug() { return impl_->cable_.replug(); }

bool RadioReceiver::plugged() const { return impl_->cable_.plugged(); }

std::vector<std::uint8_t> RadioReceiver::received() const { return impl_->cable_.received(); }

std::vector<TimedByte> RadioReceiver::received_timed() const {
    return impl_->cable_.received_timed();
}

std::vector<TimedByte> RadioReceiver::sent_timed() const { return impl_->cable_.sent_timed(); }

void RadioReceiver::clear_records() { impl_->cable_.clear_records(); }

bool RadioReceiver::wait_for(const std::function<bool(const std::vector<std::uint8_t>&)>& done,
                             std::chrono::milliseconds timeout) const {
    return impl_->cable_.wait_for_received(done, timeout);
}

bool RadioReceiver::wait_until_sent(std::chrono::milliseconds timeout) const {
    return impl_->cable_.wait(timeout, [&] { return !impl_->sending_locked(); });
}

}  // namespace x10emu
