// The clients' door: the listening sockets and the connected clients, served
// from the event loop. The server never blocks on a client: input is read
// whenever it arrives, output waits in a bounded buffer, and a client that
// lets too much of it wait is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client_link.h"
#include "platform/event_loop.h"
#include "platform/sockets.h"

// What the server tells its owner. Each may call back into the server.
struct ClientCallbacks {
    // A line the client sent, without its line end (LF, CR LF or a lone CR).
    // Any other byte is data, NUL included; an empty line is a line too.
    // Input that ends without a line end is a last line. A line that looks
    // like HTTP (see looks_like_http) is never passed on: its client is
    // closed with one log line, and nothing more it sent is passed on.
    std::function<void(ClientId, std::string_view line)> on_line;
    // A line longer than ClientServer::kMaxLine: called once, and the rest
    // of it up to its line end is dropped.
    std::function<void(ClientId)> on_line_too_long;
    // The client is gone (it left, it failed, or it was closed); called once
    // for every client that on_line could have named.
    std::function<void(ClientId)> on_closed;
    // The whole text, line end included, that a client is sent when every
    // place is taken, just before it is closed. Unset: a plain line.
    std::function<std::string()> refusal_text;
};

class ClientServer final : public ClientLink {
  public:
    static constexpr std::size_t kMaxClients = 32;
    // Longest line taken from a client, line end not counted.
    static constexpr std::size_t kMaxLine = 256;
    // Most output that may wait for a client to read it.
    static constexpr std::size_t kMaxUnreadOutput = 64 * 1024;
    static constexpr std::uint64_t kRetryMs = 60 * 1000;
    // Pause after a connection could not be taken (out of descriptors, say).
    static constexpr std::uint64_t kAcceptPauseMs = 1000;
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

    // Registers its sockets in `loop`, which must outlive it.
    ClientServer(EventLoop& loop, ClientCallbacks callbacks);
    // Closes everything without calling back and removes the socket file.
    ~ClientServer() override;
    ClientServer(const ClientServer&) = delete;
    ClientServer& operator=(const ClientServer&) = delete;

    // Listens on the UNIX socket `socket_path` and on TCP `listen_address`
    // (host:port, see listen_tcp); an empty one is not listened on, and with
    // both empty nothing is registered at all. What cannot listen now is one
    // log line and is tried again every kRetryMs (logged again only when
    // the reason changes), apart from a TCP address that is not one (a host
    // name included), which is never tried again. Replaces the listeners of
    // an earlier call.
    void configure(const std::string& socket_path, const std::string& listen_address);

    // When on_time() next has work: a retry to listen, or taking
    // connections again after a pause. kNever when none.
    std::uint64_t next_deadline() const;
    // Does what is due at `now_ms` (monotonic_ms() clock).
    void on_time(std::uint64_t now_ms);

    // Queues `text` for the client, writing at once what the kernel takes.
    // False when there is no such client, or it failed or was closed now
    // because its unread output would pass kMaxUnreadOutput (one log line).
    bool send(ClientId client, std::string_view text) override;
    // send() to every client.
    void broadcast(std::string_view text) override;
    // send() to every client that watches.
    void broadcast_watchers(std::string_view text) override;

    // Whether the client asked for the stream of the daemon's own lines.
    void set_watching(ClientId client, bool watching) override;
    bool watching(ClientId client) const override;

    // The owner's count of the client's commands waiting to be sent. A
    // client that has ended its input is closed once its count is 0 and its
    // output is written.
    void set_commands_queued(ClientId client, unsigned count) override;
    unsigned commands_queued(ClientId client) const;

    std::size_t client_count() const;

    // The clean stop: every client is closed (on_closed for each), every
    // listener too, and the UNIX socket file is removed. Nothing is retried.
    void close_all_and_remove_socket();

    bool listening_on_socket() const { return unix_.fd != kNoSocket; }
    // The TCP port listened on; 0 when none.
    std::uint16_t tcp_port() const { return tcp_.empty() ? 0 : tcp_.front().port; }

  private:
    // One connected client.
    struct Client {
        ClientId id = 0;
        SocketHandle fd = kNoSocket;
        std::string input;  // the line so far
        bool dropping_line = false;
        bool after_cr = false;  // an LF next ends nothing: it completes a CR LF
        bool input_ended = false;
        bool cannot_write = false;  // its peer is gone: only its input is read
        bool took_a_line = false;   // on_line has had one of its lines
        std::string output;         // what the client has not taken yet
        bool watching = false;
        unsigned commands_queued = 0;
        bool closed = false;
    };
    class Busy;

    void try_socket(std::uint64_t now_ms);
    void try_tcp(std::uint64_t now_ms);
    void close_listeners();
    void on_listener_ready(SocketHandle listener);
    void set_listener_interest(unsigned interest);
    void admit(SocketHandle fd);
    void on_client_ready(Client& client, unsigned events);
    void read_input(Client& client, bool until_end);
    void take_input(Client& client, std::string_view bytes);
    void end_line(Client& client);
    void close_web_page(Client& client);
    bool send_to(Client& client, std::string_view text);
    void write_output(Client& client);
    void update_interest(Client& client);
    void finish_if_done(Client& client);
    void close_after_failed_write(Client& client);
    void close_client(Client& client, bool tell_owner = true);
    Client* find(ClientId id) const;
    void remove_closed_clients();

    EventLoop& loop_;
    ClientCallbacks callbacks_;
    std::vector<std::unique_ptr<Client>> clients_;
    ClientId last_id_ = 0;
    // Nesting of calls into the server; closed clients are freed at 0.
    int busy_ = 0;

    std::string socket_path_;
    UnixListener unix_;
    std::uint64_t socket_retry_ms_ = kNever;
    OsCode socket_error_ = 0;

    std::string listen_address_;
    std::vector<TcpListener> tcp_;
    std::uint64_t tcp_retry_ms_ = kNever;
    OsCode tcp_error_ = 0;

    std::uint64_t accept_resume_ms_ = kNever;
    OsCode accept_error_ = 0;
};
