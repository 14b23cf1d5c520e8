// The one door to the operating system. Everything above this layer reaches
// the kernel through these calls; each returns 0 on success, otherwise the
// errno value of the POSIX call that failed.
#pragma once

#include <cstdint>

using OsCode = std::uint32_t;

// Suspends the calling thread for `milliseconds`. A signal does not cut the
// pause short: the remaining time is slept after it.
OsCode DosSleep(std::uint32_t milliseconds);

// Process set-up for a daemon whose standard output may be a pipe that goes
// away: writing to it must fail quietly instead of ending the process.
void platform_start();
