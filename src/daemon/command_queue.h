// The one queue of commands waiting for the interface, in the order they
// arrived: command files found in the scan folder and clients' commands.
// One transmission at a time takes them from its front.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "clients/client_link.h"
#include "vocabulary/x10_types.h"

struct QueuedCommand {
    // A command file's name; empty for a client's command.
    std::string file;
    // A client's command: who sent it, what to send and the request as the
    // client's lines name it.
    ClientId client = 0;
    X10Command command;
    std::string request;
    // When it joined the queue, and when it first met a busy line itself
    // (env() clock; 0 while it has not).
    std::uint64_t queued_at = 0;
    std::uint64_t busy_since = 0;
    // A client's other request that came while its commands waited: it is
    // answered in turn, so that the client's answers come in the order of
    // its requests.
    bool answer_in_turn = false;
    std::string line;
    // On the line now: it keeps its place at the front, and counts against
    // its client, until its transmission has ended.
    bool in_flight = false;

    bool from_file() const { return !file.empty(); }
    bool is_client_command() const { return !from_file() && !answer_in_turn; }
};

class CommandQueue {
  public:
    // Queues the command file `name` unless it waits in the queue already.
    void add_file(std::string_view name);
    // Queues a client's command.
    void add_client(ClientId client, const X10Command& command, std::string request);
    // Folds `command` into `client`'s command at the back of the queue when
    // that one is not on the line yet and is for the same house, unit and
    // function: the steps of a Dim or Bright add up, to kMaxDimSteps at most
    // (beyond, nothing is folded); any other function is that command again.
    // Returns whether it was folded; when not, the queue is unchanged. For
    // codes repeated on a client's behalf that nobody waits an answer for.
    bool fold_into_last(ClientId client, const X10Command& command);
    // Queues a client's request line to be answered when its turn comes.
    void add_answer(ClientId client, std::string_view line);

    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    QueuedCommand& at(std::size_t index) { return queue_[index]; }
    const QueuedCommand& at(std::size_t index) const { return queue_[index]; }
    void pop_front();

    // Ends the transmission of the entries in flight at the front: `keep`
    // says of each whether it stays where it is (to go out again) or is
    // done and leaves the queue.
    template <typename Keep>
    void end_flight(Keep keep) {
        for (auto it = queue_.begin(); it != queue_.end() && it->in_flight;) {
            it->in_flight = false;
            if (keep(*it)) {
                ++it;
            } else {
                it = queue_.erase(it);
            }
        }
    }

    // How many of `client`'s commands and requests wait, the one on the
    // line included.
    unsigned waiting_for(ClientId client) const;
    // How many commands and requests of all clients wait, of clients gone
    // too.
    std::size_t clients_waiting() const;

    // Takes every client's entry that is not on the line out of the queue,
    // in order, calling `dropped` for each (the port is gone: commands are
    // refused, requests answered); command files stay, waiting for the port.
    template <typename Dropped>
    void drop_client_commands(Dropped dropped) {
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->from_file() || it->in_flight) {
                ++it;
                continue;
            }
            const QueuedCommand command = *it;
            it = queue_.erase(it);
            dropped(command);
        }
    }

  private:
    std::deque<QueuedCommand> queue_;
};
