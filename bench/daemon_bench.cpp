// The whole daemon against the emulated interface: how long start-up takes
// next to its one-second pause, and whether its memory stays flat
// over many commands and tasks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "x10emu/interface.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
            // the parent, so stdio's locks may be held by one of them.
            if (chdir(folder.c_str()) != 0) _exit(120);
            const int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) _exit(122);
            execl(binary, binary, static_cast<char*>(nullptr));
            _exit(121);
        }
    }
    ~Daemon() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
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

fs::path make_folder(const std::string& port) {
    char pattern[] = "/tmp/ombrelay-daemon-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    fs::create_directory(folder / "scan");
    std::ofstream(folder / "ombrelay.cfg")
        << "SCANDIRECTORY = scan\r\nPORT = " << port << "\r\nHOUSECODE = F\r\n"
        << "control1on = true\r\ncontrol1off = true\r\n";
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

}  // namespace

BENCHMARK_MAIN();
