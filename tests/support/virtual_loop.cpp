/*
 * Keeps each line said to a client with the virtual time it was said, and moves the clock from one
 * awaited moment to the next. Sent text is split at its line ends and appended to one list, which
 * the queries scan in order. A round of the loop runs a due pass, then the due actions, then the
 * core's work, and after these the clock moves to the earliest thing awaited.
 */
#include "support/virtual_loop.h"

#include <algorithm>
#include <limits>

namespace testing_support {

namespace {

constexpr std::uint64_t kPassMs = 1000;
// The timestamp every line but a bare answer starts with.
constexpr std::size_t kPrefix = 15;

std::string shown(std::string_view text) {
    // Bare answers ("on", "unknown", "40") have no prefix.
    const bool stamped = text.size() > kPrefix && text[2] == '/' && text[5] == ' ';
    // In "12/17 03:50:01 Port: ok" the slash at 2 and the space at 5 mark a timestamp, so "Port:
    // ok" is kept.
    std::string line(stamped ? text.substr(kPrefix) : text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

}  // namespace

bool RecordingClients::send(ClientId client, std::string_view text) {
    // One entry a line: a state dump is several.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The LF stays in the piece, so even an empty line removes one character and the loop
        // ends.
        const std::string_view line =
            text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        said_.push_back({clock_.now_ms(), client, shown(line)});
        text.remove_prefix(line.size());
    }
    return true;
}

void RecordingClients::broadcast_watchers(std::string_view text) {
    for (const ClientId client : watching_) send(client, text);
}

void RecordingClients::set_watching(ClientId client, bool watching) {
    if (watching) {
        watching_.insert(client);
    } else {
        watching_.erase(client);
    }
}

std::vector<std::string> RecordingClients::lines_to(ClientId client) const {
    std::vector<std::string> lines;
    for (const Said& said : said_)
        if (said.client == client || said.client == 0) lines.push_back(said.text);
    return lines;
}

std::uint64_t RecordingClients::when_told(ClientId client, std::string_view fragment) const {
    for (const Said& said : said_)
        if ((said.client == client || said.client == 0) &&
            said.text.find(fragment) != std::string::npos)
            return said.at;
    return std::numeric_limits<std::uint64_t>::max();
}

void VirtualLoop::at(std::uint64_t at_ms, std::function<void()> what) {
    due_.push_back({at_ms, std::move(what)});
    // Stable, so actions due at the same time run in the order they were given.
    std::stable_sort(due_.begin(), due_.end(),
                     [](const Due& a, const Due& b) { return a.at < b.at; });
}

bool VirtualLoop::run_until(std::uint64_t until_ms) {
    for (;;) {
        const std::uint64_t now = line_.now_ms();
        if (now >= next_pass_) {
            pass_();
            next_pass_ = now + kPassMs;
        }
        while (!due_.empty() && due_.front().at <= now) {
            // Taken out before it runs, since the action may itself call at() and reorder the
            // list.
            const auto what = std::move(due_.front().what);
            due_.erase(due_.begin());
            what();
        }
        if (!work_()) return false;
        if (now >= until_ms) return true;

        // The loop's one wait: for the first of everything it waits on.
        std::uint64_t next = std::min({next_pass_, deadline_(), until_ms});
        if (!due_.empty()) next = std::min(next, due_.front().at);
        if (wants_serial_())
            if (const auto byte_at = line_.next_arrival()) next = std::min(next, *byte_at);
        // A time already past must not stall the clock: at 500 with a deadline of 400, it moves to
        // 501.
        line_.advance_to(std::max(next, now + (next <= now ? 1 : 0)));
    }
}

}  // namespace testing_support
