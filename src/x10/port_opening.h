// The interface's port opened at start-up, and opened again after the device
// was lost; either ends with a status exchange, so that the state table
// hears what the interface knows before anything else is sent.
#pragma once

#include "x10/line_task.h"

// Opens `PORT`, sets 4800 bit/s 8N1 and runs the status exchange. Returns 1
// when the device opened (failures to set its line are logged and tolerated),
// 0 after logging why it could not be opened.
int open_sp();

// While the port is lost: tries to open the same `PORT` name again, at most
// every 5 seconds (call it once a pass; see try_reopen); on success sets the
// line up, runs the status exchange and logs it. A long loss is recalled
// once an hour.
LineTask<> reopen_lost_port_exchange();
// The same, blocking on the line until it has ended.
void reopen_lost_port();
