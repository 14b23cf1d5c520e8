/* The least an idle daemon must do, written in plain C as the yardstick for
 * the daemon's resident size: once a second list the scan folder, count the
 * serial port's receive queue, and sleep.
 *
 * Usage: idle_loop_reference PORT FOLDER */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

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
