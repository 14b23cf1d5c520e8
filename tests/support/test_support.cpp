/*
 * Gives a test its own folder, working directory and standard output for as long as an object
 * lives, and adds helpers for files, logs, waiting and the process table. The guard objects undo
 * their change in the destructor, where filesystem errors are ignored. LoggingFolderTest holds all
 * three, and their order as members counts: the folder is made first and removed last, after the
 * output and the old working directory are back. Log text passes through read_file, crlf_lines and
 * log_messages in turn.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "ombrelay-test-XXXXXX").string();
    // mkdtemp fills in the X's and makes the folder with rights for its owner only.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

namespace {

// Whether others may pass through `folder` and every folder above it.
bool open_to_others(const std::filesystem::path& folder) {
    std::error_code error;
    // Resolves symbolic links first, so that the walk upwards checks the real parents.
    std::filesystem::path path = std::filesystem::canonical(folder, error);
    if (error) return false;
    for (;;) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            (info.st_mode & S_IXOTH) == 0)
            return false;
        // The root is its own parent, so without this stop the loop would not end. For /tmp/a it
        // checks /tmp/a, /tmp and /.
        if (path == path.root_path()) return true;
        path = path.parent_path();
    }
}

}  // namespace

std::optional<std::filesystem::path> temp_directory_open_to_others() {
    std::error_code error;
    const std::filesystem::path system = std::filesystem::temp_directory_path(error);
    if (!error && open_to_others(system)) return system;
    if (open_to_others("/tmp")) return std::filesystem::path("/tmp");
    return std::nullopt;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests take write rights away from folders; give them back to clean up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder gets its rights back before the iterator steps into it. Links are left out
        // because the change would reach their target, perhaps outside this tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The iterator does not yield the top folder itself, and removing its entries needs write
    // rights on it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

StdoutCapture::StdoutCapture() {
    // Text buffered earlier must go to the real output before the descriptor is switched.
    std::fflush(stdout);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ombrelay-stdout-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    file_ = pattern;
    // Keeps the real output under another number. Swapping the descriptor, not the stream, also
    // catches what child processes write.
    saved_fd_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

StdoutCapture::~StdoutCapture() { take(); }

std::string StdoutCapture::take() {
    // A second call returns an empty string, which lets the destructor call this after a test
    // already has.
    if (saved_fd_ < 0) return {};
    // Flushed while descriptor 1 is still the file, or the last buffered text would miss the
    // capture.
    std::fflush(stdout);
    dup2(saved_fd_, STDOUT_FILENO);
    close(saved_fd_);
    saved_fd_ = -1;
    std::string text = read_file(file_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    return text;
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, so a log can be polled before it
    // exists.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // "a\r\nb" gives "a" and "b", and "a\r\n" just "a". A lone LF does not split a line.
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> log_messages(const std::string& log_text) {
    std::vector<std::string> messages;
    // The cut goes by length alone: 20 characters and the "-" make 21, and a shorter line is kept
    // whole.
    for (const std::string& line : crlf_lines(log_text))
        messages.push_back(line.size() >= 21 ? line.substr(21) : line);
    return messages;
}

void LoggingFolderTest::TearDown() {
    // Taking the text also restores the real output, so the fwrite below reaches it.
    const std::string printed = out.take();
    if (HasFailure()) std::fwrite(printed.data(), 1, printed.size(), stdout);
}

std::vector<std::string> LoggingFolderTest::messages() const {
    return log_messages(read_file(dir / "ombrelay.log"));
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // Tries once more at the deadline, so a condition met during the last sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> child_states(pid_t parent) {
    std::vector<std::string> states;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return states;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string content;
        // Entries without a readable stat file, among them processes that have just ended, are
        // skipped.
        if (!std::getline(stat, content)) continue;
        // The command name in parentheses may itself hold spaces or ")", so the fields are read
        // from after the last one: "12 (a b) S 7" gives state S and parent 7.
        std::istringstream fields(content.substr(content.rfind(')') + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) states.push_back(state);
    }
    closedir(proc);
    return states;
}

}  // namespace testing_support
