// Runs a program to its end for a test, with a deadline: its exit status and
// what it wrote on standard output and standard error. A program still
// running at the deadline is killed, so that a hang fails the test instead
// of holding it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ctl_test {

struct Finished {
    // The exit status; nothing when the program was still running at the
    // deadline (and was killed) or died of a signal.
    std::optional<int> status;
    std::string out;
    std::string err;
    // From start to exit.
    std::chrono::milliseconds took{0};
};

// A program started in the background, standard output and error to files
// in `folder`; `environment` is added to the test's own.
class Program {
  public:
    Program(const std::filesystem::path& binary, const std::vector<std::string>& args,
            const std::filesystem::path& folder,
            const std::map<std::string, std::string>& environment = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // What it wrote on standard output so far.
    std::string out_so_far() const;
    // Sends it `signal`.
    void signal(int signal);
    // Waits for its end until `timeout`, then kills it.
    Finished finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  private:
    pid_t pid_ = -1;
    std::filesystem::path out_;
    std::filesystem::path err_;
    std::chrono::steady_clock::time_point started_;
};

// Runs `binary` with `args` to its end.
Finished run_program(const std::filesystem::path& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& folder,
                     const std::map<std::string, std::string>& environment = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace ctl_test
