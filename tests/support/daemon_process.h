// Runs the real ombrelay binary as a child process in a folder of the test's
// choosing, and reads what it logs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct DaemonLimits {
    // When set, the most file descriptors the daemon may hold.
    std::optional<int> open_files;
    // When set, the user (and group of the same number) the daemon runs as.
    std::optional<unsigned> user;
    // When true, standard error goes to a file of its own (standard_error())
    // instead of the test's.
    bool own_stderr = false;
};

class DaemonProcess {
  public:
    // Starts `binary` with `args` in `workdir`; its standard output goes to a
    // file of its own outside that folder.
    DaemonProcess(const std::filesystem::path& binary, const std::filesystem::path& workdir,
                  const std::vector<std::string>& args = {}, DaemonLimits limits = {});
    // Kills the daemon if it still runs.
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t pid() const { return pid_; }

    std::string log() const;
    // The log's messages, timestamps removed.
    std::vector<std::string> messages() const;
    std::string standard_output() const;
    // What it wrote to standard error, when started with own_stderr.
    std::string standard_error() const;

    // Waits until some log message contains `fragment`.
    bool wait_for_message(const std::string& fragment,
                          std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    // Waits until at least `count` log messages contain `fragment`.
    bool wait_for_messages(const std::string& fragment, std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    std::size_t count_messages(const std::string& fragment) const;

    // The exit status once the daemon has ended by itself, or nothing when it
    // is still running at the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    bool running();
    void kill_now();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path workdir_;
    std::filesystem::path stdout_file_;
    std::filesystem::path stderr_file_;
};

}  // namespace testing_support
