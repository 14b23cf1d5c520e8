#include "platform/os.h"

#include <cerrno>
#include <csignal>
#include <ctime>

OsCode DosSleep(std::uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0) {
        if (errno != EINTR) return static_cast<OsCode>(errno);
    }
    return 0;
}

void platform_start() { std::signal(SIGPIPE, SIG_IGN); }
