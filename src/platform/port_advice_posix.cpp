/*
 * Turns the error code of a failed serial port open into a sentence a user can act on. The name is
 * mapped to a device path, then the code picks the branch: a refusal compares the device's owner,
 * group and mode with the process's effective ids, and an absent device lists the adapters found.
 * Other codes give an empty string.
 */
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os.h"

namespace {

constexpr const char* kById = "/dev/serial/by-id/";

// An id without an account comes back as digits. The name is copied out at once, since a later
// getpwuid() may overwrite its result.
std::string user_name(uid_t id) {
    if (const passwd* user = getpwuid(id)) return user->pw_name;
    return std::to_string(id);
}

std::string group_name(gid_t id) {
    if (const group* found = getgrgid(id)) return found->gr_name;
    return std::to_string(id);
}

bool in_group(gid_t id) {
    // Checked apart because getgroups() need not list the effective group.
    if (getegid() == id) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, id) != groups.begin() + got;
}

std::string mode_text(mode_t mode) {
    char text[8];
    // Four octal digits at most, so a device of mode 0660 gives "0660".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string permission_advice(const std::string& path) {
    struct stat info {};
    // Follows symbolic links, so a link under by-id reports the device's own owner and mode.
    if (stat(path.c_str(), &info) != 0) return "";
    const std::string me = user_name(geteuid());
    const std::string owner = user_name(info.st_uid);
    const std::string group = group_name(info.st_gid);
    const std::string who = "'" + path + "' belongs to " + owner + ", group " + group + ", mode " +
                            mode_text(info.st_mode);
    // Both bits count, as DosOpen opens for reading and writing: 0660 passes, 0640 does not.
    const bool group_may = (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP);
    if (info.st_uid == geteuid() || (in_group(info.st_gid) && group_may))
        return who + ", which lets the user " + me +
               " in: the system refused it (under systemd, the unit's DeviceAllow= must allow "
               "this kind of device).";
    if (!group_may)
        return who + ", and its group may not read and write it: the user " + me +
               " cannot open it (a pseudo-terminal of x10-emulator: start it with --group " +
               group_name(getegid()) + ").";
    // Reached only when the group has both bits, so membership is all that is lacking.
    return who + ", and the user " + me + " is not in the group " + group +
           ": add it (usermod -a -G " + group + " " + me + ") and start ombrelay again.";
}

std::string missing_advice(const std::string& path) {
    std::vector<std::string> adapters;
    // A folder that cannot be opened counts as no adapters.
    if (DIR* folder = opendir(kById)) {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.') adapters.emplace_back(entry->d_name);
        closedir(folder);
    }
    // readdir() gives no fixed order.
    std::sort(adapters.begin(), adapters.end());
    if (adapters.empty())
        return "There is no '" + path + "', and no serial adapter under " + kById +
               ": is the interface's adapter plugged in?";
    std::string text = "There is no '" + path + "'; serial adapters under " + kById + ": ";
    for (std::size_t i = 0; i < adapters.size(); ++i) text += (i > 0 ? ", " : "") + adapters[i];
    return text + ". Set PORT to the interface's.";
}

}  // namespace

std::string serial_open_advice(const std::string& name, OsCode rc) {
    // Same mapping as DosOpen, so COM3 is reported as /dev/ttyS2.
    const std::string path = serial_device_path(name);
    if (rc == EACCES || rc == EPERM) return permission_advice(path);
    if (rc == ENOENT) return missing_advice(path);
    return "";
}
