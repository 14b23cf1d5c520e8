/*
 * Accepts clients on a UNIX socket and on TCP, cuts what they send into lines for the owner's
 * callbacks, and writes answers back without waiting for a slow reader. Event loop callbacks drive
 * it: a listener event leads through admit() to a registered Client, and a client event leads
 * through read_input() and take_input() to end_line(), which hands the line on. Callbacks may call
 * back into the server, so closing only marks a client, and its memory goes once the outermost
 * Busy ends. Listen retries and the pause after a failed accept are deadlines: the owner has to
 * ask next_deadline() and call on_time() for them to happen.
 */
#include "clients/client_server.h"

#include <algorithm>
#include <utility>

#include "clients/http_guard.h"
#include "log/log.h"
#include "platform/os.h"

namespace {

// Both notes start with a space because they are appended to a finished sentence. The minute named
// here is kRetryMs written out, so the two have to change together.
constexpr std::string_view kRetryNote = " Trying again in a minute.";
constexpr std::string_view kNoRetryNote = " Not tried again until a restart.";
constexpr std::string_view kPlainRefusal = "Too many clients: every place is taken.\n";
// Read per event, so that one busy client cannot starve the others.
constexpr std::size_t kReadChunk = 4096;
// Connections taken per event, for the same reason.
constexpr int kAcceptsPerEvent = 16;

}  // namespace

// Held by every entry into the server: clients closed meanwhile are freed
// only once no call is under way, so no caller is left holding a freed one.
class ClientServer::Busy {
  public:
    explicit Busy(ClientServer& server) : server_(server) { ++server_.busy_; }
    ~Busy() {
        // Entries nest: a readable event makes the count 1, a send() from inside on_line makes it
        // 2, and its return to 1 frees nothing. Only the event handler's own return to 0 does.
        if (--server_.busy_ == 0) server_.remove_closed_clients();
    }
    // A copy would lower the count without having raised it, freeing clients still in use.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    ClientServer& server_;
};

ClientServer::ClientServer(EventLoop& loop, ClientCallbacks callbacks)
    : loop_(loop), callbacks_(std::move(callbacks)) {}

ClientServer::~ClientServer() {
    // on_closed is not called here, since the owner may itself be partly destroyed by now. The
    // Client objects go with the vector.
    for (auto& client : clients_) close_client(*client, false);
    close_listeners();
}

void ClientServer::configure(const std::string& socket_path, const std::string& listen_address) {
    close_listeners();
    socket_path_ = socket_path;
    listen_address_ = listen_address;
    // Forgetting the old errors makes the first failure under the new settings get logged, even if
    // its code is the same as before.
    socket_error_ = tcp_error_ = accept_error_ = 0;
    accept_resume_ms_ = kNever;
    const std::uint64_t now = monotonic_ms();
    if (!socket_path_.empty()) try_socket(now);
    if (!listen_address_.empty()) try_tcp(now);
}

void ClientServer::try_socket(std::uint64_t now_ms) {
    // Cleared first, so that success leaves no retry pending; only the failure path below sets a
    // new time.
    socket_retry_ms_ = kNever;
    const OsCode rc = listen_unix(socket_path_, unix_);
    if (rc == 0) {
        socket_error_ = 0;
        const SocketHandle fd = unix_.fd;
        loop_.add(fd, kReadable, [this, fd](unsigned) { on_listener_ready(fd); });
        error("Listening for clients on '" + socket_path_ + "'.");
        return;
    }
    // A retry that fails for the same reason stays silent, so a lasting fault gives one line and
    // not one a minute.
    if (rc != socket_error_) {
        if (rc == kSocketInUse)
            error("Client socket '" + socket_path_ + "' is in use by another running daemon." +
                  std::string(kRetryNote));
        else if (unix_.failed_path != socket_path_)
            error("Can't take the lock file '" + unix_.failed_path + "' of client socket '" +
                  socket_path_ + "': " + os_error_text(rc) + "." + std::string(kRetryNote));
        else
            error("Can't listen for clients on '" + socket_path_ + "': " + os_error_text(rc) + "." +
                  std::string(kRetryNote));
    }
    socket_error_ = rc;
    socket_retry_ms_ = now_ms + kRetryMs;
}

void ClientServer::try_tcp(std::uint64_t now_ms) {
    tcp_retry_ms_ = kNever;
    // One address can yield several listeners, so each is registered on its own below.
    const OsCode rc = listen_tcp(listen_address_, tcp_);
    if (rc == 0) {
        tcp_error_ = 0;
        for (const TcpListener& listener : tcp_) {
            const SocketHandle fd = listener.fd;
            loop_.add(fd, kReadable, [this, fd](unsigned) { on_listener_ready(fd); });
            error("Listening for clients on TCP " + listener.address + ".");
            if (!listener.loopback)
                error("Clients on " + listener.address +
                      " are not limited to this machine: anyone who can reach it can switch "
                      "the devices.");
        }
        return;
    }
    // An address that is not one stays so until the setting is changed.
    const bool retry = rc != kBadListenAddress && rc != kListenHostIsAName;
    if (rc != tcp_error_)
        error("Can't listen for clients on TCP '" + listen_address_ + "': " + os_error_text(rc) +
              "." + std::string(retry ? kRetryNote : kNoRetryNote));
    tcp_error_ = rc;
    if (retry) tcp_retry_ms_ = now_ms + kRetryMs;
}

void ClientServer::close_listeners() {
    if (unix_.fd != kNoSocket) loop_.remove(unix_.fd);
    close_unix_listener(unix_);
    for (TcpListener& listener : tcp_) {
        // Taken out of the loop while still open: once closed, the same descriptor number may be
        // given to another socket.
        loop_.remove(listener.fd);
        close_socket(listener.fd);
    }
    tcp_.clear();
    socket_retry_ms_ = tcp_retry_ms_ = kNever;
}

std::uint64_t ClientServer::next_deadline() const {
    // kNever is the largest value, so it loses to any real deadline and is the result only when
    // all three are unset.
    return std::min({socket_retry_ms_, tcp_retry_ms_, accept_resume_ms_});
}

void ClientServer::on_time(std::uint64_t now_ms) {
    if (socket_retry_ms_ <= now_ms) try_socket(now_ms);
    if (tcp_retry_ms_ <= now_ms) try_tcp(now_ms);
    if (accept_resume_ms_ <= now_ms) {
        // Listening for connections resumes on every listener at once, as the pause silenced them
        // all.
        accept_resume_ms_ = kNever;
        set_listener_interest(kReadable);
    }
}

void ClientServer::set_listener_interest(unsigned interest) {
    if (unix_.fd != kNoSocket) loop_.set_interest(unix_.fd, interest);
    for (const TcpListener& listener : tcp_) loop_.set_interest(listener.fd, interest);
}

void ClientServer::on_listener_ready(SocketHandle listener) {
    // Needed here too, because admit() may call the owner's refusal_text.
    Busy busy(*this);
    for (int taken = 0; taken < kAcceptsPerEvent; ++taken) {
        SocketHandle fd = kNoSocket;
        const OsCode rc = accept_client(listener, fd);
        if (rc == kNothingWaiting) return;
        if (rc != 0) {
            // Out of descriptors, most likely: the connection stays queued,
            // and the listener would report it ready again at once.
            if (rc != accept_error_)
                error("Can't take a client: " + os_error_text(rc) + ". Trying again in a second.");
            // Remembered so that the same failure after each pause is not logged again; a
            // successful accept resets it.
            accept_error_ = rc;
            accept_resume_ms_ = monotonic_ms() + kAcceptPauseMs;
            set_listener_interest(kNoEvents);
            return;
        }
        accept_error_ = 0;
        admit(fd);
    }
}

void ClientServer::admit(SocketHandle fd) {
    // Clients closed but not yet freed don't count: with 32 entries of which one is closed, the
    // count is 31 and the newcomer gets in.
    if (client_count() >= kMaxClients) {
        const std::string refusal =
            callbacks_.refusal_text ? callbacks_.refusal_text() : std::string(kPlainRefusal);
        std::size_t put = 0;
        // One attempt only. The socket is closed either way, so neither the result nor an
        // unwritten rest matters.
        write_socket(fd, refusal, put);
        close_socket(fd);
        return;
    }
    auto client = std::make_unique<Client>();
    client->id = ++last_id_;
    client->fd = fd;
    // take_input() never lets a line grow past kMaxLine, so this one reservation lasts for the
    // client's life.
    client->input.reserve(kMaxLine);
    Client* const admitted = client.get();
    clients_.push_back(std::move(client));
    // The raw pointer stays good when clients_ grows, as the vector moves only the owning
    // pointers. close_client() removes this registration before the Client can be freed.
    loop_.add(fd, kReadable,
              [this, admitted](unsigned events) { on_client_ready(*admitted, events); });
}

void ClientServer::on_client_ready(Client& client, unsigned events) {
    Busy busy(*this);
    // What a client sent before it hung up is still served.
    if ((events & (kReadable | kHangUp)) != 0) read_input(client, (events & kHangUp) != 0);
    // Reading may have closed the client, which leaves fd at kNoSocket, so each later step checks
    // again.
    if (!client.closed && (events & kWritable) != 0) write_output(client);
    if (!client.closed && (events & kHangUp) != 0) close_client(client);
}

void ClientServer::read_input(Client& client, bool until_end) {
    char buffer[kReadChunk];
    // Normally one chunk is read per event. After a hang-up the loop runs until nothing is left,
    // because the client is closed right afterwards.
    do {
        std::size_t got = 0;
        const OsCode rc = read_socket(client.fd, buffer, sizeof buffer, got);
        if (rc == kNothingWaiting) return;
        if (rc != 0) {
            close_client(client);
            return;
        }
        if (got == 0) {
            // The client sends nothing more but may still read: it gets the
            // answers to what it sent, unless it can no longer be written to.
            client.input_ended = true;
            // A last line without a line end still counts: "on" followed by the end of input is
            // handed on as "on". The rest of an overlong line is not.
            if (!client.input.empty() && !client.dropping_line) end_line(client);
            if (client.closed) return;
            if (client.cannot_write) {
                close_client(client);
                return;
            }
            update_interest(client);
            finish_if_done(client);
            return;
        }
        take_input(client, std::string_view(buffer, got));
    } while (until_end && !client.closed);
}

void ClientServer::take_input(Client& client, std::string_view bytes) {
    for (const char byte : bytes) {
        // Checked for every byte, since the on_line call for one line can close the client while
        // later lines wait in the same chunk.
        if (client.closed) return;
        // The flag lives in the client, so a CR LF split over two reads still ends one line. In
        // "a\r\n\r\n" each CR ends a line and each LF is skipped, giving "a" and an empty line.
        const bool completes_crlf = client.after_cr && byte == '\n';
        client.after_cr = byte == '\r';
        if (completes_crlf) continue;
        if (byte == '\n' || byte == '\r') {
            if (!client.dropping_line) end_line(client);
            client.dropping_line = false;
        } else if (client.dropping_line) {
            // The size test comes before the append, so 256 bytes and then a line end pass as a
            // line, while a 257th byte makes it too long. That byte is dropped with the rest.
            continue;
        } else if (client.input.size() == kMaxLine) {
            if (looks_like_http(client.input)) {
                close_web_page(client);
                return;
            }
            client.input.clear();
            client.dropping_line = true;
            if (callbacks_.on_line_too_long) callbacks_.on_line_too_long(client.id);
        } else {
            client.input.push_back(byte);
        }
    }
}

void ClientServer::end_line(Client& client) {
    if (looks_like_http(client.input)) {
        close_web_page(client);
        return;
    }
    // Set before the callback, for close_web_page() to word its log line by.
    client.took_a_line = true;
    // The view points into client.input, which is cleared right after, so the owner has to copy
    // whatever it wants to keep.
    if (callbacks_.on_line) callbacks_.on_line(client.id, client.input);
    client.input.clear();
}

void ClientServer::close_web_page(Client& client) {
    // Its body would read as requests, whether in this read or a later one:
    // closing drops every byte of it that has not been handed on yet.
    error("Client " + std::to_string(client.id) +
          " closed: it spoke HTTP (a web page?); nothing it sent" +
          (client.took_a_line ? " from that line on" : "") + " was carried out.");
    close_client(client);
}

bool ClientServer::send(ClientId id, std::string_view text) {
    Busy busy(*this);
    Client* client = find(id);
    return client != nullptr && send_to(*client, text);
}

void ClientServer::broadcast(std::string_view text) {
    Busy busy(*this);
    // By index: a client may connect while the owner is called back.
    for (std::size_t i = 0; i < clients_.size(); ++i) send_to(*clients_[i], text);
}

void ClientServer::broadcast_watchers(std::string_view text) {
    // While this is held, a client closed in mid-loop keeps its place in clients_, so the indexes
    // don't shift.
    Busy busy(*this);
    for (std::size_t i = 0; i < clients_.size(); ++i)
        if (clients_[i]->watching) send_to(*clients_[i], text);
}

bool ClientServer::send_to(Client& client, std::string_view text) {
    if (client.closed || client.cannot_write) return false;
    // Written directly only when nothing waits; otherwise this text would overtake earlier output.
    if (client.output.empty() && !text.empty()) {
        std::size_t put = 0;
        if (write_socket(client.fd, text, put) != 0) {
            close_after_failed_write(client);
            return false;
        }
        text.remove_prefix(put);
    }
    if (text.empty()) return true;
    // Only what the kernel did not take counts. With 65,000 bytes waiting, 536 more just fit into
    // 65,536 and 537 close the client.
    if (client.output.size() + text.size() > kMaxUnreadOutput) {
        error("Client " + std::to_string(client.id) + " closed: " +
              std::to_string(kMaxUnreadOutput / 1024) + " KiB of output waited unread.");
        close_client(client);
        return false;
    }
    const bool was_empty = client.output.empty();
    client.output.append(text);
    // With output already waiting, the loop is watching for writability and nothing needs to
    // change.
    if (was_empty) update_interest(client);
    return true;
}

void ClientServer::write_output(Client& client) {
    std::size_t put = 0;
    if (write_socket(client.fd, client.output, put) != 0) {
        close_after_failed_write(client);
        return;
    }
    // A partial write leaves the interest as it is, so the next writable event carries on from
    // here.
    client.output.erase(0, put);
    if (!client.output.empty()) return;
    update_interest(client);
    finish_if_done(client);
}

void ClientServer::update_interest(Client& client) {
    // At the end of input a socket keeps reporting readable, so staying interested would wake the
    // loop without pause.
    unsigned interest = client.input_ended ? kNoEvents : kReadable;
    if (!client.output.empty()) interest |= kWritable;
    loop_.set_interest(client.fd, interest);
}

void ClientServer::finish_if_done(Client& client) {
    // Any of the three conditions can be the last to come true, so this is called after the input
    // ends, after the output drains and when the queue count changes.
    if (client.input_ended && client.output.empty() && client.commands_queued == 0)
        close_client(client);
}

void ClientServer::set_watching(ClientId id, bool watching) {
    if (Client* client = find(id)) client->watching = watching;
}

bool ClientServer::watching(ClientId id) const {
    const Client* client = find(id);
    return client != nullptr && client->watching;
}

void ClientServer::set_commands_queued(ClientId id, unsigned count) {
    // finish_if_done() may close the client and call the owner, so the entry must outlast this
    // call.
    Busy busy(*this);
    Client* client = find(id);
    if (client == nullptr) return;
    client->commands_queued = count;
    finish_if_done(*client);
}

unsigned ClientServer::commands_queued(ClientId id) const {
    const Client* client = find(id);
    return client != nullptr ? client->commands_queued : 0;
}

std::size_t ClientServer::client_count() const {
    return static_cast<std::size_t>(std::count_if(
        clients_.begin(), clients_.end(), [](const auto& client) { return !client->closed; }));
}

void ClientServer::close_all_and_remove_socket() {
    {
        // The inner block ends Busy before the listeners go. If the owner calls this from one of
        // its callbacks, the clients are freed later, when the outer call ends.
        Busy busy(*this);
        for (std::size_t i = 0; i < clients_.size(); ++i) close_client(*clients_[i]);
    }
    close_listeners();
    accept_resume_ms_ = kNever;
}

void ClientServer::close_after_failed_write(Client& client) {
    // A client that wrote its commands and left at once may not have been
    // read yet: what it sent is still carried out. Its input is read as it
    // comes, from the loop (never from inside this call, which may come from
    // the middle of the owner's work), and it is closed at its end.
    client.cannot_write = true;
    // Dropped because it can never be delivered, and leftover output would keep update_interest()
    // asking for writable events.
    client.output.clear();
    if (client.input_ended) {
        close_client(client);
        return;
    }
    update_interest(client);
}

void ClientServer::close_client(Client& client, bool tell_owner) {
    if (client.closed) return;
    // Marked before the owner hears of it: a send() to this id from on_closed finds no client, and
    // a second close returns at once, so on_closed runs at most once.
    client.closed = true;
    loop_.remove(client.fd);
    close_socket(client.fd);
    client.fd = kNoSocket;
    if (tell_owner && callbacks_.on_closed) callbacks_.on_closed(client.id);
}

ClientServer::Client* ClientServer::find(ClientId id) const {
    // Closed clients are skipped, so to the owner an id stops existing at the close, not when the
    // memory is freed.
    for (const auto& client : clients_)
        if (client->id == id && !client->closed) return client.get();
    return nullptr;
}

void ClientServer::remove_closed_clients() {
    std::erase_if(clients_, [](const auto& client) { return client->closed; });
}
