#include "x10emu/radio_receiver.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "paced_output.h"
#include "port_link.h"
#include "pseudo_terminal.h"
#include "radio_frame.h"
#include "radio_schedule.h"
#include "wake_pipe.h"

namespace x10emu {
namespace {

using Clock = std::chrono::steady_clock;

// The probe a PC may send to see whether a 4-byte receiver is there; the
// receiver echoes its second byte.
constexpr std::uint8_t kProbeFirst = 0xF0;
constexpr std::uint8_t kProbeSecond = 0x29;

int bits_per_second(RadioModel model) { return model == RadioModel::mr26 ? 9600 : 4800; }

// How long ppoll() may sleep before `deadline`; none for no deadline. Finer
// than milliseconds, since paced bytes are 1 or 2 ms apart.
std::optional<timespec> poll_timeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) return std::nullopt;
    const auto left = std::clamp<Clock::duration>(*deadline - Clock::now(), Clock::duration::zero(),
                                                  std::chrono::seconds(60));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

void check_copies(Copies copies) {
    if (copies.count < 1) {
        throw std::invalid_argument("a transmission needs at least one copy, not " +
                                    std::to_string(copies.count));
    }
    if (copies.spacing.count() < 0) throw std::invalid_argument("copies cannot come before time");
}

}  // namespace

std::chrono::nanoseconds line_byte_time(RadioModel model) {
    // Ten bits a byte: start, eight data bits, stop; rounded to the nearest.
    const long rate = bits_per_second(model);
    return std::chrono::nanoseconds((10 * 1'000'000'000L + rate / 2) / rate);
}

Copies copies_while_held(std::chrono::milliseconds held, std::chrono::milliseconds spacing) {
    if (held.count() < 0) throw std::invalid_argument("a button cannot be held for less than 0 ms");
    if (spacing.count() <= 0) {
        throw std::invalid_argument("the copies of a held button need a spacing above 0 ms");
    }
    // A copy at once, then one at each spacing that starts while still held.
    const auto more = held.count() == 0 ? 0 : (held.count() - 1) / spacing.count();
    return {static_cast<int>(std::min<long>(more + 1, std::numeric_limits<int>::max())), spacing};
}

class RadioReceiver::Impl {
  public:
    explicit Impl(RadioSettings settings)
        : settings_(std::move(settings)),
          byte_time_(settings_.paced ? Clock::duration(line_byte_time(settings_.model))
                                     : Clock::duration::zero()),
          frames_(settings_.model),
          output_(byte_time_),
          schedule_(byte_time_),
          noise_(settings_.noise_seed) {
        check_copies(settings_.copies);
        plug_in(PseudoTerminal(bits_per_second(settings_.model), settings_.port_access));
        server_ = std::thread([this] { serve(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify();
        server_.join();
        if (!settings_.link_path.empty()) remove_link(settings_.link_path);
    }

    void unplug() {
        {
            std::lock_guard lock(mutex_);
            if (!terminal_) return;
            retire_locked();
            if (!settings_.link_path.empty()) remove_link(settings_.link_path);
        }
        wait_until_retired();
    }

    std::string replug() {
        PseudoTerminal fresh(bits_per_second(settings_.model), settings_.port_access);
        std::string path;
        {
            std::lock_guard lock(mutex_);
            if (terminal_) retire_locked();
            path = plug_in(std::move(fresh));
        }
        wait_until_retired();
        return path;
    }

    // Changes what waits to be sent under the lock, then has the serving
    // thread look at it again, since its next deadline may have moved.
    template <typename Change>
    auto change(Change action) {
        std::unique_lock lock(mutex_);
        if constexpr (std::is_void_v<decltype(action())>) {
            action();
            lock.unlock();
            wake_.notify();
        } else {
            auto result = action();
            lock.unlock();
            wake_.notify();
            return result;
        }
    }

    // Queues the copies of `frame` (none when it is empty). Called under mutex_.
    std::vector<std::uint8_t> transmit_locked(std::vector<std::uint8_t> frame, Copies copies) {
        if (!frame.empty()) schedule_.add_copies(frame, copies.count, copies.spacing);
        return frame;
    }

    std::vector<std::uint8_t> noise_locked(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        std::uniform_int_distribution<int> any_byte(0, 255);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(any_byte(noise_));
        write_locked(bytes, Clock::now());
        return bytes;
    }

    void write_now_locked(const std::vector<std::uint8_t>& bytes) {
        write_locked(bytes, Clock::now());
    }

    // Whether anything asked for is still to go out. Called under mutex_.
    bool sending_locked() const { return !schedule_.empty() || output_.next_due().has_value(); }

    // Runs `action` on the guarded state and returns its result.
    template <typename Result, typename Action>
    Result with_lock(Action action) const {
        std::lock_guard lock(mutex_);
        return action();
    }

    template <typename Done>
    bool wait(std::chrono::milliseconds timeout, Done done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, done);
    }

    const RadioSettings settings_;
    const Clock::duration byte_time_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Everything below is guarded by mutex_.
    std::optional<PseudoTerminal> terminal_;
    std::string port_path_;
    // Ports taken away whose descriptors the serving thread may still be
    // polling: it closes them itself, between two polls, so that it never
    // waits on a closed (or reused) descriptor number.
    std::vector<PseudoTerminal> retired_;
    RadioFrames frames_;
    PacedOutput output_;
    RadioSchedule schedule_;
    std::vector<TimedByte> received_;
    std::vector<TimedByte> sent_;

  private:
    std::string plug_in(PseudoTerminal terminal) {
        terminal_.emplace(std::move(terminal));
        port_path_ = terminal_->slave_path();
        if (!settings_.link_path.empty()) point_link(settings_.link_path, port_path_);
        return port_path_;
    }

    void retire_locked() {
        retired_.push_back(std::move(*terminal_));
        terminal_.reset();
        output_.clear();
    }

    void wait_until_retired() {
        wake_.notify();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return retired_.empty() || stopping_; });
    }

    // When the next copy is due; nullopt while bytes are still going out
    // (the line is not quiet yet) or nothing waits.
    std::optional<Clock::time_point> next_copy_due() const {
        if (output_.next_due()) return std::nullopt;
        return schedule_.next_due(quiet_since_);
    }

    void serve() {
        std::array<std::uint8_t, 256> buffer{};
        for (;;) {
            std::optional<Clock::time_point> deadline;
            int master = -1;  // poll() passes over a negative descriptor
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                if (!retired_.empty()) {
                    retired_.clear();
                    changed_.notify_all();
                }
                if (terminal_) master = terminal_->master();
                deadline = output_.next_due();
                if (!deadline) deadline = next_copy_due();
            }
            std::array<pollfd, 2> watched{{{master, POLLIN, 0}, {wake_.read_end(), POLLIN, 0}}};
            const auto timeout = poll_timeout(deadline);
            if (::ppoll(watched.data(), watched.size(), timeout ? &*timeout : nullptr, nullptr) <
                    0 &&
                errno != EINTR) {
                return;  // only a broken descriptor set gets here; nothing to serve
            }
            if (watched[1].revents != 0) wake_.drain();

            ssize_t count = 0;
            if ((watched[0].revents & POLLIN) != 0) {
                count = ::read(master, buffer.data(), buffer.size());
            }
            {
                std::lock_guard lock(mutex_);
                const auto now = Clock::now();
                for (ssize_t i = 0; i < count; ++i) {
                    receive_locked(buffer[static_cast<std::size_t>(i)], now);
                }
                write_due_locked(now);
                for (auto due = next_copy_due(); due && *due <= now; due = next_copy_due()) {
                    write_locked(schedule_.take(), now);
                }
            }
            changed_.notify_all();
        }
    }

    void receive_locked(std::uint8_t byte, Clock::time_point now) {
        if (settings_.keep_records) received_.push_back({byte, now});
        const bool probe = after_probe_start_ && byte == kProbeSecond;
        after_probe_start_ = byte == kProbeFirst;
        if (probe && settings_.model == RadioModel::w800 && settings_.answers_probe) {
            write_locked({kProbeSecond}, now);
        }
    }

    // Queues `bytes` for the PC and writes what the pacing lets out by `now`.
    void write_locked(const std::vector<std::uint8_t>& bytes, Clock::time_point now) {
        if (!terminal_) {
            // Unplugged: the bytes go nowhere, but they take their time on the
            // line, so the copies after them keep their spacing.
            quiet_since_ =
                std::max(quiet_since_, now) + byte_time_ * static_cast<long>(bytes.size());
            return;
        }
        output_.push(bytes);
        write_due_locked(now);
    }

    void write_due_locked(Clock::time_point now) {
        if (!terminal_) return;
        const auto bytes = output_.take_due(now);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written =
                ::write(terminal_->master(), bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) continue;
            // A full queue means nobody has read the port for a long time; as on a
            // real line with no listener, the rest is lost.
            if (written <= 0) break;
            if (settings_.keep_records) {
                for (ssize_t i = 0; i < written; ++i)
                    sent_.push_back({bytes[done + static_cast<std::size_t>(i)], now});
            }
            done += static_cast<std::size_t>(written);
        }
        if (!bytes.empty()) quiet_since_ = now + byte_time_;
    }

    WakePipe wake_;
    std::mt19937 noise_;
    // When the last byte's line time ended (or will end); the start of the
    // silence the next copy waits for.
    Clock::time_point quiet_since_{};
    bool after_probe_start_ = false;
    bool stopping_ = false;
    std::thread server_;
};

RadioReceiver::RadioReceiver(RadioSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

RadioReceiver::~RadioReceiver() = default;

RadioModel RadioReceiver::model() const { return impl_->settings_.model; }

Copies RadioReceiver::default_copies() const { return impl_->settings_.copies; }

std::string RadioReceiver::port_path() const {
    return impl_->with_lock<std::string>([&] { return impl_->port_path_; });
}

std::vector<std::uint8_t> RadioReceiver::press(const RadioPress& press) {
    return this->press(press, impl_->settings_.copies);
}

std::vector<std::uint8_t> RadioReceiver::press(const RadioPress& press, Copies copies) {
    check_copies(copies);
    return impl_->change(
        [&] { return impl_->transmit_locked(impl_->frames_.standard(press), copies); });
}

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
    return impl_->change(
        [&] { return impl_->transmit_locked(impl_->frames_.security(id, code), copies); });
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> RadioReceiver::together(
    const Transmitter& first, const Transmitter& second) {
    const Copies first_copies = first.copies.value_or(impl_->settings_.copies);
    const Copies second_copies = second.copies.value_or(impl_->settings_.copies);
    check_copies(first_copies);
    check_copies(second_copies);
    return impl_->change([&] {
        const auto frame_of = [&](const Transmitter& transmitter) {
            if (const auto* press = std::get_if<RadioPress>(&transmitter.sends))
                return impl_->frames_.standard(*press);
            const auto& sensor = std::get<SensorSignal>(transmitter.sends);
            return impl_->frames_.security(sensor.id, sensor.code);
        };
        std::pair frames{frame_of(first), frame_of(second)};
        std::vector<RadioSchedule::Voice> voices;
        if (!frames.first.empty())
            voices.push_back({frames.first, first_copies.count, first_copies.spacing, {}});
        if (!frames.second.empty())
            voices.push_back({frames.second, second_copies.count, second_copies.spacing,
                              first_copies.spacing / 2});
        impl_->schedule_.add_interleaved(voices);
        return frames;
    });
}

std::vector<std::uint8_t> RadioReceiver::send_failing_check(const RadioPress& press) {
    return impl_->change([&] {
        return impl_->transmit_locked(
            RadioFrames::with_failed_check(impl_->frames_.standard(press)),
            Copies{1, std::chrono::milliseconds(0)});
    });
}

void RadioReceiver::send_in_pieces(const std::vector<std::vector<std::uint8_t>>& pieces,
                                   std::chrono::milliseconds gap) {
    if (gap.count() < 0) throw std::invalid_argument("a gap cannot be less than 0 ms");
    impl_->change([&] {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].empty()) continue;
            impl_->schedule_.add_after_silence(pieces[i], i == 0 ? Clock::duration::zero() : gap);
        }
    });
}

void RadioReceiver::send_raw(const std::vector<std::uint8_t>& bytes) {
    impl_->change([&] { impl_->write_now_locked(bytes); });
}

std::vector<std::uint8_t> RadioReceiver::send_noise(std::size_t count) {
    return impl_->change([&] { return impl_->noise_locked(count); });
}

void RadioReceiver::unplug() { impl_->unplug(); }

std::string RadioReceiver::replug() { return impl_->replug(); }

bool RadioReceiver::plugged() const {
    return impl_->with_lock<bool>([&] { return impl_->terminal_.has_value(); });
}

std::vector<std::uint8_t> RadioReceiver::received() const {
    return impl_->with_lock<std::vector<std::uint8_t>>([&] {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(impl_->received_.size());
        for (const auto& timed : impl_->received_) bytes.push_back(timed.byte);
        return bytes;
    });
}

std::vector<TimedByte> RadioReceiver::received_timed() const {
    return impl_->with_lock<std::vector<TimedByte>>([&] { return impl_->received_; });
}

std::vector<TimedByte> RadioReceiver::sent_timed() const {
    return impl_->with_lock<std::vector<TimedByte>>([&] { return impl_->sent_; });
}

void RadioReceiver::clear_records() {
    impl_->with_lock<void>([&] {
        impl_->received_.clear();
        impl_->sent_.clear();
    });
}

bool RadioReceiver::wait_for(const std::function<bool(const std::vector<std::uint8_t>&)>& done,
                             std::chrono::milliseconds timeout) const {
    return impl_->wait(timeout, [&] {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(impl_->received_.size());
        for (const auto& timed : impl_->received_) bytes.push_back(timed.byte);
        return done(bytes);
    });
}

bool RadioReceiver::wait_until_sent(std::chrono::milliseconds timeout) const {
    return impl_->wait(timeout, [&] { return !impl_->sending_locked(); });
}

}  // namespace x10emu
