// Sending one X-10 command (an address, then the On or Off function) through
// the interface.
#pragma once

#include <vector>

#include "x10/line_task.h"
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
// sixth is served too, and the command ends as line_busy); the ready byte is awaited up to five
// seconds, as a busy power line delays it. A device without an X-10 code (outside 1 to 16) is
// logged and nothing is sent.
CommandOutcome send2x10(int device, int onoff);

// The command of send2x10: unit `device` of the configured house, On
// (`onoff` non-zero) or Off. `device` must have an X-10 code.
X10Command command_of_device(int device, int onoff);

// Sends any command as send2x10 sends On or Off, with the same handling of
// failures, requests and a busy line: the address (when the command has a
// unit), then the function, Dim and Bright with their steps in the header;
// an extended code as one five-byte message. Each code the interface
// confirmed is told to the protocol observer. Blocks on the line until it is
// done.
CommandOutcome send_x10(const X10Command& command);

// The same exchange for a driver that serves its waits. Several commands
// that group (see groups_with) go out as X-10 switches a scene: the address
// of each, in order, then the function once; traffic that meets an address
// sends them all again from the first.
LineTask<CommandOutcome> send_x10_exchange(std::vector<X10Command> commands);

// Whether `next` may go out in one transmission with `first`: the same house
// and the same On, Off, or Dim or Bright of the same steps, each with a unit.
bool groups_with(const X10Command& first, const X10Command& next);
