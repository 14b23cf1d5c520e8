/*
 * Runs the reading of the configuration against real files in a temporary folder and checks the
 * global settings, the log lines and the bytes left on disk. A typical test writes a file, calls
 * read_cfg and compares all three, as a missing setting is both given its default and appended to
 * the file. read_cmd, the lookup of a controller's command, is held to the opposite rule and must
 * leave the disk alone. The settings outlive a test, so they are cleared around each one, and
 * tests that loop over cases also clear them and delete the log before each case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "config/settings.h"
#include "daemon/daemon_settings.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class Settings : public LoggingFolderTest {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        reset();
        LoggingFolderTest::TearDown();
    }

    // House code 0 lies outside the valid 1 to 16, so a test can tell that no letter was accepted.
    // CFGFILE is a bare name and so refers to the working directory.
    static void reset() {
        SCANDIRECTORY.clear();
        PORT.clear();
        HOUSECODE = 0;
        CFGFILE = "ombrelay.cfg";
    }
};

TEST_F(Settings, NoFileAtStartUpCreatesItWithTheThreeDefaultsInOrder) {
    ASSERT_TRUE(read_cfg());
    // The file gets the default as it stands, a single dot, while the setting in memory becomes
    // "./". The slash is added after reading and isn't written back.
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"),
              "SCANDIRECTORY  =  .\r\nPORT  =  COM2\r\nHOUSECODE  =  F\r\n");
    // The missing file is reported once, although three settings are looked up in it.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Can't open config file.ombrelay.cfg", "Scan Directory: ./",
                                        "Serial Port: COM2", "Housecode: 6"}));
    EXPECT_EQ(SCANDIRECTORY, "./");
    EXPECT_EQ(PORT, "COM2");
    EXPECT_EQ(HOUSECODE, 6);
}

TEST_F(Settings, MissingKeysAreAppendedBehindTheExistingLinesInOrder) {
    write_file(dir / "ombrelay.cfg", "PORT = COM1\r\n");
    ASSERT_TRUE(read_cfg());
    // PORT keeps its place and its spacing. The missing keys follow in the order they are looked
    // up, which skips over PORT.
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"),
              "PORT = COM1\r\nSCANDIRECTORY  =  .\r\nHOUSECODE  =  F\r\n");
    EXPECT_EQ(messages(), (std::vector<std::string>{"Scan Directory: ./", "Serial Port: COM1",
                                                    "Housecode: 6"}));
}

TEST_F(Settings, DefaultsLandInTheFileReadEvenWhenNamedByAbsolutePathElsewhere) {
    fs::create_directories(dir / "etc");
    fs::create_directories(dir / "scan");
    fs::create_directories(dir / "run");
    // With the working directory elsewhere, a default written to the bare file name and not to the
    // path in CFGFILE would end up in "run".
    WorkingDirectory elsewhere(dir / "run");
    const fs::path cfg = dir / "etc/lights.cfg";
    write_file(cfg, "SCANDIRECTORY = " + (dir / "scan").string() + "\r\n");
    CFGFILE = cfg.string();

    ASSERT_TRUE(read_cfg());
    EXPECT_EQ(read_file(cfg), "SCANDIRECTORY = " + (dir / "scan").string() +
                                  "\r\nPORT  =  COM2\r\nHOUSECODE  =  F\r\n");
    EXPECT_EQ(SCANDIRECTORY, (dir / "scan").string() + "/");
    std::vector<std::string> configs;
    // The whole tree is searched, so a second configuration file is noticed wherever it was
    // created.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.path().extension() == ".cfg") configs.push_back(entry.path().string());
    EXPECT_EQ(configs, std::vector<std::string>{cfg.string()});
}

TEST_F(Settings, HouseLetterAToPInEitherCaseGivesItsNumber) {
    // The first letter decides, so Pxyz gives 16 just as p does, counting from A as 1. None of
    // these lines has a line ending, so the last line of a file must be read without one.
    const std::pair<const char*, int> cases[] = {
        {"housecode = b", 2},  {"HOUSECODE = Pxyz", 16}, {"HOUSECODE = a", 1},
        {"HOUSECODE = p", 16}, {"HOUSECODE =   F  ", 6},
    };
    for (const auto& [line, number] : cases) {
        write_file(dir / "ombrelay.cfg",
                   std::string("SCANDIRECTORY = .\r\nPORT = COM1\r\n") + line);
        fs::remove(dir / "ombrelay.log");
        // Without this, the number from the case before could hide a read that set nothing.
        reset();
        ASSERT_TRUE(read_cfg()) << line;
        EXPECT_EQ(HOUSECODE, number) << line;
        EXPECT_EQ(messages().back(), "Housecode: " + std::to_string(number)) << line;
    }
}

TEST_F(Settings, HouseLetterOutsideAToPIsRefusedWithOneLine) {
    // Q and @ are the direct neighbours of the valid range in ASCII. The second column is what the
    // log shows: blanks around the value are cut, its case stays, and the whole word appears, not
    // just the letter that was refused.
    const std::pair<const char*, const char*> cases[] = {
        {"HOUSECODE = Q", "Q"},
        {"housecode = q", "q"},
        {"HOUSECODE =", ""},
        {"HOUSECODE = 1", "1"},
        {"HOUSECODE = @", "@"},
        {"HOUSECODE =  Zulu ", "Zulu"},
        {"HOUSECODE = \xC3\x89", "\xC3\x89"},
    };
    for (const auto& [line, shown] : cases) {
        write_file(dir / "ombrelay.cfg",
                   std::string("SCANDIRECTORY = .\r\nPORT = COM1\r\n") + line);
        fs::remove(dir / "ombrelay.log");
        reset();
        EXPECT_FALSE(read_cfg()) << line;
        EXPECT_EQ(HOUSECODE, 0) << line;
        // This is the entire log, so the house letter is checked before the scan directory and the
        // port are announced.
        EXPECT_EQ(messages(), std::vector<std::string>{"Invalid housecode '" + std::string(shown) +
                                                       "' in config file (must be a letter A to "
                                                       "P). Exiting."})
            << line;
    }
}

TEST_F(Settings, ScanDirectoryEndsInOneSlashUnlessEmpty) {
    // An empty value must stay empty, since adding a slash would turn it into the root folder.
    const std::pair<const char*, const char*> cases[] = {
        {"SCANDIRECTORY = /srv/scan", "/srv/scan/"},
        {"SCANDIRECTORY = /srv/scan/", "/srv/scan/"},
        {"SCANDIRECTORY =", ""},
    };
    for (const auto& [line, folder] : cases) {
        write_file(dir / "ombrelay.cfg",
                   std::string(line) + "\r\nPORT = COM1\r\nHOUSECODE = F\r\n");
        fs::remove(dir / "ombrelay.log");
        reset();
        ASSERT_TRUE(read_cfg()) << line;
        EXPECT_EQ(SCANDIRECTORY, folder) << line;
        EXPECT_EQ(messages().front(), std::string("Scan Directory: ") + folder) << line;
    }
}

TEST_F(Settings, CommandLookupFindsControlNumberOnOrOffAndNeverWrites) {
    const std::string text =
        "CONTROL3ON = e:\\bin\\lamp.cmd bright\r\ncontrol3off =\r\ncontrol12on = x\r\n";
    write_file(dir / "ombrelay.cfg", text);
    // The inode is kept for comparison because a write-back replaces the file, which would show
    // even if the text came out the same.
    struct stat before {};
    ASSERT_EQ(stat((dir / "ombrelay.cfg").c_str(), &before), 0);

    struct Case {
        int controller;
        int ison;
        int found;
        const char* command;  // "untouched" when not found
    };
    // A key with an empty value counts as found and sets the command to an empty string, whereas a
    // missing key leaves the caller's string alone. Controller 1 must not match control12on,
    // although that key begins with control1.
    const Case cases[] = {
        {3, 1, 1, "e:\\bin\\lamp.cmd bright"},
        {3, 7, 1, "e:\\bin\\lamp.cmd bright"},  // any non-zero action is on
        {3, 0, 1, ""},
        {12, 0, 0, "untouched"},
        {1, 1, 0, "untouched"},
    };
    for (const Case& c : cases) {
        std::string command = "untouched";
        EXPECT_EQ(read_cmd(command, c.controller, c.ison), c.found)
            << c.controller << "/" << c.ison;
        EXPECT_EQ(command, c.command) << c.controller << "/" << c.ison;
    }
    struct stat after {};
    ASSERT_EQ(stat((dir / "ombrelay.cfg").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"), text);
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(Settings, AKeyGivenTwiceIsNamedWithTheLineIgnoredAndTheFirstHolds) {
    write_file(dir / "ombrelay.cfg",
               "PORT = /dev/ttyUSB0\r\n# a note\nSCANDIRECTORY = .\n\nHOUSECODE = F\r\n"
               "port = /dev/ttyUSB1\r\ncontrol3on = a\r\nCONTROL3ON = b\r\nPORT=\r\n");
    ASSERT_TRUE(read_cfg());
    EXPECT_EQ(PORT, "/dev/ttyUSB0");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Scan Directory: ./", "Serial Port: /dev/ttyUSB0", "Housecode: 6",
                  "Config file: PORT is set again on line 6 ('port = /dev/ttyUSB1'), which is "
                  "ignored: line 1 holds.",
                  "Config file: control3on is set again on line 8 ('CONTROL3ON = b'), which is "
                  "ignored: line 7 holds.",
                  "Config file: PORT is set again on line 9 ('PORT='), which is ignored: line 1 "
                  "holds."}));
}

TEST_F(Settings, AddedSettingsRefuseACommentPastedBehindTheirValue) {
    // What marks a comment is the blank or tab before the '#', so LISTEN keeps its value whole.
    write_file(dir / "ombrelay.cfg",
               "SCANDIRECTORY = .\r\nPORT = COM1\r\nHOUSECODE = F\r\n"
               "SOCKET = ombrelay.sock   # the Debian package sets this one\r\n"
               "STATEFILE = state\t# kept across restarts\r\n"
               "RFTOPL = A # and more\r\nLISTEN = localhost:1099#no blank before it\r\n");
    // A setting left out this way stays at its empty value and doesn't stop the daemon from
    // starting.
    ASSERT_TRUE(read_cfg());
    EXPECT_EQ(SOCKET, "");
    EXPECT_EQ(STATEFILE, "");
    EXPECT_EQ(LISTEN, "localhost:1099#no blank before it") << "a '#' inside a word is a value";
    const std::vector<std::string> said = messages();
    // The tab in the STATEFILE line is logged as '?', so the message isn't an exact copy of the
    // value.
    const std::vector<std::string> expected = {
        "SOCKET = 'ombrelay.sock   # the Debian package sets this one' is left out: a comment "
        "cannot follow a value (the format takes comments only on lines of their own).",
        "STATEFILE = 'state?# kept across restarts' is left out: a comment cannot follow a value "
        "(the format takes comments only on lines of their own).",
        "RFTOPL = 'A # and more' is left out: a comment cannot follow a value (the format takes "
        "comments only on lines of their own).",
    };
    // Other lines may be logged as well, so each expected one is counted by itself: once, neither
    // missing nor repeated.
    for (const std::string& line : expected)
        EXPECT_EQ(std::count(said.begin(), said.end(), line), 1) << line;
    EXPECT_FALSE(fs::exists(dir / "ombrelay.sock   # the Debian package sets this one"));
}

TEST_F(Settings, CommandLookupInAMissingFileGivesNothingAndCreatesNothing) {
    std::string command = "untouched";
    // Unlike read_cfg, which creates a missing file with defaults, the lookup returns 0 and logs
    // that the file can't be opened.
    EXPECT_EQ(read_cmd(command, 3, 1), 0);
    EXPECT_EQ(command, "untouched");
    EXPECT_FALSE(fs::exists(dir / "ombrelay.cfg"));
    EXPECT_EQ(messages(), std::vector<std::string>{"Can't open config file.ombrelay.cfg"});
}

}  // namespace
