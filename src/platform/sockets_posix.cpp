#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sockets.h"

namespace {

// Valid only straight after the failing call: close() or unlink() may overwrite errno, so the
// error paths below save this code before they clean up.
OsCode last_error() { return static_cast<OsCode>(errno); }

constexpr int kBacklog = 64;
// Given when the socket is made, so no other thread can start a program that inherits the
// descriptor before a later fcntl() would have marked it.
constexpr int kSocketFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;

// Needs room for the closing NUL, hence >= in the length test: with the 108 bytes of sun_path on
// Linux, a path of 107 bytes fits and one of 108 is refused.
OsCode unix_address(const std::string& path, sockaddr_un& address) {
    if (path.empty()) return ENOENT;
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return 0;
}

// A socket file at the path: EADDRINUSE when a program answers on it, 0 once
// a stale one is gone.
OsCode clear_stale_socket(const std::string& path, const sockaddr_un& address) {
    // Non-blocking, so a listener that is too busy to accept cannot hold up the start.
    const int probe = socket(AF_UNIX, SOCK_STREAM | kSocketFlags, 0);
    if (probe < 0) return last_error();
    int rc;
    do {
        rc = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    const OsCode code = rc == 0 ? 0 : last_error();
    close(probe);
    // A listener with a full backlog answers EAGAIN: it is alive all the same.
    if (rc == 0 || code == EAGAIN || code == EINPROGRESS) return EADDRINUSE;
    // The file went away between check_path's lstat() and the connect; the path is free.
    if (code == ENOENT) return 0;
    // Only a refused connection counts as a stale file. Another error, such as EACCES, proves
    // nothing about a listener, so the file stays and the error is reported.
    if (code != ECONNREFUSED) return code;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
    return 0;
}

// Opens and locks `path`.lock: 0 with the descriptor in `lock_fd`, or
// EADDRINUSE while another holds the lock.
OsCode take_socket_lock(const std::string& path, int& lock_fd) {
    // O_NONBLOCK: a FIFO put at the name must not hang the daemon.
    const int fd = open((path + ".lock").c_str(),
                        O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0660);
    if (fd < 0) return last_error();
    struct stat info {};
    // Set despite the umask, so that a daemon of the same group can take it.
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 0777) != 0660)
        (void)fchmod(fd, 0660);
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const OsCode code = errno == EWOULDBLOCK ? EADDRINUSE : last_error();
        close(fd);
        return code;
    }
    lock_fd = fd;
    return 0;
}

void release_socket_lock(int& lock_fd) {
    if (lock_fd < 0) return;
    // Closing the last descriptor of the open file lets go of its lock.
    close(lock_fd);
    lock_fd = -1;
}

// Uses lstat(), so a symbolic link is judged as itself and gives EEXIST even when it points to a
// socket. Only a socket file gets as far as being probed and removed.
OsCode check_path(const std::string& path, const sockaddr_un& address) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : last_error();
    if (!S_ISSOCK(info.st_mode)) return EEXIST;
    return clear_stale_socket(path, address);
}

}  // namespace

const OsCode kSocketInUse = EADDRINUSE;
const OsCode kNothingWaiting = EAGAIN;

const char* socket_error_text(OsCode code) {
    if (code == kBadListenAddress)
        return "Not an address and port such as localhost:1099, 127.0.0.1:1099 or [::1]:1099";
    if (code == kListenHostIsAName)
        return "Host names are not looked up: give an address, as in 192.168.1.5:1099";
    if (code > kAddressLookupFailed && code < kAddressLookupFailed + 0x10000)
        return gai_strerror(-static_cast<int>(code - kAddressLookupFailed));
    return nullptr;
}

OsCode listen_unix(const std::string& path, UnixListener& listener) {
    sockaddr_un address;
    if (const OsCode rc = unix_address(path, address)) return rc;
    // Between bind() and listen() our socket refuses connections and would
    // pass another daemon's probe for stale: the lock keeps the two apart.
    int lock_fd = -1;
    listener.failed_path = path + ".lock";
    if (const OsCode rc = take_socket_lock(path, lock_fd)) return rc;
    listener.failed_path = path;
    if (const OsCode rc = check_path(path, address)) {
        release_socket_lock(lock_fd);
        return rc;
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | kSocketFlags, 0);
    if (fd < 0) {
        const OsCode rc = last_error();
        release_socket_lock(lock_fd);
        return rc;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const OsCode rc = last_error();
        close(fd);
        release_socket_lock(lock_fd);
        return rc;
    }
    // Before listen(): until then a connection is refused, so nobody gets in
    // while the file still has the mode the umask gave it.
    struct stat info {};
    if (chmod(path.c_str(), 0660) != 0 || lstat(path.c_str(), &info) != 0 ||
        listen(fd, kBacklog) != 0) {
        const OsCode rc = last_error();
        unlink(path.c_str());
        close(fd);
        release_socket_lock(lock_fd);
        return rc;
    }
    listener.fd = fd;
    listener.path = path;
    listener.device = static_cast<std::uint64_t>(info.st_dev);
    listener.inode = static_cast<std::uint64_t>(info.st_ino);
    listener.lock_fd = lock_fd;
    return 0;
}

void close_unix_listener(UnixListener& listener) {
    if (listener.fd == kNoSocket) return;
    close(listener.fd);
    listener.fd = kNoSocket;
    struct stat info {};
    if (lstat(listener.path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_dev) == listener.device &&
        static_cast<std::uint64_t>(info.st_ino) == listener.inode)
        unlink(listener.path.c_str());
    // Only now: a daemon waiting for the path must not find our file there.
    release_socket_lock(listener.lock_fd);
}

namespace {

struct ListenAddress {
    std::vector<std::string> hosts;  // an empty name: every address
    std::string port;
};

// The limit of five digits keeps the value at or below 99999, so it cannot overflow; 70000 then
// fails the last test. Port 0 passes and lets the system choose.
bool parse_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value <= 65535;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Changes ASCII letters only, so the result does not depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Splits host from port; `parsed` is written only when the whole text is valid. ":1099" and
// "*:1099" mean every address, and "localhost" becomes both loopback addresses without a name
// lookup.
bool parse_listen_address(std::string_view address, ListenAddress& parsed) {
    std::string_view host;
    std::string_view port;
    if (!address.empty() && address.front() == '[') {
        // In "[::1]:1099" the "]:" is found at index 4, so the host is the 3 characters from index
        // 1 and the port starts at index 6.
        const std::size_t close = address.find("]:");
        if (close == std::string_view::npos) return false;
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
        if (host.empty()) return false;
    } else {
        const std::size_t colon = address.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
        // An IPv6 address needs its brackets to tell it from the port.
        if (host.find(':') != std::string_view::npos) return false;
    }
    if (!parse_port(port)) return false;
    parsed.port.assign(port);
    if (host.empty() || host == "*")
        parsed.hosts = {""};
    else if (equal_ignoring_case(host, "localhost"))
        parsed.hosts = {"127.0.0.1", "::1"};
    else
        parsed.hosts = {std::string(host)};
    return true;
}

// Any family but AF_INET is read as IPv6, so callers must pass one of these two; listen_tcp skips
// the others.
bool is_loopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

void set_port(sockaddr* address, std::uint16_t port) {
    if (address->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
}

// Also returns the port through `port`, which is how listen_on learns the one the system chose.
std::string address_text(const sockaddr_storage& address, std::uint16_t& port) {
    char host[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// Listens on one address; `port` 0 binds the address's own port.
OsCode listen_on(const addrinfo& info, std::uint16_t port, TcpListener& listener) {
    sockaddr_storage address{};
    std::memcpy(&address, info.ai_addr, info.ai_addrlen);
    if (port != 0) set_port(reinterpret_cast<sockaddr*>(&address), port);

    const int fd = socket(info.ai_family, SOCK_STREAM | kSocketFlags, 0);
    if (fd < 0) return last_error();
    const int on = 1;
    // getsockname() reads the buffer's size from here and then overwrites `address` with what was
    // really bound, so the text and port below are the real ones even when port 0 was asked for.
    socklen_t length = static_cast<socklen_t>(sizeof address);
    // IPv6 sockets take IPv6 alone, so that "every address" can hold one
    // socket per family side by side.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (info.ai_family == AF_INET6 &&
         setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), info.ai_addrlen) != 0 ||
        listen(fd, kBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const OsCode rc = last_error();
        close(fd);
        return rc;
    }
    listener.fd = fd;
    listener.address = address_text(address, listener.port);
    listener.loopback = is_loopback(address);
    return 0;
}

// Turns a numeric host (empty for every address) into addresses without
// asking any name service: the daemon's one thread must never wait on one.
OsCode numeric_addresses(const std::string& host, const std::string& port, addrinfo*& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc == 0) return 0;
    if (rc == EAI_NONAME) return kListenHostIsAName;
    if (rc == EAI_SYSTEM) return last_error();
    return kAddressLookupFailed + static_cast<OsCode>(-rc);
}

}  // namespace

OsCode listen_tcp(std::string_view address, std::vector<TcpListener>& listeners) {
    ListenAddress parsed;
    if (!parse_listen_address(address, parsed)) return kBadListenAddress;
    const std::size_t before = listeners.size();
    OsCode first_error = 0;
    std::uint16_t port = 0;
    for (const std::string& host : parsed.hosts) {
        addrinfo* found = nullptr;
        if (const OsCode rc = numeric_addresses(host, parsed.port, found)) {
            if (first_error == 0) first_error = rc;
            continue;
        }
        for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
            if (info->ai_family != AF_INET && info->ai_family != AF_INET6) continue;
            TcpListener listener;
            const OsCode rc = listen_on(*info, port, listener);
            if (rc == 0) {
                // A port the system chose is taken for every further address.
                port = listener.port;
                listeners.push_back(std::move(listener));
            } else if (first_error == 0) {
                first_error = rc;
            }
        }
        freeaddrinfo(found);
    }
    return listeners.size() > before ? 0 : first_error;
}

// True for an empty list as well.
bool all_loopback(const std::vector<TcpListener>& listeners) {
    for (const TcpListener& listener : listeners)
        if (!listener.loopback) return false;
    return true;
}

OsCode accept_client(SocketHandle listener, SocketHandle& client) {
    for (;;) {
        // The flags are given again because on Linux an accepted socket does not inherit
        // O_NONBLOCK from its listener.
        const int fd = accept4(listener, nullptr, nullptr, kSocketFlags);
        if (fd >= 0) {
            client = fd;
            return 0;
        }
        switch (errno) {
            // Faults of a connection that failed before it was taken: the
            // next one may be fine.
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
            case ENETDOWN:
            case ENOPROTOOPT:
            case EHOSTDOWN:
            case ENONET:
            case EHOSTUNREACH:
            case ENETUNREACH:
                continue;
            // Folded into one code, so callers need to compare with kNothingWaiting alone.
            case EWOULDBLOCK:
                return EAGAIN;
            // Errors such as EMFILE would come back at once, so looping on them would spin.
            default:
                return last_error();
        }
    }
}

OsCode connect_unix(const std::string& path, SocketHandle& socket) {
    socket = kNoSocket;
    sockaddr_un address{};
    if (const OsCode bad = unix_address(path, address); bad != 0) return bad;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | kSocketFlags, 0);
    if (fd < 0) return last_error();
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // A UNIX socket connects at once or not at all, even without
        // blocking: EAGAIN is a full backlog, a failure like any other.
        const OsCode code = last_error();
        close(fd);
        return code;
    }
    socket = fd;
    return 0;
}

// Success with `got` at 0, for a buffer that is not empty, means the peer has finished sending;
// having no data yet is EAGAIN instead.
OsCode read_socket(SocketHandle socket, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    ssize_t n;
    do {
        n = recv(socket, buffer, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EWOULDBLOCK ? EAGAIN : last_error();
    got = static_cast<std::size_t>(n);
    return 0;
}

// Unlike read_socket, a full send buffer is a success with `put` at 0. `put` may also be less than
// the data, so the caller keeps the rest and tries again. MSG_NOSIGNAL turns a vanished peer into
// EPIPE rather than a SIGPIPE that could end the process.
OsCode write_socket(SocketHandle socket, std::string_view data, std::size_t& put) {
    put = 0;
    ssize_t n;
    do {
        n = send(socket, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : last_error();
    put = static_cast<std::size_t>(n);
    return 0;
}

// The caller's copy of the handle keeps its value and must not be used again, since the system may
// give the number to a new descriptor.
void close_socket(SocketHandle socket) {
    if (socket != kNoSocket) close(socket);
}
