#include "session.h"

#include "platform/os.h"

Session::~Session() {
    if (registered_ >= 0) loop_.remove(registered_);
}

bool Session::open() {
    if (!link_.connect(why_)) return false;
    registered_ = link_.fd();
    loop_.add(registered_, kReadable, [this](unsigned events) { ready(events); });
    return true;
}

void Session::send(std::string_view request) { link_.send(request); }

void Session::ready(unsigned events) {
    bool up = true;
    if (events & kWritable) up = link_.write(why_);
    if (up && (events & (kReadable | kHangUp)))
        up = link_.read([this](std::string_view line) { lines_.emplace_back(line); }, why_);
    if (!up) {
        // The link has closed its socket; the loop lets go of it at once.
        loop_.remove(registered_);
        registered_ = -1;
    }
}

Session::Wait Session::next(std::uint64_t deadline_ms, std::string& line) {
    while (lines_.empty()) {
        if (!link_.connected()) return Wait::closed;
        if (stop_signal() != 0) return Wait::stopped;
        if (monotonic_ms() >= deadline_ms) return Wait::timed_out;
        const unsigned write = link_.wants_write() ? kWritable : kNoEvents;
        loop_.set_interest(registered_, kReadable | write);
        loop_.run_until(deadline_ms);
    }
    line = std::move(lines_.front());
    lines_.pop_front();
    return Wait::line;
}
