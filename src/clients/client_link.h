// What the daemon's core asks of the door its clients come through: lines
// to one client, to every client or to those who watch, and what it keeps of
// each client for the door (whether it watches, how many of its requests
// wait).
#pragma once

#include <cstdint>
#include <string_view>

// Numbers clients in the order they connect, from 1; never reused.
using ClientId = std::uint32_t;

class ClientLink {
  public:
    virtual ~ClientLink() = default;

    // Queues `text` for the client. False when there is no such client (any
    // more), or it could not take it and was closed.
    virtual bool send(ClientId client, std::string_view text) = 0;
    // send() to every client.
    virtual void broadcast(std::string_view text) = 0;
    // send() to every client that watches.
    virtual void broadcast_watchers(std::string_view text) = 0;

    // Whether the client asked for the stream of the daemon's own lines.
    virtual void set_watching(ClientId client, bool watching) = 0;
    virtual bool watching(ClientId client) const = 0;

    // How many of the client's requests wait in the queue: a client that
    // has ended its input is let go once none does.
    virtual void set_commands_queued(ClientId client, unsigned count) = 0;
};
