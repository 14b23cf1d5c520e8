/*
 * Forks and execs a program with its output sent to temporary files, then follows it by reading
 * files and polling waitpid. The constructor returns as soon as the fork is done, so a failure in
 * the child shows only later, as an exit status. The log readers load ombrelay.log from the
 * working folder anew on each call and still work after the child has ended. running() reaps the
 * child without blocking and stores its status, which is why wait_exit and kill_now go through it.
 */
#include "support/daemon_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/test_support.h"

namespace testing_support {

DaemonProcess::DaemonProcess(const std::filesystem::path& binary,
                             const std::filesystem::path& workdir,
                             const std::vector<std::string>& args, DaemonLimits limits)
    : workdir_(workdir) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ombrelay-daemon-out-XXXXXX").string();
    // mkstemp replaces the X's in place, so afterwards the string holds the file's real name.
    const int out_fd = mkstemp(pattern.data());
    if (out_fd < 0) throw std::runtime_error("mkstemp failed");
    stdout_file_ = pattern;
    int err_fd = -1;
    if (limits.own_stderr) {
        std::string err_pattern =
            (std::filesystem::temp_directory_path() / "ombrelay-daemon-err-XXXXXX").string();
        err_fd = mkstemp(err_pattern.data());
        if (err_fd < 0) throw std::runtime_error("mkstemp failed");
        stderr_file_ = err_pattern;
    }

    std::vector<std::string> argv_strings{binary.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv only points into argv_strings, which must be complete by now and outlive the exec.
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test binary that dies must not leave a daemon behind: it would
        // reopen its port's name, which a later emulator's terminal may get.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Exit codes 120, 121 and 122 tell a failed chdir, exec and change of user apart. A
        // relative binary path is looked up from workdir, as the exec comes after this.
        if (chdir(workdir.c_str()) != 0) _exit(120);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
        // Close everything else the test process holds (pty masters, pipes).
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (limits.open_files) {
            // Descriptors 0 to 2 count too: a limit of 10 leaves the daemon seven more.
            const rlimit limit{static_cast<rlim_t>(*limits.open_files),
                               static_cast<rlim_t>(*limits.open_files)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limits.user) {
            // Groups go first, because after setuid has given up root they can no longer be
            // changed.
            if (setgroups(0, nullptr) != 0 || setgid(*limits.user) != 0 ||
                setuid(*limits.user) != 0)
                _exit(122);
        }
        execv(argv[0], argv.data());
        _exit(121);
    }
    close(out_fd);
    if (err_fd >= 0) close(err_fd);
}

DaemonProcess::~DaemonProcess() {
    kill_now();
    std::error_code ignored;
    std::filesystem::remove(stdout_file_, ignored);
    if (!stderr_file_.empty()) std::filesystem::remove(stderr_file_, ignored);
}

std::string DaemonProcess::log() const { return read_file(workdir_ / "ombrelay.log"); }

std::vector<std::string> DaemonProcess::messages() const { return log_messages(log()); }

std::string DaemonProcess::standard_output() const { return read_file(stdout_file_); }

std::string DaemonProcess::standard_error() const {
    return stderr_file_.empty() ? std::string() : read_file(stderr_file_);
}

std::size_t DaemonProcess::count_messages(const std::string& fragment) const {
    std::size_t count = 0;
    // Counts from the start of the log, so a message logged before a wait began satisfies it too.
    for (const std::string& message : messages())
        if (message.find(fragment) != std::string::npos) ++count;
    return count;
}

bool DaemonProcess::wait_for_message(const std::string& fragment,
                                     std::chrono::milliseconds timeout) const {
    return wait_for_messages(fragment, 1, timeout);
}

bool DaemonProcess::wait_for_messages(const std::string& fragment, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
    return wait_until([&] { return count_messages(fragment) >= count; }, timeout);
}

bool DaemonProcess::running() {
    // A stored status means the pid was already reaped and must not be waited for again.
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        // Exit code 3 is stored as 3, an end by SIGKILL (9) as 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> DaemonProcess::wait_exit(std::chrono::milliseconds timeout) {
    // The result can be dropped: running() fills status_ when the child ends, and it stays empty
    // at a timeout.
    wait_until([&] { return !running(); }, timeout);
    return status_;
}

void DaemonProcess::kill_now() {
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        // Blocks until the killed child is reaped, so no zombie stays behind.
        waitpid(pid_, &status, 0);
        status_ = 128 + SIGKILL;
    }
}

}  // namespace testing_support
