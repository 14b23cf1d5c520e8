// The status exchange: the interface's answer to a status request, read
// after the requests of traffic that waits are served.
#pragma once

#include "x10/line_task.h"

// Asks the interface for its status (0x8B) after a second's quiet, and reads
// the 14-byte reply. Polls that wait, or come in place of the reply, are
// served first; a whole reply that holds a clock is told to the protocol
// observer, any other is logged and ignored.
LineTask<> status_exchange();
// The same, blocking on the line until it has ended.
void status();
