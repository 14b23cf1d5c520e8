// What one client may hold of the daemon, and the error texts that say a
// limit was met.
#pragma once

#include <cstddef>
#include <string_view>

// Clients connected at once; one more is told so and closed.
constexpr std::size_t kMaxClients = 32;
// Output a client has not read yet; a client that reaches it is closed.
constexpr std::size_t kMaxUnreadOutput = 64 * 1024;
// Commands of one client waiting to go out; a further one is refused.
constexpr std::size_t kMaxQueuedCommands = 64;
// The longest request line, its line end not counted.
constexpr std::size_t kMaxRequestLine = 256;

constexpr std::string_view kTooManyClients = "too many clients (at most 32), closing";
constexpr std::string_view kTooManyCommands =
    "64 commands of this client are waiting already, this one is not sent";
constexpr std::string_view kLineTooLong = "request longer than 256 bytes, not read";
