#include "log/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

using namespace testing_support;

class EventLog : public ::testing::Test {
  protected:
    TempDir dir;
    WorkingDirectory in_dir{dir.path()};

    std::string log_file() const { return read_file(dir / "ombrelay.log"); }
};

TEST_F(EventLog, AppendsTimestampedCrLfLinesToFileAndStandardOutput) {
    StdoutCapture out;
    error("first");
    error2("Found file: ", "D3Y");
    error2n("Housecode: ", 6);
    error3n("pair: ", 5, 200);
    error("");
    const std::string written = out.take();

    const std::string file = log_file();
    EXPECT_EQ(written, file);
    EXPECT_EQ(log_messages(file), (std::vector<std::string>{"first", "Found file: D3Y",
                                                            "Housecode: 6", "pair: 5, 200", ""}));
    const std::regex line(
        R"(([ 1][0-9]/[0-3][0-9]/[0-9]{4} [ 1][0-9]:[0-5][0-9]:[0-5][0-9][ap]-[^\r\n]*\r\n)+)");
    EXPECT_TRUE(std::regex_match(file, line)) << file;
}

TEST_F(EventLog, KeepsPercentSignsAndNegativeNumbersAsData) {
    StdoutCapture out;
    error("100% %s %n %d");
    error2n("n: ", -42);
    out.take();
    EXPECT_EQ(log_messages(log_file()), (std::vector<std::string>{"100% %s %n %d", "n: -42"}));
}

TEST_F(EventLog, CutsLinesAt199Characters) {
    StdoutCapture out;
    error(std::string(178, 'a'));
    error(std::string(1000, 'b'));
    error2(std::string(150, 'c'), std::string(500, 'd'));
    const std::string written = out.take();

    const std::vector<std::string> lines = crlf_lines(log_file());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 199u);
    EXPECT_EQ(lines[0].substr(21), std::string(178, 'a'));
    EXPECT_EQ(lines[1].size(), 199u);
    EXPECT_EQ(lines[1].substr(21), std::string(178, 'b'));
    EXPECT_EQ(lines[2].substr(21), std::string(150, 'c') + std::string(28, 'd'));
    EXPECT_EQ(written, log_file());
}

TEST_F(EventLog, UnopenableLogFileStillLeavesTheLineOnStandardOutput) {
    std::filesystem::create_directory(dir / "ombrelay.log");
    StdoutCapture out;
    error("not lost");
    const std::string shown = out.take();
    EXPECT_EQ(log_messages(shown), (std::vector<std::string>{"not lost"})) << shown;
}

TEST_F(EventLog, RecreatesALogFileRemovedBetweenLines) {
    StdoutCapture out;
    error("one");
    std::filesystem::remove(dir / "ombrelay.log");
    error("two");
    out.take();
    EXPECT_EQ(log_messages(log_file()), (std::vector<std::string>{"two"}));
}

}  // namespace
