// Start-up of the real daemon as far as its settings: the configuration file
// it reads, the defaults it stores there, and the lines it logs.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/daemon_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Each test prepares the configuration file or leaves it out, runs the real binary in the
// temporary folder, then checks the log and, where defaults are due, the file's exact bytes. No
// emulator stands behind the ports named here.
class ConfigStartUp : public DaemonTest {
  protected:
    // Starts the daemon and returns its messages once the settings are
    // logged; what it does next (opening the serial port) is not looked at.
    std::vector<std::string> settings_messages(const std::vector<std::string>& args = {}) {
        auto daemon = start_daemon(args);
        // Housecode is the last of the settings lines, so once it is there the others are too. The
        // tests read the file after this, which relies on the defaults being on disk by then. A
        // timeout is only recorded, so the daemon is still stopped below.
        EXPECT_TRUE(daemon->wait_for_message("Housecode: "));
        daemon->kill_now();
        return daemon->messages();
    }

    // The messages from `first` on, `count` of them.
    static std::vector<std::string> from(const std::vector<std::string>& messages,
                                         const std::string& first, std::size_t count) {
        const auto at = std::find(messages.begin(), messages.end(), first);
        if (at == messages.end()) return {};
        // The distance is compared first because `at + count` must not pass the end: with 3
        // messages left and a count of 4, the 3 are returned and the caller's comparison fails.
        const auto end =
            messages.end() - at < static_cast<std::ptrdiff_t>(count) ? messages.end() : at + count;
        return {at, end};
    }
};

TEST_F(ConfigStartUp, WithoutAFileCreatesItWithTheThreeDefaultsAndLogsThem) {
    const std::vector<std::string> messages = settings_messages();
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"),
              "SCANDIRECTORY  =  .\r\nPORT  =  COM2\r\nHOUSECODE  =  F\r\n");
    // `from` looks only at the first match, so a second such line is ruled out here.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Can't open config file.ombrelay.cfg"),
              1);
    // The file keeps "." while the log shows it with a slash added, and the house letter is logged
    // by its place in the alphabet: F is 6.
    EXPECT_EQ(from(messages, "Can't open config file.ombrelay.cfg", 4),
              (std::vector<std::string>{"Can't open config file.ombrelay.cfg", "Scan Directory: ./",
                                        "Serial Port: COM2", "Housecode: 6"}));
}

TEST_F(ConfigStartUp, FileWithOnlyThePortGetsTheOtherTwoAppendedInOrder) {
    write_file(dir / "ombrelay.cfg", "PORT = COM1\r\n");
    const std::vector<std::string> messages = settings_messages();
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"),
              "PORT = COM1\r\nSCANDIRECTORY  =  .\r\nHOUSECODE  =  F\r\n");
    EXPECT_EQ(
        from(messages, "Scan Directory: ./", 3),
        (std::vector<std::string>{"Scan Directory: ./", "Serial Port: COM1", "Housecode: 6"}));
}

TEST_F(ConfigStartUp, FileNamedByAbsolutePathGetsItsDefaultsInThatSameFile) {
    fs::create_directories(dir / "etc");
    fs::create_directories(dir / "scan");
    const fs::path cfg = dir / "etc/lights.cfg";
    const std::string scan = (dir / "scan").string();
    write_file(cfg, "SCANDIRECTORY = " + scan + "\r\nHOUSECODE = b\r\n");

    const std::vector<std::string> messages = settings_messages({cfg.string()});
    EXPECT_EQ(read_file(cfg), "SCANDIRECTORY = " + scan + "\r\nHOUSECODE = b\r\nPORT  =  COM2\r\n");
    // A default written relative to the scan or working folder would leave a second lights.cfg in
    // one of these places.
    EXPECT_FALSE(fs::exists(dir / "scan/lights.cfg"));
    EXPECT_FALSE(fs::exists(dir / "lights.cfg"));
    EXPECT_EQ(from(messages, "Reading from config file: " + cfg.string(), 4),
              (std::vector<std::string>{"Reading from config file: " + cfg.string(),
                                        "Scan Directory: " + scan + "/", "Serial Port: COM2",
                                        "Housecode: 2"}));
}

TEST_F(ConfigStartUp, HouseLetterOutsideAToPEndsStartUpWithStatusOne) {
    write_file(dir / "ombrelay.cfg", "HOUSECODE = Q\r\n");
    // Started directly, since `settings_messages` would wait for a Housecode line that must not
    // come.
    auto daemon = start_daemon();
    EXPECT_EQ(daemon->wait_exit(), 1);
    const std::vector<std::string> messages = daemon->messages();
    // Calling `back()` on an empty vector is undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(),
              "Invalid housecode 'Q' in config file (must be a letter A to P). Exiting.");
    EXPECT_EQ(daemon->count_messages("Housecode: "), 0u);
    EXPECT_EQ(daemon->count_messages("Serial Port: "), 0u);
}

}  // namespace
}  // namespace e2e
