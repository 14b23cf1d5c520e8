/*
 * Keeps one socket and two text buffers: send() appends to the outgoing one, write() drains it
 * into the socket, and read() fills the incoming one and cuts it at line ends. A failure in either
 * direction closes the link, and closing empties both buffers, so nothing of an old connection
 * reaches the next one.
 */
#include "client_side/daemon_link.h"

#include "platform/sockets.h"

namespace {

// The daemon's lines are short; a longer one is no line of its protocol.
constexpr std::size_t kLongestLine = 4096;

}  // namespace

// Closes first, so lines queued before connecting are lost; call send() after this returns true.
bool DaemonLink::connect(std::string& why) {
    close();
    SocketHandle socket = kNoSocket;
    if (const OsCode rc = connect_unix(path_, socket); rc != 0) {
        why = os_error_text(rc);
        return false;
    }
    fd_ = socket;
    return true;
}

void DaemonLink::send(std::string_view line) {
    outgoing_.append(line);
    outgoing_.push_back('\n');
}

bool DaemonLink::read(const std::function<void(std::string_view)>& on_line, std::string& why) {
    char buffer[4096];
    while (fd_ >= 0) {
        std::size_t got = 0;
        const OsCode rc = read_socket(fd_, buffer, sizeof buffer, got);
        if (rc == kNothingWaiting) return true;
        if (rc != 0 || got == 0) {
            why = rc != 0 ? os_error_text(rc) : "the daemon closed the connection";
            close();
            return false;
        }
        incoming_.append(buffer, got);
        std::size_t start = 0;
        for (std::size_t end = incoming_.find('\n'); end != std::string::npos;
             end = incoming_.find('\n', start)) {
            on_line(std::string_view(incoming_).substr(start, end - start));
            start = end + 1;
            // `on_line` may have called close(), which empties incoming_ and leaves `start`
            // pointing past its end.
            if (fd_ < 0) return true;
        }
        incoming_.erase(0, start);
        // What remains is an unfinished line; dropping it past 4096 characters bounds the buffer.
        if (incoming_.size() > kLongestLine) incoming_.clear();
    }
    return true;
}

bool DaemonLink::write(std::string& why) {
    while (fd_ >= 0 && !outgoing_.empty()) {
        std::size_t put = 0;
        const OsCode rc = write_socket(fd_, outgoing_, put);
        if (rc != 0) {
            why = os_error_text(rc);
            close();
            return false;
        }
        // The socket takes no more now; the rest stays queued, so wants_write() stays true.
        if (put == 0) break;
        outgoing_.erase(0, put);
    }
    return true;
}

void DaemonLink::close() {
    if (fd_ >= 0) close_socket(fd_);
    fd_ = -1;
    incoming_.clear();
    outgoing_.clear();
}
