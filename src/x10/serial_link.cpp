/*
 * Wraps the one serial device in calls that turn a vanished port into a state instead of an error
 * for callers. Reads, writes and queue counts pass their failures to lose_port_on, which closes
 * the handle and sets x10.port_lost; from then on they return at once without touching the device.
 * try_reopen, called repeatedly, is what ends that state, and open_port starts afresh.
 */
#include "x10/serial_link.h"

#include <cstdio>
#include <string>

#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "x10/protocol_observer.h"

namespace {

constexpr unsigned kBitRate = 4800;
constexpr std::uint64_t kReopenIntervalMs = 5000;
constexpr std::uint64_t kReminderIntervalMs = 3600 * 1000;

// Opens `PORT` into `sport` and sets its line; the open's error, else 0.
OsCode open_and_set_line() {
    PortHandle handle = kNoPort;
    OsCode rc = env().open_port(PORT, handle);
    if (rc != 0) return rc;
    // Stored only once the open succeeded, so a failed try leaves kNoPort in place.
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
    // Other errors leave the port open; the caller decides whether to log them.
    if (!serial_device_lost(rc)) return false;
    env().close_port(x10.sport);
    x10.sport = kNoPort;
    x10.port_lost = true;
    const std::uint64_t now = env().now_ms();
    // A loss at 10000 ms allows the first try at 15000 and the reminder from 3610000.
    x10.next_reopen_try = now + kReopenIntervalMs;
    x10.next_lost_reminder = now + kReminderIntervalMs;
    error("Lost serial port '" + PORT + "': " + os_error_text(rc) +
          ". Trying to reopen it every 5 seconds.");
    protocol_observer().port_changed(true);
    return true;
}

}  // namespace

OsCode open_port() {
    x10.sport = kNoPort;
    x10.port_lost = false;
    return open_and_set_line();
}

bool port_lost() { return x10.port_lost; }

bool try_reopen() {
    if (!x10.port_lost) return false;
    const std::uint64_t now = env().now_ms();
    if (now < x10.next_reopen_try) return false;
    // Moved on before the open, so a failed try also waits the full interval.
    x10.next_reopen_try = now + kReopenIntervalMs;
    if (open_and_set_line() != 0) {
        // Checked only after a failed try, so the reminder comes with the first failure past the
        // hour.
        if (now >= x10.next_lost_reminder) {
            x10.next_lost_reminder = now + kReminderIntervalMs;
            error("Serial port '" + PORT + "' is still lost. Trying to reopen it every 5 seconds.");
        }
        return false;
    }
    x10.port_lost = false;
    return true;
}

bool reopen_due() { return x10.port_lost && env().now_ms() >= x10.next_reopen_try; }

std::uint64_t next_reopen_try_ms() { return x10.next_reopen_try; }

std::optional<std::uint8_t> read_byte() {
    if (x10.port_lost) return std::nullopt;
    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    const OsCode rc = env().read_byte(x10.sport, byte, count);
    if (rc != 0) lose_port_on(rc);
    // A zero count without an error is a read that timed out, not a loss.
    if (count == 0 || rc != 0) return std::nullopt;
    return byte;
}

// A received 0 and no byte at all look the same here; read_byte tells them apart.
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
    // Counted anew each turn: a loss during the read makes the count 0 and ends the loop.
    while (porthasdata() > 0) {
        char message[16];
        std::snprintf(message, sizeof message, "Got: %x", static_cast<unsigned>(getb()));
        error(message);
    }
}
