#include "command_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ombrelay_mqtt {

namespace {

std::string in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string command_file_name(int unit, bool on) {
    return "D" + std::to_string(unit) + (on ? "Y" : "N");
}

int write_command_file(const std::string& folder, int unit, bool on, std::string& failed_step) {
    std::string temporary = in_folder(folder, ".ombrelay-mqtt-XXXXXX");
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        failed_step = "making a temporary file";
        return code;
    }
    // The daemon never reads the content; an empty file is the whole command.
    if (close(fd) != 0) {
        const int code = errno;
        unlink(temporary.c_str());
        failed_step = "closing the temporary file";
        return code;
    }
    // Both files pending would be sent in the folder's order, not in the
    // order they were asked for.
    if (unlink(in_folder(folder, command_file_name(unit, !on)).c_str()) != 0 && errno != ENOENT) {
        const int code = errno;
        unlink(temporary.c_str());
        failed_step = "removing the pending opposite command";
        return code;
    }
    if (std::rename(temporary.c_str(), in_folder(folder, command_file_name(unit, on)).c_str()) !=
        0) {
        const int code = errno;
        unlink(temporary.c_str());
        failed_step = "renaming the temporary file";
        return code;
    }
    return 0;
}

}  // namespace ombrelay_mqtt
