#include "run.h"

#include <cstdio>
#include <optional>

#include "interface_text.h"
#include "monitor_lines.h"
#include "platform/os.h"
#include "session.h"
#include "unit_table.h"

namespace {

// A daemon answers watch, unwatch and info at once, whatever the power line
// is doing: one that has not within this long is not there for us.
constexpr std::uint64_t kAnswerWithinMs = 5'000;
// While commands wait, the daemon tells every code on the line; a command
// that meets a busy line is tried for 60 s before the daemon gives it up.
// This long without a single line, it is not coming.
constexpr std::uint64_t kQuietLimitMs = 90'000;
// A monitor that has heard nothing for this long asks, to learn whether the
// daemon is still there.
constexpr std::uint64_t kMonitorProbeAfterMs = 30'000;

bool print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0;
}

// What a wait that brought no line means, as an error line.
std::string no_line(Session::Wait wait, const Session& session, const RunContext& context,
                    std::uint64_t waited_ms) {
    switch (wait) {
        case Session::Wait::timed_out:
            return "the daemon on '" + context.socket + "' did not answer within " +
                   std::to_string(waited_ms / 1000) + " seconds";
        case Session::Wait::stopped:
            return "interrupted";
        default:
            // The link says "the daemon closed the connection" itself; a
            // failure comes in the system's words.
            if (session.why().rfind("the daemon", 0) == 0) return session.why();
            return "the connection to the daemon failed: " + session.why();
    }
}

class Run {
  public:
    explicit Run(const RunContext& context) : context_(context), session_(context.socket) {}

    // Connects and sends `requests`; waits for the answer to the first, the
    // line of kind `until` (with `ok` for Watch: on and off), and gives
    // every line before it to `each`. Nothing after saying why there is no
    // answer.
    template <typename Each>
    std::optional<ClientLine> start(const std::vector<std::string>& requests,
                                    ClientLine::Kind until, bool ok, Each each) {
        if (context_.socket.empty()) {
            complain(context_, context_.socket_why);
            return std::nullopt;
        }
        if (!session_.open()) {
            complain(context_,
                     "no daemon on the socket '" + context_.socket + "': " + session_.why());
            return std::nullopt;
        }
        for (const std::string& request : requests) session_.send(request);
        const std::uint64_t deadline = monotonic_ms() + kAnswerWithinMs;
        for (;;) {
            std::string text;
            const Session::Wait wait = session_.next(deadline, text);
            if (wait != Session::Wait::line) {
                complain(context_, no_line(wait, session_, context_, kAnswerWithinMs));
                return std::nullopt;
            }
            const ClientLine line = read_client_line(text);
            if (line.kind == until && (until != ClientLine::Kind::watch || line.ok == ok))
                return line;
            // The daemon's reason there is no answer: too many clients, no
            // status reply from the interface.
            if (line.kind == ClientLine::Kind::error) {
                complain(context_, line.text);
                return std::nullopt;
            }
            each(line);
        }
    }

    int send(const std::vector<std::string>& requests) {
        // The commands go only to a daemon that answers: one that does not
        // is never left holding a command that goes out after we gave up.
        if (!start({"watch"}, ClientLine::Kind::watch, true, [](const ClientLine&) {}))
            return kExitFailed;
        // In one write, so that the daemon queues them together and sends
        // the units of one function as one scene.
        for (const std::string& request : requests) session_.send(request);
        // Each request is answered, in order, by Sent or Given up (Error for
        // one the daemon does not take).
        std::size_t answered = 0;
        bool failed = false;
        std::uint64_t deadline = monotonic_ms() + kQuietLimitMs;
        while (answered < requests.size()) {
            std::string text;
            const Session::Wait wait = session_.next(deadline, text);
            if (wait != Session::Wait::line) {
                complain(context_, no_line(wait, session_, context_, kQuietLimitMs) + "; " +
                                       std::to_string(requests.size() - answered) + " of " +
                                       std::to_string(requests.size()) +
                                       " requests not confirmed, from '" + requests[answered] +
                                       "' on");
                return kExitFailed;
            }
            deadline = monotonic_ms() + kQuietLimitMs;
            const ClientLine line = read_client_line(text);
            switch (line.kind) {
                case ClientLine::Kind::sent:
                    ++answered;
                    break;
                case ClientLine::Kind::given_up:
                    complain(context_, line.request + ": " + line.text);
                    failed = true;
                    ++answered;
                    break;
                case ClientLine::Kind::error:
                    complain(context_, line.text);
                    failed = true;
                    ++answered;
                    break;
                default:
                    break;
            }
        }
        return failed ? kExitFailed : kExitDone;
    }

    int query(const Query& query) {
        UnitTable table;
        if (!start({"watch", "unwatch"}, ClientLine::Kind::watch, false,
                   [&](const ClientLine& line) { table.learn(line); }))
            return kExitFailed;
        return print(table.answer(query)) ? kExitDone : kExitFailed;
    }

    int info() {
        const std::optional<ClientLine> answer =
            start({"info"}, ClientLine::Kind::info, true, [](const ClientLine&) {});
        if (!answer) return kExitFailed;
        return print(interface_text(context_.version_line, answer->interface)) ? kExitDone
                                                                               : kExitFailed;
    }

    int monitor() {
        if (!start({"watch"}, ClientLine::Kind::watch, true, [](const ClientLine&) {}))
            return kExitFailed;
        std::uint64_t heard = monotonic_ms();
        bool probing = false;
        // The first Port line is the state at the start; only changes are
        // news.
        std::optional<bool> port_ok;
        for (;;) {
            const std::uint64_t deadline = probing ? heard + kMonitorProbeAfterMs + kAnswerWithinMs
                                                   : heard + kMonitorProbeAfterMs;
            std::string text;
            const Session::Wait wait = session_.next(deadline, text);
            if (wait == Session::Wait::stopped) return kExitDone;
            if (wait == Session::Wait::timed_out && !probing) {
                // Any request will do: its answer goes to us alone.
                session_.send("getstatus a1");
                probing = true;
                continue;
            }
            if (wait != Session::Wait::line) {
                complain(context_, wait == Session::Wait::timed_out
                                       ? "the daemon on '" + context_.socket + "' stopped answering"
                                       : no_line(wait, session_, context_, 0));
                return kExitFailed;
            }
            heard = monotonic_ms();
            probing = false;
            const ClientLine line = read_client_line(text);
            if (line.kind == ClientLine::Kind::port) {
                if (port_ok && *port_ok != line.ok)
                    complain(context_, line.ok
                                           ? "the daemon has the serial port to the interface again"
                                           : "the daemon lost the serial port to the interface");
                port_ok = line.ok;
                continue;
            }
            for (const std::string& out : monitor_lines(line, text))
                // A reader that went away ends the monitor as an interrupt does.
                if (!print(out)) return kExitDone;
        }
    }

  private:
    const RunContext& context_;
    Session session_;
};

}  // namespace

void complain(const RunContext& context, const std::string& what) {
    const std::string line = context.program + ": " + what + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int run_plan(const Plan& plan, const RunContext& context) {
    Run run(context);
    switch (plan.kind) {
        case Plan::Kind::send:
            return run.send(plan.requests);
        case Plan::Kind::query:
            return run.query(plan.query);
        case Plan::Kind::info:
            return run.info();
        case Plan::Kind::monitor:
            return run.monitor();
        default:
            return kExitDone;
    }
}
