/*
 * Holds the shared protocol state; a reset overwrites every field, serialerrors included.
 */
#include "x10/protocol_state.h"

X10State x10;

void reset_x10_state() { x10 = X10State{}; }
