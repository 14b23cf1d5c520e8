// The byte pipe to the X-10 interface: one call per byte, in the one thread
// of the daemon, through env(). It opens the port and sets its line, sends,
// reads, counts and drains bytes, and notices a device that is gone; the
// exchanges made of these bytes are the protocol's (status_exchange.h,
// polling.h, transmit.h), and the first opening and the reopening, which end
// with a status exchange, are port_opening.h's.
#pragma once

#include <cstdint>
#include <optional>

#include "x10/protocol_state.h"

// Opens `PORT` afresh (the port counts as not lost) and sets 4800 bit/s 8N1;
// failures to set the line are logged and tolerated. The open's error, else 0.
OsCode open_port();

// True from the moment a call on the port shows that the device is gone
// (unplugged, hung up) until it has been opened again. Meanwhile every call
// below returns at once without touching the line. The loss is logged once
// and told to the protocol observer.
bool port_lost();

// While the port is lost: tries to open the same `PORT` name again, at most
// every 5 seconds (call it once a pass), and sets its line. True when it
// opened: the port is no longer lost. A long loss is recalled once an hour.
bool try_reopen();
// Whether try_reopen would try to open the port now, and when it will
// (env()'s clock).
bool reopen_due();
std::uint64_t next_reopen_try_ms();

// One byte from the interface; 0 when nothing came within the read time-out
// or the read failed (indistinguishable from a received 0x00; port_lost()
// tells a lost device apart).
std::uint8_t getb();

// One byte from the interface, or nothing when none came within the read
// time-out (or the read failed).
std::optional<std::uint8_t> read_byte();

// Sends one byte; a failed write is logged and the byte is lost.
void sendb(std::uint8_t c);

// Number of bytes waiting from the interface; 0 when the query failed
// (logged).
int porthasdata();

// Reads and discards whatever is waiting, silently.
void portflush();

// Reads and discards whatever is waiting, logging each byte as "Got: %x".
void portflushdebug();
