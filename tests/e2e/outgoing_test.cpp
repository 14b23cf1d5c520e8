/*
 * Runs the daemon against an emulated interface and checks what each command leaves behind: the
 * file's fate, the bytes on the serial line, the switching the emulator saw and the log. The usual
 * path is to write the config, start the daemon, drop a name such as D3Y into the scan folder and
 * wait until it is gone. That wait orders the checks after it, which hold only because the daemon
 * deletes a file once it has dealt with it. Later tests spoil the surroundings instead: a port
 * that is missing, empty or no terminal, and a folder that can't be written to.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/emulator_fixture.h"

namespace e2e {
namespace {

class Outgoing : public EmulatorTest {
  protected:
    Outgoing() : EmulatorTest(instant_power_line()) {}
};

TEST_F(Outgoing, D3YSendsAddressThenOnAndDeletesTheFile) {
    write_config();
    auto daemon = start_ready();
    drop_file("D3Y");
    ASSERT_TRUE(file_gone("D3Y"));
    // House F is code 9, unit 3 code 2: address 0x92, On 0x92.
    EXPECT_EQ(emulator.received(), (Bytes{0x04, 0x92, 0x00, 0x06, 0x92, 0x00}));
    EXPECT_EQ(emulator.unit_on('F', 3), std::optional<bool>(true));
    EXPECT_EQ(emulator.reports(), (std::vector<std::string>{"F3 on"}));
    // The whole log after this line is compared, so one extra message fails the test. F is the
    // sixth letter, hence 6 here, while its code on the line is 9.
    EXPECT_EQ(messages_after(daemon->messages(), "Housecode: 6"),
              (std::vector<std::string>{"Found file: D3Y"}));
}

TEST_F(Outgoing, LowerCaseNameSwitchesOffAndIsLoggedAsStored) {
    write_config();
    auto daemon = start_ready();
    drop_file("d16n");
    ASSERT_TRUE(file_gone("d16n"));
    // Unit 16 has code 0xC, so the address is 0x9C; Off is function 3, so the second pair ends in
    // 0x93 where On would give 0x92.
    EXPECT_EQ(emulator.received(), (Bytes{0x04, 0x9C, 0x00, 0x06, 0x93, 0x00}));
    EXPECT_EQ(emulator.reports(), (std::vector<std::string>{"F16 off"}));
    EXPECT_EQ(daemon->count_messages("Found file: d16n"), 1u);
}

TEST_F(Outgoing, OtherNamesStayUnloggedAndDevicesPast16AreRefusedAndDeleted) {
    write_config();
    const std::vector<std::string> strangers = {"D0Y", "D30Y", "D03Y", "D3Y.TXT", "D3X", "DY"};
    for (const std::string& name : strangers) drop_file(name);
    std::filesystem::create_directory(scan / "D5N");
    // Has the form of a command but a unit out of range, so unlike the strangers it is logged,
    // refused and deleted, with nothing sent.
    drop_file("D17Y");
    auto daemon = start_ready();

    ASSERT_TRUE(file_gone("D17Y"));
    EXPECT_TRUE(daemon->wait_for_message("Invalid device number: 17"));
    EXPECT_TRUE(emulator.received().empty());
    // A later command proves further passes ran over the same folder.
    drop_file("D4N");
    ASSERT_TRUE(file_gone("D4N"));
    drop_file("D4Y");
    ASSERT_TRUE(file_gone("D4Y"));

    for (const std::string& name : strangers)
        EXPECT_TRUE(std::filesystem::exists(scan / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(scan / "D5N"));
    EXPECT_EQ(messages_after(daemon->messages(), "Housecode: 6"),
              (std::vector<std::string>{"Found file: D17Y", "Invalid device number: 17",
                                        "Found file: D4N", "Found file: D4Y"}));
    EXPECT_EQ(emulator.reports(), (std::vector<std::string>{"F4 off", "F4 on"}));
}

TEST_F(Outgoing, SeveralFilesInOnePassAreAllHandled) {
    write_config();
    // Dropped before the daemon starts, so that its first pass finds them together. The checks
    // below don't rely on the order in which the folder lists them.
    for (const char* name : {"D1Y", "D2Y", "D3N", "D4N"}) drop_file(name);
    auto daemon = start_daemon();
    for (const char* name : {"D1Y", "D2Y", "D3N", "D4N"}) EXPECT_TRUE(file_gone(name)) << name;
    EXPECT_EQ(daemon->count_messages("Found file: "), 4u);
    EXPECT_EQ(emulator.units_on(), (std::vector<std::string>{"F1", "F2"}));
    // False, not an empty optional: the unit was switched off by a command, where one never
    // switched has no value.
    EXPECT_EQ(emulator.unit_on('F', 3), std::optional<bool>(false));
    EXPECT_EQ(emulator.unit_on('F', 4), std::optional<bool>(false));
}

TEST_F(Outgoing, HouseJSumsAbove255WrapAndSucceed) {
    write_config("", "J");
    auto daemon = start_ready();
    for (const char* name : {"D2Y", "D8Y", "D10Y", "D16Y"}) {
        // One file at a time, each gone before the next is dropped, because the byte check below
        // needs a fixed order.
        drop_file(name);
        ASSERT_TRUE(file_gone(name)) << name;
    }
    // The checksum is the sum of both bytes modulo 256. House J is 0xF, so 0x04 + 0xFE = 0x102
    // comes back as 0x02, and 0x04 + 0xFC = 0x100 as 0x00. A daemon that compared the unreduced
    // sum would retry each of these addresses.
    EXPECT_EQ(emulator.received(),
              (Bytes{0x04, 0xFE, 0x00, 0x06, 0xF2, 0x00, 0x04, 0xFD, 0x00, 0x06, 0xF2, 0x00,
                     0x04, 0xFF, 0x00, 0x06, 0xF2, 0x00, 0x04, 0xFC, 0x00, 0x06, 0xF2, 0x00}));
    EXPECT_EQ(emulator.units_on(), (std::vector<std::string>{"J2", "J8", "J10", "J16"}));
    EXPECT_EQ(daemon->count_messages("retrying"), 0u);
}

// Commands against an interface told to misbehave: bytes on the line and
// lines in the log.
struct Misbehaviour {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything; what they need
    // is the interface passed in.
    void (*arrange)(x10emu::Interface&);
    Bytes bytes;
    // Only the lines after "Found file: D3Y", which the test puts in front itself.
    std::vector<std::string> log;
};

// GoogleTest finds this by its name and argument and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.what; }

class Transmission : public EmulatorTest, public ::testing::WithParamInterface<Misbehaviour> {
  protected:
    Transmission() : EmulatorTest(instant_power_line()) {}
};

// Two numbers follow: the code sent and the checksum read back, in decimal. For 0x04 0x92 the
// right sum is 150, so "146, 151" shows one that is off by one.
const std::string kAddressRetry = "Send address, checksum failed, retrying: ";

TEST_P(Transmission, SendsAndLogsExactly) {
    const Misbehaviour& m = GetParam();
    write_config();
    auto daemon = start_ready();
    // After start_ready, so that the start-up exchange doesn't use up the failures meant for the
    // command.
    m.arrange(emulator);
    drop_file("D3Y");
    // The file goes in every case, also when sending was given up: a failed command isn't tried
    // again on the next pass.
    ASSERT_TRUE(file_gone("D3Y"));
    EXPECT_EQ(emulator.received(), m.bytes);
    std::vector<std::string> expected_log = {"Found file: D3Y"};
    expected_log.insert(expected_log.end(), m.log.begin(), m.log.end());
    EXPECT_EQ(messages_after(daemon->messages(), "Housecode: 6"), expected_log);
}

// A step is sent at most five times, and 0x00 follows only a checksum that matched. Four bad sums
// therefore give five address pairs and then the function; five give no 0x00 and no function at
// all. The function has its own five attempts and doesn't send the address again. A missing ready
// byte is not retried: after the address it ends the command before the function. A silent
// interface takes the same path as a wrong sum, with 0 logged as the value read.
INSTANTIATE_TEST_SUITE_P(
    Interface, Transmission,
    ::testing::Values(
        Misbehaviour{"RightOnTheFifthAttempt",
                     [](x10emu::Interface& e) { e.fail_checksums(4); },
                     Bytes{0x04, 0x92, 0x04, 0x92, 0x04, 0x92, 0x04, 0x92, 0x04, 0x92, 0x00, 0x06,
                           0x92, 0x00},
                     {kAddressRetry + "146, 151", kAddressRetry + "146, 151",
                      kAddressRetry + "146, 151", kAddressRetry + "146, 151"}},
        Misbehaviour{
            "FiveWrongChecksums",
            [](x10emu::Interface& e) { e.fail_checksums(5); },
            Bytes{0x04, 0x92, 0x04, 0x92, 0x04, 0x92, 0x04, 0x92, 0x04, 0x92},
            {kAddressRetry + "146, 151", kAddressRetry + "146, 151", kAddressRetry + "146, 151",
             kAddressRetry + "146, 151", kAddressRetry + "146, 151", "retry failure."}},
        Misbehaviour{
            "WrongFunctionChecksums",
            [](x10emu::Interface& e) { e.fail_checksums_for(x10emu::Phase::function, 5); },
            Bytes{0x04, 0x92, 0x00, 0x06, 0x92, 0x06, 0x92, 0x06, 0x92, 0x06, 0x92, 0x06, 0x92},
            {"Send function, checksum failed, retrying: 146, 153",
             "Send function, checksum failed, retrying: 146, 153",
             "Send function, checksum failed, retrying: 146, 153",
             "Send function, checksum failed, retrying: 146, 153",
             "Send function, checksum failed, retrying: 146, 153", "Error on retry."}},
        Misbehaviour{"NoReadyAfterAddress",
                     [](x10emu::Interface& e) { e.withhold_ready_for(x10emu::Phase::address, 1); },
                     Bytes{0x04, 0x92, 0x00},
                     {"Didn't get 0x55 ok response from interface on send address."}},
        Misbehaviour{"NoReadyAfterFunction",
                     [](x10emu::Interface& e) { e.withhold_ready_for(x10emu::Phase::function, 1); },
                     Bytes{0x04, 0x92, 0x00, 0x06, 0x92, 0x00},
                     {"Didn't get 0x55 ok response from interface on send function."}},
        Misbehaviour{"SilentInterface",
                     [](x10emu::Interface& e) { e.set_silent(true); },
                     Bytes{0x04, 0x92, 0x04, 0x92, 0x04, 0x92, 0x04, 0x92, 0x04, 0x92},
                     {kAddressRetry + "146, 0", kAddressRetry + "146, 0", kAddressRetry + "146, 0",
                      kAddressRetry + "146, 0", kAddressRetry + "146, 0", "retry failure."}}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) {
        // GoogleTest wants names unique and made of letters, digits and underscores, so the same
        // holds for `what`.
        return std::string(info.param.what);
    });

TEST_F(Outgoing, StatusExchangeDrainsWaitingBytesSilentlyAndAsksAfterASecond) {
    write_config();
    // Bytes already queued when the port opens must not reach the log.
    emulator.send_raw({0x5A, 0x41, 0xA5, 0x00});
    // Taken before the launch, so the span measured below includes the time the process needs to
    // start.
    const auto started = std::chrono::steady_clock::now();
    auto daemon = start_daemon();
    ASSERT_TRUE(
        emulator.wait_for([](const Bytes& got) { return !got.empty(); }, std::chrono::seconds(15)));
    const auto timed = emulator.received_timed();
    // 0x8B asks the interface for its status; as the first byte received, it shows that nothing
    // was sent in answer to the queued bytes.
    ASSERT_EQ(timed.front().byte, 0x8B);
    EXPECT_GE(timed.front().at - started, std::chrono::milliseconds(1000));
    // All 14 reply bytes are read: a pass later nothing is left to complain
    // about, as a command sent then goes through cleanly.
    drop_file("D1Y");
    ASSERT_TRUE(file_gone("D1Y"));
    EXPECT_EQ(messages_after(daemon->messages(), "Housecode: 6"),
              (std::vector<std::string>{"Found file: D1Y"}));
}

TEST_F(Outgoing, MissingPortEndsStartUpBeforeAnyCommandFile) {
    const std::string port = (dir / "no-such-port").string();
    write_file(dir / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = " + port + "\r\nHOUSECODE = F\r\n");
    drop_file("D3Y");
    auto daemon = start_daemon();
    EXPECT_EQ(daemon->wait_exit(), std::optional<int>(1));
    const auto messages = daemon->messages();
    // The messages are picked from the end below; with fewer than three the unsigned subtraction
    // would wrap around.
    ASSERT_GE(messages.size(), 3u);
    // 2 is ENOENT, no such file or directory.
    EXPECT_EQ(messages[messages.size() - 3], "Error opening port '" + port + "' Error = 2");
    // In plain words, with the adapters there are (none here, unless this
    // machine has one).
    EXPECT_EQ(messages[messages.size() - 2].rfind("There is no '" + port + "'", 0), 0u)
        << messages[messages.size() - 2];
    EXPECT_EQ(messages.back(), "Can't open serial port. Exiting.");
    EXPECT_TRUE(std::filesystem::exists(scan / "D3Y"));
}

TEST_F(Outgoing, EmptyPortIsNamedAsSuch) {
    write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\nPORT =\r\nHOUSECODE = F\r\n");
    auto daemon = start_daemon();
    EXPECT_EQ(daemon->wait_exit(), std::optional<int>(1));
    const auto messages = daemon->messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 3], "Error opening port '' Error = 2");
    EXPECT_EQ(messages[messages.size() - 2],
              "PORT is empty in the config file: set it to the interface's serial device, such as "
              "/dev/ttyUSB0 or a name under /dev/serial/by-id/.");
}

TEST_F(Outgoing, PortThatIsNotATerminalIsLoggedAndTheDaemonRunsOn) {
    write_file(dir / "plain-port", "");
    write_file(dir / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = plain-port\r\nHOUSECODE = F\r\n");
    auto daemon = start_daemon();
    ASSERT_TRUE(daemon->wait_for_message("couldn't set port speed. rc="));
    // 25 is ENOTTY, what terminal calls return on a plain file. The wait above is for the speed
    // message, so this one has to be logged by then.
    EXPECT_EQ(daemon->count_messages("couldn't set port settings. rc=25"), 1u);
    EXPECT_EQ(daemon->count_messages("couldn't set port speed. rc=25"), 1u);
    drop_file("D2N");
    EXPECT_TRUE(file_gone("D2N"));
    EXPECT_TRUE(daemon->running());
}

TEST_F(Outgoing, UndeletableFileIsSentAndReportedOnEveryPass) {
    namespace fs = std::filesystem;
    // Root deletes in any folder: run the daemon as an ordinary user so the
    // folder's permissions apply. That user must reach the daemon's folder
    // and binary, which neither the build's folder (a home folder, a package
    // build's own) nor TMPDIR may let it do: both go to a folder it reaches.
    const bool as_root = geteuid() == 0;
    std::optional<fs::path> parent = fs::temp_directory_path();
    if (as_root) parent = temp_directory_open_to_others();
    if (!parent)
        GTEST_SKIP() << "neither TMPDIR nor /tmp lets an ordinary user through to its folders";
    const TempDir home(*parent);
    fs::path binary = OMBRELAY_BINARY;
    if (as_root) {
        fs::permissions(home.path(), fs::perms::all);
        fs::create_directory(home / "bin");
        fs::permissions(home / "bin", fs::perms(0755));
        fs::copy_file(binary, home / "bin/ombrelay");
        binary = home / "bin/ombrelay";
        // The daemon's ordinary user has to open the emulator's port too.
        ASSERT_EQ(chmod(emulator.port_path().c_str(), 0666), 0);
    }
    const fs::path home_scan = home / "scan";
    fs::create_directory(home_scan);
    write_file(home / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = " + emulator.port_path() + "\r\nHOUSECODE = F\r\n");
    // Written before the folder loses its write permission, which is also what deleting a file
    // from it requires.
    write_file(home_scan / "D7Y", "");
    fs::permissions(home_scan, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    DaemonLimits limits;
    if (as_root) limits.user = 65534;
    auto daemon =
        std::make_unique<DaemonProcess>(binary, home.path(), std::vector<std::string>{}, limits);
    // Two failures mean two passes, so the daemon neither stops nor drops the file after the
    // first.
    ASSERT_TRUE(daemon->wait_for_messages("Error removing file: scan/D7Y", 2));
    EXPECT_TRUE(fs::exists(home_scan / "D7Y"));
    // 13 is EACCES; each failed removal is followed by its error code.
    EXPECT_EQ(daemon->count_messages("OS/2 Error code: 13"),
              daemon->count_messages("Error removing file: "));
    const std::vector<std::string> reports = emulator.reports();
    // A lower bound, as the number of passes made by now isn't fixed.
    EXPECT_GE(std::count(reports.begin(), reports.end(), "F7 on"), 1);
}

}  // namespace
}  // namespace e2e
