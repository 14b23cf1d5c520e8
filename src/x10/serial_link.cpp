#include "x10/serial_link.h"

#include <cstdio>
#include <string>

#include "config/settings.h"
#include "log/log.h"

PortHandle sport = kNoPort;

namespace {

constexpr unsigned kBitRate = 4800;
constexpr std::uint8_t kStatusRequest = 0x8B;
constexpr int kStatusReplyLength = 14;
constexpr std::uint64_t kReopenIntervalMs = 5000;
constexpr std::uint64_t kReminderIntervalMs = 3600 * 1000;

struct LostPort {
    bool lost = false;
    std::uint64_t next_try = 0;
    std::uint64_t next_reminder = 0;
};
LostPort lost_port;

// Opens `PORT` into `sport` and sets its line; the open's error, else 0.
OsCode open_and_set_line() {
    PortHandle handle = kNoPort;
    OsCode rc = DosOpen(PORT, handle);
    if (rc != 0) return rc;
    sport = handle;
    rc = DosSetLineControl(sport);
    if (rc != 0) error2n("couldn't set port settings. rc=", rc);
    rc = DosSetBitRate(sport, kBitRate);
    if (rc != 0) error2n("couldn't set port speed. rc=", rc);
    return 0;
}

// Takes `rc` from a call on the open port; when it says the device is gone,
// closes the port and says so, once. True when the port is (now) lost.
bool lose_port_on(OsCode rc) {
    if (!serial_device_lost(rc)) return false;
    DosClose(sport);
    sport = kNoPort;
    lost_port.lost = true;
    const std::uint64_t now = monotonic_ms();
    lost_port.next_try = now + kReopenIntervalMs;
    lost_port.next_reminder = now + kReminderIntervalMs;
    error("Lost serial port '" + PORT + "': " + os_error_text(rc) +
          ". Trying to reopen it every 5 seconds.");
    return true;
}

}  // namespace

int open_sp() {
    sport = kNoPort;
    lost_port = {};
    const OsCode rc = open_and_set_line();
    if (rc != 0) {
        error("Error opening port '" + PORT + "' Error = " + std::to_string(rc));
        return 0;
    }
    status();
    return 1;
}

bool port_lost() { return lost_port.lost; }

void reopen_lost_port() {
    if (!lost_port.lost) return;
    const std::uint64_t now = monotonic_ms();
    if (now < lost_port.next_try) return;
    lost_port.next_try = now + kReopenIntervalMs;
    if (open_and_set_line() != 0) {
        if (now >= lost_port.next_reminder) {
            lost_port.next_reminder = now + kReminderIntervalMs;
            error("Serial port '" + PORT + "' is still lost. Trying to reopen it every 5 seconds.");
        }
        return;
    }
    lost_port.lost = false;
    status();
    // The device may have gone again during the status exchange.
    if (!lost_port.lost) error("Reopened serial port '" + PORT + "'.");
}

std::uint8_t getb() {
    if (lost_port.lost) return 0;
    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    const OsCode rc = DosRead(sport, byte, count);
    if (rc != 0) lose_port_on(rc);
    if (count == 0 || rc != 0) return 0;
    return byte;
}

void sendb(std::uint8_t c) {
    if (lost_port.lost) return;
    const OsCode rc = DosWrite(sport, c);
    if (rc != 0 && !lose_port_on(rc)) error2n("Error doswrite ", rc);
}

int porthasdata() {
    if (lost_port.lost) return 0;
    int waiting = 0;
    const OsCode rc = DosQueryReceiveQueue(sport, waiting);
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

void status() {
    portflush();
    DosSleep(1000);
    // Drained again: whatever the interface sent during the pause is not the
    // reply to the request that follows.
    portflush();
    sendb(kStatusRequest);
    for (int i = 0; i < kStatusReplyLength; ++i) getb();
}
