// Sockets for clients: listening on a UNIX stream socket or on TCP,
// accepting, and moving bytes without ever blocking. Every socket made here
// is non-blocking and closed on exec, so started tasks never inherit one.
// Calls return 0 on success, otherwise an errno value or one of the codes
// below; os_error_text() gives the words for either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// A TCP address that is not `host:port`: host a numeric address (IPv6 in
// brackets), `localhost`, `*` or nothing for every address; port 0 to 65535.
constexpr OsCode kBadListenAddress = 0x10001;
// A TCP address whose host is a name other than `localhost`: names are not
// looked up, since a lookup can hang for as long as the name service does.
constexpr OsCode kListenHostIsAName = 0x10002;
// A numeric address that getaddrinfo() still refused: this base plus the
// negated getaddrinfo() code. Outside the range of errno values, like
// kNoMoreFiles.
constexpr OsCode kAddressLookupFailed = 0x20000;

// What listen_unix() gives when another listener holds the path's lock or a
// running program answers on the path (EADDRINUSE).
extern const OsCode kSocketInUse;
// What accept_client() and read_socket() give when nothing waits (EAGAIN).
extern const OsCode kNothingWaiting;

// The words for kBadListenAddress, kListenHostIsAName and
// kAddressLookupFailed codes; nullptr for any other code.
const char* socket_error_text(OsCode code);

struct UnixListener {
    SocketHandle fd = kNoSocket;
    std::string path;
    // Which file is ours, so that only ours is ever removed.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The open lock file that makes the path ours while we listen.
    int lock_fd = -1;
    // After a listen_unix that failed: the file the failure is about, the
    // lock file or the socket's own path.
    std::string failed_path;
};

// Listens on a UNIX stream socket at `path`, its file made mode 0660 (owner
// and group; the group is the process's, or the folder's where the folder
// passes on its own). The path is first taken with an exclusive lock on the
// file `path` + ".lock" beside it (made mode 0660 too, and never removed):
// kSocketInUse, with the path untouched, while another listener holds it.
// Only then is a socket file already at the path probed: kSocketInUse when a
// program answers on it (the file is left alone), and a stale one that
// nobody answers on is replaced. EEXIST when something that is not a socket
// has the name: it is never removed. ENAMETOOLONG for a path longer than a
// socket address holds.
OsCode listen_unix(const std::string& path, UnixListener& listener);

// Closes the listener, removes its socket file (unless the path has
// meanwhile come to name another file) and then lets go of the lock.
void close_unix_listener(UnixListener& listener);

struct TcpListener {
    SocketHandle fd = kNoSocket;
    // Numeric address and port: "127.0.0.1:1099", "[::1]:1099".
    std::string address;
    std::uint16_t port = 0;
    // Only this machine can reach it.
    bool loopback = false;
};

// Listens on TCP at `address` (`host:port`), adding one listener per host address to
// `listeners`. `localhost` is 127.0.0.1 and ::1; `*` or an empty host is
// every address of both families; `0.0.0.0` every IPv4 address, `[::]`
// every IPv6 one; any other host must be a numeric address: a name is
// kListenHostIsAName, and nothing is ever looked up. Port 0 lets the system
// choose one free port for all the addresses. An address that fails while
// another listens (no IPv6 on the machine, say) is left out: 0 when at least
// one listens, otherwise the code of the first failure.
OsCode listen_tcp(std::string_view address, std::vector<TcpListener>& listeners);

// True when every listener is reachable from this machine alone.
bool all_loopback(const std::vector<TcpListener>& listeners);

// Connects to the UNIX stream socket at `path` as a client: 0 with the
// connected socket in `socket` (non-blocking and closed on exec, like every
// socket made here), otherwise the errno of what failed: ENOENT when no file
// is there, ECONNREFUSED when nobody listens on it, EACCES when its
// permissions keep us out, EAGAIN when the listener's backlog is full,
// ENAMETOOLONG for a path longer than a socket address holds.
OsCode connect_unix(const std::string& path, SocketHandle& socket);

// Takes one waiting connection from `listener` into `client`.
// kNothingWaiting when none waits. A connection that failed before it was taken is passed over.
OsCode accept_client(SocketHandle listener, SocketHandle& client);

// Reads what has arrived, up to `size` bytes, into `buffer`. 0 with `got`
// above 0 for data, 0 with `got` 0 when the peer will send nothing more,
// kNothingWaiting when nothing has arrived.
OsCode read_socket(SocketHandle socket, char* buffer, std::size_t size, std::size_t& got);

// Writes as much of `data` as the kernel takes now; `put` says how much (0
// when its buffer is full). A peer that has gone gives EPIPE or ECONNRESET,
// never a signal.
OsCode write_socket(SocketHandle socket, std::string_view data, std::size_t& put);

void close_socket(SocketHandle socket);
