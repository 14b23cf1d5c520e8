/*
 * Checks the event log's lines byte by byte, in the file and on standard output. The fixture makes
 * a temporary folder the working directory, where the log writes ombrelay.log; a test logs through
 * error() and its variants while StdoutCapture gathers the output, then compares the results.
 * Several tests spoil the file first, with a cut last line, a removal or a full disk, and check
 * what the next line does. The full-disk test logs in child processes, which leave their results
 * in the fixture's folder for the parent.
 */
#include "log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

using namespace testing_support;

class EventLog : public ::testing::Test {
  protected:
    TempDir dir;
    // Declared after `dir`, whose path it needs, and so destroyed before it.
    WorkingDirectory in_dir{dir.path()};

    std::string log_file() const { return read_file(dir / "ombrelay.log"); }
};

TEST_F(EventLog, AppendsTimestampedCrLfLinesToFileAndStandardOutput) {
    StdoutCapture out;
    error("first");
    error2("Found file: ", "D3Y");
    error2n("Housecode: ", 6);
    error3n("pair: ", 5, 200);
    error("");
    const std::string written = out.take();

    const std::string file = log_file();
    EXPECT_EQ(written, file);
    EXPECT_EQ(log_messages(file), (std::vector<std::string>{"first", "Found file: D3Y",
                                                            "Housecode: 6", "pair: 5, 200", ""}));
    // The date and time take a fixed 21 characters, as in "12/17/2026  3:52:05a-", with a blank
    // padding a short month or hour. The tests below cut them off with substr(21).
    const std::regex line(
        R"(([ 1][0-9]/[0-3][0-9]/[0-9]{4} [ 1][0-9]:[0-5][0-9]:[0-5][0-9][ap]-[^\r\n]*\r\n)+)");
    EXPECT_TRUE(std::regex_match(file, line)) << file;
}

TEST_F(EventLog, KeepsPercentSignsAndNegativeNumbersAsData) {
    StdoutCapture out;
    // Used as a printf format, this text would fetch arguments that were not passed, and %n would
    // write through one of them.
    error("100% %s %n %d");
    error2n("n: ", -42);
    out.take();
    EXPECT_EQ(log_messages(log_file()), (std::vector<std::string>{"100% %s %n %d", "n: -42"}));
}

TEST_F(EventLog, CutsLinesAt199Characters) {
    StdoutCapture out;
    // The limit of 199 includes the 21 characters of date and time but not the CR LF, so 178 are
    // left for the text, which this message fills exactly. error2() is cut by the joined length of
    // its parts: 150 + 28.
    error(std::string(178, 'a'));
    error(std::string(1000, 'b'));
    error2(std::string(150, 'c'), std::string(500, 'd'));
    const std::string written = out.take();

    const std::vector<std::string> lines = crlf_lines(log_file());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 199u);
    EXPECT_EQ(lines[0].substr(21), std::string(178, 'a'));
    EXPECT_EQ(lines[1].size(), 199u);
    EXPECT_EQ(lines[1].substr(21), std::string(178, 'b'));
    EXPECT_EQ(lines[2].substr(21), std::string(150, 'c') + std::string(28, 'd'));
    EXPECT_EQ(written, log_file());
}

TEST_F(EventLog, UnopenableLogFileStillLeavesTheLineOnStandardOutput) {
    // A directory of this name makes opening for writing fail even for root, whom file permissions
    // would not stop.
    std::filesystem::create_directory(dir / "ombrelay.log");
    StdoutCapture out;
    error("not lost");
    const std::string shown = out.take();
    EXPECT_EQ(log_messages(shown), (std::vector<std::string>{"not lost"})) << shown;
}

TEST_F(EventLog, RecreatesALogFileRemovedBetweenLines) {
    StdoutCapture out;
    error("one");
    // A descriptor kept open since the first line would go on writing to the removed file.
    std::filesystem::remove(dir / "ombrelay.log");
    error("two");
    out.take();
    EXPECT_EQ(log_messages(log_file()), (std::vector<std::string>{"two"}));
}

TEST_F(EventLog, LogFileLeftWithACutLineGetsTheLineEndItLacksFirst) {
    struct Case {
        const char* what;
        std::string before;  // left by an earlier run
        std::string line_end_added;
    };
    const Case cases[] = {
        {"cut inside the text", "12/17/2026  3:52:05a-Found fi", "\r\n"},
        {"cut between CR and LF", "12/17/2026  3:52:05a-Found file: D7Y\r", "\n"},
        {"whole last line", "12/17/2026  3:52:05a-Found file: D7Y\r\n", ""},
        {"line ended by LF alone", "written by hand\n", ""},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        write_file(dir / "ombrelay.log", c.before);
        StdoutCapture out;
        error("next");
        const std::string shown = out.take();
        // `shown` holds the new line alone, so the missing line end goes to the file but not to
        // standard output.
        EXPECT_EQ(log_file(), c.before + c.line_end_added + shown) << c.what;
    }
}

// Exit status of the child below when it may not mount a file system.
constexpr int kCannotMount = 77;

// Fills the file system of the working directory up to its last byte.
bool fill_disk() {
    const int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string chunk(4096, 'f');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}

TEST_F(EventLog, LineCutByAFullDiskLeavesTheNextLineOnALineOfItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system to fill needs root";

    const std::string cut_message = "cut by the full disk: " + std::string(80, 'c');
    // This is 21 + 102 + 2 = 125 bytes. A room of 124 therefore loses just the LF, and a room of
    // 30 keeps the date and time and "cut by th".
    const std::size_t cut_line_size = 21 + cut_message.size() + 2;
    struct Case {
        const char* what;
        std::size_t room;  // left in the log file's last block when the disk fills
        std::string_view line_end_added;
    };
    const Case cases[] = {
        {"cut inside the text", 30, "\r\n"},
        {"cut between CR and LF", cut_line_size - 1, "\n"},
        {"nothing written", 0, ""},
    };
    for (const Case& c : cases) {
        // A child in a mount namespace of its own: the small file system goes
        // with it, whatever happens to the test.
        std::fflush(stdout);
        // Standard output is flushed first, or the child would inherit the buffered text and could
        // write it a second time.
        const pid_t pid = fork();
        if (pid == 0) {
            std::filesystem::create_directory(dir / "disk");
            // The mounts are made private before the tmpfs is mounted, or the new mount could
            // spread to the parent's namespace.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=16k") != 0)
                _exit(kCannotMount);
            struct statvfs disk {};
            if (chdir((dir / "disk").c_str()) != 0 || statvfs(".", &disk) != 0) _exit(2);
            // With blocks of 4096 bytes and a room of 30, old_line has 4064 characters and its CR
            // LF ends at byte 4066. The 30 bytes after that lie in a block the file already owns,
            // so they can still be written when the disk is full.
            const std::string old_line(disk.f_bsize - c.room - 2, 'o');
            write_file("ombrelay.log", old_line + "\r\n");
            if (!fill_disk()) _exit(3);

            StdoutCapture out;
            error(cut_message);
            error("lost while the disk is full");
            std::filesystem::remove("filler");
            error("after space is back");
            error("and the next");
            const std::string shown = out.take();
            // Out of the small file system, for the test to look at.
            write_file(dir / "shown", shown);
            write_file(dir / "logged", read_file("ombrelay.log").substr(old_line.size() + 2));
            // _exit() runs no destructors, so the child leaves in place the folder that the parent
            // still has to read.
            _exit(0);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount)
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;

        // Standard output has every line whole.
        const std::string shown = read_file(dir / "shown");
        ASSERT_EQ(log_messages(shown),
                  (std::vector<std::string>{cut_message, "lost while the disk is full",
                                            "after space is back", "and the next"}))
            << c.what;
        const std::vector<std::string> lines = crlf_lines(shown);
        // The file: what fitted of the cut line, ended, and the lines that
        // came once there was room again, each on a line of its own.
        const std::string expected = (lines[0] + "\r\n").substr(0, c.room) +
                                     std::string(c.line_end_added) + lines[2] + "\r\n" + lines[3] +
                                     "\r\n";
        EXPECT_EQ(read_file(dir / "logged"), expected) << c.what;
    }
}

}  // namespace
