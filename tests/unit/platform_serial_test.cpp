/*
 * Checks how serial ports are named, opened, set up and read, and what advice follows a failed
 * open, using temporary files, a FIFO and pseudo-terminals in place of hardware. The fixture
 * prepares a terminal pair: a test opens the slave through the code under test and plays the
 * device on the master side. A port is opened first, then given its line control and bit rate, and
 * then carries bytes. The calls return 0 or an errno value, and a read reports silence through a
 * count of 0 rather than through its result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os.h"
#include "support/test_support.h"

namespace {

// Case does not matter and COM numbers count from 1, so Com10 becomes ttyS9. COM0 would need a
// device numbered -1, so it comes back unchanged, as do names without a clean number and anything
// that is already a path.
TEST(SerialDevicePath, MapsComNamesToSerialDevicesAndKeepsPaths) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com2", "/dev/ttyS1"},
        {"Com10", "/dev/ttyS9"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COMX", "COMX"},
        {"COM1a", "COM1a"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
    };
    for (const auto& c : cases) EXPECT_EQ(serial_device_path(c.name), c.path) << c.name;
}

TEST(SerialOpenAdvice, SaysInPlainWordsWhoMayOpenADeviceAndWhichAdaptersThereAre) {
    testing_support::TempDir dir;
    const std::string missing = (dir / "ttyUSB9").string();
    const std::string advice = serial_open_advice(missing, ENOENT);
    // Searching backwards from position 0 can match only at the very start, so this requires the
    // advice to open with that sentence.
    EXPECT_EQ(advice.rfind("There is no '" + missing + "'", 0), 0u) << advice;
    EXPECT_NE(advice.find("/dev/serial/by-id/"), std::string::npos) << advice;
    EXPECT_EQ(serial_open_advice(missing, ENOTTY), "") << "no advice for a rare cause";

    const std::string port = (dir / "port").string();
    testing_support::write_file(port, "");
    ASSERT_EQ(chmod(port.c_str(), 0620), 0);
    EXPECT_NE(serial_open_advice(port, EPERM).find("DeviceAllow="), std::string::npos)
        << "its owner may open it: what refused it is the system";
    // Skipping leaves the test here; the checks above have already run for an ordinary user too.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    // A device of another user and group, as a USB adapter of root's group
    // dialout is to a user outside that group.
    ASSERT_EQ(chown(port.c_str(), 65534, 65534), 0);
    // With 0660 the group may read and write, so joining the group is advice that would help.
    ASSERT_EQ(chmod(port.c_str(), 0660), 0);
    const std::string not_in_group = serial_open_advice(port, EACCES);
    EXPECT_NE(not_in_group.find("'" + port + "' belongs to "), std::string::npos) << not_in_group;
    EXPECT_NE(not_in_group.find(", mode 0660, and the user root is not in the group "),
              std::string::npos)
        << not_in_group;
    EXPECT_NE(not_in_group.find("usermod -a -G "), std::string::npos) << not_in_group;
    // A pseudo-terminal left to its user alone: the emulator must hand it over.
    ASSERT_EQ(chmod(port.c_str(), 0620), 0);
    // With 0620 the group may only write. Joining it would not be enough, so for the same errno
    // the advice must change with the file's mode.
    const std::string not_handed = serial_open_advice(port, EACCES);
    EXPECT_NE(not_handed.find("its group may not read and write it"), std::string::npos)
        << not_handed;
    EXPECT_NE(not_handed.find("start it with --group "), std::string::npos) << not_handed;
}

// A pseudo-terminal standing in for the interface: the test holds the master
// side, the code under test opens the slave.
class PseudoTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // The slave can be opened only after grantpt and unlockpt.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_path = ptsname(master);
    }
    void TearDown() override {
        // A test that never opened the slave, or failed to, leaves kNoPort here and there is
        // nothing to close.
        if (port != kNoPort) close(port);
        close(master);
    }

    int master = -1;
    std::string slave_path;
    PortHandle port = kNoPort;
};

TEST_F(PseudoTerminal, OpensRawAndCarriesBytesBothWays) {
    ASSERT_EQ(DosOpen(slave_path, port), 0u);
    EXPECT_NE(fcntl(port, F_GETFD) & FD_CLOEXEC, 0) << "a started task must not inherit the port";
    EXPECT_EQ(fcntl(port, F_GETFL) & O_NONBLOCK, 0) << "reads must wait for the read time-out";
    ASSERT_EQ(DosSetLineControl(port), 0u);
    ASSERT_EQ(DosSetBitRate(port, 4800), 0u);

    // Bytes a cooked terminal would translate or swallow must pass unchanged.
    const unsigned char sent[] = {0x5A, 0x0D, 0x0A, 0x03, 0x11, 0x00, 0xFF};
    ASSERT_EQ(write(master, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
    int waiting = 0;
    // Waits until the seven bytes are queued, so the reads below do not depend on timing.
    ASSERT_TRUE(testing_support::wait_until([&] {
        return DosQueryReceiveQueue(port, waiting) == 0 && waiting == static_cast<int>(sizeof sent);
    }));
    for (unsigned char expected : sent) {
        std::uint8_t byte = 0;
        std::uint32_t count = 0;
        // A read delivers one byte at a time, and count tells a received 0x00 from silence.
        ASSERT_EQ(DosRead(port, byte, count), 0u);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(byte, expected);
    }

    // 0x8B has its top bit set, so this also shows that eight bits get through on the way out.
    ASSERT_EQ(DosWrite(port, 0x8B), 0u);
    unsigned char echoed = 0;
    ASSERT_EQ(read(master, &echoed, 1), 1);
    EXPECT_EQ(echoed, 0x8B);
}

TEST_F(PseudoTerminal, ReadOfASilentLineReturnsNothingInsteadOfBlocking) {
    ASSERT_EQ(DosOpen(slave_path, port), 0u);
    ASSERT_EQ(DosSetLineControl(port), 0u);
    // Both start with values other than 0, so the count of 0 below must have been set by the read.
    std::uint8_t byte = 0x77;
    std::uint32_t count = 5;
    EXPECT_EQ(DosRead(port, byte, count), 0u);
    EXPECT_EQ(count, 0u);
}

TEST(SerialDevice, MissingDeviceAndNonTerminalGiveTheirErrno) {
    PortHandle port = kNoPort;
    EXPECT_EQ(DosOpen("/nonexistent/ttyX", port), static_cast<OsCode>(ENOENT));
    EXPECT_EQ(port, kNoPort);

    testing_support::TempDir dir;
    testing_support::write_file(dir / "plain", "");
    // Opening does not ask whether the file is a terminal; that shows only when the line is set
    // up, as ENOTTY.
    ASSERT_EQ(DosOpen((dir / "plain").string(), port), 0u);
    EXPECT_EQ(DosSetLineControl(port), static_cast<OsCode>(ENOTTY));
    EXPECT_EQ(DosSetBitRate(port, 4800), static_cast<OsCode>(ENOTTY));
    close(port);
}

TEST(SerialDevice, ReadGivesUpAfterASecondEvenWhereNoTerminalTimeOutApplies) {
    testing_support::TempDir dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PortHandle port = kNoPort;
    ASSERT_EQ(DosOpen(fifo, port), 0u);
    EXPECT_EQ(DosSetLineControl(port), static_cast<OsCode>(ENOTTY));
    std::uint8_t byte = 0;
    std::uint32_t count = 1;
    // Nobody writes to the FIFO and the line settings were refused, so the limit must come from
    // DosRead itself. Without one the test would hang here.
    EXPECT_EQ(DosRead(port, byte, count), 0u);
    EXPECT_EQ(count, 0u);
    close(port);
}

}  // namespace
