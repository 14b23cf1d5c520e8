#include <string>
#include <vector>

#include "e2e/daemon_fixture.h"

namespace e2e {
namespace {

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class StartUp : public DaemonTest {
  protected:
    // Starts the daemon with `args` and returns its messages once start-up
    // has reached the point where the configuration file is named or not.
    std::vector<std::string> start_up_messages(const std::vector<std::string>& args) {
        auto daemon = start_daemon(args);
        EXPECT_TRUE(daemon->wait_for_message("Release VII"));
        EXPECT_TRUE(daemon->wait_for_message(kAfterConfigNamed));
        return daemon->messages();
    }

    // The settings are loaded right after the configuration file is named.
    static constexpr const char* kAfterConfigNamed = "Housecode: ";
};

TEST_F(StartUp, WithoutArgumentsLogsBannerThenReleaseAndNoConfigLine) {
    const std::vector<std::string> messages = start_up_messages({});
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NE(messages[0].find("ombrelay"), std::string::npos);
    EXPECT_TRUE(ends_with(messages[1], " Release VII")) << messages[1];
    for (const std::string& m : messages)
        EXPECT_EQ(m.find("Reading from config file: "), std::string::npos);
}

TEST_F(StartUp, OneArgumentNamesTheConfigurationFileThird) {
    write_file(dir / "lights.cfg", "PORT = " + (dir / "no-such-port").string() + "\r\n");
    auto daemon = start_daemon({"lights.cfg"});
    ASSERT_TRUE(daemon->wait_for_message("Reading from config file: "));
    const std::vector<std::string> messages = daemon->messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_TRUE(ends_with(messages[1], " Release VII"));
    EXPECT_EQ(messages[2], "Reading from config file: lights.cfg");
    // Compared once the daemon is done writing: it ends by itself here, as
    // its port does not exist.
    ASSERT_TRUE(daemon->wait_exit().has_value());
    EXPECT_EQ(daemon->standard_output(), daemon->log());
}

TEST_F(StartUp, TwoArgumentsAreAllIgnored) {
    const std::vector<std::string> messages = start_up_messages({"a.cfg", "b.cfg"});
    for (const std::string& m : messages)
        EXPECT_EQ(m.find("Reading from config file: "), std::string::npos);
}

TEST_F(StartUp, AnArgumentOfAnyLengthIsTakenAndItsLogLineCut) {
    const std::string long_name(600, 'n');
    auto daemon = start_daemon({long_name});
    ASSERT_TRUE(daemon->wait_for_message("Reading from config file: nnn"));
    const std::vector<std::string> lines = crlf_lines(daemon->log());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2].size(), 199u);
}

}  // namespace
}  // namespace e2e
