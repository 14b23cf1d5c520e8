// Inside the platform layer only: the descriptor that a stop signal wakes.
#pragma once

// The read end of the pipe that the stop-signal handler writes to: readable
// from the moment a stop signal has come, for good. -1 before
// platform_start().
int stop_signal_descriptor();
