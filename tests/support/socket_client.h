// A client of the daemon's sockets for tests: connects over a UNIX socket or
// TCP, sends bytes, and collects what arrives without ever waiting, so that
// a test can drive the server in the same thread between two looks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

class SocketClient {
  public:
    // Connects to the UNIX stream socket at `path`; connected() says whether
    // it could.
    static SocketClient to_path(const std::string& path);
    // Connects to TCP `port` on the numeric address `host` ("127.0.0.1", "::1").
    static SocketClient to_tcp(const std::string& host, std::uint16_t port);

    SocketClient(SocketClient&& other) noexcept;
    SocketClient& operator=(SocketClient&& other) noexcept;
    ~SocketClient();

    bool connected() const { return fd_ >= 0; }

    // Sends all of `bytes` (waiting for room if need be).
    void send(std::string_view bytes);
    // Closes the connection.
    void disconnect();
    // Says that nothing more will be sent, keeping the reading side open.
    void finish_sending();

    // Takes what has arrived so far into received(); notes the end of the
    // stream.
    void collect();
    const std::string& received() const { return received_; }
    // The server closed the connection (end of stream or reset).
    bool ended() const { return ended_; }

  private:
    explicit SocketClient(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::string received_;
    bool ended_ = false;
};

// Leaves a socket file at `path` that nobody listens on, as a daemon that was
// killed does.
void leave_stale_socket(const std::string& path);

// True when this machine can bind ::1.
bool ipv6_loopback_available();

}  // namespace testing_support
