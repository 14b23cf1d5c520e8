#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/event_loop.h"
#include "platform/folder_watch.h"
#include "platform/os.h"
#include "platform/stop_pipe.h"

namespace {

struct Registration {
    int fd = -1;  // -1 once removed
    unsigned interest = kNoEvents;
    EventLoop::Handler handler;
};

short poll_events(unsigned interest) {
    short events = 0;
    if ((interest & kReadable) != 0) events |= POLLIN;
    if ((interest & kWritable) != 0) events |= POLLOUT;
    return events;
}

unsigned ready_events(short revents) {
    unsigned events = kNoEvents;
    if ((revents & POLLIN) != 0) events |= kReadable;
    if ((revents & POLLOUT) != 0) events |= kWritable;
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) events |= kHangUp;
    return events;
}

int poll_timeout(std::uint64_t deadline_ms) {
    const std::uint64_t now = monotonic_ms();
    if (deadline_ms <= now) return 0;
    return static_cast<int>(std::min<std::uint64_t>(deadline_ms - now, INT_MAX));
}

}  // namespace

// Registrations live on the heap so that a handler stays where it is while it
// runs, whatever it adds or removes. Removed ones are kept for reuse, and the
// poll set is rebuilt only after a change, so a loop whose registrations stay
// put waits without touching the heap.
struct EventLoop::State {
    // In the order of `waited`, which has the stop pipe first.
    std::vector<std::unique_ptr<Registration>> registrations;
    std::vector<std::unique_ptr<Registration>> spares;
    std::vector<pollfd> waited;
    bool changed = true;
    bool dispatching = false;

    Registration* find(int fd) const {
        if (fd < 0) return nullptr;
        for (const auto& registration : registrations)
            if (registration->fd == fd) return registration.get();
        return nullptr;
    }

    // Releases a removed registration for reuse. Never while handlers run:
    // the poll set's order is what ties a gathered event to its registration.
    void retire(std::size_t index) {
        std::unique_ptr<Registration> retired = std::move(registrations[index]);
        registrations.erase(registrations.begin() + static_cast<std::ptrdiff_t>(index));
        retired->handler = nullptr;
        spares.push_back(std::move(retired));
    }

    void rebuild() {
        if (!changed) return;
        changed = false;
        for (std::size_t i = registrations.size(); i-- > 0;)
            if (registrations[i]->fd < 0) retire(i);
        waited.resize(1);
        for (const auto& registration : registrations)
            waited.push_back(pollfd{registration->fd, poll_events(registration->interest), 0});
    }
};

EventLoop::EventLoop() : state_(std::make_unique<State>()) {}

EventLoop::~EventLoop() = default;

void EventLoop::add(int fd, unsigned interest, Handler handler) {
    std::unique_ptr<Registration> registration;
    if (state_->spares.empty()) {
        registration = std::make_unique<Registration>();
    } else {
        registration = std::move(state_->spares.back());
        state_->spares.pop_back();
    }
    registration->fd = fd;
    registration->interest = interest;
    registration->handler = std::move(handler);
    state_->registrations.push_back(std::move(registration));
    state_->changed = true;
}

void EventLoop::set_interest(int fd, unsigned interest) {
    Registration* registration = state_->find(fd);
    if (registration == nullptr || registration->interest == interest) return;
    registration->interest = interest;
    state_->changed = true;
}

void EventLoop::remove(int fd) {
    State& state = *state_;
    for (std::size_t i = 0; i < state.registrations.size(); ++i) {
        if (fd < 0 || state.registrations[i]->fd != fd) continue;
        state.registrations[i]->fd = -1;
        if (!state.dispatching) state.retire(i);
        state.changed = true;
        return;
    }
}

bool EventLoop::registered(int fd) const { return fd >= 0 && state_->find(fd) != nullptr; }

std::size_t EventLoop::run_until(std::uint64_t deadline_ms) {
    if (stop_signal() != 0) return 0;
    State& state = *state_;
    state.rebuild();
    // A negative descriptor (no stop pipe yet) is left out by poll itself.
    state.waited[0] = pollfd{stop_signal_descriptor(), POLLIN, 0};
    int ready;
    for (;;) {
        ready = poll(state.waited.data(), state.waited.size(), poll_timeout(deadline_ms));
        if (ready >= 0 || errno != EINTR || stop_signal() != 0) break;
    }
    if (ready <= 0 || stop_signal() != 0) return 0;

    // Handlers may add and remove registrations: the ones added wait for the
    // next round, the ones removed are skipped, and nothing moves until the
    // next rebuild.
    std::size_t called = 0;
    const std::size_t gathered = state.waited.size();
    state.dispatching = true;
    for (std::size_t i = 1; i < gathered; ++i) {
        const unsigned events = ready_events(state.waited[i].revents);
        Registration& registration = *state.registrations[i - 1];
        if (events == kNoEvents || registration.fd < 0) continue;
        ++called;
        registration.handler(events);
    }
    state.dispatching = false;
    return called;
}

bool pass_pause_until(std::uint64_t deadline_ms, FolderWatch& watch, EventLoop& loop) {
    const bool never = false;
    return pass_pause_until(deadline_ms, watch, loop, never);
}

bool pass_pause_until(std::uint64_t deadline_ms, FolderWatch& watch, EventLoop& loop,
                      const bool& wake) {
    struct Pause {
        FolderWatch& watch;
        bool arrived = false;
    } pause{watch};
    const int fd = watch.descriptor();
    if (fd >= 0)
        loop.add(fd, kReadable, [&pause](unsigned) {
            if (pause.watch.take_arrivals()) pause.arrived = true;
        });
    // A deadline already past still looks once at what is ready: with a
    // command waiting, the pause between two transmissions is the only time
    // the clients, the folder and the line are served.
    do {
        loop.run_until(deadline_ms);
    } while (!pause.arrived && !wake && stop_signal() == 0 && monotonic_ms() < deadline_ms);
    if (fd >= 0) loop.remove(fd);
    return pause.arrived;
}

bool pass_pause_until(std::uint64_t deadline_ms, FolderWatch& watch) {
    static EventLoop nothing_else;
    return pass_pause_until(deadline_ms, watch, nothing_else);
}
