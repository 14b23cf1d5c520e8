// The write-back replaces the configuration file in one step, or not at all.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Adds a log reader for folders other than the fixture's own. The using declaration is needed
// because an overload declared here would otherwise hide the inherited messages().
class ConfigRewrite : public LoggingFolderTest {
  protected:
    using LoggingFolderTest::messages;
    std::vector<std::string> messages(const fs::path& folder) const {
        return log_messages(read_file(folder / "ombrelay.log"));
    }
    // Names beginning with a dot are listed too, so a temporary file left behind shows up. They
    // are sorted because a directory iterator promises no order.
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Follows symbolic links, as stat does. When the call fails, the test is marked as failed and the
// caller gets a zeroed struct.
struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

uid_t nobody_uid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

// Takes the group from the user's passwd entry and doesn't look one up by name, since the group
// isn't called nobody on every system.
gid_t nobody_gid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_gid : 65534;
}

TEST_F(ConfigRewrite, ReplacedFileKeepsItsPermissionsOwnerAndLink) {
    fs::create_directory(dir / "real");
    write_file(dir / "real/target.cfg", "PORT = COM1\r\n");
    chmod((dir / "real/target.cfg").c_str(), 0640);
    // Root can hand the file to another user, and the rewrite must keep that.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir / "real/target.cfg").c_str(), nobody_uid(), nobody_gid()), 0);
    }
    // The link's target is relative, so it is resolved from the link's folder and not from the
    // working directory. A rewrite that renamed its new file over link.cfg itself would turn the
    // link into a plain file and leave the target old.
    fs::create_symlink("real/target.cfg", dir / "link.cfg");
    const struct stat before = status_of(dir / "real/target.cfg");

    Write_Config("HOUSECODE", "F", "link.cfg");

    EXPECT_TRUE(fs::is_symlink(dir / "link.cfg"));
    EXPECT_EQ(read_file(dir / "real/target.cfg"), "PORT = COM1\r\nHOUSECODE  =  F\r\n");
    const struct stat after = status_of(dir / "real/target.cfg");
    // Old and new file exist side by side until the swap, so they can't share an inode number.
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file, not rewritten in place";
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // The new text must leave no temporary name in the folder of the link's target either.
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"target.cfg"});
}

TEST_F(ConfigRewrite, NewFileGetsTheUsualPermissionsLessTheUmask) {
    // 0666 less a umask of 027 is 0640. A file left with the 0600 that mkstemp gives would fail
    // here. The umask belongs to the whole process, so it is put back before anything is checked.
    const mode_t previous = umask(027);
    Write_Config("PORT", "COM2", "new.cfg");
    umask(previous);
    EXPECT_EQ(status_of(dir / "new.cfg").st_mode & 07777, 0640u);
}

// Runs `work` in a child process, so that it may drop privileges or lower
// limits without touching the test process; returns the exit status.
int run_in_child(const std::function<void()>& work) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        std::fflush(stdout);
        // _exit skips the exit handlers and static destructors inherited from the test process,
        // and also the flushing of stdio, hence the fflush before it.
        _exit(0);
    }
    // If waitpid fails, the status stays -1, which WIFEXITED doesn't take for a normal exit, so
    // the caller's check fails as it should.
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// Root writes anywhere: where permissions are the point, the write-back runs
// as an ordinary user.
void become_ordinary_user() {
    if (geteuid() != 0) return;
    // The user id goes last: once it is given up, the process may no longer change its groups.
    // Exit status 3 tells the caller that the preparation failed, not the write-back.
    if (setgroups(0, nullptr) != 0 || setgid(nobody_gid()) != 0 || setuid(nobody_uid()) != 0)
        _exit(3);
    prctl(PR_SET_DUMPABLE, 1);  // keeps /proc/self readable for the sanitizers
}

TEST_F(ConfigRewrite, FailedRewriteLeavesTheFileAsItWasAndSaysWhy) {
    struct Case {
        const char* what;
        fs::perms folder;             // of the configuration file's folder
        fs::perms file;               // of the configuration file
        std::function<void()> limit;  // run in the child before the write-back
        std::string failure;
    };
    // Each row leaves one obstacle. With a closed folder the file itself is writable, and with a
    // read-only file the folder is open. A rename needs permission on the folder alone, so the
    // second row holds because the write-back also tries to open the old file for writing.
    const Case cases[] = {
        {"a folder the daemon may not write to", fs::perms(0555), fs::perms(0666),
         become_ordinary_user, "making a temporary file: Permission denied"},
        {"a file the daemon may not write to", fs::perms(0777), fs::perms(0444),
         become_ordinary_user, "opening for writing: Permission denied"},
        {"a disk that fills up while writing", fs::perms(0755), fs::perms(0644),
         [] {
             // By default this signal kills a process that writes past its file size limit.
             // Ignored, it lets the write fail with an error that the write-back can report.
             signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{1000, 1000};
             if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
         },
         "writing: File too large"},
    };
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "CONTROL" + std::to_string(i) + "ON = lamp " + std::to_string(i) + "\r\n";
    // The lines come to 2284 bytes, so the limit of 1000 stops the write partway through the text
    // and not before its start.
    ASSERT_GT(text.size(), 1000u);

    // The ordinary user must reach the folders, which the fixture's, under
    // TMPDIR, may not let it do.
    const std::optional<fs::path> open_parent = temp_directory_open_to_others();
    if (!open_parent)
        GTEST_SKIP() << "neither TMPDIR nor /tmp lets an ordinary user through to its folders";
    const TempDir place(*open_parent);
    // The log goes to a folder anyone may write to, the configuration file
    // lies in a folder of its own.
    fs::permissions(place.path(), fs::perms(0755));
    fs::create_directory(place / "etc");
    fs::create_directory(place / "logs");
    fs::permissions(place / "logs", fs::perms(0777));
    const fs::path cfg = place / "etc/ombrelay.cfg";
    write_file(cfg, text);
    fs::permissions(cfg, fs::perms(0644));

    for (const Case& c : cases) {
        // Each case starts without a log, so the messages compared below are its own.
        fs::remove(place / "logs/ombrelay.log");
        fs::permissions(place / "etc", c.folder);
        fs::permissions(cfg, c.file);
        const int status = run_in_child([&] {
            // The log is written to the working directory, so the child moves there first, while
            // it still has the rights of the test process.
            if (chdir((place / "logs").c_str()) != 0) _exit(2);
            c.limit();
            Write_Config("HOUSECODE", "F", cfg.string());
        });
        // Status 2 means the folder change failed and 3 that the limit couldn't be set. The raw
        // status is printed, so an exit with 3 appears as 768.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;

        EXPECT_EQ(read_file(cfg), text) << c.what;
        EXPECT_EQ(names_in(place / "etc"), std::vector<std::string>{"ombrelay.cfg"}) << c.what;
        EXPECT_EQ(messages(place / "logs"),
                  std::vector<std::string>{"Can't rewrite config file (" + c.failure +
                                           "), left as it was: " + cfg.string()})
            << c.what;
    }
}

TEST_F(ConfigRewrite, FileHoldingAZeroByteIsNotRewrittenAndTheDefaultIsUsed) {
    // The length is given because a string built from the bare literal would end at the zero byte:
    // 13 bytes before it, the zero itself and 15 after it make 29.
    const std::string text("PORT = COM1\r\n\0HOUSECODE = B\r\n", 29);
    write_file(dir / "zero.cfg", text);

    std::string value;
    // HOUSECODE = B lies behind the zero byte and isn't found, so the default is returned. Writing
    // that default back is what gets refused, and the value is still usable.
    RWConfig(value, "HOUSECODE", "F", "zero.cfg");
    EXPECT_EQ(value, "F");
    EXPECT_EQ(read_file(dir / "zero.cfg"), text);
    EXPECT_EQ(messages(dir.path()),
              std::vector<std::string>{"Config file holds a zero byte, not rewritten: zero.cfg"});

    // The lines wholly before the zero byte are still seen.
    EXPECT_EQ(Read_Config(value, "PORT", "zero.cfg"), 1);
    EXPECT_EQ(value, "COM1");
}

TEST_F(ConfigRewrite, LinesOfAnyLengthAreReadAndWrittenBackWhole) {
    const std::string note = "NOTE = " + std::string(4993, 'n');
    ASSERT_EQ(note.size(), 5000u);
    // The three blanks at the end must survive in the file, although the value read from this line
    // comes without them.
    const std::string text = "PORT = COM1\r\n" + note + "   \r\n";
    write_file(dir / "long.cfg", text);

    Write_Config("HOUSECODE", "F", "long.cfg");
    EXPECT_EQ(read_file(dir / "long.cfg"), text + "HOUSECODE  =  F\r\n");

    std::string value;
    // The key is asked for in lower case and still matches NOTE.
    EXPECT_EQ(Read_Config(value, "note", "long.cfg"), 1);
    EXPECT_EQ(value, std::string(4993, 'n'));
    EXPECT_EQ(out.take().find("[Memory Overrun Error.]"), std::string::npos);
}

TEST_F(ConfigRewrite, RewriteKilledAtAnyMomentLeavesTheOldOrNewFileAndNothingElse) {
    // Over 4 MB of text keeps each rewrite busy long enough for a kill to land inside it.
    const std::string old_text = "PORT = COM1\r\n# " + std::string(4 << 20, 'o') + "\r\n";
    const fs::path cfg = dir / "app.cfg";
    for (int run = 0; run < 30; ++run) {
        write_file(cfg, old_text);
        // The child reports through this pipe just before its first rewrite, so the delay below is
        // counted from there and not from the fork, whose cost varies.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            ssize_t ignored = write(ready[1], "r", 1);
            (void)ignored;
            // Writing the same value again must not add a second line, so however many rounds
            // finish before the kill, just two texts are acceptable.
            for (;;) Write_Config("HOUSECODE", "F", cfg.string());
        }
        // With the parent's copy of the write end closed, a child that dies early makes the read
        // return 0 and the test fail, where it would otherwise hang.
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        // Spread over the rewrite, which takes a few milliseconds.
        usleep(static_cast<useconds_t>(run * 500));
        kill(pid, SIGKILL);
        // Besides reaping the child, this makes sure it has ended before the file is looked at.
        waitpid(pid, nullptr, 0);

        const std::string now = read_file(cfg);
        EXPECT_TRUE(now == old_text || now == old_text + "HOUSECODE  =  F\r\n") << run;
        // A kill between naming the new text and renaming it over the old
        // leaves that name behind; the next start takes it away.
        file_remove_leftovers(cfg.string());
        std::vector<std::string> names = names_in(dir.path());
        // Whether the log exists by now doesn't matter here, so it is taken out before comparing.
        names.erase(std::remove(names.begin(), names.end(), "ombrelay.log"), names.end());
        EXPECT_EQ(names, std::vector<std::string>{"app.cfg"}) << run;
    }
}

TEST_F(ConfigRewrite, StartUpRemovesOnlyTheLeftoversOfItsOwnRewrites) {
    write_file(dir / "app.cfg", "PORT = COM1\r\n");
    // A leftover is named with a dot, the file's name, another dot and exactly six letters or
    // digits. These names miss that by a suffix of three or seven characters, a hyphen, another
    // file's name or no leading dot.
    const std::vector<std::string> kept = {
        ".app.cfg.abc",   ".app.cfg.abcdefg", ".app.cfg.ab-def", ".other.cfg.Ab12Cd",
        "app.cfg.Ab12Cd", "app.cfg",          "ombrelay.log",
    };
    for (const std::string& name : kept)
        if (!fs::exists(dir / name)) write_file(dir / name, "");
    write_file(dir / ".app.cfg.Ab12Cd", "half a file");
    write_file(dir / ".app.cfg.000000", "");
    // "Folder" has six letters, so the name fits the pattern and the entry is spared just for
    // being a directory.
    fs::create_directory(dir / ".app.cfg.Folder");

    file_remove_leftovers("app.cfg");

    std::vector<std::string> expected = kept;
    expected.push_back(".app.cfg.Folder");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
}

}  // namespace
