// The whole daemon against the emulated interface: how long start-up takes
// next to its one-second pause, whether its memory stays flat over many
// commands and tasks, and what ombrelay-ctl adds to the line's own time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "x10emu/interface.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using x10emu::TimedByte;

// The daemon under test; OMBRELAY_BENCH_BINARY names another build to
// compare with.
const char* daemon_binary() {
    const char* other = std::getenv("OMBRELAY_BENCH_BINARY");
    return other != nullptr && *other != '\0' ? other : OMBRELAY_BINARY;
}

class Daemon {
  public:
    Daemon(const fs::path& folder) {
        const char* binary = daemon_binary();
        pid_ = fork();
        // kill(-1) in the destructor would reach every process we may signal.
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls here: the emulator's threads run in
            // the parent, so stdio's locks may be held by one of them. A
            // benchmark that dies takes its daemon with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(folder.c_str()) != 0) _exit(120);
            const int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) _exit(122);
            execl(binary, binary, static_cast<char*>(nullptr));
            _exit(121);
        }
    }
    ~Daemon() { stop(); }

    // Ends the daemon now, before its folder goes.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // CPU time so far, in milliseconds: the scheduler's own count, in
    // nanoseconds, which an idle pass of a few microseconds does not hide
    // the way clock ticks of 10 ms do.
    double cpu_ms() const {
        std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
        double on_cpu_ns = 0;
        schedstat >> on_cpu_ns;
        return on_cpu_ns / 1e6;
    }
    // Resident set size in KiB.
    long resident_kib() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

  private:
    pid_t pid_ = -1;
};

fs::path make_folder(const std::string& port, const std::string& extra = "") {
    char pattern[] = "/tmp/ombrelay-daemon-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    fs::create_directory(folder / "scan");
    std::ofstream(folder / "ombrelay.cfg")
        << "SCANDIRECTORY = scan\r\nPORT = " << port << "\r\nHOUSECODE = F\r\n"
        << "control1on = true\r\ncontrol1off = true\r\n"
        << extra;
    return folder;
}

bool status_requested(const std::vector<std::uint8_t>& got) {
    return std::find(got.begin(), got.end(), 0x8B) != got.end();
}

void BM_StartUp(benchmark::State& state) {
    x10emu::Settings settings;
    settings.ready_delay = std::chrono::milliseconds(0);
    double extra = 0;
    for (auto _ : state) {
        x10emu::Interface emulator(settings);
        const fs::path folder = make_folder(emulator.port_path());
        const auto start = Clock::now();
        {
            Daemon daemon(folder);
            emulator.wait_for(status_requested, std::chrono::seconds(10));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            extra += seconds - 1.0;
        }
        fs::remove_all(folder);
    }
    // Beyond the one-second pause before the status request.
    state.counters["added_ms"] = extra / static_cast<double>(state.iterations()) * 1000;
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Drops `count` command files and waits until all are handled.
void run_commands(const fs::path& scan, int count) {
    for (int i = 0; i < count; ++i)
        std::ofstream(scan / ("D" + std::to_string(i % 16 + 1) + (i % 2 ? "Y" : "N")));
    while (!fs::is_empty(scan)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void BM_MemoryOverCommandsAndTasks(benchmark::State& state) {
    x10emu::Settings settings;
    settings.ready_delay = std::chrono::milliseconds(0);
    settings.keep_records = false;
    x10emu::Interface emulator(settings);
    const fs::path folder = make_folder(emulator.port_path());
    Daemon daemon(folder);
    long before = 0;
    long after = 0;
    for (auto _ : state) {
        // Warm up: the first commands and tasks size what is reused later.
        run_commands(folder / "scan", 32);
        before = daemon.resident_kib();
        for (int round = 0; round < 20; ++round) {
            run_commands(folder / "scan", 32);
            emulator.inject_event('A', {1},
                                  round % 2 ? x10emu::Function::on : x10emu::Function::off);
        }
        emulator.wait_for_uploads_collected(std::chrono::seconds(30));
        after = daemon.resident_kib();
    }
    state.counters["commands"] = 20 * 32;
    state.counters["tasks"] = 20;
    state.counters["rss_start_kib"] = static_cast<double>(before);
    state.counters["rss_growth_kib"] = static_cast<double>(after - before);
    fs::remove_all(folder);
}
BENCHMARK(BM_MemoryOverCommandsAndTasks)->Unit(benchmark::kSecond)->Iterations(1);

// File created -> first byte on the line, for files dropped at random
// moments of the daemon's once-a-second pass, with the emulator paced at
// 4800 bit/s.
void BM_CommandLatency(benchmark::State& state) {
    x10emu::Settings settings;  // paced as the line is
    settings.ready_delay = std::chrono::milliseconds(0);
    x10emu::Interface emulator(settings);
    const fs::path folder = make_folder(emulator.port_path());
    Daemon daemon(folder);
    emulator.wait_for(status_requested, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the status reply is over
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase_ms(0, 999);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            emulator.clear_records();
            std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
            const fs::path file = folder / "scan" / (i % 2 ? "D1Y" : "D1N");
            const auto created = Clock::now();
            std::ofstream{file};
            emulator.wait_for([](const std::vector<std::uint8_t>& got) { return !got.empty(); },
                              std::chrono::seconds(10));
            const auto received = emulator.received_timed();
            if (!received.empty())
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(received.front().at - created)
                        .count());
            while (fs::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The function's ready byte is out too: the daemon is idle again.
            emulator.wait_for([](const std::vector<std::uint8_t>& got) { return got.size() >= 6; },
                              std::chrono::seconds(10));
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    state.counters["files"] = static_cast<double>(latencies.size());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
    fs::remove_all(folder);
}
BENCHMARK(BM_CommandLatency)->Unit(benchmark::kSecond)->Iterations(1);

// A client of the daemon's socket, as the hubs are.
class Client {
  public:
    explicit Client(const fs::path& socket) {
        for (int tries = 0; tries < 500 && fd_ < 0; ++tries) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                fd_ = s;
            } else {
                close(s);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (fd_ < 0) throw std::runtime_error("no connection to the daemon's socket");
    }
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const std::string& line) {
        if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("write to the daemon's socket failed");
    }
    // Reads until a line holding `fragment` has come; the time it came.
    Clock::time_point wait_for(const std::string& fragment) {
        return wait_for_line(
            [&](const std::string& line) { return line.find(fragment) != std::string::npos; },
            fragment);
    }
    // Reads until an answer has come: a line that is no code on the line
    // (every client hears those); the time it came.
    Clock::time_point wait_for_answer() {
        return wait_for_line(
            [](const std::string& line) {
                return line.find(" Tx ") == std::string::npos &&
                       line.find(" Rx ") == std::string::npos;
            },
            "an answer");
    }

  private:
    template <typename Wanted>
    Clock::time_point wait_for_line(Wanted wanted, const std::string& what) {
        for (;;) {
            const auto end = text_.find('\n');
            if (end != std::string::npos) {
                const bool found = wanted(text_.substr(0, end));
                text_.erase(0, end + 1);
                if (found) return Clock::now();
                continue;
            }
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 10000) <= 0) throw std::runtime_error("no line: " + what);
            char chunk[4096];
            const ssize_t got = read(fd_, chunk, sizeof chunk);
            if (got <= 0) throw std::runtime_error("the daemon closed the connection");
            text_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    int fd_ = -1;
    std::string text_;
};

void report(benchmark::State& state, std::vector<double> latencies, const char* what) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters[what] = static_cast<double>(latencies.size());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A started daemon with its socket, on an emulator paced as the line is.
struct ClientSetUp {
    x10emu::Interface emulator;
    fs::path folder;
    Daemon daemon;

    explicit ClientSetUp(x10emu::Settings settings, const std::string& extra = "")
        : emulator(settings),
          folder(make_folder(emulator.port_path(), "SOCKET = ombrelay.sock\r\n" + extra)),
          daemon(folder) {
        emulator.wait_for(status_requested, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the status reply is over
    }
    ~ClientSetUp() {
        daemon.stop();
        fs::remove_all(folder);
    }
};

x10emu::Settings paced_without_power_line_time() {
    x10emu::Settings settings;
    settings.ready_delay = std::chrono::milliseconds(0);
    return settings;
}

// The benchmark's argument: 0 for the serial line's pace alone, 1 for the
// device's own (0.4 s a code on the power line, a poll a second).
x10emu::Settings pace_of(const benchmark::State& state) {
    return state.range(0) == 1 ? x10emu::Settings{} : paced_without_power_line_time();
}

// A client's command -> its first byte on the line, the line idle.
void BM_ClientCommandLatency(benchmark::State& state) {
    ClientSetUp setup(pace_of(state));
    Client client(setup.folder / "ombrelay.sock");
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase_ms(0, 999);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            setup.emulator.clear_records();
            std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
            const auto sent = Clock::now();
            client.send(i % 2 ? "pl f1 on\n" : "pl f1 off\n");
            setup.emulator.wait_for([](const std::vector<std::uint8_t>& got) { return !got.empty(); },
                                    std::chrono::seconds(10));
            const auto received = setup.emulator.received_timed();
            if (!received.empty()) latencies.push_back(ms_between(sent, received.front().at));
            client.wait_for("Func:");
        }
    }
    report(state, latencies, "commands");
}
BENCHMARK(BM_ClientCommandLatency)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// The interface's last byte of an upload -> the Rx line of its function at a
// client.
void BM_UploadToRxLine(benchmark::State& state) {
    ClientSetUp setup(pace_of(state));
    Client client(setup.folder / "ombrelay.sock");
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            setup.emulator.clear_records();
            setup.emulator.inject_event('B', {i % 16 + 1}, x10emu::Function::off);
            const auto told = client.wait_for("Rx PL House: B Func: Off");
            const auto sent = setup.emulator.sent_timed();
            if (!sent.empty()) latencies.push_back(ms_between(sent.back().at, told));
        }
    }
    report(state, latencies, "uploads");
}
BENCHMARK(BM_UploadToRxLine)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// The interface's first poll -> the daemon's 0xC3, the daemon idle.
void BM_PollAnswer(benchmark::State& state) {
    ClientSetUp setup(pace_of(state));
    std::mt19937 random(11);
    std::uniform_int_distribution<int> phase_ms(0, 999);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
            setup.emulator.clear_records();
            setup.emulator.inject_event('C', {i % 16 + 1}, x10emu::Function::on);
            setup.emulator.wait_for_uploads_collected(std::chrono::seconds(10));
            const auto sent = setup.emulator.sent_timed();
            const auto received = setup.emulator.received_timed();
            const auto poll = std::find_if(sent.begin(), sent.end(),
                                           [](const auto& byte) { return byte.byte == 0x5A; });
            const auto answer = std::find_if(received.begin(), received.end(),
                                             [](const auto& byte) { return byte.byte == 0xC3; });
            if (poll != sent.end() && answer != received.end())
                latencies.push_back(ms_between(poll->at, answer->at));
        }
    }
    report(state, latencies, "polls");
}
BENCHMARK(BM_PollAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// A command file dropped while 16 tasks wait their turn a second apart ->
// its first byte on the line.
void BM_CommandFileDuringTaskBurst(benchmark::State& state) {
    ClientSetUp setup(pace_of(state));
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            setup.emulator.inject_event('A', std::vector<int>(16, 1), x10emu::Function::on);
            setup.emulator.wait_for_uploads_collected(std::chrono::seconds(10));
            // Into the burst: tasks wait for their timers now.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500 + 300 * round));
            setup.emulator.clear_records();
            const auto created = Clock::now();
            std::ofstream{setup.folder / "scan" / "D2Y"};
            setup.emulator.wait_for([](const std::vector<std::uint8_t>& got) { return !got.empty(); },
                                    std::chrono::seconds(10));
            const auto received = setup.emulator.received_timed();
            if (!received.empty()) latencies.push_back(ms_between(created, received.front().at));
            // The burst ends before the next round.
            std::this_thread::sleep_for(std::chrono::seconds(16));
        }
    }
    report(state, latencies, "files");
}
BENCHMARK(BM_CommandFileDuringTaskBurst)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// At the device's pace, while one client's burst of 16 commands goes out:
// another client's "getstatus" (and "st"), sent at a random moment of the
// burst -> its answer. Between two transmissions everyone is served.
void BM_StatusDuringBurst(benchmark::State& state) {
    ClientSetUp setup(x10emu::Settings{});
    Client burst(setup.folder / "ombrelay.sock");
    Client asker(setup.folder / "ombrelay.sock");
    std::mt19937 random(13);
    // A burst is about 13 s of power line.
    std::uniform_int_distribution<int> into_burst_ms(300, 11000);
    std::string sixteen;
    for (int unit = 1; unit <= 16; ++unit) sixteen += "pl a" + std::to_string(unit) + " on\n";
    std::vector<double> getstatus;
    std::vector<double> st;
    for (auto _ : state) {
        for (int round = 0; round < 6; ++round) {
            setup.emulator.clear_reports();
            burst.send(sixteen);
            const auto started = Clock::now();
            const auto ask_at = started + std::chrono::milliseconds(into_burst_ms(random));
            std::this_thread::sleep_until(ask_at);
            auto sent = Clock::now();
            asker.send("getstatus a1\n");
            getstatus.push_back(ms_between(sent, asker.wait_for_answer()));
            sent = Clock::now();
            asker.send("st\n");
            st.push_back(ms_between(sent, asker.wait_for("End status")));
            // The burst ends before the next round.
            setup.emulator.wait_for_report("A16 on", std::chrono::seconds(60));
        }
    }
    report(state, getstatus, "getstatus");
    std::sort(st.begin(), st.end());
    if (!st.empty()) {
        state.counters["st_median_ms"] = st[st.size() / 2];
        state.counters["st_max_ms"] = st.back();
    }
}
BENCHMARK(BM_StatusDuringBurst)->Unit(benchmark::kSecond)->Iterations(1);

// The share of `sorted` samples at or below which `share` of them lie.
double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void report_percentiles(benchmark::State& state, std::vector<double> latencies, const char* what) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters[what] = static_cast<double>(latencies.size());
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = latencies.back();
}

// 16 commands of one client that go out one transmission each: units of one
// house switched on and off in turn, so that no two of them make a scene.
std::string sixteen_transmissions() {
    std::string burst;
    for (int unit = 1; unit <= 16; ++unit)
        burst += "pl a" + std::to_string(unit) + (unit % 2 ? " on\n" : " off\n");
    return burst;
}

// Asks "getstatus a1" and "st" in turn at random moments, 20 to 200 ms
// apart, until `done` holds; each answer's time goes to `latencies`.
template <typename Done>
void ask_until(Client& asker, std::mt19937& random, std::vector<double>& latencies, Done done) {
    std::uniform_int_distribution<int> gap_ms(20, 200);
    for (int asked = 0; !done(); ++asked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random)));
        const auto sent = Clock::now();
        if (asked % 2 == 0) {
            asker.send("getstatus a1\n");
            latencies.push_back(ms_between(sent, asker.wait_for_answer()));
        } else {
            asker.send("st\n");
            latencies.push_back(ms_between(sent, asker.wait_for("End status")));
        }
    }
}

// Another client's "getstatus" and "st", asked again and again at random
// moments while one client's 16 commands go out: at the device's pace (0.4 s
// a code, argument 0), and on a busy line whose ready byte comes 3 s late
// (argument 1). The burst's transmissions must not hold them.
void BM_AnswersDuringABurst(benchmark::State& state) {
    x10emu::Settings settings;
    if (state.range(0) == 1) settings.ready_delay = std::chrono::milliseconds(3000);
    ClientSetUp setup(settings);
    Client burst(setup.folder / "ombrelay.sock");
    Client asker(setup.folder / "ombrelay.sock");
    std::mt19937 random(17);
    std::vector<double> latencies;
    const int bursts = state.range(0) == 1 ? 1 : 3;
    for (auto _ : state) {
        for (int round = 0; round < bursts; ++round) {
            setup.emulator.clear_reports();
            burst.send(sixteen_transmissions());
            ask_until(asker, random, latencies, [&] {
                const auto reports = setup.emulator.reports();
                return std::find(reports.begin(), reports.end(), "A16 off") != reports.end();
            });
        }
    }
    report_percentiles(state, latencies, "answers");
}
BENCHMARK(BM_AnswersDuringABurst)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// The same while the interface uploads traffic a second at a time: every
// upload is announced, then withheld once after the daemon's 0xC3 (as the
// device now and then does) and handed over at its next poll.
void BM_AnswersDuringUploads(benchmark::State& state) {
    ClientSetUp setup(x10emu::Settings{});
    Client asker(setup.folder / "ombrelay.sock");
    std::mt19937 random(19);
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread traffic([&] {
            for (int event = 0; !stop; ++event) {
                setup.emulator.withhold_uploads(1);
                setup.emulator.inject_event('B', {event % 16 + 1}, x10emu::Function::on);
                setup.emulator.wait_for_uploads_collected(std::chrono::seconds(10));
            }
        });
        const auto end = Clock::now() + std::chrono::seconds(30);
        ask_until(asker, random, latencies, [&] { return Clock::now() >= end; });
        stop = true;
        traffic.join();
    }
    report_percentiles(state, latencies, "answers");
}
BENCHMARK(BM_AnswersDuringUploads)->Unit(benchmark::kSecond)->Iterations(1);

// Watches a folder for the daemon's listings of it: a directory listed
// (getdents) is an access to it.
class FolderListings {
  public:
    explicit FolderListings(const fs::path& folder)
        : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        inotify_add_watch(fd_, folder.c_str(), IN_ACCESS | IN_ONLYDIR);
    }
    ~FolderListings() { close(fd_); }
    void forget() {
        char events[4096];
        while (read(fd_, events, sizeof events) > 0) {
        }
    }
    // When the next listing came; nothing within `timeout`.
    std::optional<Clock::time_point> next(std::chrono::milliseconds timeout) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        const auto at = Clock::now();
        forget();
        return at;
    }

  private:
    int fd_;
};

// During a transmission on a busy line (the ready byte 3 s late): a new
// client connects and asks "getstatus" (connection to answer, argument 0),
// and a command file is dropped (file to the daemon's listing of the folder
// that finds it, argument 1).
void BM_DoorsDuringATransmission(benchmark::State& state) {
    x10emu::Settings settings;
    settings.ready_delay = std::chrono::milliseconds(3000);
    ClientSetUp setup(settings);
    Client sender(setup.folder / "ombrelay.sock");
    FolderListings listings(setup.folder / "scan");
    std::mt19937 random(23);
    std::uniform_int_distribution<int> into_ms(200, 5000);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            setup.emulator.clear_records();
            sender.send(round % 2 ? "pl a1 on\n" : "pl a1 off\n");
            setup.emulator.wait_for([](const std::vector<std::uint8_t>& got) { return !got.empty(); },
                                    std::chrono::seconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(into_ms(random)));
            if (state.range(0) == 0) {
                const auto started = Clock::now();
                Client newcomer(setup.folder / "ombrelay.sock");
                newcomer.send("getstatus a2\n");
                latencies.push_back(ms_between(started, newcomer.wait_for_answer()));
            } else {
                listings.forget();
                const auto created = Clock::now();
                std::ofstream{setup.folder / "scan" / "D2Y"};
                if (const auto listed = listings.next(std::chrono::seconds(10)))
                    latencies.push_back(ms_between(created, *listed));
            }
            sender.wait_for("Func:");
            // The file's command goes out too before the next round.
            while (fs::exists(setup.folder / "scan" / "D2Y"))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    report_percentiles(state, latencies, state.range(0) == 0 ? "connections" : "files");
}
BENCHMARK(BM_DoorsDuringATransmission)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// A client's command through the whole daemon at the device's pace: from the
// command to the function's ready byte, next to the least the line takes
// (10 bytes at 4800 bit/s and two codes of 0.4 s on the power line).
void BM_CommandCostThroughTheDaemon(benchmark::State& state) {
    ClientSetUp setup(x10emu::Settings{});
    Client client(setup.folder / "ombrelay.sock");
    const double floor_ms = 10 * 10.0 / 4800 * 1000 + 2 * 400;
    std::vector<double> costs;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            setup.emulator.clear_records();
            const auto sent = Clock::now();
            client.send(i % 2 ? "pl f3 on\n" : "pl f3 off\n");
            client.wait_for("Func:");
            const auto out = setup.emulator.sent_timed();
            if (!out.empty()) costs.push_back(ms_between(sent, out.back().at));
        }
    }
    std::sort(costs.begin(), costs.end());
    if (costs.empty()) return;
    state.counters["least_ms"] = floor_ms;
    state.counters["median_ms"] = percentile(costs, 0.5);
    state.counters["ratio"] = percentile(costs, 0.5) / floor_ms;
    state.counters["max_ratio"] = costs.back() / floor_ms;
}
BENCHMARK(BM_CommandCostThroughTheDaemon)->Unit(benchmark::kSecond)->Iterations(1);

// Eight units of one house switched on together, as a hub's scene asks:
// the line time from the first byte to the last ready byte, next to the
// least that nine codes take (eight addresses, one On) and next to what
// eight commands one by one take.
void BM_SceneOfEight(benchmark::State& state) {
    ClientSetUp setup(x10emu::Settings{});
    Client client(setup.folder / "ombrelay.sock");
    const double code_ms = 4 * 10.0 / 4800 * 1000 / 2 + 400;  // two IF bytes and the line
    std::vector<double> times;
    int codes = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            setup.emulator.clear_records();
            setup.emulator.clear_reports();
            std::string eight;
            const char* action = round % 2 ? " off\n" : " on\n";
            for (int unit = 1; unit <= 8; ++unit) eight += "pl f" + std::to_string(unit) + action;
            client.send(eight);
            setup.emulator.wait_for_report(std::string("F8") + (round % 2 ? " off" : " on"),
                                           std::chrono::seconds(30));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto in = setup.emulator.received_timed();
            const auto out = setup.emulator.sent_timed();
            if (in.empty() || out.empty()) continue;
            times.push_back(ms_between(in.front().at, out.back().at));
            codes = static_cast<int>(std::count_if(in.begin(), in.end(), [](const TimedByte& b) {
                return b.byte == 0x04 || b.byte == 0x06;
            }));
        }
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) return;
    state.counters["codes"] = codes;
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["ratio_to_9_codes"] = percentile(times, 0.5) / (9 * code_ms);
    state.counters["ratio_to_16_codes"] = percentile(times, 0.5) / (16 * code_ms);
}
BENCHMARK(BM_SceneOfEight)->Unit(benchmark::kSecond)->Iterations(1);

// The idle daemon's CPU time over 20 s, with no client and with 32 connected
// clients that say nothing.
void BM_IdleCpuWithClients(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    ClientSetUp setup(paced_without_power_line_time());
    std::vector<std::unique_ptr<Client>> connected;
    for (int i = 0; i < clients; ++i)
        connected.push_back(std::make_unique<Client>(setup.folder / "ombrelay.sock"));
    for (auto _ : state) {
        const double before = setup.daemon.cpu_ms();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        state.counters["cpu_us_per_pass"] = (setup.daemon.cpu_ms() - before) / 20.0 * 1000;
    }
    state.counters["clients"] = clients;
}
BENCHMARK(BM_IdleCpuWithClients)->Arg(0)->Arg(32)->Unit(benchmark::kSecond)->Iterations(1);

// ombrelay-ctl run to its end with `args`, its output dropped: the time
// from its start to its exit.
Clock::duration run_ctl(const fs::path& socket, const std::vector<std::string>& args) {
    std::vector<std::string> text = {OMBRELAY_CTL_BINARY, "-s", socket.string()};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start ombrelay-ctl");
    int status = 0;
    waitpid(pid, &status, 0);
    const auto ended = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ombrelay-ctl failed: " + text[3]);
    return ended - started;
}

// A direct command of ombrelay-ctl on an idle line at the device's pace,
// from its start to its exit, against the line's own time for its codes:
// from the first byte the interface gets to the last ready byte it sends.
// What is left is the program's and the daemon's own time, before the
// first byte (start, connection, the daemon's answer, the queue) and after
// the last (the daemon's Sent line, the exit).
void BM_CtlCommandAgainstItsLineTime(benchmark::State& state) {
    static const std::vector<std::vector<std::string>> verbs = {
        {"on", "F1"}, {"on", "F1,2"}, {"dim", "F1", "5"}, {"xpreset", "F1", "40"}};
    const std::vector<std::string>& verb = verbs[static_cast<std::size_t>(state.range(0))];
    ClientSetUp setup(x10emu::Settings{});
    std::vector<double> totals;
    std::vector<double> lines;
    std::vector<double> ratios;
    std::vector<double> extra;
    std::vector<double> before;
    std::vector<double> after;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // idle again
            setup.emulator.clear_records();
            const auto started = Clock::now();
            const Clock::duration took = run_ctl(setup.folder / "ombrelay.sock", verb);
            const auto received = setup.emulator.received_timed();
            const auto sent = setup.emulator.sent_timed();
            if (received.empty() || sent.empty()) continue;
            const double total = std::chrono::duration<double, std::milli>(took).count();
            const double line = ms_between(received.front().at, sent.back().at);
            totals.push_back(total);
            lines.push_back(line);
            ratios.push_back(total / line);
            extra.push_back(total - line);
            before.push_back(ms_between(started, received.front().at));
            after.push_back(ms_between(sent.back().at, started + took));
        }
    }
    for (auto* samples : {&totals, &lines, &ratios, &extra, &before, &after})
        std::sort(samples->begin(), samples->end());
    state.SetLabel(verb[0] + " " + verb[1]);
    state.counters["runs"] = static_cast<double>(totals.size());
    state.counters["total_ms"] = percentile(totals, 0.5);
    state.counters["line_ms"] = percentile(lines, 0.5);
    state.counters["ratio"] = percentile(ratios, 0.5);
    state.counters["ratio_max"] = ratios.empty() ? 0 : ratios.back();
    state.counters["own_ms"] = percentile(extra, 0.5);
    state.counters["own_max_ms"] = extra.empty() ? 0 : extra.back();
    state.counters["before_ms"] = percentile(before, 0.5);
    state.counters["after_ms"] = percentile(after, 0.5);
}
BENCHMARK(BM_CtlCommandAgainstItsLineTime)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// A state query of ombrelay-ctl, which needs no power line: the program's
// whole time with the daemon's answer, from its start to its exit.
void BM_CtlQuery(benchmark::State& state) {
    ClientSetUp setup(x10emu::Settings{});
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            times.push_back(std::chrono::duration<double, std::milli>(
                                run_ctl(setup.folder / "ombrelay.sock", {"onstate", "F1"}))
                                .count());
    }
    std::sort(times.begin(), times.end());
    state.counters["runs"] = static_cast<double>(times.size());
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = times.empty() ? 0 : times.back();
}
BENCHMARK(BM_CtlQuery)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
