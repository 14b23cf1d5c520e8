// The x10-emulator program as a script or a person drives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc_port.h"

// Starts the emulator as a child process and talks to it as a shell script would: commands go to
// its standard input, port paths and reports come back on standard output, complaints on standard
// error. The tests take the port path from the first output line and open it with PcPort, so one
// test plays both the operator and the PC. Output lines are consumed strictly in order, so an
// unexpected extra line shows up as a mismatch in the next comparison. The child is ended either
// by the test, which then checks its exit status, or by the destructor of the object that holds
// it.
extern char** environ;

namespace x10emu::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The program running with pipes on its standard input, output and error.
class Program {
  public:
    // Takes the arguments by value because the program's own name is inserted in front and argv
    // then points into these strings. If a pipe cannot be made, pid_ and the descriptors stay at
    // -1 and the test is marked failed. ADD_FAILURE is used since googletest's ASSERT_ macros
    // cannot return from a constructor.
    explicit Program(std::vector<std::string> arguments) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // File actions run in the order they were added, so these closes follow the three dup2
        // calls. The child must not keep in[1]: while it held the write end of its own standard
        // input, close_stdin() here would never reach it as end of input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        arguments.insert(arguments.begin(), X10_EMULATOR_PROGRAM);
        std::vector<char*> argv;
        // The pointers refer to the strings inside `arguments`, so the vector must not change
        // between this loop and the spawn. That is why the program name is inserted beforehand.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // posix_spawn returns the error number itself, so anything but 0 is a failure. pid_ is
        // then put back to -1, since its content is unspecified after a failed spawn and the
        // destructor acts on it.
        if (posix_spawn(&pid_, X10_EMULATOR_PROGRAM, &actions, nullptr, argv.data(), environ) !=
            0) {
            ADD_FAILURE() << "cannot start " << X10_EMULATOR_PROGRAM;
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // With the child's ends closed on this side, the write ends of the output pipes belong to
        // the child, and a read returns 0 once it has gone instead of waiting for the full
        // deadline.
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }

    // Kills and reaps a child that exit_status() has not already collected, so a failed assertion
    // leaves no process behind. The test for pid_ > 0 is essential: kill() with -1 addresses every
    // process the user may signal. SIGKILL cannot be caught, so the blocking waitpid returns.
    ~Program() {
        close_stdin();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdout_);
        ::close(stderr_);
    }

    // The line and its end go out in a single write, and a short write counts as a failure.
    // ASSERT_EQ leaves just this function, so the calling test carries on unless it checks for
    // fatal failures.
    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Resetting to -1 makes a second call do nothing. The destructor calls this again after a test
    // has closed the input, and the descriptor number may belong to something else by then.
    void close_stdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    // Sends the signal without waiting for its effect; exit_status() does the waiting. Call it
    // before exit_status() has returned a value, because pid_ no longer names the child
    // afterwards.
    void signal(int number) { ::kill(pid_, number); }

    // The next line on standard output, without its line end.
    std::optional<std::string> stdout_line() { return read_line(stdout_, out_buffer_); }
    // Each stream has its own buffer, so text left over from one is never taken for a line of the
    // other.
    std::optional<std::string> stderr_line() { return read_line(stderr_, err_buffer_); }

    // The exit status, or nullopt while it is still running at the deadline.
    std::optional<int> exit_status(std::chrono::milliseconds timeout = kPatience) {
        // Polls with WNOHANG every 10 ms, because waitpid has no timeout of its own. A child
        // killed by a signal is reported the way shells do it, as 128 plus the signal number, so
        // SIGKILL (9) gives 137 and cannot be mistaken for a normal exit with 0.
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is reaped now and the system may give its number to another process,
                // so the destructor must not signal it.
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

  private:
    // Looks in the buffer before touching the descriptor, since one read may bring several lines.
    // With "F3 on\non: A1 F3\n" buffered, this call returns "F3 on" and the next returns "on: A1
    // F3" without reading.
    static std::optional<std::string> read_line(int fd, std::string& buffer) {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            if (const auto end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            // Rounded up, because poll() counts whole milliseconds: with 0.4 ms left, truncation
            // would give 0 and end the wait early. The deadline is fixed at entry, so output that
            // trickles in does not extend it.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watched{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[256];
            const ssize_t count = ::read(fd, chunk, sizeof chunk);
            // End of file and errors both end the wait. Text that came without a line end stays in
            // the buffer and is not returned.
            if (count <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_buffer_;
    std::string err_buffer_;
};

TEST(EmulatorProgram, PrintsThePortFirstThenAReportPerSwitchedUnitAndObeysCommands) {
    Program program({"--ready-delay", "0", "--interval", "100"});
    const auto path = program.stdout_line();
    ASSERT_TRUE(path.has_value());
    // rfind with position 0 can match just at the start, so 0 means the line begins with "/dev/".
    ASSERT_EQ(path->rfind("/dev/", 0), 0u) << *path;

    PcPort port(*path);
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x92));  // F3
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));  // F on
    // The address alone prints nothing: a line for it would have been read here in place of "F3
    // on".
    EXPECT_EQ(program.stdout_line(), "F3 on");

    program.write_line("event A 1 on");
    // The 0x5A is read but left unanswered. The event has still switched A1, as the state line
    // further down shows.
    EXPECT_EQ(port.read(1), std::vector<std::uint8_t>{0x5A});
    program.write_line("jump");
    EXPECT_EQ(program.stderr_line(), "x10-emulator: unknown command 'jump' (try help)");
    program.write_line("state");
    // An unknown command does not end the program, which still answers this one. The event added
    // no line of its own to standard output, or that line would be read here.
    EXPECT_EQ(program.stdout_line(), "on: A1 F3") << "A1 was switched by the event";

    program.write_line("quit");
    EXPECT_EQ(program.exit_status(), 0);
}

TEST(EmulatorProgram, ReportsDimStepsAndPresetLevelsAndPutsAmountsAndExtendedCodesOnTheLine) {
    Program program({"--ready-delay", "0", "--interval", "100"});
    const auto path = program.stdout_line();
    ASSERT_TRUE(path.has_value());
    PcPort port(*path);

    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x92));  // F3
    // The header's upper five bits hold the amount: 0x2E >> 3 is 5. Its low three bits are 0x06,
    // the plain function header.
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x2E, 0x94));  // F dim, 5 steps
    EXPECT_EQ(program.stdout_line(), "F3 dim 5");
    // The level is the fourth byte: 0x28 is 40.
    ASSERT_NO_FATAL_FAILURE(send_message(port, {0x07, 0x97, 0x02, 0x28, 0x31}));
    EXPECT_EQ(program.stdout_line(), "F3 preset 40");

    const struct {
        const char* command;
        // The first byte counts those after it: 0x04 stands before 0x02, 0x92, 0x94 and 50. The
        // second has a bit for each following code, set when it is a function: 0x02 makes 0x92 an
        // address and 0x94 a function. The dim amount travels as given, without conversion to
        // steps.
        std::vector<std::uint8_t> upload;
    } cases[] = {
        {"event F 3 dim 50", {0x04, 0x02, 0x92, 0x94, 50}},
        {"event F 3 preset 40", {0x05, 0x01, 0x97, 0x02, 0x28, 0x31}},
        {"event F 3 extended 28 37", {0x05, 0x01, 0x97, 0x02, 0x28, 0x37}},
        {"event F all_units_off", {0x02, 0x01, 0x90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        program.write_line(c.command);
        ASSERT_EQ(port.read(1), std::vector<std::uint8_t>{0x5A});
        port.write({0xC3});
        // A poll may already have been on its way when 0xC3 went out.
        ASSERT_EQ(port.read_skipping(0x5A), c.upload[0]);
        // The count byte has been taken already, so one byte fewer is left. Reading the upload to
        // its end matters, because the next round expects 0x5A as its first byte.
        EXPECT_EQ(port.read(c.upload.size() - 1),
                  std::vector<std::uint8_t>(c.upload.begin() + 1, c.upload.end()));
    }
    // One above the highest amount accepted.
    program.write_line("event F 3 dim 211");
    EXPECT_EQ(program.stderr_line(), "x10-emulator: dim amount must be 0 to 210, not '211'");
    program.write_line("state");
    EXPECT_EQ(program.stdout_line(), "on: none") << "all units off came last";
}

TEST(EmulatorProgram, EndsCleanlyOnEndOfInputAndOnStopSignals) {
    const struct {
        const char* what;
        int signal;  // 0: close standard input instead
    } cases[] = {{"end of input", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program program({});
        // Waiting for the port line lets the program get through its start before the input is
        // closed or a signal arrives. A signal that killed it outright would give 143 for SIGTERM
        // or 130 for SIGINT below, not 0.
        ASSERT_TRUE(program.stdout_line().has_value()) << "no port line";
        if (c.signal == 0) {
            program.close_stdin();
        } else {
            program.signal(c.signal);
        }
        EXPECT_EQ(program.exit_status(), 0);
    }
}

TEST(EmulatorProgram, UnplugAndReplugKeepTheLinkOnAWorkingPort) {
    std::string folder = (std::filesystem::temp_directory_path() / "x10emu-link-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the link's path can be put together
    // only after this call.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string link = folder + "/port";
    {
        // The inner scope ends the program and closes the ports before the folder is removed.
        Program program({"--ready-delay", "0", "--interval", "100", "--link", link});
        const auto path = program.stdout_line();
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(std::filesystem::read_symlink(link), *path);

        PcPort old_port(link);
        program.write_line("unplug");
        // Waits until the hang-up is seen on the old descriptor, so the replug is sent after the
        // unplug has taken effect.
        EXPECT_TRUE(old_port.hangs_up());
        program.write_line("replug");
        const auto new_path = program.stdout_line();
        ASSERT_TRUE(new_path.has_value());
        // Compares with the newly printed path and does not demand that it differ from the first,
        // since the system may hand out the same terminal name again.
        EXPECT_EQ(std::filesystem::read_symlink(link), *new_path);

        PcPort port(link);
        ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x92));
        program.write_line("quit");
        EXPECT_EQ(program.exit_status(), 0);
        // is_symlink looks at the link itself, so a link left dangling would still be found;
        // exists() would miss it.
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }
    std::filesystem::remove_all(folder);
}

TEST(EmulatorProgram, WithRfPrintsTheReceiversPortSecondAndRadioCommandsReachIt) {
    const struct {
        const char* model;
        std::vector<std::pair<std::string, Bytes>> commands;
    } cases[] = {
        {"w800",
         {{"rf A 1 on single", {0x60, 0x9F, 0x00, 0xFF}},
          {"rf K 9 on copies 2 gap 0", {0xC4, 0x3B, 0x00, 0xFF, 0xC4, 0x3B, 0x00, 0xFF}},
          {"sec 0x79 door alert min single", {0x79, 0x76, 0x04, 0xFB}},
          {"rfbad", {0x60, 0x9F, 0x00, 0xFE}}}},
        {"mr26",
         {{"rf K 9 on single", {0xD5, 0xAA, 0xC4, 0x00, 0xAD}},
          {"rf K dim single", {0xD5, 0xAA, 0xC4, 0x98, 0xAD}},
          {"rfsplit D5 AA | 60 00 AD", {0xD5, 0xAA, 0x60, 0x00, 0xAD}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Program program({"--ready-delay", "0", "--interval", "100", "--rf", c.model});
        // The order of these two reads matters: the interface's path is printed first and the
        // radio's second.
        const auto interface_path = program.stdout_line();
        const auto radio_path = program.stdout_line();
        ASSERT_TRUE(interface_path.has_value() && radio_path.has_value());
        ASSERT_EQ(radio_path->rfind("/dev/", 0), 0u) << *radio_path;
        EXPECT_NE(*radio_path, *interface_path);

        PcPort radio(*radio_path);
        for (const auto& [command, bytes] : c.commands) {
            SCOPED_TRACE(command);
            program.write_line(command);
            // Reads exactly the expected length, so surplus bytes from one command would appear at
            // the front of the next command's answer.
            EXPECT_EQ(radio.read(bytes.size()), bytes);
        }
        PcPort interface(*interface_path);
        // A full exchange on the other port shows that the interface still works beside the radio
        // receiver.
        ASSERT_NO_FATAL_FAILURE(send_code(interface, 0x04, 0x92));
        program.write_line("quit");
        EXPECT_EQ(program.exit_status(), 0);
    }
}

TEST(EmulatorProgram, TheRadioReceiversCableIsPulledAndPluggedInAgainBehindItsOwnLink) {
    std::string folder = (std::filesystem::temp_directory_path() / "x10emu-radio-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string link = folder + "/radio";
    {
        Program program({"--no-pacing", "--rf", "w800", "--rf-link", link});
        const auto interface_path = program.stdout_line();
        const auto radio_path = program.stdout_line();
        ASSERT_TRUE(interface_path.has_value() && radio_path.has_value());
        EXPECT_EQ(std::filesystem::read_symlink(link), *radio_path);
        PcPort interface(*interface_path);
        PcPort old_radio(link);
        // Proves the port answers before the cable is pulled, so the hang-up below is a change and
        // not the starting state.
        old_radio.write({0xF0, 0x29});
        EXPECT_EQ(old_radio.read(1), Bytes{0x29}) << "the probe's answer";

        program.write_line("rfunplug");
        EXPECT_TRUE(old_radio.hangs_up());
        program.write_line("rfreplug");
        const auto new_path = program.stdout_line();
        ASSERT_TRUE(new_path.has_value());
        EXPECT_EQ(std::filesystem::read_symlink(link), *new_path);
        PcPort radio(link);
        program.write_line("rf A 1 off single");
        // The third byte carries the Off bit, 0x20, and the fourth is its complement, 0xDF.
        EXPECT_EQ(radio.read(4), (Bytes{0x60, 0x9F, 0x20, 0xDF}));
        ASSERT_NO_FATAL_FAILURE(send_code(interface, 0x04, 0x92)) << "the interface is untouched";
        program.write_line("quit");
        EXPECT_EQ(program.exit_status(), 0);
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }
    std::filesystem::remove_all(folder);
}

TEST(EmulatorProgram, RadioCommandsWithoutAReceiverAreRefusedSayingWhatToAdd) {
    Program program({});
    ASSERT_TRUE(program.stdout_line().has_value());
    // The command is well formed, so what is refused is the missing receiver and not the wording.
    program.write_line("rf A 1 on");
    EXPECT_EQ(program.stderr_line(),
              "x10-emulator: no radio receiver: start the emulator with --rf w800|mr26");
}

TEST(EmulatorProgram, HandsItsPortsToTheGroupAndUserGiven) {
    // Any user may give its ports to its own group; only root to another
    // user.
    std::vector<std::string> arguments = {"--group", std::to_string(::getgid()), "--rf", "w800"};
    const bool root = ::geteuid() == 0;
    // User id 1 is given as a number, so no account name has to exist on the machine running the
    // test.
    if (root) arguments.insert(arguments.end(), {"--owner", "1"});
    Program program(arguments);
    // Two lines, because --rf adds the radio's port after the interface's.
    for (int line = 0; line < 2; ++line) {
        const auto path = program.stdout_line();
        ASSERT_TRUE(path.has_value());
        struct stat info {};
        ASSERT_EQ(::stat(path->c_str(), &info), 0) << *path;
        // The mask drops the file type bits. What remains must be read and write for owner and
        // group, and nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0660u) << *path;
        EXPECT_EQ(info.st_gid, ::getgid()) << *path;
        EXPECT_EQ(info.st_uid, root ? 1u : ::geteuid()) << *path;
    }
    // A port made by a replug is handed over too.
    program.write_line("unplug");
    program.write_line("replug");
    const auto replugged = program.stdout_line();
    ASSERT_TRUE(replugged.has_value());
    struct stat info {};
    ASSERT_EQ(::stat(replugged->c_str(), &info), 0) << *replugged;
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TEST(EmulatorProgram, NamesAUserOrGroupThatDoesNotExistAndPrintsItsVersion) {
    Program no_user({"--owner", "no-such-user-here"});
    EXPECT_EQ(no_user.stderr_line(), "x10-emulator: --owner: no user 'no-such-user-here'");
    // A refused command line ends with status 2, distinct from the 0 of an orderly stop.
    EXPECT_EQ(no_user.exit_status(), 2);
    Program no_group({"--group", "no-such-group-here"});
    EXPECT_EQ(no_group.stderr_line(), "x10-emulator: --group: no group 'no-such-group-here'");
    EXPECT_EQ(no_group.exit_status(), 2);
    Program version({"--version"});
    const auto line = version.stdout_line();
    ASSERT_TRUE(line.has_value());
    // Just the name in front is compared, so the test need not change with the version number.
    EXPECT_EQ(line->rfind("x10-emulator ", 0), 0u) << *line;
    EXPECT_EQ(version.exit_status(), 0);
}

TEST(EmulatorProgram, RefusesAnUnknownOption) {
    Program program({"--baud", "9600"});
    EXPECT_EQ(program.stderr_line(), "x10-emulator: unknown option '--baud'");
    EXPECT_EQ(program.exit_status(), 2);
}

}  // namespace
}  // namespace x10emu::testing
