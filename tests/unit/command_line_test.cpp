/*
 * Checks the command-line parser through the value it returns (run or not, exit status, text to
 * print), so no test has to start the daemon or capture output. A table sends argument lists
 * through `parse` and compares the results with text built from `usage_text()` and the version
 * macro. Two further tests pin parts of the usage text and tie the version to the release number.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrelay_version.h"

namespace {

CommandLine parse(std::vector<const char*> args) {
    // The parser gets a program name in slot 0, as `main` would. `args` is a copy, so the table
    // rows stay unchanged. No null pointer follows the last argument, so parsing has to stop by
    // the count.
    args.insert(args.begin(), "ombrelay");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OptionsAreAnsweredAndEverythingElseRunsTheDaemon) {
    const std::string usage = usage_text();
    const std::string version = std::string("ombrelay ") + OMBRELAY_VERSION + "\n";
    const struct {
        std::vector<const char*> args;
        bool run;
        int status;
        std::string output;
    } cases[] = {
        {{}, true, 0, ""},
        {{"lights.cfg"}, true, 0, ""},
        {{"a.cfg", "b.cfg"}, true, 0, ""},
        {{"-"}, true, 0, ""},  // a file named "-", as any other name
        {{"-h"}, false, 0, usage},
        {{"--help"}, false, 0, usage},
        {{"--version"}, false, 0, version},
        {{"lights.cfg", "--version"}, false, 0, version},
        {{"--verbose"}, false, 2, "ombrelay: unknown option '--verbose'\n\n" + usage},
        {{"--"}, false, 2, "ombrelay: unknown option '--'\n\n" + usage},
        {{"-H"}, false, 2, "ombrelay: unknown option '-H'\n\n" + usage},
        // The first option decides.
        {{"-x", "--help"}, false, 2, "ombrelay: unknown option '-x'\n\n" + usage},
        {{"--help", "-x"}, false, 0, usage},
    };
    for (const auto& c : cases) {
        const std::string shown = c.args.empty() ? "(none)" : c.args.front();
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.run, c.run) << shown;
        EXPECT_EQ(line.exit_status, c.status) << shown;
        EXPECT_EQ(line.output, c.output) << shown;
    }
}

TEST(CommandLine, UsageNamesTheArgumentItsDefaultAndTheLog) {
    const std::string usage = usage_text();
    EXPECT_EQ(usage.rfind("Usage: ombrelay [CONFIG-FILE]\n", 0), 0u);
    EXPECT_NE(usage.find("ombrelay.cfg"), std::string::npos);
    EXPECT_NE(usage.find("ombrelay.log"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
}

TEST(CommandLine, VersionComesFromTheBuildAndMatchesTheRelease) {
    // The release line shows the major number: 7.x.y is Release VII.
    EXPECT_EQ(std::string(OMBRELAY_VERSION).rfind(std::to_string(OMBRELAY_RELEASE) + ".", 0), 0u);
}

}  // namespace
