// Sending one X-10 command (an address, then the On or Off function) through
// the interface.
#pragma once

#include "x10/x10_types.h"

enum class CommandOutcome {
    // Sent, or given up after its failures were logged: the command is done.
    finished,
    // The device was lost on the way: the command is to be sent again, in
    // full, once the port is back.
    port_lost,
    // A request served on the way was the 51st error (logged): the daemon
    // must end.
    must_end,
    // The interface's requests met the command more than five times: the
    // power line is busy. Nothing is logged; the last request was served, and
    // the command may be tried again once the traffic has calmed down.
    line_busy,
};

// Sends unit `device` of the configured house, then On (`onoff` non-zero) or
// Off. Whatever the interface has already asked for is served first, as the
// polling does. Each phase's checksum is tried up to five times, every
// failure logged; a full success logs nothing. A poll (0x5A) or power-fail
// request (0xA5) that comes where a checksum or ready byte was due is served
// and the refused part sent again, at most five times in one command (the
// sixth is served too, and the command ends as line_busy); the ready byte is awaited up to five seconds, as a busy power line delays it.
// A device without an X-10 code (outside 1 to 16) is logged and nothing is
// sent.
CommandOutcome send2x10(int device, int onoff);

// Sends any command as send2x10 sends On or Off, with the same handling of
// failures, requests and a busy line: the address (when the command has a
// unit), then the function, Dim and Bright with their steps in the header;
// an extended code as one five-byte message. Each code the interface
// confirmed is told to the protocol observer.
CommandOutcome send_x10(const X10Command& command);
