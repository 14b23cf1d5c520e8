/*
 * Pins down the lookup and write-back of `KEY = value` lines: which line matches, what is written
 * byte for byte, and when the file must be left alone. `Read_Config` looks up, `Write_Config`
 * replaces or appends, and `RWConfig` does the first and falls back to the second with a default.
 * Tables of small files cover the format, and later tests use paths that are missing, unreadable
 * or no regular files. Log lines are compared along with the results, so an unexpected message
 * fails a test as well.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The tests pass bare file names such as "lookup.cfg" and then read them under `dir`, so the
// working folder has to be `dir`.
class ConfigStore : public LoggingFolderTest {
  protected:
    void clear_log() const { fs::remove(dir / "ombrelay.log"); }

    // Names in the folder other than the log and `keep`: temporary files left
    // behind would show up here.
    std::vector<std::string> other_files(const std::string& keep) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "ombrelay.log" && name != keep) names.push_back(name);
        }
        return names;
    }
};

// The inode tells a replaced file from an untouched one, even where the bytes are equal.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST_F(ConfigStore, LookupFindsTheFirstOptionLineWhoseKeyMatches) {
    struct Case {
        const char* what;
        std::string file;
        std::string key;
        int found;
        std::string value;  // when found
    };
    // The rows fix the matching rules. The first '=' splits a line, so "PORT=COM1=x" has the value
    // "COM1=x". Spaces are trimmed but tabs are not, which makes "PORT" with a tab behind it
    // another key. Letter case is ignored for A to Z alone, so the two UTF-8 forms of an accented
    // letter differ.
    const Case cases[] = {
        {"spaces around key and value", "  PORT   =   COM1  \r\n", "PORT", 1, "COM1"},
        {"letter case of the key", "port = COM1\r\n", "PORT", 1, "COM1"},
        {"'=' inside the value", "PORT=COM1=x\r\n", "PORT", 1, "COM1=x"},
        {"empty value", "PORT =\r\n", "PORT", 1, ""},
        {"empty key found by the empty key", "= x\r\n", "", 1, "x"},
        {"empty key is no other key", "= x\r\n", "PORT", 0, ""},
        {"tab beside the key", "PORT\t= COM1\r\n", "PORT", 0, ""},
        {"tab inside the value", "PORT = a\tb \r\n", "PORT", 1, "a\tb"},
        {"first of two lines", "PORT = COM1\r\nPORT = COM3\r\n", "PORT", 1, "COM1"},
        {"line without '=' passed over", "PORT COM1\r\nPORT = COM4\r\n", "PORT", 1, "COM4"},
        {"last line without line end", "a = 1\r\nPORT = COM5", "PORT", 1, "COM5"},
        {"lone LF line ends", "a = 1\nPORT = COM6\n", "PORT", 1, "COM6"},
        {"lone CR line ends", "a = 1\rPORT = COM7\r", "PORT", 1, "COM7"},
        {"other letters than A to Z match exactly", "P\xC3\x96RT = x\r\n", "p\xC3\xB6rt", 0, ""},
        {"empty file", "", "PORT", 0, ""},
    };
    for (const Case& c : cases) {
        write_file(dir / "lookup.cfg", c.file);
        // A marker that no row contains: a failed lookup must leave the destination as it was, not
        // clear it.
        std::string dest = "untouched";
        EXPECT_EQ(Read_Config(dest, c.key, "lookup.cfg"), c.found) << c.what;
        EXPECT_EQ(dest, c.found ? c.value : "untouched") << c.what;
        EXPECT_EQ(read_file(dir / "lookup.cfg"), c.file) << c.what;
    }
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(ConfigStore, WriteBackReplacesEveryMatchingLineOrAppendsOneAndEndsAllInCrLf) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // none: no file
        std::string option;
        std::string value;
        std::string after;
    };
    // A replaced line and an appended one look different. Replacing pads the name to 20 columns,
    // so PORT gets 16 spaces before "=COM3" and a longer name is kept whole without padding.
    // Appending writes "PORT  =  COM2" with two spaces on each side. In the row of mixed line
    // ends, CR LF counts as one end but LF CR as two, so the CR after "c" and its LF yields a
    // blank line.
    const Case cases[] = {
        {"missing file", std::nullopt, "PORT", "COM2", "PORT  =  COM2\r\n"},
        {"empty file", "", "PORT", "COM2", "PORT  =  COM2\r\n"},
        {"lines without '=' kept", "# lights\r\n\r\nPORT = COM1\r\n", "HOUSECODE", "F",
         "# lights\r\n\r\nPORT = COM1\r\nHOUSECODE  =  F\r\n"},
        {"replaced in any letter case, name padded to 20", "port = COM1\r\n", "PORT", "COM3",
         "PORT                =COM3\r\n"},
        {"9-character name gets 11 spaces", "housecode=B\r\n", "HOUSECODE", "F",
         "HOUSECODE           =F\r\n"},
        {"20-character name gets none", "ABCDEFGHIJKLMNOPQRST = 1\r\n", "ABCDEFGHIJKLMNOPQRST", "2",
         "ABCDEFGHIJKLMNOPQRST=2\r\n"},
        {"21-character name gets none", "abcdefghijklmnopqrstu=1\r\n", "ABCDEFGHIJKLMNOPQRSTU", "2",
         "ABCDEFGHIJKLMNOPQRSTU=2\r\n"},
        {"every duplicate replaced", "PORT = COM1\r\nx = 1\r\nPort=COM9\r\n", "PORT", "COM3",
         "PORT                =COM3\r\nx = 1\r\nPORT                =COM3\r\n"},
        {"kept lines keep their spaces, lone LF becomes CR LF", "  a = 1   \nb\n", "PORT", "COM2",
         "  a = 1   \r\nb\r\nPORT  =  COM2\r\n"},
        {"comments and blank lines stay in their place",
         "# lights\r\n\r\nPORT = COM1\r\n\r\n# end\r\n\r\n", "PORT", "COM3",
         "# lights\r\n\r\nPORT                =COM3\r\n\r\n# end\r\n\r\n"},
        {"a rewrite adds no blank line at the end", "; note\r\n", "PORT", "COM2",
         "; note\r\nPORT  =  COM2\r\n"},
        {"lone CR becomes CR LF, unended last line kept", "a = 1\rb = 2", "PORT", "COM2",
         "a = 1\r\nb = 2\r\nPORT  =  COM2\r\n"},
        {"blank lines between LF line ends stay", "# a\n\nPORT = /dev/ttyS0\n\n# b\n", "HOUSECODE",
         "F", "# a\r\n\r\nPORT = /dev/ttyS0\r\n\r\n# b\r\nHOUSECODE  =  F\r\n"},
        {"runs of LF are as many line ends", "\n\n\nPORT = COM1\n\n\n", "PORT", "COM3",
         "\r\n\r\n\r\nPORT                =COM3\r\n\r\n\r\n"},
        {"mixed line ends, each ends one line", "a\r\n\nb\r\rc\n\rd\n\r\n", "PORT", "COM2",
         "a\r\n\r\nb\r\n\r\nc\r\n\r\nd\r\n\r\nPORT  =  COM2\r\n"},
        {"unended last line after a blank one", "PORT = COM1\n\n# end", "PORT", "COM3",
         "PORT                =COM3\r\n\r\n# end\r\n"},
        {"unended blank last line", "# a\n ", "PORT", "COM2", "# a\r\n \r\nPORT  =  COM2\r\n"},
        {"tab beside a key makes another key", "PORT\t= COM1\r\n", "PORT", "COM2",
         "PORT\t= COM1\r\nPORT  =  COM2\r\n"},
        {"'=' inside a kept value", "CONTROL1ON = a=b\r\n", "PORT", "COM2",
         "CONTROL1ON = a=b\r\nPORT  =  COM2\r\n"},
        {"empty key kept, empty value appended", "= x\r\n", "PORT", "", "= x\r\nPORT  =  \r\n"},
    };
    for (const Case& c : cases) {
        // The previous row's file has to go, since a row without `before` tests the creation of a
        // missing file.
        fs::remove(dir / "write.cfg");
        if (c.before) write_file(dir / "write.cfg", *c.before);
        EXPECT_EQ(Write_Config(c.option, c.value, "write.cfg"), 0) << c.what;
        EXPECT_EQ(read_file(dir / "write.cfg"), c.after) << c.what;

        // Both layouts must be readable again: the padding and the spaces around '=' may not
        // become part of the key or value.
        std::string read_back;
        EXPECT_EQ(Read_Config(read_back, c.option, "write.cfg"), 1) << c.what;
        EXPECT_EQ(read_back, c.value) << c.what;
    }
    // Checked after all rows: neither a missing file nor a replaced key is worth a message to
    // `Write_Config`, since the complaint about a missing file comes from the lookup.
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(other_files("write.cfg"), std::vector<std::string>{});
}

TEST_F(ConfigStore, ConfiguredValueIsTakenAndOnlyAMissingOneIsStored) {
    // The two trailing spaces are absent from the value read, yet must still be in the file after
    // HOUSECODE is appended.
    write_file(dir / "app.cfg", "port = COM1  \r\n");
    const ino_t before = inode_of(dir / "app.cfg");
    std::string value;
    RWConfig(value, "PORT", "COM2", "app.cfg");
    EXPECT_EQ(value, "COM1");
    EXPECT_EQ(inode_of(dir / "app.cfg"), before) << "a found key must not rewrite the file";

    RWConfig(value, "HOUSECODE", "F", "app.cfg");
    EXPECT_EQ(value, "F");
    EXPECT_EQ(read_file(dir / "app.cfg"), "port = COM1  \r\nHOUSECODE  =  F\r\n");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(ConfigStore, MissingFileIsCreatedByTheFirstMissAndReadByTheNextLookup) {
    std::string value;
    RWConfig(value, "PORT", "COM2", "new.cfg");
    EXPECT_EQ(value, "COM2");
    EXPECT_EQ(read_file(dir / "new.cfg"), "PORT  =  COM2\r\n");
    // The single message comes from the failed lookup. Creating the file logs nothing more.
    EXPECT_EQ(messages(), std::vector<std::string>{"Can't open config file.new.cfg"});

    EXPECT_EQ(Read_Config(value, "port", "new.cfg"), 1);
    // Still one message: the second lookup opens the file that the first miss created.
    EXPECT_EQ(messages().size(), 1u);
}

// What a folder holds, deep: each entry's kind, and a file's bytes or a
// link's target. Links are never followed.
void snapshot(const fs::path& root, const fs::path& folder, std::vector<std::string>& seen) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Names relative to the root keep entries of subfolders distinct, and make the test below
        // skip a log in the root alone.
        const std::string name = entry.path().lexically_relative(root).string();
        // The status of the entry itself is taken, because following a link that points to itself
        // would fail.
        const fs::file_status status = entry.symlink_status();
        // The calls under test add lines to the log, so it would differ between two snapshots.
        if (name == "ombrelay.log") continue;
        if (fs::is_symlink(status)) {
            seen.push_back("link " + name + " -> " + fs::read_symlink(entry.path()).string());
        } else if (fs::is_directory(status)) {
            seen.push_back("folder " + name);
            snapshot(root, entry.path(), seen);
        } else {
            seen.push_back("file " + name + ": " + read_file(entry.path()));
        }
    }
}

std::vector<std::string> snapshot(const fs::path& root) {
    std::vector<std::string> seen;
    snapshot(root, root, seen);
    // Sorted once, after the recursion, so that two snapshots compare equal whatever order the
    // folders were listed in.
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST_F(ConfigStore, FileThatExistsButCannotBeReadGetsTheDefaultAndIsLeftUntouched) {
    struct Case {
        const char* what;
        std::string name;
        std::function<void()> make;
    };
    // None of these is a plain missing file: a folder opens but is no file, a link to itself fails
    // with too many levels of links, and "plain/cfg" fails because "plain" is no folder. Treating
    // such an error as "missing" would lead to an attempt to create or replace the path.
    const Case cases[] = {
        {"a folder", "cfg", [&] { fs::create_directory(dir / "cfg"); }},
        {"a link to itself", "cfg", [&] { fs::create_symlink("cfg", dir / "cfg"); }},
        {"a path through a plain file", "plain/cfg",
         [&] { write_file(dir / "plain", "PORT = COM1\r\n"); }},
    };
    for (const Case& c : cases) {
        // `remove_all` takes away the folder of the first row as well as the link of the second,
        // without following it, and does nothing when the name is absent.
        fs::remove_all(dir / "cfg");
        fs::remove(dir / "plain");
        clear_log();
        c.make();
        const std::vector<std::string> before = snapshot(dir.path());

        std::string value;
        RWConfig(value, "PORT", "COM2", c.name);
        EXPECT_EQ(value, "COM2") << c.what;
        // The first line comes from the lookup and the second from the write-back, which runs
        // because no value was found. The caller still gets the default although it could not be
        // stored.
        EXPECT_EQ(messages(), (std::vector<std::string>{"Can't open config file." + c.name,
                                                        "Error opening cfg file."}))
            << c.what;
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
    }
}

TEST_F(ConfigStore, PathThatIsNoRegularFileIsNeitherWaitedOnNorReplaced) {
    // No writer holds this FIFO open: a blocking open for reading would wait
    // for ever.
    const std::string fifo = (dir / "fifo.cfg").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = (dir / "folder.cfg").string();
    fs::create_directory(folder);
    // The device matters most when the tests run as root: a rename over /dev/null would swap it
    // for a regular file.
    for (const std::string& name : {fifo, folder, std::string("/dev/null")}) {
        clear_log();
        std::string value;
        RWConfig(value, "PORT", "COM2", name);
        EXPECT_EQ(value, "COM2") << name;
        EXPECT_EQ(messages(), (std::vector<std::string>{"Can't open config file." + name,
                                                        "Error opening cfg file."}))
            << name;
    }
    // The kinds are checked again after the calls, since a replacement by rename would have left
    // regular files under these names.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(other_files("fifo.cfg"), std::vector<std::string>{"folder.cfg"});
}

TEST_F(ConfigStore, FileThatCannotBeMeasuredOrReadIsLoggedAndNotWritten) {
    // A pipe has no length to seek to; it is held open for writing so that
    // opening it for reading does not wait.
    const std::string pipe = (dir / "pipe.cfg").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // On Linux, opening a FIFO for both reading and writing returns at once, while opening it for
    // writing alone would wait for a reader.
    const int writer = open(pipe.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // A device attribute that has a length but refuses to be read.
    const std::string attribute = "/sys/class/net/lo/speed";

    struct Case {
        std::string name;
        std::vector<std::string> logged;  // by the lookup, then by the write-back
    };
    // The pipe is refused at opening even though a writer is present, so its messages are those of
    // a path that is no regular file. The attribute opens but fails on reading, so lookup and
    // write-back each log the same line, and the write-back stops there.
    std::vector<Case> cases = {
        // Never opened for a read that could wait for a writer.
        {pipe, {"Can't open config file." + pipe, "Error opening cfg file."}},
    };
    // Not each system offers this attribute, for instance where /sys is not mounted. The row is
    // then left out and the pipe is tested alone.
    if (fs::exists(attribute))
        cases.push_back(
            {attribute,
             {"Can't read config file." + attribute, "Can't read config file." + attribute}});
    for (const Case& c : cases) {
        clear_log();
        std::string value;
        RWConfig(value, "PORT", "COM2", c.name);
        EXPECT_EQ(value, "COM2") << c.name;
        EXPECT_EQ(messages(), c.logged) << c.name;
    }
    close(writer);
    EXPECT_TRUE(fs::is_fifo(pipe));
    // A write-back that gives up must not leave a temporary file beside the pipe.
    EXPECT_EQ(other_files("pipe.cfg"), std::vector<std::string>{});
}

}  // namespace
