#include "cable.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "port_link.h"

namespace x10emu {
namespace {

using Clock = Cable::Clock;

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

std::optional<Clock::time_point> earlier(std::optional<Clock::time_point> a,
                                         std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

Cable::Cable(Line line)
    : line_(std::move(line)), output_(line_.byte_time), noise_(line_.noise_seed) {
    plug_in_locked(PseudoTerminal(line_.bits_per_second, line_.access));
}

Cable::~Cable() {
    stop();
    if (!line_.link_path.empty()) remove_link(line_.link_path);
}

void Cable::start(DeviceEnd& device) {
    server_ = std::thread([this, &device] { serve(device); });
}

void Cable::stop() {
    if (!server_.joinable()) return;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify();
    server_.join();
}

void Cable::changed() const {
    changed_.notify_all();
    wake_.notify();
}

std::string Cable::port_path() const {
    std::lock_guard guard(mutex_);
    return port_path_;
}

bool Cable::plugged() const {
    std::lock_guard guard(mutex_);
    return terminal_.has_value();
}

void Cable::unplug() {
    {
        std::lock_guard guard(mutex_);
        if (!terminal_) return;
        retire_locked();
        if (!line_.link_path.empty()) remove_link(line_.link_path);
    }
    wait_until_retired();
}

std::string Cable::replug() {
    // Opened outside the lock: the serving thread goes on meanwhile.
    PseudoTerminal fresh(line_.bits_per_second, line_.access);
    std::string path;
    {
        std::lock_guard guard(mutex_);
        if (terminal_) retire_locked();
        path = plug_in_locked(std::move(fresh));
    }
    wait_until_retired();
    return path;
}

std::size_t Cable::send_locked(const Bytes& bytes, Clock::time_point now) {
    if (!terminal_) {
        // Unplugged: the bytes go nowhere, as on a pulled cable, but they take
        // their time on the line, so what follows them keeps its spacing.
        quiet_since_ =
            std::max(quiet_since_, now) + line_.byte_time * static_cast<long>(bytes.size());
        return 0;
    }
    output_.push(bytes);
    return send_due_locked(now);
}

std::size_t Cable::send_due_locked(Clock::time_point now) {
    if (!terminal_) return 0;
    const auto bytes = output_.take_due(now);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(terminal_->master(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // A full queue means nobody has read the port for a long time; as on a
        // real line with no listener, the rest is lost.
        if (written <= 0) break;
        if (line_.keep_records) {
            for (ssize_t i = 0; i < written; ++i)
                sent_.push_back({bytes[done + static_cast<std::size_t>(i)], now});
        }
        done += static_cast<std::size_t>(written);
    }
    if (!bytes.empty()) quiet_since_ = now + line_.byte_time;
    return bytes.size();
}

void Cable::send_now(const Bytes& bytes) {
    {
        std::lock_guard guard(mutex_);
        send_locked(bytes, Clock::now());
    }
    wake_.notify();
}

Cable::Bytes Cable::send_noise(std::size_t count) {
    Bytes bytes(count);
    {
        std::lock_guard guard(mutex_);
        std::uniform_int_distribution<int> any_byte(0, 255);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(any_byte(noise_));
        send_locked(bytes, Clock::now());
    }
    wake_.notify();
    return bytes;
}

Cable::Bytes Cable::received() const {
    std::lock_guard guard(mutex_);
    return received_locked();
}

std::vector<TimedByte> Cable::received_timed() const {
    std::lock_guard guard(mutex_);
    return received_;
}

std::vector<TimedByte> Cable::sent_timed() const {
    std::lock_guard guard(mutex_);
    return sent_;
}

void Cable::clear_records() {
    std::lock_guard guard(mutex_);
    received_.clear();
    sent_.clear();
}

bool Cable::wait_for_received(const std::function<bool(const Bytes&)>& done,
                              std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] { return done(received_locked()); });
}

Cable::Bytes Cable::received_locked() const {
    Bytes bytes;
    bytes.reserve(received_.size());
    for (const auto& timed : received_) bytes.push_back(timed.byte);
    return bytes;
}

// Serves `terminal` from now on and points the link at it; returns its path.
// Called under mutex_ (or before the serving thread starts).
std::string Cable::plug_in_locked(PseudoTerminal terminal) {
    terminal_.emplace(std::move(terminal));
    port_path_ = terminal_->slave_path();
    if (!line_.link_path.empty()) point_link(line_.link_path, port_path_);
    return port_path_;
}

// Takes the current port out of service. Called under mutex_.
void Cable::retire_locked() {
    retired_.push_back(std::move(*terminal_));
    terminal_.reset();
    output_.clear();
}

// Has the serving thread close the retired ports and waits until it has.
void Cable::wait_until_retired() {
    wake_.notify();
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return retired_.empty() || stopping_; });
}

void Cable::serve(DeviceEnd& device) {
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        std::optional<Clock::time_point> deadline;
        int master = -1;  // poll() passes over a negative descriptor
        {
            std::lock_guard guard(mutex_);
            if (stopping_) return;
            if (!retired_.empty()) {
                retired_.clear();
                changed_.notify_all();
            }
            if (terminal_) master = terminal_->master();
            deadline = earlier(device.next_deadline(), output_.next_due());
        }
        std::array<pollfd, 2> watched{{{master, POLLIN, 0}, {wake_.read_end(), POLLIN, 0}}};
        const auto timeout = poll_timeout(deadline);
        if (::ppoll(watched.data(), watched.size(), timeout ? &*timeout : nullptr, nullptr) < 0 &&
            errno != EINTR) {
            return;  // only a broken descriptor set gets here; nothing to serve
        }
        if (watched[1].revents != 0) wake_.drain();

        ssize_t count = 0;
        if ((watched[0].revents & POLLIN) != 0) {
            count = ::read(master, buffer.data(), buffer.size());
        }
        const Bytes bytes(buffer.begin(), buffer.begin() + std::max<ssize_t>(count, 0));
        {
            std::lock_guard guard(mutex_);
            const auto now = Clock::now();
            if (line_.keep_records) {
                for (const std::uint8_t byte : bytes) received_.push_back({byte, now});
            }
            device.serve(bytes, now);
        }
        changed_.notify_all();
        device.after_serving();
    }
}

}  // namespace x10emu
