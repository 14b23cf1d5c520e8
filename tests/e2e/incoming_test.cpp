#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/emulator_fixture.h"

namespace e2e {
namespace {

using x10emu::Function;
using x10emu::Repeat;

class Incoming : public EmulatorTest {
  protected:
    Incoming() : EmulatorTest(instant_power_line()) {}

    // A configuration line that runs `command` for `option`.
    static std::string task(const std::string& option, const std::string& command) {
        return option + " = " + command + "\r\n";
    }

    // A shell command that appends `word` to the file `name` in the test folder.
    std::string append_word(const std::string& word, const std::string& name = "tasks") const {
        return "echo " + word + " >> " + (dir / name).string();
    }

    std::vector<std::string> words(const std::string& name = "tasks") const {
        std::istringstream in(read_file(dir / name));
        std::vector<std::string> result;
        for (std::string word; in >> word;) result.push_back(word);
        return result;
    }

    bool words_reach(std::size_t count, const std::string& name = "tasks") const {
        return wait_until([&] { return words(name).size() >= count; });
    }

    // Sends one upload with a single poll and waits until the daemon took it.
    void upload(const Bytes& bytes) {
        emulator.inject_upload(bytes, Repeat::once);
        ASSERT_TRUE(emulator.wait_for_uploads_collected(std::chrono::seconds(15)));
    }
};

TEST_F(Incoming, AddressThenOnRunsTheUnitsCommandAndEmptiesThePendingList) {
    write_config(task("control1on", append_word("one")));
    auto daemon = start_ready();
    upload({0x03, 0x02, 0x66, 0x62});
    ASSERT_TRUE(words_reach(1));
    EXPECT_EQ(words(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(daemon->count_messages("Executed task: " + append_word("one")), 1u);
    // The answer to the poll, and nothing more.
    EXPECT_EQ(emulator.received(), (Bytes{0xC3}));

    upload({0x02, 0x01, 0x62});
    EXPECT_TRUE(daemon->wait_for_message("Function but no addresses. Nothing to do."));
    EXPECT_EQ(words().size(), 1u);
}

TEST_F(Incoming, PendingUnitsWaitAcrossUploadsAndRunInQueueOrderASecondApart) {
    write_config(task("control16off", "date +%s.%N >> " + (dir / "times").string() + "; " +
                                          append_word("sixteen")) +
                 task("control1on",
                      "date +%s.%N >> " + (dir / "times").string() + "; " + append_word("one")) +
                 task("CONTROL2ON",
                      "date +%s.%N >> " + (dir / "times").string() + "; " + append_word("two")) +
                 task("control3on",
                      "date +%s.%N >> " + (dir / "times").string() + "; " + append_word("three")));
    auto daemon = start_ready();
    upload({0x02, 0x00, 0x9C});  // F16 queued, nothing runs
    upload({0x02, 0x01, 0x93});  // F off
    ASSERT_TRUE(words_reach(1));
    EXPECT_EQ(words(), (std::vector<std::string>{"sixteen"}));

    emulator.inject_event('A', {1, 2, 3}, Function::on, Repeat::once);
    ASSERT_TRUE(words_reach(4));
    EXPECT_EQ(words(), (std::vector<std::string>{"sixteen", "one", "two", "three"}));
    std::vector<double> times;
    std::istringstream in(read_file(dir / "times"));
    for (double t; in >> t;) times.push_back(t);
    ASSERT_EQ(times.size(), 4u);
    // Every task is preceded by a pause of a second.
    EXPECT_GE(times[2] - times[1], 0.9);
    EXPECT_GE(times[3] - times[2], 0.9);
}

TEST_F(Incoming, MissingCommandsAndOtherFunctionsAreLogged) {
    write_config();
    auto daemon = start_ready();
    emulator.inject_event('A', {5}, Function::off, Repeat::once);
    EXPECT_TRUE(daemon->wait_for_message("Nothing defined to do for controller 5, action: off."));
    upload({0x05, 0x04, 0x66, 0x6E, 0x64, 0x20});  // A1, A2, A dim by 32
    ASSERT_TRUE(daemon->wait_for_message("Unhandled notification: con, function: 2, 4"));
    EXPECT_EQ(daemon->count_messages("Unhandled notification: con, function: 1, 4"), 1u);
    upload({0x02, 0x01, 0x62});
    EXPECT_TRUE(daemon->wait_for_message("Function but no addresses. Nothing to do."));
}

TEST_F(Incoming, CommandSplitsAtItsFirstBlankOnlyAndReachesTheShellWhole) {
    const std::string out = (dir / "out").string();
    write_config(task("control1on", "printf  '%s|' \"a  b\" c >> " + out) +
                 task("control2on", "printf\t'tab|' >> " + out));
    auto daemon = start_ready();
    emulator.inject_event('A', {1, 2}, Function::on, Repeat::once);
    ASSERT_TRUE(wait_until([&] { return read_file(out) == "a  b|c|tab|"; })) << read_file(out);
    EXPECT_EQ(daemon->count_messages("Executed task: printf  '%s|' \"a  b\" c >> " + out), 1u);
    EXPECT_EQ(daemon->count_messages("Executed task: printf\t'tab|' >> " + out), 1u);
}

TEST_F(Incoming, ShellThatCannotStartIsLogged) {
#if defined(__SANITIZE_ADDRESS__)
    // A daemon built as this test is checks each virtual call's object
    // through a pipe of the sanitizers' own, which a process with no
    // descriptor to spare cannot open: the check, not the daemon, fails.
    GTEST_SKIP() << "the sanitizers need descriptors of their own; the plain build runs this";
#endif
    write_config(task("control1on", append_word("never")));
    // With no descriptor to spare the daemon cannot set up the task's start:
    // three standard streams, the stop pipe's two ends, the port, the scan
    // folder's watch and the log file use all eight.
    DaemonLimits limits;
    limits.open_files = 8;
    auto daemon = start_ready(limits);
    emulator.inject_event('A', {1}, Function::on, Repeat::once);
    ASSERT_TRUE(daemon->wait_for_message("Error executing task. Rc/Objerr: "));
    EXPECT_EQ(daemon->count_messages("Error executing task. Rc/Objerr: 24//bin/sh"), 1u);
    const auto messages = daemon->messages();
    EXPECT_EQ(messages_after(messages, "Executed task: " + append_word("never")),
              (std::vector<std::string>{"Error executing task. Rc/Objerr: 24//bin/sh"}));
    EXPECT_TRUE(daemon->running());
}

TEST_F(Incoming, TwentyTasksLeaveNoChildren) {
    std::string tasks;
    for (int unit = 1; unit <= 10; ++unit) {
        tasks +=
            task("control" + std::to_string(unit) + "on", append_word("on" + std::to_string(unit)));
        tasks += task("control" + std::to_string(unit) + "off",
                      append_word("off" + std::to_string(unit)));
    }
    write_config(tasks);
    auto daemon = start_ready();
    emulator.inject_event('B', {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Function::on, Repeat::once);
    ASSERT_TRUE(emulator.wait_for_uploads_collected(std::chrono::seconds(15)));
    emulator.inject_event('B', {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Function::off, Repeat::once);
    ASSERT_TRUE(wait_until([&] { return words().size() == 20; }, std::chrono::seconds(60)));
    EXPECT_TRUE(wait_until([&] { return child_states(daemon->pid()).empty(); }))
        << "children left: " << child_states(daemon->pid()).size();
}

TEST_F(Incoming, TaskOutlivesTheDaemon) {
    const std::string started = (dir / "started").string();
    const std::string marker = (dir / "survived").string();
    write_config(task("control1on", "touch " + started + "; sleep 1; touch " + marker));
    auto daemon = start_ready();
    emulator.inject_event('A', {1}, Function::on, Repeat::once);
    ASSERT_TRUE(daemon->wait_for_message("Executed task: "));
    // The line is logged just before the task starts: the daemon goes once
    // the task is on its way.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(started); }));
    daemon->kill_now();
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }));
}

TEST_F(Incoming, UnexpectedByteIsCountedAndNotAnswered) {
    write_config();
    auto daemon = start_ready();
    emulator.send_raw({0x5A, 0x5A, 0x41});
    ASSERT_TRUE(daemon->wait_for_message("Got data from port, not 0x5a: 65"));
    EXPECT_EQ(emulator.received(), Bytes{});
}

TEST_F(Incoming, PowerFailResetsTheClockThenAsksForStatus) {
    write_config();
    auto daemon = start_ready();
    emulator.power_fail(Repeat::once);
    ASSERT_TRUE(emulator.wait_for_power_fail_answered(std::chrono::seconds(15)));
    ASSERT_TRUE(received_at_least(8));
    EXPECT_EQ(emulator.received(), (Bytes{0x9B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90, 0x8B}));
    ASSERT_TRUE(daemon->wait_for_message("Reset complete."));
    // The interface's answer is the sum of the six clock bytes: 0x91.
    EXPECT_EQ(messages_after(daemon->messages(), "Housecode: 6"),
              (std::vector<std::string>{"Got 165, detected power failure. Resetting clock.",
                                        "Got: 91", "Reset complete."}));
}

TEST_F(Incoming, FiftyErrorsAreBorneAndTheFiftyFirstEndsTheDaemon) {
    write_config();
    auto daemon = start_ready();
    // A power-fail request counts like an unexpected byte.
    emulator.power_fail(Repeat::once);
    ASSERT_TRUE(emulator.wait_for_power_fail_answered(std::chrono::seconds(15)));
    // The request, the clock answer and the 14 status bytes: once they are
    // out, nothing sent later is drained by the recovery's status exchange.
    ASSERT_TRUE(wait_until([&] { return emulator.sent_timed().size() >= 16; }));
    // Every pass takes one unexpected byte and leaves the rest queued.
    emulator.send_raw(Bytes(49, 0x41));
    ASSERT_TRUE(daemon->wait_for_messages("Got data from port, not 0x5a: 65", 49,
                                          std::chrono::seconds(120)));
    EXPECT_TRUE(daemon->running());
    emulator.send_raw({0x41});
    EXPECT_EQ(daemon->wait_exit(std::chrono::seconds(30)), std::optional<int>(1));
    EXPECT_EQ(daemon->messages().back(), "Too many errors from serial port. Exiting.");
    EXPECT_EQ(daemon->count_messages("Got data from port, not 0x5a: 65"), 50u);
}

TEST_F(Incoming, LongUploadIsReadWholeAndTheLinkStaysInStep) {
    write_config();
    auto daemon = start_ready();
    // 40 data bytes: A1, A off, then 38 addresses of which 28 are kept.
    Bytes long_upload = {41, 0x02, 0x66, 0x63};
    for (int i = 0; i < 38; ++i) long_upload.push_back(0x6E);  // A2
    upload(long_upload);
    ASSERT_TRUE(daemon->wait_for_message("Nothing defined to do for controller 1, action: off."));
    EXPECT_TRUE(daemon->wait_for_message("Upload longer than 30 data bytes; bytes dropped: 10"));
    // The next poll is understood: the 28 kept units meet a Dim.
    upload({0x02, 0x01, 0x64});
    ASSERT_TRUE(daemon->wait_for_messages("Unhandled notification: con, function: 2, 4", 28));
    EXPECT_EQ(daemon->count_messages("Unhandled notification: "), 28u);
    EXPECT_EQ(daemon->count_messages("Got data from port"), 0u);
}

TEST_F(Incoming, PendingListKeepsAHundredUnitsAndLogsTheRest) {
    write_config();
    auto daemon = start_ready();
    Bytes thirty = {31, 0x00};
    for (int i = 0; i < 30; ++i) thirty.push_back(0x6E);
    for (int i = 0; i < 4; ++i) upload(thirty);
    ASSERT_TRUE(daemon->wait_for_message("Pending list full (100 units); addresses dropped: 20"));
    upload({0x02, 0x01, 0x64});
    ASSERT_TRUE(daemon->wait_for_messages("Unhandled notification: con, function: 2, 4", 100));
    EXPECT_EQ(daemon->count_messages("Unhandled notification: "), 100u);
}

}  // namespace
}  // namespace e2e
