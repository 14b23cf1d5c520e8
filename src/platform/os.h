// The one door to the operating system. Everything above this layer reaches
// the kernel through these calls; each returns 0 on success, otherwise the
// errno value of the POSIX call that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using OsCode = std::uint32_t;

// Process set-up for a daemon whose standard output may be a pipe that goes
// away: writing to it must fail quietly instead of ending the process.
void platform_start();

// Suspends the calling thread for `milliseconds`. A signal does not cut the
// pause short: the remaining time is slept after it.
OsCode DosSleep(std::uint32_t milliseconds);

// ---- Serial device -------------------------------------------------------

using PortHandle = int;
constexpr PortHandle kNoPort = -1;

// The device path of a port name: "COM<n>" (any letter case, n >= 1) is
// /dev/ttyS<n-1>; any other name is a path as it stands.
std::string serial_device_path(const std::string& name);

// Opens the serial device `name` for reading and writing, never creating it.
// "COM<n>" (any letter case, n >= 1) means /dev/ttyS<n-1>; any other name is a
// path. The handle is closed on exec, so started tasks never inherit it.
OsCode DosOpen(const std::string& name, PortHandle& handle);

// Raw 8 data bits, no parity, 1 stop bit, no flow control, and reads that
// wait at most one second. ENOTTY when the device is not a terminal.
OsCode DosSetLineControl(PortHandle handle);

// Sets both directions to `bits_per_second` (one of the standard rates).
OsCode DosSetBitRate(PortHandle handle, unsigned bits_per_second);

// Number of bytes waiting in the receive queue.
OsCode DosQueryReceiveQueue(PortHandle handle, int& waiting);

// Reads one byte; `count` is 0 when none came within the read time-out.
OsCode DosRead(PortHandle handle, std::uint8_t& byte, std::uint32_t& count);

// Writes one byte.
OsCode DosWrite(PortHandle handle, std::uint8_t byte);

// ---- Directory search ----------------------------------------------------

// Decides from its name alone whether an entry is worth looking at.
using NameFilter = bool (*)(const char* name);

// One search in progress. Holds the folder and a buffer of raw entries, so a
// search kept for reuse lists a folder without touching the heap.
struct DirSearch {
    int fd = -1;
    NameFilter wanted = nullptr;
    std::string folder;
    std::size_t next = 0;
    std::size_t filled = 0;
    alignas(8) char buffer[16384];
};

// The current entry of a search; `achName` stays valid until the next call
// on the same search.
struct FindEntry {
    const char* achName = nullptr;
};

// Starts a search of the pattern `<folder>*` (an empty folder is the working
// directory) and delivers its first regular file whose name `wanted` accepts
// (nullptr: every name). Directories, symbolic links, devices and names
// starting with '.' are never delivered. Non-zero when there is no such file
// or the folder cannot be read; the search is then already closed.
OsCode DosFindFirst(std::string_view pattern, DirSearch& search, FindEntry& entry,
                    NameFilter wanted);
// Delivers the next entry; non-zero at the end.
OsCode DosFindNext(DirSearch& search, FindEntry& entry);
OsCode DosFindClose(DirSearch& search);

// ---- Files -----------------------------------------------------------------

// Deletes the file at `path`.
OsCode DosDelete(const std::string& path);

// ---- Task sessions -----------------------------------------------------------

// What starts a task. The command processor runs `PgmInputs`; inputs that
// begin with "/C " run the rest as one command line (`sh -c`).
struct STARTDATA {
    std::string PgmName;    // the command processor, e.g. "/bin/sh"
    std::string PgmInputs;  // "/C <command line>"
};

// Starts the command processor in a session of its own, in the background,
// with standard input from /dev/null, standard output and error and the
// environment inherited. Never waits for it, and leaves no zombie behind.
// When the program cannot be started, `object` names it.
OsCode DosStartSession(const STARTDATA& data, std::string& object);
