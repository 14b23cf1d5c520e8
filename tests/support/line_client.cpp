/*
 * Connects a stream socket, retrying until a deadline, and cuts the bytes that arrive into lines.
 * Both connect functions hand a single attempt to keep_trying and wrap the resulting descriptor in
 * a LineClient, which then owns it. All reading goes through fill, which appends to buffer_ and
 * sets closed_ when the stream ends. read_line takes lines off the front of that buffer and
 * records them in lines_, and read_until repeats it under one deadline.
 */
#include "support/line_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Connect>
std::optional<int> keep_trying(std::chrono::milliseconds timeout, Connect connect_once) {
    // The clock is checked after an attempt, so even a zero timeout gets one try.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int fd = connect_once();
        if (fd >= 0) return fd;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

std::optional<LineClient> LineClient::unix_socket(const std::string& path,
                                                      std::chrono::milliseconds timeout) {
    const auto fd = keep_trying(timeout, [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds, so the zeroed last byte still ends
        // the path.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
        // Each attempt makes a new socket, since one whose connect failed cannot be relied on for
        // another.
        close(s);
        return -1;
    });
    if (!fd) return std::nullopt;
    return LineClient(*fd);
}

std::optional<LineClient> LineClient::tcp(const std::string& host, unsigned port,
                                              std::chrono::milliseconds timeout) {
    const auto fd = keep_trying(timeout, [&] {
        const bool v6 = host.find(':') != std::string::npos;
        const int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int rc = -1;
        if (v6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET6, host.c_str(), &address.sin6_addr);
            rc = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, host.c_str(), &address.sin_addr);
            rc = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (rc == 0) return s;
        close(s);
        return -1;
    });
    if (!fd) return std::nullopt;
    return LineClient(*fd);
}

LineClient::LineClient(LineClient&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), lines_(std::move(other.lines_)),
      closed_(other.closed_) {
    // The source gives up the descriptor, or its destructor would close the one now held here.
    other.fd_ = -1;
}

LineClient::~LineClient() {
    if (fd_ >= 0) close(fd_);
}

bool LineClient::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may accept only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a write to a closed connection into an error instead of a SIGPIPE that would end
        // the test process.
        const ssize_t put = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// False may mean the deadline, a failed poll or the end of the stream; closed_ tells the last
// apart.
bool LineClient::fill(Clock::time_point deadline) {
    if (closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The rest is cut to whole milliseconds, so less than one counts as none.
    if (left.count() <= 0) return false;
    pollfd wanted{fd_, POLLIN, 0};
    if (poll(&wanted, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    // Zero is the end of the stream and a negative result an error such as a reset; both count as
    // closed.
    if (got <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::optional<std::string> LineClient::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the socket, so a line already received is returned even
        // after the connection closed. With "a\nb\nc" buffered, two calls give "a" and "b", and
        // "c" waits for its LF.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            lines_.push_back(line);
            return line;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

std::optional<std::string> LineClient::read_until(std::string_view fragment,
                                                    std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Each line gets only the time that is left, so a steady flow of other lines cannot extend
        // the wait. Lines passed over stay in lines_.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        const auto line = read_line(left);
        if (!line) return std::nullopt;
        if (line->find(fragment) != std::string::npos) return line;
    }
}

bool LineClient::wait_closed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!closed_ && Clock::now() < deadline) {
        fill(deadline);
        // What arrives here is dropped without reaching lines_, so read the lines that matter
        // first. It must still be read, because the end of the stream shows only after the data
        // before it.
        buffer_.clear();
    }
    return closed_;
}

std::string without_timestamp(const std::string& line) {
    // "MM/DD HH:MM:SS ": digits with '/', ' ' and ':' in their places.
    constexpr std::string_view kShape = "00/00 00:00:00 ";
    if (line.size() < kShape.size()) return line;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        // A '0' in the shape stands for any digit, and other characters must match exactly. "03/07
        // 12:30:05 Hi" becomes "Hi"; only the form is checked, not the ranges.
        if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return line;
    }
    return line.substr(kShape.size());
}

}  // namespace testing_support
