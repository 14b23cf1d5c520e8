/*
 * Checks how a task is started as a shell session of its own: its command line arrives intact, it
 * inherits no handle marked close-on-exec, it leaves no child to reap, and a failed start is
 * reported. The tasks run apart from the test, which learns of them only through the files they
 * write. Each such command writes under a .tmp name and renames the file at the end, and
 * wait_for_file waits for the final name.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

class Session : public ::testing::Test {
  protected:
    TempDir dir;

    OsCode run(const std::string& command, std::string& object) {
        STARTDATA data;
        data.PgmName = "/bin/sh";
        // The shell itself takes a command after -c, so DosStartSession has to turn this /C into
        // that.
        data.PgmInputs = "/C " + command;
        return DosStartSession(data, object);
    }

    std::string wait_for_file(const std::string& name) {
        const auto path = dir / name;
        // The writer renames its result into place, so it is whole once seen.
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(path); })) << name;
        return read_file(path);
    }
};

TEST_F(Session, RunsTheCommandLineThroughTheShellInANewSession) {
    std::string object = "untouched";
    const std::string out = (dir / "out").string();
    // The result reads like "4711|two  blanks|4711" and then "/dev/null" on a second line. Field 6
    // of the stat file is the session id, and the double blank would shrink to one if the command
    // line were split and joined again.
    ASSERT_EQ(run("printf '%s|' $$ \"two  blanks\" > " + out +
                      ".tmp; "
                      "cut -d' ' -f6 /proc/$$/stat >> " +
                      out +
                      ".tmp; "
                      "readlink /proc/self/fd/0 >> " +
                      out + ".tmp; mv " + out + ".tmp " + out,
                  object),
              0u);
    EXPECT_EQ(object, "untouched");
    const std::string result = wait_for_file("out");
    const std::string pid = result.substr(0, result.find('|'));
    EXPECT_EQ(result.substr(pid.size()).substr(0, 13), "|two  blanks|");
    // The task lives in a session apart from ours, and reads nothing from us.
    const std::string session = result.substr(pid.size() + 13, result.find('\n') - pid.size() - 13);
    EXPECT_NE(session, std::to_string(getsid(0)));
    EXPECT_EQ(result.substr(result.find('\n') + 1), "/dev/null\n");
}

TEST_F(Session, TaskInheritsNeitherThePortNorOtherCloseOnExecHandles) {
    PortHandle port = kNoPort;
    write_file(dir / "port", "");
    ASSERT_EQ(DosOpen((dir / "port").string(), port), 0u);
    std::string object;
    const std::string out = (dir / "fd").string();
    // The shell looks for the port's number among its own open files, where an inherited handle
    // would keep the same number.
    ASSERT_EQ(run("if [ -e /proc/$$/fd/" + std::to_string(port) +
                      " ]; then echo open; else echo closed; fi > " + out + ".tmp; mv " + out +
                      ".tmp " + out,
                  object),
              0u);
    EXPECT_EQ(wait_for_file("fd"), "closed\n");
    close(port);
}

TEST_F(Session, LeavesNoChildBehind) {
    std::string object;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(run("exit 0", object), 0u);
    int status = 0;
    errno = 0;
    // Only -1 with ECHILD proves that no child is left, running or finished; 0 would mean that
    // some still run.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Session, ProgramThatCannotStartGivesErrnoAndItsName) {
    STARTDATA data;
    data.PgmName = "/nonexistent/sh";
    data.PgmInputs = "/C true";
    std::string object;
    EXPECT_EQ(DosStartSession(data, object), static_cast<OsCode>(ENOENT));
    EXPECT_EQ(object, "/nonexistent/sh");
}

}  // namespace
