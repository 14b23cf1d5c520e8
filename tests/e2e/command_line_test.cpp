// The options run the real binary in an empty folder: they print, exit, and
// leave the folder as it was (no configuration file, no log).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/daemon_fixture.h"

namespace e2e {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CommandLineOptions : public DaemonTest {
  protected:
    TempDir capture;

    // Runs the daemon in the empty folder with its streams in files elsewhere.
    Outcome run(const std::string& args) {
        const std::string command = "cd '" + dir.path().string() + "' && '" OMBRELAY_BINARY "' " +
                                    args + " >'" + (capture / "out").string() + "' 2>'" +
                                    (capture / "err").string() + "' </dev/null";
        const int raw = std::system(command.c_str());
        Outcome outcome;
        if (raw != -1 && WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
        outcome.out = read_file(capture / "out");
        outcome.err = read_file(capture / "err");
        return outcome;
    }

    bool folder_is_empty() const { return std::filesystem::is_empty(dir.path()); }
};

TEST_F(CommandLineOptions, HelpAndVersionPrintOnStandardOutputAndTouchNoFile) {
    for (const char* option : {"-h", "--help", "--version"}) {
        const Outcome outcome = run(option);
        EXPECT_EQ(outcome.status, 0) << option;
        EXPECT_EQ(outcome.err, "") << option;
        EXPECT_TRUE(folder_is_empty()) << option;
        const std::string expected_start = option[2] == 'v' ? "ombrelay " : "Usage: ombrelay ";
        EXPECT_EQ(outcome.out.rfind(expected_start, 0), 0u) << option << ": " << outcome.out;
    }
}

TEST_F(CommandLineOptions, AnUnknownOptionIsRefusedWithStatusTwo) {
    const Outcome outcome = run("--config=lights.cfg");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("unknown option '--config=lights.cfg'"), std::string::npos);
    EXPECT_NE(outcome.err.find("Usage: ombrelay "), std::string::npos);
    EXPECT_TRUE(folder_is_empty());
}

}  // namespace
}  // namespace e2e
