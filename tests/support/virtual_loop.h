// The daemon's loop played on the virtual clock of a scripted interface: the
// real core (daemon_core.h) is called as the loop calls it (whenever a byte
// comes that it wants, a time it named has come, a pass begins, or a client's
// line is due) and what it says to its clients is kept with the virtual time
// it was said, so that a transcript can tell what was answered while an
// exchange was under way.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client_link.h"
#include "support/scripted_env.h"

namespace testing_support {

// The clients' door, as the core sees it, writing down every line.
class RecordingClients final : public ClientLink {
  public:
    // A line for one client; `client` 0 is a line for every client.
    struct Said {
        std::uint64_t at;
        ClientId client;
        std::string text;  // without the timestamp prefix and the LF
    };

    explicit RecordingClients(Env& clock) : clock_(clock) {}

    bool send(ClientId client, std::string_view text) override;
    void broadcast(std::string_view text) override { send(0, text); }
    void broadcast_watchers(std::string_view text) override;
    void set_watching(ClientId client, bool watching) override;
    bool watching(ClientId client) const override { return watching_.count(client) != 0; }
    void set_commands_queued(ClientId, unsigned) override {}

    const std::vector<Said>& said() const { return said_; }
    // The lines `client` was sent (its own and those for everyone), and when
    // the first holding `fragment` was; UINT64_MAX when none did.
    std::vector<std::string> lines_to(ClientId client) const;
    std::uint64_t when_told(ClientId client, std::string_view fragment) const;

  private:
    Env& clock_;
    std::set<ClientId> watching_;
    std::vector<Said> said_;
};

class VirtualLoop {
  public:
    // Plays the loop of a core that talks to `line` (env() must be `line`).
    template <typename Core>
    VirtualLoop(ScriptedEnv& line, Core& core)
        : line_(line),
          work_([&core] { return core.work(); }),
          pass_([&core] { core.on_pass(); }),
          deadline_([&core] { return core.next_deadline(); }),
          wants_serial_([&core] { return core.wants_serial(); }) {}

    // Does `what` once the clock reaches `at_ms`, before the core's work.
    void at(std::uint64_t at_ms, std::function<void()> what);

    // Plays on until the clock reaches `until_ms` or the core says the
    // daemon must end (then false).
    bool run_until(std::uint64_t until_ms);

  private:
    struct Due {
        std::uint64_t at;
        std::function<void()> what;
    };

    ScriptedEnv& line_;
    std::function<bool()> work_;
    std::function<void()> pass_;
    std::function<std::uint64_t()> deadline_;
    std::function<bool()> wants_serial_;
    std::vector<Due> due_;
    std::uint64_t next_pass_ = 0;
};

}  // namespace testing_support
