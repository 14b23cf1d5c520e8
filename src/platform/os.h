// The one door to the operating system. Everything above this layer reaches
// the kernel through these calls; each returns 0 on success, otherwise the
// errno value of the POSIX call that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using OsCode = std::uint32_t;

// Process set-up for a daemon: writing to a standard output whose reader went
// away fails quietly instead of ending the process; SIGTERM, SIGINT and SIGHUP
// only ask for a stop (see stop_signal); and every child that ends is reaped
// at once, even a task orphaned to us when we run as the first process of a
// PID namespace.
void platform_start();

// The signal that asked the daemon to stop (SIGTERM, SIGINT or SIGHUP), or 0
// while none has come.
int stop_signal();

// The short name of a stop signal: "TERM", "INT" or "HUP".
const char* stop_signal_name(int signal);

class FolderWatch;

// The pause between two passes: waits until `deadline_ms` on the
// monotonic_ms() clock, but returns at once when a stop signal comes (or has
// come), and as soon as a wanted name arrives in the folder that `watch`
// watches. True for an arrival, false at the deadline or on a stop signal.
// Without a watch it only waits. (event_loop.h has the pause that serves an
// event loop meanwhile.)
bool pass_pause_until(std::uint64_t deadline_ms, FolderWatch& watch);

// Milliseconds on a clock that only goes forward, for intervals.
std::uint64_t monotonic_ms();

// Words for an errno value ("Input/output error"), or for one of the codes
// of platform/sockets.h.
std::string os_error_text(OsCode code);

// Suspends the calling thread for `milliseconds`. A signal does not cut the
// pause short: the remaining time is slept after it.
OsCode os_sleep(std::uint32_t milliseconds);

// ---- Serial device -------------------------------------------------------

using PortHandle = int;
constexpr PortHandle kNoPort = -1;

// The device path of a port name: "COM<n>" (any letter case, n >= 1) is
// /dev/ttyS<n-1>; any other name is a path as it stands.
std::string serial_device_path(const std::string& name);

// Why the serial device `name` could not be opened with `rc`, in plain words
// for one log line, when the cause is a common one: no permission (its
// owner, group and mode, and the group that would let this user in), or no
// such device (the adapters present under /dev/serial/by-id/). Empty for
// any other cause.
std::string serial_open_advice(const std::string& name, OsCode rc);

// Opens the serial device `name` for reading and writing, never creating it.
// "COM<n>" (any letter case, n >= 1) means /dev/ttyS<n-1>; any other name is a
// path. The handle is closed on exec, so started tasks never inherit it.
OsCode DosOpen(const std::string& name, PortHandle& handle);

// Raw 8 data bits, no parity, 1 stop bit, no flow control, and reads that
// wait at most one second. ENOTTY when the device is not a terminal.
OsCode DosSetLineControl(PortHandle handle);

// Sets both directions to `bits_per_second` (one of the standard rates).
OsCode DosSetBitRate(PortHandle handle, unsigned bits_per_second);

// True when `code`, from a call on an open serial device, means the device is
// gone (unplugged, hung up, or its handle no longer valid) rather than a
// passing fault.
bool serial_device_lost(OsCode code);

// Closes the serial device.
OsCode DosClose(PortHandle handle);

// Number of bytes waiting in the receive queue.
OsCode DosQueryReceiveQueue(PortHandle handle, int& waiting);

// Reads one byte; `count` is 0 when none came within the read time-out. A line
// that has hung up gives EIO.
OsCode DosRead(PortHandle handle, std::uint8_t& byte, std::uint32_t& count);

// Writes one byte.
OsCode DosWrite(PortHandle handle, std::uint8_t byte);

// A radio receiver's serial device: raw 8 data bits, no parity, 1 stop bit,
// `bits_per_second`, no flow control, and reads that never wait.
// ENOTTY when the device is not a terminal.
OsCode DosSetReceiverLine(PortHandle handle, unsigned bits_per_second);

// Raises DTR and RTS, which some receivers draw their power from. ENOTTY
// for a device without modem lines (a pseudo-terminal).
OsCode DosRaiseControlLines(PortHandle handle);

// Reads what has arrived, up to `size` bytes, without waiting: `count` is 0
// when nothing has. A line that has hung up gives EIO.
OsCode DosReadAvailable(PortHandle handle, std::uint8_t* buffer, std::size_t size,
                        std::size_t& count);

// ---- Directory search ----------------------------------------------------

// What DosFindFirst and DosFindNext return when the folder holds no further
// wanted file; any other non-zero code is the errno of a folder that could not
// be read. Outside the range of errno values.
constexpr OsCode kNoMoreFiles = 0x10000;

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
// starting with '.' are never delivered. kNoMoreFiles when there is no such
// file, another code when the folder cannot be read; the search is then
// already closed.
OsCode DosFindFirst(std::string_view pattern, DirSearch& search, FindEntry& entry,
                    NameFilter wanted);
// Delivers the next entry; kNoMoreFiles at the end.
OsCode DosFindNext(DirSearch& search, FindEntry& entry);
OsCode DosFindClose(DirSearch& search);

// ---- Files -----------------------------------------------------------------

// Deletes the file at `path`.
OsCode DosDelete(const std::string& path);

// Whether `path` names a regular file itself (a symbolic link is not
// followed, as the directory search delivers none).
bool regular_file_exists(const std::string& path);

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
