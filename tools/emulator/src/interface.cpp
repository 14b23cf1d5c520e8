#include "x10emu/interface.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "device.h"
#include "event_upload.h"
#include "paced_output.h"
#include "port_link.h"
#include "pseudo_terminal.h"
#include "wake_pipe.h"

namespace x10emu {
namespace {

using Clock = std::chrono::steady_clock;

// How long ppoll() may sleep before `deadline`; none for no deadline. Finer
// than milliseconds, since paced bytes are 2 ms apart.
std::optional<timespec> poll_timeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) return std::nullopt;
    const auto left = std::clamp<Clock::duration>(*deadline - Clock::now(), Clock::duration::zero(),
                                                  std::chrono::seconds(60));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

std::optional<Clock::time_point> earlier(std::optional<Clock::time_point> a,
                                         std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

class Interface::Impl {
  public:
    explicit Impl(Settings settings)
        : settings_(std::move(settings)),
          device_({settings_.ready_delay, settings_.interval, settings_.exchange_timeout},
                  Clock::now()),
          output_(settings_.byte_time),
          noise_(settings_.noise_seed) {
        plug_in(PseudoTerminal(4800, settings_.port_access));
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
        PseudoTerminal fresh(4800, settings_.port_access);
        std::string path;
        {
            std::lock_guard lock(mutex_);
            if (terminal_) retire_locked();
            path = plug_in(std::move(fresh));
        }
        wait_until_retired();
        return path;
    }

    std::string port_path() const {
        std::lock_guard lock(mutex_);
        return port_path_;
    }

    bool plugged() const {
        std::lock_guard lock(mutex_);
        return terminal_.has_value();
    }

    // Changes the device under the lock, then has the server thread look at it
    // again, since its next deadline may have moved.
    template <typename Change>
    void change_device(Change change) {
        {
            std::lock_guard lock(mutex_);
            change(device_, Clock::now());
        }
        changed_.notify_all();
        wake_.notify();
    }

    void write_now(const std::vector<std::uint8_t>& bytes) {
        {
            std::lock_guard lock(mutex_);
            write_locked(bytes, Clock::now());
        }
        wake_.notify();
    }

    std::vector<std::uint8_t> write_noise(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        {
            std::lock_guard lock(mutex_);
            std::uniform_int_distribution<int> any_byte(0, 255);
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(any_byte(noise_));
            write_locked(bytes, Clock::now());
        }
        wake_.notify();
        return bytes;
    }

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

    const Settings settings_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Everything below is guarded by mutex_.
    // The port being served; none while unplugged.
    std::optional<PseudoTerminal> terminal_;
    std::string port_path_;
    // Ports taken away whose descriptors the serving thread may still be
    // polling or reading: it closes them itself, between two polls, so that
    // it never waits on a closed (or reused) descriptor number.
    std::vector<PseudoTerminal> retired_;
    Device device_;
    std::vector<TimedByte> received_;
    std::vector<TimedByte> sent_;
    std::vector<std::string> reports_;
    PacedOutput output_;

  private:
    // Serves `terminal` from now on and points the link at it; returns its
    // path. Called under mutex_ (or before the serving thread starts).
    std::string plug_in(PseudoTerminal terminal) {
        terminal_.emplace(std::move(terminal));
        port_path_ = terminal_->slave_path();
        if (!settings_.link_path.empty()) point_link(settings_.link_path, port_path_);
        return port_path_;
    }

    // Takes the current port out of service. Called under mutex_.
    void retire_locked() {
        retired_.push_back(std::move(*terminal_));
        terminal_.reset();
        output_.clear();
    }

    // Has the serving thread close the retired ports and waits until it has.
    void wait_until_retired() {
        wake_.notify();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return retired_.empty() || stopping_; });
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
                deadline = earlier(device_.next_deadline(), output_.next_due());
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
            std::vector<std::string> new_reports;
            {
                std::lock_guard lock(mutex_);
                const auto now = Clock::now();
                std::vector<std::uint8_t> out;
                for (ssize_t i = 0; i < count; ++i) {
                    const std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
                    if (settings_.keep_records) received_.push_back({byte, now});
                    device_.receive(byte, now, out);
                }
                device_.tick(now, out);
                // Answers are queued under the same lock that recorded the question,
                // so whatever anyone writes after seeing the record comes after them.
                write_locked(out, now);
                new_reports = device_.take_reports();
                reports_.insert(reports_.end(), new_reports.begin(), new_reports.end());
            }
            changed_.notify_all();
            if (settings_.on_report) {
                for (const auto& line : new_reports) settings_.on_report(line);
            }
        }
    }

    // Queues `bytes` for the PC and writes what the pacing lets out by `now`.
    void write_locked(const std::vector<std::uint8_t>& bytes, Clock::time_point now) {
        // Unplugged: the bytes go nowhere, as on a pulled cable.
        if (!terminal_) return;
        output_.push(bytes);
        write_due_locked(now);
    }

    void write_due_locked(Clock::time_point now) {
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
    }

    WakePipe wake_;
    std::mt19937 noise_;
    bool stopping_ = false;
    std::thread server_;
};

Interface::Interface(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Interface::~Interface() = default;

std::string Interface::port_path() const { return impl_->port_path(); }

void Interface::unplug() { impl_->unplug(); }

std::string Interface::replug() { return impl_->replug(); }

bool Interface::plugged() const { return impl_->plugged(); }

void Interface::inject_event(const LineEvent& event, Repeat polls) {
    auto uploads = event_uploads(event);
    impl_->change_device([&](Device& device, Clock::time_point now) {
        device.see_event(event);
        for (auto& upload : uploads) device.queue_upload(std::move(upload), polls, now);
    });
}

void Interface::inject_event(char house, const std::vector<int>& units, Function function,
                             Repeat polls) {
    inject_event(LineEvent{.house = house, .units = units, .function = function}, polls);
}

void Interface::inject_upload(std::vector<std::uint8_t> upload, Repeat polls) {
    impl_->change_device([&](Device& device, Clock::time_point now) {
        device.queue_upload(std::move(upload), polls, now);
    });
}

void Interface::power_fail(Repeat requests) {
    impl_->change_device(
        [&](Device& device, Clock::time_point now) { device.start_power_fail(requests, now); });
}

void Interface::cold_start(Repeat requests) {
    impl_->change_device([&](Device& device, Clock::time_point now) {
        device.lose_memory();
        device.start_power_fail(requests, now);
    });
}

void Interface::set_battery_timer(std::uint16_t minutes) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.set_battery_timer(minutes); });
}

void Interface::report_macro(std::uint8_t high, std::uint8_t low) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.report_macro(high, low); });
}

void Interface::send_raw(const std::vector<std::uint8_t>& bytes) { impl_->write_now(bytes); }

std::vector<std::uint8_t> Interface::send_noise(std::size_t count) {
    return impl_->write_noise(count);
}

void Interface::fail_checksums(int count) {
    impl_->change_device([&](Device& device, Clock::time_point) { device.fail_checksums(count); });
}

void Interface::fail_checksums_for(Phase phase, int count) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.fail_checksums(count, phase); });
}

void Interface::withhold_ready(int count) {
    impl_->change_device([&](Device& device, Clock::time_point) { device.withhold_ready(count); });
}

void Interface::withhold_ready_for(Phase phase, int count) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.withhold_ready(count, phase); });
}

void Interface::withhold_uploads(int count) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.withhold_uploads(count); });
}

void Interface::set_silent(bool silent) {
    impl_->change_device([&](Device& device, Clock::time_point) { device.set_silent(silent); });
}

std::vector<std::uint8_t> Interface::received() const {
    return impl_->with_lock<std::vector<std::uint8_t>>([&] {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(impl_->received_.size());
        for (const auto& timed : impl_->received_) bytes.push_back(timed.byte);
        return bytes;
    });
}

std::vector<TimedByte> Interface::received_timed() const {
    return impl_->with_lock<std::vector<TimedByte>>([&] { return impl_->received_; });
}

std::vector<TimedByte> Interface::sent_timed() const {
    return impl_->with_lock<std::vector<TimedByte>>([&] { return impl_->sent_; });
}

void Interface::clear_records() {
    impl_->with_lock<void>([&] {
        impl_->received_.clear();
        impl_->sent_.clear();
    });
}

std::optional<bool> Interface::unit_on(char house, int unit) const {
    return impl_->with_lock<std::optional<bool>>(
        [&] { return impl_->device_.power_line().unit_on(house, unit); });
}

std::vector<std::string> Interface::units_on() const {
    return impl_->with_lock<std::vector<std::string>>(
        [&] { return impl_->device_.power_line().units_on(); });
}

std::vector<std::string> Interface::reports() const {
    return impl_->with_lock<std::vector<std::string>>([&] { return impl_->reports_; });
}

void Interface::clear_reports() {
    impl_->with_lock<void>([&] { impl_->reports_.clear(); });
}

bool Interface::uploads_pending() const {
    return impl_->with_lock<bool>([&] { return impl_->device_.uploads_pending(); });
}

bool Interface::power_fail_pending() const {
    return impl_->with_lock<bool>([&] { return impl_->device_.power_fail_pending(); });
}

bool Interface::ring_enabled() const {
    return impl_->with_lock<bool>([&] { return impl_->device_.ring_enabled(); });
}

std::vector<EepromBlock> Interface::eeprom_downloads() const {
    return impl_->with_lock<std::vector<EepromBlock>>(
        [&] { return impl_->device_.eeprom_downloads(); });
}

bool Interface::wait_for(const std::function<bool(const std::vector<std::uint8_t>&)>& done,
                         std::chrono::milliseconds timeout) const {
    return impl_->wait(timeout, [&] {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(impl_->received_.size());
        for (const auto& timed : impl_->received_) bytes.push_back(timed.byte);
        return done(bytes);
    });
}

bool Interface::wait_for_report(const std::string& line, std::chrono::milliseconds timeout) const {
    return impl_->wait(timeout, [&] {
        return std::find(impl_->reports_.begin(), impl_->reports_.end(), line) !=
               impl_->reports_.end();
    });
}

bool Interface::wait_for_uploads_collected(std::chrono::milliseconds timeout) const {
    return impl_->wait(timeout, [&] { return !impl_->device_.uploads_pending(); });
}

bool Interface::wait_for_power_fail_answered(std::chrono::milliseconds timeout) const {
    return impl_->wait(timeout, [&] { return !impl_->device_.power_fail_pending(); });
}

}  // namespace x10emu
