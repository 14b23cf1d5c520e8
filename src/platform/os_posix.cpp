#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/os.h"
#include "platform/sockets.h"
#include "platform/stop_pipe.h"

namespace {

OsCode last_error() { return static_cast<OsCode>(errno); }

}  // namespace

std::string serial_device_path(const std::string& name) {
    if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(name[2])) == 'M' && name[3] != '0') {
        unsigned long number = 0;
        for (std::size_t i = 3; i < name.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 1000000) return name;
            number = number * 10 + static_cast<unsigned long>(name[i] - '0');
        }
        return "/dev/ttyS" + std::to_string(number - 1);
    }
    return name;
}

namespace {

speed_t speed_constant(unsigned bits_per_second) {
    switch (bits_per_second) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        default:
            return B0;
    }
}

}  // namespace

namespace {

volatile std::sig_atomic_t requested_stop = 0;
// Written by the stop handler so that a pause that has not begun yet when the
// signal comes still ends at once.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int signal) {
    const int saved_errno = errno;
    requested_stop = signal;
    const char byte = 1;
    ssize_t ignored = write(stop_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved_errno;
}

// SA_NOCLDWAIT has the kernel reap each child as it ends, so nothing needs to
// wait for it; a handler (not SIG_IGN) keeps the disposition from being
// inherited by tasks across exec.
void on_child_signal(int) {}

}  // namespace

void platform_start() {
    std::signal(SIGPIPE, SIG_IGN);

    if (stop_pipe[0] < 0 && pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stop_pipe[0] = stop_pipe[1] = -1;
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    // Interrupted calls are resumed: the exchange under way runs to its end,
    // and the loop looks at the request between exchanges.
    stop.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &stop, nullptr);

    struct sigaction child {};
    child.sa_handler = on_child_signal;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_RESTART | SA_NOCLDWAIT | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, nullptr);
}

int stop_signal() { return requested_stop; }

const char* stop_signal_name(int signal) {
    switch (signal) {
        case SIGTERM:
            return "TERM";
        case SIGINT:
            return "INT";
        case SIGHUP:
            return "HUP";
        default:
            return "?";
    }
}

int stop_signal_descriptor() { return stop_pipe[0]; }

std::uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::string os_error_text(OsCode code) {
    if (const char* text = socket_error_text(code)) return text;
    return std::strerror(static_cast<int>(code));
}

OsCode os_sleep(std::uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0) {
        if (errno != EINTR) return last_error();
    }
    return 0;
}

OsCode DosOpen(const std::string& name, PortHandle& handle) {
    const std::string path = serial_device_path(name);
    int fd;
    // Opened non-blocking: a serial line without carrier detect would
    // otherwise hold the open until a modem answers. Reads block again (up to
    // the read time-out) once it is open.
    do {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const OsCode rc = last_error();
        close(fd);
        return rc;
    }
    handle = fd;
    return 0;
}

bool serial_device_lost(OsCode code) {
    return code == EIO || code == ENXIO || code == ENODEV || code == EBADF;
}

OsCode DosClose(PortHandle handle) { return close(handle) != 0 ? last_error() : 0; }

namespace {

// Raw 8 data bits, no parity, 1 stop bit and no flow control, reads
// waiting at most `read_tenths` tenths of a second; at `speed` unless B0.
OsCode set_raw_line(PortHandle handle, cc_t read_tenths, speed_t speed) {
    termios settings{};
    if (tcgetattr(handle, &settings) != 0) return last_error();
    cfmakeraw(&settings);
    settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = read_tenths;
    if (speed != B0 && (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0))
        return last_error();
    if (tcsetattr(handle, TCSANOW, &settings) != 0) return last_error();
    return 0;
}

}  // namespace

OsCode DosSetLineControl(PortHandle handle) {
    // A read returns what has come, or nothing after one second.
    return set_raw_line(handle, 10, B0);
}

OsCode DosSetBitRate(PortHandle handle, unsigned bits_per_second) {
    const speed_t speed = speed_constant(bits_per_second);
    if (speed == B0) return EINVAL;
    termios settings{};
    if (tcgetattr(handle, &settings) != 0) return last_error();
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return last_error();
    if (tcsetattr(handle, TCSANOW, &settings) != 0) return last_error();
    return 0;
}

OsCode DosSetReceiverLine(PortHandle handle, unsigned bits_per_second) {
    const speed_t speed = speed_constant(bits_per_second);
    if (speed == B0) return EINVAL;
    // The loop reads whenever the device is readable: a read takes what has
    // come and never waits.
    return set_raw_line(handle, 0, speed);
}

OsCode DosRaiseControlLines(PortHandle handle) {
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(handle, TIOCMBIS, &lines) != 0) return last_error();
    return 0;
}

OsCode DosReadAvailable(PortHandle handle, std::uint8_t* buffer, std::size_t size,
                        std::size_t& count) {
    count = 0;
    pollfd watched{handle, POLLIN, 0};
    int ready;
    do {
        ready = poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return last_error();
    if (ready == 0) return 0;
    if ((watched.revents & POLLNVAL) != 0) return EBADF;
    const bool hung_up = (watched.revents & (POLLHUP | POLLERR)) != 0;
    ssize_t got;
    do {
        got = read(handle, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno == EAGAIN ? 0 : last_error();
    // A line that has hung up reads as the end of a file, at once and for
    // ever.
    if (got == 0 && hung_up) return EIO;
    count = static_cast<std::size_t>(got);
    return 0;
}

OsCode DosQueryReceiveQueue(PortHandle handle, int& waiting) {
    int count = 0;
    if (ioctl(handle, FIONREAD, &count) != 0) return last_error();
    waiting = count;
    return 0;
}

OsCode DosRead(PortHandle handle, std::uint8_t& byte, std::uint32_t& count) {
    count = 0;
    bool hung_up = false;
    // The terminal's own read time-out holds only while its settings do; a
    // device that is not a terminal, or whose settings another program
    // changed, would otherwise hold the read for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{handle, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready > 0) {
            if ((watched.revents & POLLNVAL) != 0) return EBADF;
            hung_up = (watched.revents & (POLLHUP | POLLERR)) != 0;
            break;
        }
        if (ready == 0) return 0;
        if (errno != EINTR) return last_error();
    }
    ssize_t got;
    do {
        got = read(handle, &byte, 1);
    } while (got < 0 && errno == EINTR);
    // A line that has hung up reads as the end of a file, at once and for
    // ever, which would pass for a quiet line.
    if (got == 0 && hung_up) return EIO;
    count = got > 0 ? static_cast<std::uint32_t>(got) : 0;
    return got < 0 ? last_error() : 0;
}

OsCode DosWrite(PortHandle handle, std::uint8_t byte) {
    ssize_t put;
    do {
        put = write(handle, &byte, 1);
    } while (put < 0 && errno == EINTR);
    return put < 0 ? last_error() : 0;
}

namespace {

// True when the entry is a regular file. The type comes from the entry
// itself where the file system records it; only otherwise is the file looked
// at, and then without following a symbolic link.
bool is_regular_file(const DirSearch& search, const dirent64* entry) {
    if (entry->d_type == DT_REG) return true;
    if (entry->d_type != DT_UNKNOWN) return false;
    struct stat info {};
    if (fstatat(search.fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(info.st_mode);
}

// Moves to the next entry the search delivers; kNoMoreFiles at the end.
OsCode advance(DirSearch& search, FindEntry& entry) {
    for (;;) {
        if (search.next >= search.filled) {
            ssize_t got;
            do {
                got = getdents64(search.fd, search.buffer, sizeof search.buffer);
            } while (got < 0 && errno == EINTR);
            if (got < 0) return last_error();
            if (got == 0) return kNoMoreFiles;
            search.filled = static_cast<std::size_t>(got);
            search.next = 0;
        }
        const auto* raw = reinterpret_cast<const dirent64*>(search.buffer + search.next);
        search.next += raw->d_reclen;
        if (raw->d_name[0] == '.') continue;
        if (search.wanted != nullptr && !search.wanted(raw->d_name)) continue;
        if (!is_regular_file(search, raw)) continue;
        entry.achName = raw->d_name;
        return 0;
    }
}

}  // namespace

OsCode DosFindFirst(std::string_view pattern, DirSearch& search, FindEntry& entry,
                    NameFilter wanted) {
    DosFindClose(search);
    if (!pattern.empty() && pattern.back() == '*') pattern.remove_suffix(1);
    search.folder.assign(pattern.empty() ? std::string_view(".") : pattern);
    do {
        search.fd = open(search.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (search.fd < 0 && errno == EINTR);
    if (search.fd < 0) return last_error();
    search.wanted = wanted;
    search.next = search.filled = 0;
    const OsCode rc = advance(search, entry);
    if (rc != 0) DosFindClose(search);
    return rc;
}

OsCode DosFindNext(DirSearch& search, FindEntry& entry) {
    if (search.fd < 0) return EBADF;
    return advance(search, entry);
}

OsCode DosFindClose(DirSearch& search) {
    if (search.fd < 0) return 0;
    const int rc = close(search.fd);
    search.fd = -1;
    return rc != 0 ? last_error() : 0;
}

OsCode DosDelete(const std::string& path) { return unlink(path.c_str()) != 0 ? last_error() : 0; }

bool regular_file_exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// Only async-signal-safe calls may run between fork and exec.
void report_and_exit(int pipe_fd, int code) {
    const int value = code;
    ssize_t ignored = write(pipe_fd, &value, sizeof value);
    (void)ignored;
    _exit(127);
}

}  // namespace

OsCode DosStartSession(const STARTDATA& data, std::string& object) {
    constexpr std::string_view kRunPrefix = "/C ";
    std::string command = data.PgmInputs;
    if (command.compare(0, kRunPrefix.size(), kRunPrefix) == 0) command.erase(0, kRunPrefix.size());
    const std::string& program = data.PgmName;
    char dash_c[] = "-c";
    char* const argv[] = {const_cast<char*>(program.c_str()), dash_c, command.data(), nullptr};

    // The pipe carries the errno of a failed start back; a successful exec
    // closes it empty.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        object = program;
        return last_error();
    }

    // Fork twice: the middle process ends at once and is reaped here, so the
    // task is adopted by init and never lingers as our zombie.
    const pid_t middle = fork();
    if (middle < 0) {
        const OsCode rc = last_error();
        close(report[0]);
        close(report[1]);
        object = program;
        return rc;
    }
    if (middle == 0) {
        close(report[0]);
        setsid();
        const pid_t task = fork();
        if (task < 0) report_and_exit(report[1], errno);
        if (task > 0) _exit(0);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &defaults, nullptr);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0) report_and_exit(report[1], errno);
        if (null_fd != STDIN_FILENO) {
            dup2(null_fd, STDIN_FILENO);
            close(null_fd);
        }
        execv(program.c_str(), argv);
        report_and_exit(report[1], errno);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int child_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_error) && child_error != 0) {
        object = program;
        return static_cast<OsCode>(child_error);
    }
    return 0;
}
