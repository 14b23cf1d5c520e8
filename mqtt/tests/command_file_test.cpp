// Command files reach the daemon whole, under a name it takes, and the last
// command for a unit wins.

#include "command_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "support/test_support.h"

namespace ombrelay_mqtt {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Sorted because directory_iterator gives entries in no fixed order. Comparing the complete list
// also catches a temporary file left behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CommandFile, NamesAsTheDaemonReadsThem) {
    // The name is D, the unit number without padding, then Y for on or N for off.
    EXPECT_EQ(command_file_name(3, true), "D3Y");
    EXPECT_EQ(command_file_name(16, false), "D16N");
}

TEST(CommandFile, WrittenWholeAndNothingElseLeft) {
    TempDir dir;
    std::string step;
    ASSERT_EQ(write_command_file(dir.path().string(), 3, true, step), 0) << step;
    // Joining with an empty path adds a trailing slash; the folder must work with and without one.
    ASSERT_EQ(write_command_file((dir.path() / "").string(), 12, false, step), 0) << step;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"D12N", "D3Y"}));
    EXPECT_TRUE(fs::is_regular_file(dir / "D3Y"));
    // The name carries the whole command, so the file itself is empty.
    EXPECT_EQ(fs::file_size(dir / "D3Y"), 0u);
}

TEST(CommandFile, LastCommandForAUnitWins) {
    TempDir dir;
    std::string step;
    ASSERT_EQ(write_command_file(dir.path().string(), 5, true, step), 0);
    // The opposite command has another file name, so writing D5N must also remove D5Y, or both
    // would be left for unit 5.
    ASSERT_EQ(write_command_file(dir.path().string(), 5, false, step), 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"D5N"});
    ASSERT_EQ(write_command_file(dir.path().string(), 5, true, step), 0);
    // Repeating a command must succeed although D5Y is already there.
    ASSERT_EQ(write_command_file(dir.path().string(), 5, true, step), 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"D5Y"});
}

TEST(CommandFile, EmptyFolderIsTheWorkingDirectory) {
    TempDir dir;
    WorkingDirectory in_dir(dir.path());
    std::string step;
    ASSERT_EQ(write_command_file("", 1, true, step), 0) << step;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"D1Y"});
}

TEST(CommandFile, FolderThatCannotTakeFilesIsReported) {
    TempDir dir;
    write_file(dir / "plain-file", "");
    const struct {
        fs::path folder;
        int code;
    } cases[] = {
        {dir / "missing", ENOENT},
        {dir / "plain-file", ENOTDIR},
    };
    // The return value is the errno of the failure and step names the operation that failed. Both
    // cases fail at the first step, so no file appears.
    for (const auto& c : cases) {
        std::string step;
        EXPECT_EQ(write_command_file(c.folder.string(), 3, true, step), c.code) << c.folder;
        EXPECT_EQ(step, "making a temporary file");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain-file"});
}

}  // namespace
}  // namespace ombrelay_mqtt
