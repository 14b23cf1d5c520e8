#include "x10/status_exchange.h"

#include <cstdio>
#include <string>

#include "log/log.h"
#include "x10/line_driver.h"
#include "x10/polling.h"
#include "x10/protocol_observer.h"
#include "x10/serial_link.h"

namespace {

constexpr std::uint8_t kStatusRequest = 0x8B;
constexpr std::uint8_t kPoll = 0x5A;
// Requests for the status that traffic may meet before the exchange gives up.
constexpr int kStatusRequests = 3;
constexpr std::uint32_t kReplyFollowsWithin = 20;
// A byte of a reply is awaited as long as one read waits.
constexpr std::uint32_t kByteWithinMs = 1000;

// Whether the 14 bytes can be a status reply at all: a clock the interface
// keeps (seconds, minutes of two hours, half-day hours, day of the year) and
// a house. Polls read in its place fail at once (0x5A is 90 seconds).
bool plausible_status_reply(const StatusReply& reply) {
    const int day_of_year = reply[5] | ((reply[6] & 0x80) << 1);
    return reply[2] < 60 && reply[3] < 120 && reply[4] < 12 && day_of_year < 366;
}

std::string hex_bytes(const StatusReply& reply) {
    std::string text;
    char two[4];
    for (const std::uint8_t byte : reply) {
        std::snprintf(two, sizeof two, text.empty() ? "%02x" : " %02x", byte);
        text += two;
    }
    return text;
}

// Serves the polls of traffic that waits already: while the interface holds
// an upload it ignores a status request.
LineTask<> serve_waiting_polls() {
    for (int served = 0; served < kStatusRequests && porthasdata() > 0; ++served) {
        const auto byte = read_byte();
        if (!byte) co_return;
        if (*byte == kPoll) {
            co_await serve_request(kPoll);
        } else {
            // What is not a poll is no request of the interface's: dropped,
            // as the drains drop it.
            portflush();
            co_return;
        }
    }
}

}  // namespace

LineTask<> status_exchange() {
    // Serving traffic can meet a power-fail request, whose recovery runs a
    // status exchange of its own: that one only asks, so that a device
    // stuck in that state cannot nest exchanges without end.
    static bool serving = false;
    const bool serve = !serving;
    struct Serving {
        bool was;
        ~Serving() { serving = was; }
    } restore{serving};
    serving = true;

    portflush();
    co_await line_pause(1000);
    if (serve) co_await serve_waiting_polls();
    // Drained again: whatever the interface sent during the pause is not the
    // reply to the request that follows.
    portflush();
    for (int asked = 0; asked < kStatusRequests; ++asked) {
        sendb(kStatusRequest);
        StatusReply reply{};
        std::size_t received = 0;
        for (; received < reply.size(); ++received) {
            const auto byte = co_await line_byte(kByteWithinMs);
            if (!byte) break;
            reply[received] = *byte;
            // Traffic that came meanwhile: the interface polls instead of
            // answering. A poll comes alone, a reply's bytes 2 ms apart. The
            // upload is taken, then the status asked again.
            if (received == 0 && *byte == kPoll) {
                co_await line_pause(kReplyFollowsWithin);
                if (porthasdata() == 0) break;
            }
        }
        if (received == 0 && reply[0] == kPoll && serve && !port_lost()) {
            co_await serve_request(kPoll);
            continue;
        }
        // Only a whole reply tells the state of the monitored house, and
        // only one whose clock is a clock.
        if (received < reply.size()) co_return;
        if (!plausible_status_reply(reply)) {
            error("Status reply from the interface not understood, ignored: " + hex_bytes(reply));
            co_return;
        }
        protocol_observer().status_reply(reply);
        co_return;
    }
}

void status() { run_blocking(status_exchange()); }
