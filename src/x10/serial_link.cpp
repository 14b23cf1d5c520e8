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

}  // namespace

int open_sp() {
    sport = kNoPort;
    OsCode rc = DosOpen(PORT, sport);
    if (rc != 0) {
        sport = kNoPort;
        error("Error opening port '" + PORT + "' Error = " + std::to_string(rc));
        return 0;
    }
    rc = DosSetLineControl(sport);
    if (rc != 0) error2n("couldn't set port settings. rc=", rc);
    rc = DosSetBitRate(sport, kBitRate);
    if (rc != 0) error2n("couldn't set port speed. rc=", rc);
    status();
    return 1;
}

std::uint8_t getb() {
    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    const OsCode rc = DosRead(sport, byte, count);
    if (count == 0 || rc != 0) return 0;
    return byte;
}

void sendb(std::uint8_t c) {
    const OsCode rc = DosWrite(sport, c);
    if (rc != 0) error2n("Error doswrite ", rc);
}

int porthasdata() {
    int waiting = 0;
    const OsCode rc = DosQueryReceiveQueue(sport, waiting);
    if (rc != 0) {
        error2n("Error on port query: ", rc);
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
