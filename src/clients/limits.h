// What one client may hold of the daemon, and the error texts that say a
// limit was met.
#pragma once

#include <cstddef>
#include <string_view>

// Clients connected at once; one more is told so and closed.
constexpr std::size_t kMaxClients = 32;
// Output a client has not read yet; a client that reaches it is closed.
constexpr std::size_t kMaxUnreadOutput = 64 * 1024;
// Requests of one client waiting in the queue (commands, and the answers
// that wait behind them); a further one is refused. They count against the
// client until they are done, whether it is still connected or not.
constexpr std::size_t kMaxQueuedCommands = 64;
// Requests of every client together waiting in the queue: clients that each
// queue their share and leave must not hold the power line for minutes.
constexpr std::size_t kMaxQueuedRequests = 256;
// The longest request line, its line end not counted.
constexpr std::size_t kMaxRequestLine = 256;

constexpr std::string_view kTooManyClients = "too many clients (at most 32), closing";
constexpr std::string_view kTooManyCommands =
    "64 commands of this client are waiting already, this one is not sent";
constexpr std::string_view kTooManyAnswers =
    "64 requests of this client are waiting already, this one is not answered";
constexpr std::string_view kQueueFull =
    "256 requests of clients are waiting already, this one is not taken";
constexpr std::string_view kLineTooLong = "request longer than 256 bytes, not read";
