// Sending X-10 commands through the interface: one command (an address,
// then its function), or a scene of several (every address, then the
// function once).
#pragma once

#include <vector>

#include "vocabulary/x10_types.h"
#include "x10/line_task.h"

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
    // The daemon is stopping (x10.stopping): the command was left unsent, so
    // that no module is left selected by half of it.
    stopped,
};

// What became of one command of a transmission.
struct CommandResult {
    CommandOutcome outcome = CommandOutcome::finished;
    // Finished only: its codes went out, so its function reached its unit;
    // false when it was given up after its failures were logged.
    bool went_out = false;
};

// Sends unit `device` of the configured house, then On (`onoff` non-zero) or
// Off. Whatever the interface has already asked for is served first, as the
// polling does. Each phase's checksum is tried up to five times, every
// failure logged; a full success logs nothing. A poll (0x5A) or power-fail
// request (0xA5) that comes where a checksum or ready byte was due is served
// and what it undid is sent again (see send_scene_exchange), at most five
// times in one command (the sixth is served too, and the command ends as
// line_busy); the ready byte is awaited up to five seconds, as a busy power
// line delays it. A device without an X-10 code (outside 1 to 16) is logged
// and nothing is sent.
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

// The same exchange for a driver that serves its waits.
LineTask<CommandOutcome> send_x10_exchange(X10Command command);

// Several commands that group (see groups_with), sent as X-10 switches a
// scene: the address of each, in order, then the function once, which
// reaches every unit the addresses selected. A request in place of a
// checksum or ready byte is served, and only what its traffic undid is sent
// again:
//   - another house's traffic leaves the selection alone: the code it
//     refused is sent again, and a code met at its ready byte went out;
//   - an address alone of the same house joins the selection (the function
//     reaches its unit too, as the observer is told);
//   - a function of the same house takes the units selected so far, and a
//     power failure loses them: the scene then goes on as its commands one
//     by one, each with its address and the function.
// Traffic met at a ready byte is taken to have come before the code, which
// still went out, and the code is told after it. Collisions count per
// command, at most five each; those of the function count for every command
// it is for. A command past them ends as line_busy, and so does every
// command after it that did not go out, once the function has gone to the
// units already addressed. Once x10.stopping is set, the function goes to
// the units already addressed and the rest is left unsent (stopped). A
// failure of the interface (five wrong checksums, no ready byte) ends the
// transmission: every command not yet out is finished without going out.
// One result for each of `commands`, in their order.
LineTask<std::vector<CommandResult>> send_scene_exchange(std::vector<X10Command> commands);

// Whether `next` may go out in one transmission with `first`: the same house
// and the same On, Off, or Dim or Bright of the same steps, each with a unit.
bool groups_with(const X10Command& first, const X10Command& next);
