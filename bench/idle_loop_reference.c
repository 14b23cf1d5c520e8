/* The least an idle daemon must do, written in plain C as the yardstick for
 * the daemon's resident size: once a second list the scan folder, count the
 * serial port's receive queue, and sleep.
 *
 * Built with -DWITH_START_UP it first does what any C daemon of this kind
 * does once: read its configuration file and append a timestamped line to
 * its log, which brings in the C library's stdio and time zone code.
 *
 * Usage: idle_loop_reference PORT FOLDER */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#ifdef WITH_START_UP
static void start_up(void) {
    FILE* config = fopen("ombrelay.cfg", "rb");
    if (config != NULL) {
        char line[300];
        while (fgets(line, sizeof line, config) != NULL) {
        }
        fclose(config);
    }
    const time_t now = time(NULL);
    const struct tm* local = localtime(&now);
    FILE* log = fopen("reference.log", "a");
    if (log != NULL && local != NULL) {
        fprintf(log, "%2d/%02d/%d %2d:%02d:%02d-%s\r\n", local->tm_mon + 1, local->tm_mday,
                local->tm_year + 1900, local->tm_hour, local->tm_min, local->tm_sec, "Started.");
    }
    if (log != NULL) fclose(log);
}
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: idle_loop_reference PORT FOLDER\n");
        return 2;
    }
    const int port = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port < 0) {
        perror(argv[1]);
        return 1;
    }
#ifdef WITH_START_UP
    start_up();
#endif
    for (;;) {
        DIR* folder = opendir(argv[2]);
        if (folder != NULL) {
            while (readdir(folder) != NULL) {
            }
            closedir(folder);
        }
        int waiting = 0;
        ioctl(port, FIONREAD, &waiting);
        const struct timespec second = {1, 0};
        nanosleep(&second, NULL);
    }
}
