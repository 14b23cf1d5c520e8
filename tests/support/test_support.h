// Small helpers shared by the unit and end-to-end tests: temporary folders,
// whole-file reads and writes, standard-output capture and deadline waits.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes.
class TempDir {
  public:
    TempDir();
    // A fresh folder under `parent` instead.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Where a test makes the folders of a program it runs as another user, who
// must reach them: the system's temporary directory when every folder on
// its way lets others through, else /tmp when that one does (TMPDIR may lie
// in a folder closed to all but its owner); nothing when neither does. Only
// the permission bits are looked at.
std::optional<std::filesystem::path> temp_directory_open_to_others();

// Makes `dir` the working directory until the object goes.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

// Everything written to file descriptor 1 between construction and take().
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string take();

  private:
    int saved_fd_ = -1;
    std::filesystem::path file_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// The lines of `text` split at CR LF, without their line ends; a last piece
// without CR LF is returned as a line too.
std::vector<std::string> crlf_lines(const std::string& text);

// The message part of each log line: what follows the 20-character timestamp
// and its "-".
std::vector<std::string> log_messages(const std::string& log_text);

// A test that runs in a fresh temporary working folder, where the event log
// lands, with standard output held back: what the test printed is shown
// only when it failed, since the failure reports are among it.
class LoggingFolderTest : public ::testing::Test {
  protected:
    TempDir dir;
    WorkingDirectory in_dir{dir.path()};
    StdoutCapture out;

    void TearDown() override;

    // The messages of the event log in the folder, timestamps removed.
    std::vector<std::string> messages() const;
};

// The state letters ("S", "Z", ...) of the processes whose parent is
// `parent`.
std::vector<std::string> child_states(pid_t parent);

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace testing_support
