// Scenes and the queue on a power line with other traffic, at the device's
// own pace (0.4 s a code, a poll a second): a scene (commands for one house
// and function going out as every address, then the function once) never
// does worse than the same commands one by one, every client is told the
// truth of its own commands, and the units end as the daemon says they are.

#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "e2e/socket_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using x10emu::Function;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool is_outcome(const std::string& line) {
    const std::string text = without_timestamp(line);
    return text.rfind("Sent: ", 0) == 0 || text.rfind("Given up: ", 0) == 0;
}

std::size_t count_lines(const std::vector<std::string>& lines, const std::string& fragment) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(fragment) != std::string::npos;
    }));
}

// Reads `client` until `done` holds for all it has read, or `timeout`.
template <typename Done>
bool read_until_all(LineClient& client, Done done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done(client.lines())) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !client.read_line(left)) return done(client.lines());
    }
    return true;
}

char lower(char house) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(house)));
}

// "pl f1 on" ... for units `first` to `last` of `house`.
std::vector<std::string> ons(char house, int first, int last) {
    std::vector<std::string> requests;
    for (int unit = first; unit <= last; ++unit)
        requests.push_back("pl " + std::string(1, lower(house)) + std::to_string(unit) + " on");
    return requests;
}

// What one run of commands came to.
struct RunFigures {
    double seconds = 0;
    std::size_t addresses = 0;  // Tx lines of addresses
    std::size_t codes = 0;      // Tx lines of addresses and functions
    std::size_t sent = 0;
    std::size_t given_up = 0;
    std::vector<std::string> outcomes;  // in the order they came
};

class SceneTraffic : public SocketTest {
  protected:
    SceneTraffic() : SocketTest(device_pace()) {}

    // Another transmitter: `function` to `unit` of `house` every `gap`,
    // the first at once, until the thread is stopped. `events` counts them.
    std::jthread transmitter(char house, int unit, Function function, std::chrono::milliseconds gap,
                             std::atomic<int>& events) {
        return std::jthread([this, house, unit, function, gap, &events](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            auto next = Clock::now();
            while (!stop.stop_requested()) {
                emulator.inject_event(house, {unit}, function);
                ++events;
                next += gap;
                std::unique_lock lock(mutex);
                wake.wait_until(lock, stop, next, [] { return false; });
            }
        });
    }

    // A watching client, with the units of `house` all off to begin with.
    LineClient watcher_with_house_off(char house) {
        auto watcher = connect();
        const std::string off = "pl " + std::string(1, lower(house)) + " all_units_off";
        EXPECT_TRUE(watcher.write("watch\n" + off + "\n"));
        EXPECT_TRUE(watcher.read_until("Sent: " + off, 30s));
        return watcher;
    }

    // Sends `requests` from `watcher`, all in one write (a scene) or each
    // after the outcome of the one before (one by one), and reads until each
    // has its outcome.
    RunFigures send(LineClient& watcher, const std::vector<std::string>& requests, bool one_by_one,
                    std::chrono::milliseconds timeout) {
        const std::size_t before = watcher.lines().size();
        const auto start = Clock::now();
        const auto outcomes_since = [before](const std::vector<std::string>& lines) {
            return static_cast<std::size_t>(
                std::count_if(lines.begin() + static_cast<long>(before), lines.end(), is_outcome));
        };
        if (one_by_one) {
            for (std::size_t i = 0; i < requests.size(); ++i) {
                EXPECT_TRUE(watcher.write(requests[i] + "\n"));
                EXPECT_TRUE(read_until_all(
                    watcher, [&](const auto& lines) { return outcomes_since(lines) > i; },
                    timeout));
            }
        } else {
            std::string all;
            for (const std::string& request : requests) all += request + "\n";
            EXPECT_TRUE(watcher.write(all));
            EXPECT_TRUE(read_until_all(
                watcher,
                [&](const auto& lines) { return outcomes_since(lines) >= requests.size(); },
                timeout));
        }
        RunFigures run;
        run.seconds = seconds_since(start);
        for (std::size_t i = before; i < watcher.lines().size(); ++i) {
            const std::string text = without_timestamp(watcher.lines()[i]);
            if (text.rfind("Tx PL HouseUnit: ", 0) == 0) ++run.addresses;
            if (text.rfind("Tx PL ", 0) == 0) ++run.codes;
            if (text.rfind("Sent: ", 0) == 0) ++run.sent;
            if (text.rfind("Given up: ", 0) == 0) ++run.given_up;
            if (is_outcome(watcher.lines()[i])) run.outcomes.push_back(text);
        }
        return run;
    }

    // Waits until `watcher` has seen the Rx function of every one of
    // `events` events of `house`, so that the daemon has taken them all.
    void wait_for_traffic_taken(LineClient& watcher, char house, Function function, int events) {
        const std::string rx = std::string("Rx PL House: ") + house +
                               " Func: " + (function == Function::off ? "Off" : "On");
        EXPECT_TRUE(read_until_all(
            watcher,
            [&](const auto& lines) {
                return count_lines(lines, rx) >= static_cast<std::size_t>(events);
            },
            30s))
            << events << " events, seen " << count_lines(watcher.lines(), rx);
    }

    // Every unit of `house` as the emulator's modules are, as getstatus
    // reads it and as `watcher`'s last State line says.
    void expect_daemon_says_what_the_units_are(LineClient& watcher, char house) {
        auto asker = connect();
        for (int unit = 1; unit <= 16; ++unit) {
            const std::string name = std::string(1, house) + std::to_string(unit);
            const auto on = emulator.unit_on(house, unit);
            const std::string truth = !on ? "unknown" : *on ? "on" : "off";
            ASSERT_TRUE(asker.write("getstatus " + name + "\n"));
            const auto answer = next_answer(asker, 10s);
            EXPECT_EQ(answer.value_or("(none)"), truth) << name;
            std::string last_state = "unknown";
            const std::string state = "State: " + name + " ";
            for (const std::string& line : watcher.lines()) {
                const std::string text = without_timestamp(line);
                if (text.rfind(state, 0) == 0) {
                    last_state = text.substr(state.size());
                    last_state = last_state.substr(0, last_state.find(' '));
                }
            }
            EXPECT_EQ(last_state, truth) << name;
        }
    }

    std::size_t units_on(char house) {
        std::size_t on = 0;
        for (int unit = 1; unit <= 16; ++unit) on += emulator.unit_on(house, unit).value_or(false);
        return on;
    }

    static void print(const char* what, const RunFigures& run, std::size_t on) {
        std::printf(
            "[ figures  ] %s: %.1f s, %zu addresses, %zu codes, %zu sent, %zu given up, "
            "%zu units on\n",
            what, run.seconds, run.addresses, run.codes, run.sent, run.given_up, on);
    }

    // A 16-unit scene of house F, then the same 16 commands one by one,
    // against `house`'s `unit` sending `function` every 3 s.
    void scene_against_wall_switch(char house, int unit, Function function) {
        const bool own_house = house == 'F';
        auto daemon = start_with_socket();
        const auto requests = ons('F', 1, 16);
        RunFigures runs[2];
        for (const bool one_by_one : {false, true}) {
            auto watcher = watcher_with_house_off('F');
            std::atomic<int> events = 0;
            RunFigures run;
            {
                std::jthread wall = transmitter(house, unit, function, 3s, events);
                run = send(watcher, requests, one_by_one, 150s);
            }
            wait_for_traffic_taken(watcher, house, function, events);
            const char* what = one_by_one ? "one by one" : "scene";
            print(what, run, units_on('F'));
            SCOPED_TRACE(what);
            // Each command is told its own outcome, in the order of its
            // request: all of them went out.
            std::vector<std::string> expected;
            for (const std::string& request : requests) expected.push_back("Sent: " + request);
            EXPECT_EQ(run.outcomes, expected) << daemon->log();
            expect_daemon_says_what_the_units_are(watcher, 'F');
            runs[one_by_one] = run;
        }
        // Never worse than one by one: at most the addresses of one try of
        // the scene more on the power line (its house's traffic took them),
        // else fewer codes.
        if (own_house) {
            EXPECT_LE(runs[0].codes, runs[1].codes + requests.size());
        } else {
            EXPECT_LT(runs[0].codes, runs[1].codes);
        }
        ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
        EXPECT_EQ(daemon->wait_exit(), std::optional<int>(0));
    }
};

TEST_F(SceneTraffic, ASceneMetByAnotherHousesTrafficGoesOnWhereItWasAndBeatsOneByOne) {
    scene_against_wall_switch('B', 5, Function::on);
    // The other house's traffic left the scene's units alone.
    EXPECT_EQ(units_on('F'), 16u);
}

TEST_F(SceneTraffic, ASceneMetByItsOwnHousesTrafficEndsAsTheDaemonSaysAndBeatsOneByOne) {
    // The wall switch's Off takes the units the scene had addressed with it.
    scene_against_wall_switch('F', 16, Function::off);
    for (int unit = 1; unit <= 15; ++unit)
        EXPECT_EQ(emulator.unit_on('F', unit), std::optional<bool>(true)) << unit;
}

TEST_F(SceneTraffic, AStopDuringASceneEndsWithinACodeOrTwoAndLeavesNoUnitAddressed) {
    auto daemon = start_with_socket();
    auto watcher = watcher_with_house_off('F');
    std::atomic<int> events = 0;
    std::jthread wall = transmitter('F', 16, Function::off, 3s, events);
    const auto requests = ons('F', 1, 12);
    std::string all;
    for (const std::string& request : requests) all += request + "\n";
    ASSERT_TRUE(watcher.write(all));
    // Some of the addresses are out.
    ASSERT_TRUE(read_until_all(
        watcher, [](const auto& lines) { return count_lines(lines, "Tx PL HouseUnit: F") >= 5; },
        60s));
    const auto stopped = Clock::now();
    ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
    EXPECT_EQ(daemon->wait_exit(30s), std::optional<int>(0)) << daemon->log();
    const double took = seconds_since(stopped);
    wall.request_stop();
    wall.join();
    // Everything the daemon said before it closed the connection.
    read_until_all(
        watcher, [&](const auto&) { return watcher.closed(); }, 10s);

    // At most the code on the line and the function went out after the
    // signal: each code is one acknowledgement.
    std::size_t codes_after = 0;
    for (const auto& byte : emulator.received_timed())
        if (byte.at >= stopped && byte.byte == 0x00) ++codes_after;
    std::printf("[ figures  ] stop during a scene: %.1f s, %zu codes after the signal\n", took,
                codes_after);
    EXPECT_LE(codes_after, 2u) << daemon->log();

    // Every command is told: the units its function reached went out, the
    // others were not sent and are as they were. Someone else's function
    // now finds none of them still addressed.
    emulator.inject_event('F', {}, Function::on);
    std::size_t sent = 0;
    for (const std::string& request : requests) {
        const int unit = std::stoi(request.substr(4));
        const bool was_sent = count_lines(watcher.lines(), "Sent: " + request) == 1;
        const bool given_up = count_lines(watcher.lines(), "Given up: " + request + ":") == 1;
        EXPECT_NE(was_sent, given_up) << request;
        sent += was_sent;
        EXPECT_EQ(emulator.unit_on('F', unit), std::optional<bool>(was_sent)) << request;
    }
    std::printf("[ figures  ] stop during a scene: %zu of %zu sent\n", sent, requests.size());
}

TEST_F(SceneTraffic, ACommandFileDeletedWhileItWaitsIsDroppedUnsent) {
    auto daemon = start_with_socket();
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    std::string all;
    for (const std::string& request : ons('A', 1, 10)) all += request + "\n";
    ASSERT_TRUE(watcher.write(all));
    ASSERT_TRUE(watcher.read_until("Tx PL HouseUnit: A1", 15s));
    drop_file("D3Y");
    // The daemon takes new command files at once, and lists the folder
    // every second: three codes later the file waits in its queue.
    ASSERT_TRUE(read_until_all(
        watcher, [](const auto& lines) { return count_lines(lines, "Tx PL HouseUnit: A") >= 4; },
        15s));
    std::filesystem::remove(scan / "D3Y");
    ASSERT_TRUE(watcher.read_until("Sent: pl a10 on", 30s));
    EXPECT_TRUE(daemon->wait_for_message("Command file D3Y was deleted while it waited: not sent."))
        << daemon->log();
    // Nothing more goes out, and nothing else is logged of it.
    ASSERT_TRUE(watcher.write("st\n"));
    ASSERT_TRUE(watcher.read_until("End status", 15s));
    EXPECT_EQ(count_lines(watcher.lines(), "House: F"), 0u);
    EXPECT_FALSE(has_report("F3 on"));
    EXPECT_EQ(daemon->count_messages("D3Y"), 1u) << daemon->log();
    EXPECT_EQ(daemon->count_messages("Error removing file"), 0u) << daemon->log();
}

TEST_F(SceneTraffic, EverythingWaitingOnAJammedLineIsGivenUpAMinuteAfterTheJamBegan) {
    auto daemon = start_with_socket();
    auto watcher = connect();
    auto plain = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    ASSERT_TRUE(watcher.read_until("Watch: on"));
    // The interface announces traffic and keeps it: it refuses every
    // command, and its requests meet every try.
    emulator.inject_event('B', {1}, Function::on);
    emulator.withhold_uploads(1'000'000);
    const auto queued = Clock::now();
    ASSERT_TRUE(watcher.write("pl a1 on\npl a2 off\n"));
    ASSERT_TRUE(plain.write("pl a3 on\npl a4 off\n"));
    const char* const files[] = {"D1Y", "D2N", "D4Y", "D5N"};
    for (const char* name : files) drop_file(name);

    // The watcher is told with Given up, the other client with Error.
    ASSERT_TRUE(read_until_all(
        watcher, [](const auto& lines) { return count_lines(lines, "Given up: pl a") >= 2; }, 170s))
        << daemon->log();
    ASSERT_TRUE(read_until_all(
        plain, [](const auto& lines) { return count_lines(lines, "Error: pl a") >= 2; }, 170s));
    ASSERT_TRUE(
        daemon->wait_for_messages("given up: the interface's requests kept meeting it", 4, 170s))
        << daemon->log();
    const double took = seconds_since(queued);
    std::printf("[ figures  ] 8 entries on a jammed line: all given up %.1f s after queued\n",
                took);
    emulator.withhold_uploads(0);
    EXPECT_GE(took, 55.0);
    EXPECT_LE(took, 90.0);
    for (const char* request : {"pl a1 on", "pl a2 off"})
        EXPECT_EQ(count_lines(watcher.lines(),
                              std::string("Given up: ") + request + ": the power line stayed busy"),
                  1u)
            << request;
    for (const char* request : {"pl a3 on", "pl a4 off"})
        EXPECT_EQ(count_lines(plain.lines(),
                              std::string("Error: ") + request + ": the power line stayed busy"),
                  1u)
            << request;
    for (const char* name : files) {
        EXPECT_TRUE(file_gone(name)) << name;
        EXPECT_EQ(daemon->count_messages(std::string("Command ") + name + " given up"), 1u) << name;
    }
    // Nothing went out.
    for (int unit = 1; unit <= 5; ++unit) {
        EXPECT_EQ(emulator.unit_on('A', unit), std::nullopt) << unit;
        EXPECT_EQ(emulator.unit_on('F', unit), std::nullopt) << unit;
    }
}

}  // namespace
}  // namespace e2e
