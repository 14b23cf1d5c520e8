// A soak of the real daemon against the emulated interface: for the given
// number of minutes a steady mix of command files (single and in bursts),
// power-line events that run tasks, power failures, checksum faults and the
// collisions they make. Then it checks that every command went out exactly
// once, every event ran its task, and that the daemon's resident size,
// descriptors and threads did not grow and it left no zombies.
//
// Usage: soak_driver MINUTES DAEMON [--no-collisions] [--seed N]
// Exit status: 0 when nothing was lost and nothing grew, 1 otherwise, 2 on
// bad arguments.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x10emu/interface.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each power failure counts an error, and the 51st error ends the daemon.
constexpr int kMostPowerFailures = 40;
// Task units: control<u>on and control<u>off append a line to the task log.
constexpr int kTaskUnits = 4;
// What the resident size may move by between the two readings: a few pages
// of stack or heap a rare path touches for the first time.
constexpr long kResidentSlackKib = 16;

struct Snapshot {
    long resident_kib = -1;
    long descriptors = -1;
    long threads = -1;
    long zombies = -1;
    double cpu_seconds = -1;
};

std::string read_whole(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long status_field(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// The fields of /proc/PID/stat after the command name.
std::vector<std::string> stat_fields(const std::string& stat) {
    std::vector<std::string> fields;
    const auto end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) return fields;
    std::istringstream rest(stat.substr(end_of_name + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

Snapshot take_snapshot(pid_t pid) {
    Snapshot s;
    const std::string proc = "/proc/" + std::to_string(pid);
    s.resident_kib = status_field(pid, "VmRSS");
    s.threads = status_field(pid, "Threads");
    s.descriptors = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(proc + "/fd")) ++s.descriptors;
    // Fields from the state on: state is [0], utime [11], stime [12].
    const auto fields = stat_fields(read_whole(proc + "/stat"));
    if (fields.size() > 12)
        s.cpu_seconds = static_cast<double>(std::stol(fields[11]) + std::stol(fields[12])) /
                        static_cast<double>(sysconf(_SC_CLK_TCK));
    s.zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const auto other = stat_fields(read_whole(entry.path() / "stat"));
        if (other.size() > 1 && other[0] == "Z" && other[1] == std::to_string(pid)) ++s.zombies;
    }
    return s;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool folder_empty(const fs::path& folder) { return fs::is_empty(folder); }

long count_lines(const fs::path& path) {
    const std::string text = read_whole(path);
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

class Soak {
  public:
    Soak(double minutes, std::string daemon, bool collisions, unsigned seed)
        : minutes_(minutes),
          daemon_binary_(std::move(daemon)),
          collisions_(collisions),
          random_(seed) {}

    int run();

  private:
    // Creates a command file for a unit whose file of that action is not
    // already waiting; returns false when none was free.
    bool drop_command();
    void drop_burst();
    void inject_event();
    void power_failure();
    void checksum_fault();
    // Without collisions: waits until nothing of the other kind is under way.
    bool line_free();
    void wait_quiet_line();
    void wait_no_commands();
    bool settle(std::chrono::seconds timeout);
    void start_daemon();

    double minutes_;
    std::string daemon_binary_;
    bool collisions_;
    std::mt19937 random_;

    fs::path folder_;
    fs::path scan_;
    std::unique_ptr<x10emu::Interface> emulator_;
    pid_t daemon_ = -1;

    std::mutex reports_mutex_;
    std::map<std::string, long> reports_;   // "F3 on" -> how many times
    std::map<std::string, long> commands_;  // "F3 on" -> how many files
    long files_ = 0;
    long bursts_ = 0;
    long events_ = 0;
    long tasks_expected_ = 0;
    long power_failures_ = 0;
    long checksum_faults_ = 0;
};

void Soak::start_daemon() {
    const std::string out = (folder_ / "daemon.out").string();
    daemon_ = fork();
    if (daemon_ == 0) {
        // Only the standard streams: the emulator's side of the line stays
        // with the emulator.
        close_range(3, ~0u, 0);
        if (chdir(folder_.c_str()) != 0) _exit(120);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0 && dup2(fd, STDOUT_FILENO) >= 0) close(fd);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0 && dup2(null_fd, STDIN_FILENO) >= 0) close(null_fd);
        execl(daemon_binary_.c_str(), daemon_binary_.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
}

bool Soak::drop_command() {
    std::uniform_int_distribution<int> unit_of(1, 16);
    const bool on = random_() % 2 == 0;
    const int first = unit_of(random_);
    for (int i = 0; i < 16; ++i) {
        const int unit = (first + i - 1) % 16 + 1;
        const std::string name = "D" + std::to_string(unit) + (on ? "Y" : "N");
        // A name already waiting would merge two requests into one file.
        const int fd = open((scan_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) continue;
        close(fd);
        ++commands_["F" + std::to_string(unit) + (on ? " on" : " off")];
        ++files_;
        return true;
    }
    return false;
}

void Soak::drop_burst() {
    std::uniform_int_distribution<int> size(3, 6);
    const int count = size(random_);
    for (int i = 0; i < count; ++i) drop_command();
    ++bursts_;
}

// The interface holds traffic it has announced until the PC collects it,
// and a power line carries one event at a time: the next comes only once the
// last one is collected and its tasks have started. Commands still meet
// events and power failures, but each command meets a few at most, as the
// daemon allows it (more give the command up, by design).
bool Soak::line_free() {
    return !emulator_->uploads_pending() && !emulator_->power_fail_pending() &&
           count_lines(folder_ / "tasks.log") >= tasks_expected_;
}

void Soak::inject_event() {
    std::uniform_int_distribution<int> unit_of(1, kTaskUnits);
    std::vector<int> units{unit_of(random_)};
    if (random_() % 4 == 0) {
        const int second = unit_of(random_);
        if (second != units[0]) units.push_back(second);
    }
    const auto function = random_() % 2 == 0 ? x10emu::Function::on : x10emu::Function::off;
    emulator_->inject_event('A', units, function);
    ++events_;
    tasks_expected_ += static_cast<long>(units.size());
}

void Soak::power_failure() {
    emulator_->power_fail();
    ++power_failures_;
}

void Soak::checksum_fault() {
    emulator_->fail_checksums(1);
    ++checksum_faults_;
}

void Soak::wait_quiet_line() {
    if (collisions_) return;
    wait_until([&] { return !emulator_->uploads_pending() && !emulator_->power_fail_pending(); },
               60s);
}

void Soak::wait_no_commands() {
    if (collisions_) return;
    wait_until([&] { return folder_empty(scan_); }, 120s);
}

bool Soak::settle(std::chrono::seconds timeout) {
    return wait_until(
        [&] {
            if (daemon_ > 0 && waitpid(daemon_, nullptr, WNOHANG) == daemon_) daemon_ = -1;
            // A daemon that ended settles nothing more; the caller sees it.
            if (daemon_ <= 0) return true;
            return folder_empty(scan_) && !emulator_->uploads_pending() &&
                   !emulator_->power_fail_pending() &&
                   count_lines(folder_ / "tasks.log") >= tasks_expected_;
        },
        timeout);
}

void print_snapshot(const char* when, const Snapshot& s) {
    std::printf("%-6s resident %ld KiB, descriptors %ld, threads %ld, zombies %ld, CPU %.2f s\n",
                when, s.resident_kib, s.descriptors, s.threads, s.zombies, s.cpu_seconds);
}

int Soak::run() {
    char pattern[] = "/tmp/ombrelay-soak-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    folder_ = pattern;
    scan_ = folder_ / "scan";
    fs::create_directory(scan_);

    x10emu::Settings settings;  // paced at 4800 bit/s, the device's own timing
    settings.keep_records = false;
    settings.on_report = [this](const std::string& line) {
        std::lock_guard lock(reports_mutex_);
        ++reports_[line];
    };
    emulator_ = std::make_unique<x10emu::Interface>(settings);

    std::ostringstream config;
    config << "SCANDIRECTORY = scan\r\nPORT = " << emulator_->port_path()
           << "\r\nHOUSECODE = F\r\n";
    for (int unit = 1; unit <= kTaskUnits; ++unit)
        for (const char* action : {"on", "off"})
            config << "control" << unit << action << " = echo A" << unit << action << " >> "
                   << (folder_ / "tasks.log").string() << "\r\n";
    std::ofstream(folder_ / "ombrelay.cfg") << config.str();
    std::ofstream(folder_ / "tasks.log");

    start_daemon();
    std::printf("soak: %.1f minutes, collisions %s, folder %s\n", minutes_,
                collisions_ ? "on" : "off", folder_.c_str());
    std::fflush(stdout);

    const auto total =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes_ * 60));
    const auto start = Clock::now();
    const auto end = start + total;
    // Power failures spread evenly: one a half minute at most, 40 in all.
    const auto power_gap = std::max<Clock::duration>(30s, total / kMostPowerFailures);

    // Warm-up: each kind of work once, so that what a first time sizes is
    // in place before the first reading.
    drop_command();
    checksum_fault();
    drop_burst();
    wait_no_commands();
    inject_event();
    wait_quiet_line();
    power_failure();
    wait_quiet_line();
    bool ok = settle(180s) && daemon_ > 0;
    auto next_power_failure = Clock::now() + power_gap;
    const Snapshot first = daemon_ > 0 ? take_snapshot(daemon_) : Snapshot{};

    std::uniform_int_distribution<int> gap_ms(800, 2000);
    std::uniform_int_distribution<int> pick(0, 99);
    while (ok && Clock::now() < end) {
        if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
            daemon_ = -1;
            break;
        }
        if (Clock::now() >= next_power_failure && power_failures_ < kMostPowerFailures &&
            line_free()) {
            wait_no_commands();
            power_failure();
            wait_quiet_line();
            next_power_failure += power_gap;
        }
        const int choice = pick(random_);
        if (choice < 55) {
            wait_quiet_line();
            drop_command();
        } else if (choice < 65) {
            wait_quiet_line();
            drop_burst();
        } else if (choice < 87) {
            if (line_free()) {
                wait_no_commands();
                inject_event();
            }
        } else {
            checksum_fault();
            wait_quiet_line();
            drop_command();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random_)));
    }

    // Let the daemon finish what it was given.
    const bool settled = daemon_ > 0 && settle(180s);
    Snapshot last;
    if (daemon_ > 0) {
        std::this_thread::sleep_for(2s);  // a couple of idle passes
        last = take_snapshot(daemon_);
    }

    // Sent: the emulator reports each unit a command switched. Commands go to
    // house F, events come from house A.
    long sent_once = 0, dropped = 0, repeated = 0, unasked = 0;
    {
        std::lock_guard lock(reports_mutex_);
        for (const auto& [label, asked] : commands_) {
            const long got = reports_.count(label) ? reports_.at(label) : 0;
            sent_once += std::min(asked, got);
            if (got < asked) dropped += asked - got;
            if (got > asked) repeated += got - asked;
        }
        for (const auto& [label, got] : reports_)
            if (label[0] == 'F' && !commands_.count(label)) unasked += got;
        for (const auto& [label, asked] : commands_) {
            const long got = reports_.count(label) ? reports_.at(label) : 0;
            if (got != asked)
                std::printf("command %s: %ld files, sent %ld times\n", label.c_str(), asked, got);
        }
    }
    const long tasks_run = count_lines(folder_ / "tasks.log");

    std::printf(
        "commands: %ld files (%ld bursts), %ld sent exactly once, %ld dropped, %ld sent "
        "more than once, %ld never asked for\n",
        files_, bursts_, sent_once, dropped, repeated, unasked);
    std::printf("events:   %ld power-line events, %ld tasks expected, %ld tasks run\n", events_,
                tasks_expected_, tasks_run);
    std::printf("faults:   %ld power failures, %ld checksum faults%s\n", power_failures_,
                checksum_faults_, collisions_ ? ", overlapping commands and events" : "");
    print_snapshot("start:", first);
    if (daemon_ > 0) print_snapshot("end:", last);

    bool failed = !ok || !settled || daemon_ <= 0;
    if (daemon_ <= 0)
        std::printf("FAIL: the daemon ended during the soak\n");
    else if (!ok || !settled)
        std::printf("FAIL: the daemon did not finish its work in time\n");
    if (dropped + repeated + unasked > 0) {
        std::printf("FAIL: commands lost or repeated\n");
        failed = true;
    }
    if (tasks_run != tasks_expected_) {
        std::printf("FAIL: tasks run differ from the events\n");
        failed = true;
    }
    if (daemon_ > 0) {
        if (last.resident_kib > first.resident_kib + kResidentSlackKib ||
            last.descriptors > first.descriptors || last.threads > first.threads) {
            std::printf("FAIL: the daemon grew\n");
            failed = true;
        }
        if (last.zombies > 0) {
            std::printf("FAIL: zombies left behind\n");
            failed = true;
        }
        kill(daemon_, SIGTERM);
        int status = 0;
        waitpid(daemon_, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("FAIL: the daemon did not stop cleanly on SIGTERM\n");
            failed = true;
        }
    }
    const std::string log = read_whole(folder_ / "ombrelay.log");
    // Lines worth a look even when every count came out right.
    for (const char* notable : {"Too many errors", "Command given up", "Didn't get 0x55",
                                "Error on retry", "retry failure", "Got data from port, not"}) {
        std::size_t lines = 0;
        for (auto at = log.find(notable); at != std::string::npos; at = log.find(notable, at + 1))
            ++lines;
        if (lines > 0) std::printf("log:      %zu x \"%s\"\n", lines, notable);
    }
    std::printf("%s\n", failed ? "soak FAILED (folder kept)" : "soak passed");
    emulator_.reset();
    if (!failed) fs::remove_all(folder_);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: soak_driver MINUTES DAEMON [--no-collisions] [--seed N]\n");
        return 2;
    }
    const double minutes = std::atof(argv[1]);
    bool collisions = true;
    unsigned seed = 1;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-collisions") == 0) {
            collisions = false;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "soak_driver: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (minutes <= 0) {
        std::fprintf(stderr, "soak_driver: MINUTES must be above 0\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    return Soak(minutes, fs::absolute(argv[2]).string(), collisions, seed).run();
}
