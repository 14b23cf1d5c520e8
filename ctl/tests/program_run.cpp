/*
 * Starts a program as a child process with its output sent to files, and waits for it by polling
 * against a deadline. The constructor prepares the arguments, environment and files, then forks;
 * finish reaps the child and reads the files back, and the destructor kills a child that was never
 * finished. pid_ ties them together: it is positive while there is a child to signal or reap, and
 * -1 once finish is done.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ctl_test {

namespace {

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Numbers the output files, so that programs started in the same folder, even from several
// threads, do not overwrite each other's.
std::atomic<int> runs{0};

}  // namespace

Program::Program(const std::filesystem::path& binary, const std::vector<std::string>& args,
                 const std::filesystem::path& folder,
                 const std::map<std::string, std::string>& environment) {
    const int run = runs++;
    out_ = folder / ("run" + std::to_string(run) + ".out");
    err_ = folder / ("run" + std::to_string(run) + ".err");
    // Everything the child needs is made before the fork: the emulator's
    // threads may hold the allocator's locks.
    std::vector<std::string> argv_text = {binary.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        // A variable that the caller overrides is left out here, or the child would get two
        // entries of one name.
        if (environment.count(entry.substr(0, entry.find('='))) == 0) env_text.push_back(entry);
    }
    for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Close-on-exec keeps these descriptors out of the new program; the copies that dup2 makes on
    // 0, 1 and 2 stay open.
    const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) throw std::runtime_error("cannot open the output files");
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(121);
    }
    close(out);
    close(err);
    close(in);
}

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string Program::out_so_far() const { return read_whole(out_); }

void Program::signal(int signal) {
    // Without the check, a pid_ of -1 would make kill signal every process the test is allowed to
    // signal.
    if (pid_ > 0) kill(pid_, signal);
}

Finished Program::finish(std::chrono::milliseconds timeout) {
    Finished finished;
    // Counted from the start of the program, so time spent before the call to finish uses up the
    // timeout too.
    const auto deadline = started_ + timeout;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    } else if (done == pid_ && WIFEXITED(status)) {
        finished.status = WEXITSTATUS(status);
    }
    finished.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    // The child is reaped and its number may be reused, so the destructor must not signal it.
    pid_ = -1;
    finished.out = read_whole(out_);
    finished.err = read_whole(err_);
    return finished;
}

Finished run_program(const std::filesystem::path& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& folder,
                     const std::map<std::string, std::string>& environment,
                     std::chrono::milliseconds timeout) {
    return Program(binary, args, folder, environment).finish(timeout);
}

}  // namespace ctl_test
