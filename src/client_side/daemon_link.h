// A client's connection to the daemon's UNIX socket, for the programs of
// ours that are its clients (the MQTT bridge, ombrelay-ctl): connects,
// queues request lines, and hands over the daemon's lines as they come.
// Nothing here ever waits: the client's loop polls fd() and calls read()
// and write() when the socket is ready.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class DaemonLink {
  public:
    explicit DaemonLink(std::string path) : path_(std::move(path)) {}
    ~DaemonLink() { close(); }
    DaemonLink(const DaemonLink&) = delete;
    DaemonLink& operator=(const DaemonLink&) = delete;

    const std::string& path() const { return path_; }

    // Connects to the UNIX stream socket at the path. True when connected;
    // otherwise `why` says why (no such file, refused, permission denied).
    bool connect(std::string& why);
    bool connected() const { return fd_ >= 0; }
    // The socket to poll; -1 while not connected.
    int fd() const { return fd_; }

    // Queues `line` and its line end; it goes out at the next write().
    void send(std::string_view line);
    bool wants_write() const { return !outgoing_.empty(); }

    // Reads what has arrived and hands each whole line, without its line
    // end, to `on_line`. False, with `why`, once the daemon has closed the
    // connection or it failed; the link is closed then.
    bool read(const std::function<void(std::string_view)>& on_line, std::string& why);
    // Writes as much of the queued lines as the socket takes now. False,
    // with `why`, when the connection failed; the link is closed then.
    bool write(std::string& why);

    // Closes the connection and forgets what was queued or half read.
    void close();

  private:
    std::string path_;
    int fd_ = -1;
    std::string incoming_;
    std::string outgoing_;
};
