#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzzing {

namespace {

constexpr char kLogFileName[] = "ombrelay.log";
constexpr std::uintmax_t kMostLogBytes = 4 << 20;
// Looking at the log's size costs a system call; once in so many inputs is
// enough to keep it bounded.
constexpr unsigned kInputsBetweenLooks = 1000;

std::filesystem::path scratch;

void remove_scratch() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(ignored), ignored);
    std::filesystem::remove_all(scratch, ignored);
}

// The fuzzer's flags whose value is a path.
constexpr std::string_view kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};

// The arguments with every path absolute, owned here for the fuzzer's
// lifetime.
std::vector<std::string> arguments;
std::vector<char*> argument_pointers;

std::string absolute(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    // Joined as text: an artifact prefix such as "crash-" names no folder.
    return std::filesystem::current_path().string() + "/" + std::string(path);
}

void make_paths_absolute(int* argc, char*** argv) {
    bool has_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        std::string out(arg);
        if (i > 0 && !arg.empty() && arg.front() != '-') out = absolute(arg);
        for (const std::string_view flag : kPathFlags) {
            if (arg.substr(0, flag.size()) != flag) continue;
            out = std::string(flag) + absolute(arg.substr(flag.size()));
            if (flag == kPathFlags[0]) has_prefix = true;
        }
        arguments.push_back(out);
    }
    // Crash reports go to the starting folder, not the scratch folder.
    if (!has_prefix) arguments.push_back(std::string(kPathFlags[0]) + absolute(""));
    for (std::string& arg : arguments) argument_pointers.push_back(arg.data());
    argument_pointers.push_back(nullptr);
    *argc = static_cast<int>(arguments.size());
    *argv = argument_pointers.data();
}

}  // namespace

void enter_scratch_folder(const std::string& target, int* argc, char*** argv) {
    make_paths_absolute(argc, argv);
    std::string name =
        (std::filesystem::temp_directory_path() / ("ombrelay-fuzz-" + target + "-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch = name;
    std::filesystem::current_path(scratch);
    std::atexit(remove_scratch);
}

void keep_log_small() {
    static unsigned inputs = 0;
    if (++inputs % kInputsBetweenLooks != 0) return;
    std::error_code error;
    if (std::filesystem::file_size(kLogFileName, error) > kMostLogBytes && !error)
        std::filesystem::remove(kLogFileName, error);
}

}  // namespace fuzzing
