#include "x10/serial_link.h"

#include <cstdio>
#include <string>

#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "x10/line_driver.h"
#include "x10/polling.h"
#include "x10/protocol_observer.h"

namespace {

constexpr unsigned kBitRate = 4800;
constexpr std::uint8_t kStatusRequest = 0x8B;
constexpr std::uint64_t kReopenIntervalMs = 5000;
constexpr std::uint64_t kReminderIntervalMs = 3600 * 1000;

// Opens `PORT` into `sport` and sets its line; the open's error, else 0.
OsCode open_and_set_line() {
    PortHandle handle = kNoPort;
    OsCode rc = env().open_port(PORT, handle);
    if (rc != 0) return rc;
    x10.sport = handle;
    rc = env().set_line_control(x10.sport);
    if (rc != 0) error2n("couldn't set port settings. rc=", rc);
    rc = env().set_bit_rate(x10.sport, kBitRate);
    if (rc != 0) error2n("couldn't set port speed. rc=", rc);
    return 0;
}

// Takes `rc` from a call on the open port; when it says the device is gone,
// closes the port and says so, once. True when the port is (now) lost.
bool lose_port_on(OsCode rc) {
    if (!serial_device_lost(rc)) return false;
    env().close_port(x10.sport);
    x10.sport = kNoPort;
    x10.port_lost = true;
    const std::uint64_t now = env().now_ms();
    x10.next_reopen_try = now + kReopenIntervalMs;
    x10.next_lost_reminder = now + kReminderIntervalMs;
    error("Lost serial port '" + PORT + "': " + os_error_text(rc) +
          ". Trying to reopen it every 5 seconds.");
    protocol_observer().port_changed(true);
    return true;
}

}  // namespace

int open_sp() {
    x10.sport = kNoPort;
    x10.port_lost = false;
    const OsCode rc = open_and_set_line();
    if (rc != 0) {
        error("Error opening port '" + PORT + "' Error = " + std::to_string(rc));
        const std::string advice =
            PORT.empty() ? "PORT is empty in the config file: set it to the interface's serial "
                           "device, such as /dev/ttyUSB0 or a name under /dev/serial/by-id/."
                         : serial_open_advice(PORT, rc);
        if (!advice.empty()) error(advice);
        return 0;
    }
    // Nobody else is served yet: the start-up waits for the exchange.
    status();
    return 1;
}

bool port_lost() { return x10.port_lost; }

LineTask<> reopen_lost_port_exchange() {
    if (!x10.port_lost) co_return;
    const std::uint64_t now = env().now_ms();
    if (now < x10.next_reopen_try) co_return;
    x10.next_reopen_try = now + kReopenIntervalMs;
    if (open_and_set_line() != 0) {
        if (now >= x10.next_lost_reminder) {
            x10.next_lost_reminder = now + kReminderIntervalMs;
            error("Serial port '" + PORT + "' is still lost. Trying to reopen it every 5 seconds.");
        }
        co_return;
    }
    x10.port_lost = false;
    co_await status_exchange();
    // The device may have gone again during the status exchange.
    if (!x10.port_lost) {
        error("Reopened serial port '" + PORT + "'.");
        protocol_observer().port_changed(false);
    }
}

bool reopen_due() { return x10.port_lost && env().now_ms() >= x10.next_reopen_try; }

std::uint64_t next_reopen_try_ms() { return x10.next_reopen_try; }

void reopen_lost_port() { run_blocking(reopen_lost_port_exchange()); }

std::optional<std::uint8_t> read_byte() {
    if (x10.port_lost) return std::nullopt;
    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    const OsCode rc = env().read_byte(x10.sport, byte, count);
    if (rc != 0) lose_port_on(rc);
    if (count == 0 || rc != 0) return std::nullopt;
    return byte;
}

std::uint8_t getb() { return read_byte().value_or(0); }

void sendb(std::uint8_t c) {
    if (x10.port_lost) return;
    const OsCode rc = env().write_byte(x10.sport, c);
    if (rc != 0 && !lose_port_on(rc)) error2n("Error doswrite ", rc);
}

int porthasdata() {
    if (x10.port_lost) return 0;
    int waiting = 0;
    const OsCode rc = env().receive_queue(x10.sport, waiting);
    if (rc != 0) {
        if (!lose_port_on(rc)) error2n("Error on port query: ", rc);
        return 0;
    }
    return waiting;
}

void portflush() {
    while (porthasdata() > 0) getb();
}

void portflushdebug() {
    while (porthasdata() > 0) {
        char message[16];
        std::snprintf(message, sizeof message, "Got: %x", static_cast<unsigned>(getb()));
        error(message);
    }
}

namespace {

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
