// The byte pipe to the X-10 interface: one call per byte, in the one thread
// of the daemon, through env().
#pragma once

#include <cstdint>
#include <optional>

#include "x10/line_task.h"
#include "x10/protocol_state.h"

// Opens `PORT`, sets 4800 bit/s 8N1 and runs the status exchange. Returns 1
// when the device opened (failures to set its line are logged and tolerated),
// 0 after logging why it could not be opened.
int open_sp();

// True from the moment a call on the port shows that the device is gone
// (unplugged, hung up) until it has been opened again. Meanwhile every call
// below returns at once without touching the line.
bool port_lost();

// While the port is lost: tries to open the same `PORT` name again, at most
// every 5 seconds (call it once a pass); on success sets the line up, runs
// the status exchange and logs it. A long loss is recalled once an hour.
LineTask<> reopen_lost_port_exchange();
// The same, blocking on the line until it has ended.
void reopen_lost_port();
// Whether reopen_lost_port would try to open the port now, and when it will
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

// Asks the interface for its status (0x8B) after a second's quiet, and reads
// the 14-byte reply. Polls that wait, or come in place of the reply, are
// served first; a whole reply that holds a clock is told to the protocol
// observer, any other is logged and ignored.
LineTask<> status_exchange();
// The same, blocking on the line until it has ended.
void status();
