// Where the protocol code tells the rest of the daemon what happened on the
// line: codes that went out or came in, the serial port lost or back, the
// interface's status reply. The daemon's loop puts its own observer here;
// without one, nothing is told.
#pragma once

#include "vocabulary/status_reply.h"
#include "vocabulary/x10_types.h"

class ProtocolObserver {
  public:
    virtual ~ProtocolObserver() = default;
    // A code the interface confirmed it put on the power line, or one it
    // uploaded.
    virtual void code_on_line(const LineEvent&) {}
    // The serial port was lost (true) or opened again (false).
    virtual void port_changed(bool) {}
    // The interface's whole answer to a status request.
    virtual void status_reply(const StatusReply&) {}
    // The interface asked for its clock: it lost power, and perhaps its
    // memory with it.
    virtual void power_failed() {}
    // The interface ran a macro of its own memory at EEPROM address
    // `address` (0 to 0x3FF).
    virtual void macro_ran(int) {}
};

// The observer in place now (a silent one unless the daemon set its own).
ProtocolObserver& protocol_observer();
// Puts `observer` in place; nullptr puts the silent one back.
void observe_protocol(ProtocolObserver* observer);
