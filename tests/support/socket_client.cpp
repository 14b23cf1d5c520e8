/*
 * Opens stream sockets in a single attempt and gathers raw bytes without waiting for them. A
 * failed connection gives an object with fd_ at -1, on which send(), collect() and disconnect() do
 * nothing. Repeated collect() calls grow received_ until the peer ends or an error occurs, which
 * sets ended_. Two free functions set up a dead socket file and probe for IPv6.
 */
#include "support/socket_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace testing_support {

SocketClient SocketClient::to_path(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero; a longer one is refused, as cutting it would
    // name a different socket.
    if (path.size() >= sizeof address.sun_path) return SocketClient(-1);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return SocketClient(-1);
    }
    return SocketClient(fd);
}

SocketClient SocketClient::to_tcp(const std::string& host, std::uint16_t port) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return SocketClient(-1);
    }
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return SocketClient(-1);
    }
    return SocketClient(fd);
}

SocketClient::SocketClient(SocketClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      received_(std::move(other.received_)),
      ended_(other.ended_) {}

SocketClient& SocketClient::operator=(SocketClient&& other) noexcept {
    // The old connection is closed before the new one is taken over, so assigning an object to
    // itself must be skipped or it would close its own.
    if (this != &other) {
        disconnect();
        fd_ = std::exchange(other.fd_, -1);
        received_ = std::move(other.received_);
        ended_ = other.ended_;
    }
    return *this;
}

SocketClient::~SocketClient() { disconnect(); }

void SocketClient::send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
        const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        // An error ends the sending silently and leaves fd_ open, so bytes already received can
        // still be collected.
        if (put < 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void SocketClient::disconnect() {
    if (fd_ >= 0) close(fd_);
    // With -1 here, a later call or the destructor cannot close a descriptor number that has since
    // been reused. received_ and ended_ keep their values.
    fd_ = -1;
}

// Closes only the sending half: the peer sees the end of input but can still answer, and collect()
// still reads it.
void SocketClient::finish_sending() { shutdown(fd_, SHUT_WR); }

void SocketClient::collect() {
    char buffer[4096];
    while (fd_ >= 0 && !ended_) {
        // MSG_DONTWAIT makes just this call non-blocking; the socket itself stays blocking for
        // send().
        const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        // Nothing is waiting but the connection is still open, so ended_ stays false and a later
        // call can go on.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            ended_ = true;
            return;
        }
        received_.append(buffer, static_cast<std::size_t>(got));
    }
}

void leave_stale_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the socket file and close does not remove it, so the path remains with nobody
    // listening. The bind, and with it the test, fails if the path already exists.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

bool ipv6_loopback_available() {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // An IPv6 socket can often be created where ::1 is not configured, so only binding to it
    // settles the question. Port 0 lets the system choose a free port.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

}  // namespace testing_support
