// Running for months without a person watching: stop signals, the first
// process of a PID namespace, and failures that must be said out loud.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e/emulator_fixture.h"

namespace e2e {
namespace {

using x10emu::Function;
using x10emu::Repeat;

class Unattended : public EmulatorTest {
  protected:
    Unattended() : EmulatorTest(instant_power_line()) {}

    // The tests compare this command text with what follows "Executed task: " in the log, so the
    // configuration and the expectations both build it here and cannot drift apart.
    std::string append_word(const std::string& word) const {
        return "echo " + word + " >> " + (dir / "tasks").string();
    }
};

// The number goes to kill and the name is what the daemon logs, without the SIG prefix: SIGTERM
// gives "Stopping on signal TERM."
struct StopSignal {
    int number;
    const char* name;
};

TEST_F(Unattended, StopSignalsEndAnIdleDaemonWithALineAndStatusZero) {
    for (const StopSignal s :
         {StopSignal{SIGTERM, "TERM"}, StopSignal{SIGINT, "INT"}, StopSignal{SIGHUP, "HUP"}}) {
        write_config();
        auto daemon = start_ready();
        ASSERT_EQ(kill(daemon->pid(), s.number), 0);
        EXPECT_EQ(daemon->wait_exit(), std::optional<int>(0)) << s.name;
        const auto messages = daemon->messages();
        ASSERT_FALSE(messages.empty());
        // The stop line has to be the very last message, so anything logged after it during
        // shutdown fails the test.
        EXPECT_EQ(messages.back(), std::string("Stopping on signal ") + s.name + ".");
    }
}

TEST_F(Unattended, StopSignalLetsTheCommandOnTheLineFinish) {
    x10emu::Settings slow = instant_power_line();
    // The delay holds back the interface's ready byte, which leaves a window of 300 ms in which
    // the signal can arrive while a command is under way. The fixture's own emulator has no such
    // delay, hence a second interface with its own configuration.
    slow.ready_delay = std::chrono::milliseconds(300);
    x10emu::Interface line(slow);
    write_file(dir / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = " + line.port_path() + "\r\nHOUSECODE = F\r\n");
    auto daemon = start_daemon();
    ASSERT_TRUE(daemon->wait_for_message("Housecode: "));
    ASSERT_TRUE(line.wait_for([](const Bytes& got) { return !got.empty(); },
                              std::chrono::seconds(15)));  // the status request
    // With the status request forgotten, the next non-empty record can only be the start of the
    // command, and the exact comparison of the received bytes below sees nothing else.
    line.clear_records();
    drop_file("D3Y");
    ASSERT_TRUE(
        line.wait_for([](const Bytes& got) { return !got.empty(); }, std::chrono::seconds(15)));
    ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);

    // In the bytes compared below, 0x92 comes twice because unit 3 and On both have code 2 behind
    // house code 9. The leading 0x04 marks the address and 0x06 the function; a daemon that
    // stopped at once would leave only the first part.
    EXPECT_EQ(daemon->wait_exit(), std::optional<int>(0));
    // House F is code 9, unit 3 code 2, On is 2: the whole command, both
    // phases.
    EXPECT_EQ(line.received(), (Bytes{0x04, 0x92, 0x00, 0x06, 0x92, 0x00}));
    EXPECT_EQ(line.reports(), std::vector<std::string>{"F3 on"});
    EXPECT_FALSE(std::filesystem::exists(scan / "D3Y"));
    EXPECT_EQ(daemon->messages().back(), "Stopping on signal TERM.");
}

TEST_F(Unattended, StopSignalStillStartsTheTasksOfAnUploadAlreadyRead) {
    write_config("control1on = " + append_word("one") + "\r\ncontrol2on = " + append_word("two") +
                 "\r\n");
    auto daemon = start_ready();
    // One event addressing both units brings both tasks in a single upload, so the second is
    // already due when the signal arrives after the first.
    emulator.inject_event('A', {1, 2}, Function::on, Repeat::once);
    // Each task waits a second before it starts: the signal comes between.
    ASSERT_TRUE(daemon->wait_for_message("Executed task: " + append_word("one")));
    ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
    EXPECT_EQ(daemon->wait_exit(), std::optional<int>(0));
    const auto messages = daemon->messages();
    // The whole tail of the log is compared: task two still starts, the stop line comes after it,
    // and nothing else is logged in between.
    EXPECT_EQ(messages_after(messages, "Executed task: " + append_word("one")),
              (std::vector<std::string>{"Executed task: " + append_word("two"),
                                        "Stopping on signal TERM."}));
}

// The pid of the only child of `parent`, once there is one.
pid_t only_child(pid_t parent) {
    // This stays -1 if no child shows up before wait_until gives up, so callers must check the
    // result before using it as a pid.
    pid_t child = -1;
    wait_until([&] {
        // The kernel lists here the children of one thread, and the thread whose id equals the pid
        // is the main one. Reading fails while the list is empty, which keeps the wait going.
        std::ifstream children("/proc/" + std::to_string(parent) + "/task/" +
                               std::to_string(parent) + "/children");
        return static_cast<bool>(children >> child);
    });
    return child;
}

TEST_F(Unattended, AsFirstProcessOfAPidNamespaceItReapsOrphanedTasksAndStopsOnTerm) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare for a PID namespace";
    // The task ends at once, so a child that is still listed later is one that has finished
    // without being reaped.
    write_config("control1on = true\r\n");
    // The process started here is unshare, not the daemon. With --fork the daemon becomes its
    // child and has pid 1 in the new namespace, so signals must go to that child, while the holder
    // passes on its exit status.
    DaemonProcess namespace_holder("/usr/bin/unshare", dir.path(),
                                   {"--pid", "--fork", OMBRELAY_BINARY});
    ASSERT_TRUE(namespace_holder.wait_for_message("Housecode: "));
    const pid_t daemon = only_child(namespace_holder.pid());
    // A pid of -1 must not get as far as kill, which would then signal every process that root may
    // signal.
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(emulator.wait_for(
        [](const Bytes& got) { return std::find(got.begin(), got.end(), 0x8B) != got.end(); },
        std::chrono::seconds(15)));

    // Waiting for each upload to be collected before the next event keeps the five apart, so that
    // each starts its own task.
    for (int event = 0; event < 5; ++event) {
        emulator.inject_event('A', {1}, Function::on, Repeat::once);
        ASSERT_TRUE(emulator.wait_for_uploads_collected(std::chrono::seconds(15)));
    }
    ASSERT_TRUE(namespace_holder.wait_for_messages("Executed task: true", 5));
    // Processes orphaned in the namespace are handed to its pid 1. If the daemon did not wait for
    // them, they would stay as zombies and this list would never empty.
    EXPECT_TRUE(wait_until([&] { return child_states(daemon).empty(); }))
        << "children left: " << child_states(daemon).size();

    // The kernel drops SIGTERM for the first process of a namespace unless that process has
    // installed a handler, so the default action cannot make this pass.
    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    EXPECT_EQ(namespace_holder.wait_exit(), std::optional<int>(0));
    EXPECT_EQ(namespace_holder.messages().back(), "Stopping on signal TERM.");
}

TEST_F(Unattended, LogLinesReachStandardOutputWhenTheLogFileCannotBeOpened) {
    // A directory of that name makes opening the log for writing fail even for root, whom
    // permission bits would not stop.
    std::filesystem::create_directory(dir / "ombrelay.log");
    // Q is the first letter past the valid range A to P, so the daemon ends by itself with a known
    // last message.
    write_file(dir / "ombrelay.cfg", "HOUSECODE = Q\r\n");
    auto daemon = start_daemon();
    EXPECT_EQ(daemon->wait_exit(), std::optional<int>(1));
    const auto shown = log_messages(daemon->standard_output());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(),
              "Invalid housecode 'Q' in config file (must be a letter A to P). Exiting.");
}

TEST_F(Unattended, ConfigurationPathThatIsAFifoDoesNotHoldTheStartUp) {
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. Reaching the "Housecode: " message shows that start-up went on without it.
    ASSERT_EQ(mkfifo((dir / "fifo.cfg").c_str(), 0644), 0);
    auto daemon = start_daemon({"fifo.cfg"});
    ASSERT_TRUE(daemon->wait_for_message("Housecode: "));
    EXPECT_EQ(daemon->count_messages("Can't open config file.fifo.cfg"), 3u);
    EXPECT_EQ(daemon->count_messages("Error opening cfg file."), 3u);
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.cfg"));
}

TEST_F(Unattended, UnreadableScanFolderIsNamedOnceUntilItCanBeReadAgain) {
    std::filesystem::remove(scan);
    write_config();
    auto daemon = start_ready();
    const std::string line = "Can't read scan directory 'scan/': No such file or directory";
    ASSERT_TRUE(daemon->wait_for_message(line));
    // A few more passes, each finding the folder missing, say nothing more.
    const std::size_t passes = 3;
    for (std::size_t i = 0; i < passes; ++i) {
        // Each collected upload shows that the daemon is still working through its loop, so the
        // passes need no fixed sleep.
        emulator.inject_upload({0x02, 0x01, 0x62}, Repeat::once);
        ASSERT_TRUE(emulator.wait_for_uploads_collected(std::chrono::seconds(15)));
    }
    EXPECT_EQ(daemon->count_messages("Can't read scan directory"), 1u);

    std::filesystem::create_directory(scan);
    drop_file("D3Y");
    ASSERT_TRUE(emulator.wait_for_report("F3 on", std::chrono::seconds(15)));
    ASSERT_TRUE(file_gone("D3Y"));

    // The successful read in between must have reset the once-only rule: a second loss of the
    // folder is named again, which brings the count to 2.
    std::filesystem::remove(scan);
    EXPECT_TRUE(daemon->wait_for_messages(line, 2));
}

// The interface behind a symbolic link that is re-pointed when the cable
// comes back, as udev does for /dev/serial/by-id names.
class LostPort : public Unattended {
  protected:
    // Members are initialised in the order they are declared, so link has to stay above cable,
    // whose settings are made from it.
    std::string link = (dir / "ttyX10").string();
    x10emu::Interface cable{linked(link)};

    static x10emu::Settings linked(const std::string& path) {
        x10emu::Settings settings = instant_power_line();
        settings.ready_delay = std::chrono::milliseconds(300);
        settings.link_path = path;
        return settings;
    }

    std::string lost_line() const {
        return "Lost serial port '" + link +
               "': Input/output error. Trying to reopen it every 5 seconds.";
    }
};

TEST_F(LostPort, CommandsWaitForTheDeviceAndGoOutInFullOnceItIsBack) {
    enum class Unplug { while_idle, during_a_command };
    for (const Unplug when : {Unplug::while_idle, Unplug::during_a_command}) {
        const char* what = when == Unplug::while_idle ? "idle" : "during a command";
        if (!cable.plugged()) cable.replug();
        write_file(dir / "ombrelay.cfg",
                   "SCANDIRECTORY = scan\r\nPORT = " + link + "\r\nHOUSECODE = F\r\n");
        auto daemon = start_daemon();
        ASSERT_TRUE(cable.wait_for(
            [](const Bytes& got) { return std::find(got.begin(), got.end(), 0x8B) != got.end(); },
            std::chrono::seconds(15)));
        ASSERT_TRUE(wait_until([&] { return cable.sent_timed().size() >= 14; }));

        if (when == Unplug::during_a_command) {
            // The count of three below must cover this command's bytes alone: 0x04 0x92 0x00, the
            // address and its acknowledgement.
            cable.clear_records();
            drop_file("D3Y");
            // The address is on the line; its ready byte is 300 ms away.
            ASSERT_TRUE(cable.wait_for([](const Bytes& got) { return got.size() >= 3; },
                                       std::chrono::seconds(15)));
            cable.unplug();
        } else {
            // The idle pass's queue count finds the hang-up; then a command
            // comes.
            cable.unplug();
            // The file is dropped only after the loss is logged, so in this case the daemon cannot
            // have seen it before the port went.
            ASSERT_TRUE(daemon->wait_for_message(lost_line())) << what;
            drop_file("D3Y");
        }
        ASSERT_TRUE(daemon->wait_for_message(lost_line())) << what;
        // The file waits: nothing takes it while the port is gone.
        EXPECT_TRUE(std::filesystem::exists(scan / "D3Y")) << what;

        // Cleared while unplugged, so a report or byte from before the loss cannot satisfy the
        // checks on what follows the return.
        cable.clear_records();
        cable.clear_reports();
        cable.replug();
        ASSERT_TRUE(daemon->wait_for_message("Reopened serial port '" + link + "'.",
                                             std::chrono::seconds(30)))
            << what;
        ASSERT_TRUE(cable.wait_for_report("F3 on", std::chrono::seconds(15))) << what;
        EXPECT_TRUE(file_gone("D3Y")) << what;
        // The status exchange first, then the command whole.
        const Bytes got = cable.received();
        // The last six bytes hold address and function again, so an interrupted command starts
        // over and does not resume with its function alone.
        EXPECT_EQ(Bytes(got.end() - 6, got.end()), (Bytes{0x04, 0x92, 0x00, 0x06, 0x92, 0x00}))
            << what;

        const auto messages = daemon->messages();
        EXPECT_EQ(daemon->count_messages("Lost serial port"), 1u) << what;
        EXPECT_EQ(daemon->count_messages("Error on port query"), 0u) << what;
        EXPECT_EQ(daemon->count_messages("checksum failed"), 0u) << what;
        EXPECT_EQ(daemon->count_messages("Didn't get 0x55"), 0u) << what;
        // A command cut off by the unplugging is found twice, once before the loss and once after
        // the return; in the idle case the file is first seen after the return.
        EXPECT_EQ(daemon->count_messages("Found file: D3Y"), when == Unplug::while_idle ? 1u : 2u)
            << what;
        // Taken only once the port was back.
        const auto after_return = messages_after(messages, "Reopened serial port '" + link + "'.");
        EXPECT_NE(std::find(after_return.begin(), after_return.end(), "Found file: D3Y"),
                  after_return.end())
            << what;
        // Nothing between the loss and the return.
        EXPECT_EQ(messages_after(messages, lost_line()).front(),
                  "Reopened serial port '" + link + "'.")
            << what;
        ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
        EXPECT_EQ(daemon->wait_exit(), std::optional<int>(0)) << what;
        // Both turns share the folder, and the next one's waits and exact counts must not meet
        // messages from this one. The daemon has exited by now, so it no longer writes to the log.
        std::filesystem::remove(dir / "ombrelay.log");
    }
}

// Reopening applies only to a port that was open once. One that cannot be opened at start ends the
// daemon with status 1.
TEST_F(LostPort, PortMissingAtStartStillEndsTheDaemon) {
    cable.unplug();
    write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\nPORT = " + link + "\r\n");
    auto daemon = start_daemon();
    EXPECT_EQ(daemon->wait_exit(), std::optional<int>(1));
    EXPECT_EQ(daemon->messages().back(), "Can't open serial port. Exiting.");
}

}  // namespace
}  // namespace e2e
