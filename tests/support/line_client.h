// A client of the daemon's socket that reads whole lines, for end-to-end tests: connects to a UNIX
// or TCP socket, writes requests and reads whole lines with deadlines.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class LineClient {
  public:
    // Connects to the UNIX socket at `path`, trying until `timeout` (the
    // daemon may still be starting).
    static std::optional<LineClient> unix_socket(
        const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Connects to TCP `host` (numeric) and `port`.
    static std::optional<LineClient> tcp(const std::string& host, unsigned port,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(15));

    LineClient(LineClient&& other) noexcept;
    LineClient& operator=(LineClient&&) = delete;
    ~LineClient();

    // Writes all of `bytes`.
    bool write(std::string_view bytes);
    // The next whole line without its LF, or nothing at the deadline or when
    // the daemon closed the connection.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one contains `fragment`; returns it, or nothing.
    std::optional<std::string> read_until(std::string_view fragment,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    // True once the daemon has closed the connection (seen by a read).
    bool closed() const { return closed_; }
    // Waits until the daemon closes the connection, reading what comes.
    bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    explicit LineClient(int fd) : fd_(fd) {}
    bool fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// The text of a client line after its 15-character timestamp; a line that
// does not start with one (the answer to getstatus), as it is.
std::string without_timestamp(const std::string& line);

}  // namespace testing_support
