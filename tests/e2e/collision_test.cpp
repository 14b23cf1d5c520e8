// Commands that meet power-line traffic, a power failure or a busy line, as
// the real interface plays them: the command still goes out once, and the
// traffic is served as the polling would serve it.

#include <signal.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "e2e/emulator_fixture.h"

namespace e2e {
namespace {

using x10emu::Function;
using x10emu::Repeat;

const std::string kA1Task = "Nothing defined to do for controller 1, action: on.";

std::size_t count_of(const Bytes& bytes, const Bytes& run) {
    std::size_t found = 0;
    for (auto it = bytes.begin(); it + static_cast<long>(run.size()) <= bytes.end(); ++it)
        if (std::equal(run.begin(), run.end(), it)) ++found;
    return found;
}

std::string hex(const Bytes& bytes) {
    std::string text;
    char two[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(two, sizeof two, "%02X ", byte);
        text += two;
    }
    return text + "\n";
}

struct Case {
    const char* what;
    std::chrono::milliseconds ready_delay;
    // Bytes the daemon has sent of the command when `meet` runs: 3 is the
    // address acknowledged, 6 the function acknowledged.
    std::size_t after_bytes;
    std::function<void(x10emu::Interface&)> meet;
    // How often 04 92 went out, at least and at most.
    std::size_t address_pairs_least;
    std::size_t address_pairs_most;
    std::vector<std::string> lines;
};

class Collision : public DaemonTest {
  protected:
    std::filesystem::path scan = dir / "scan";

    void play(const Case& c) {
        SCOPED_TRACE(c.what);
        x10emu::Settings settings;
        settings.ready_delay = c.ready_delay;
        x10emu::Interface line(settings);
        std::filesystem::create_directories(scan);
        std::filesystem::remove(dir / "ombrelay.log");
        write_file(dir / "ombrelay.cfg",
                   "SCANDIRECTORY = scan\r\nPORT = " + line.port_path() + "\r\nHOUSECODE = F\r\n");
        auto daemon = start_daemon();
        ASSERT_TRUE(line.wait_for(
            [](const Bytes& got) { return std::find(got.begin(), got.end(), 0x8B) != got.end(); },
            std::chrono::seconds(15)));
        ASSERT_TRUE(wait_until([&] { return line.sent_timed().size() >= 14; }));
        line.clear_records();

        write_file(scan / "D3Y", "");
        if (c.after_bytes > 0) {
            ASSERT_TRUE(line.wait_for([&](const Bytes& got) { return got.size() >= c.after_bytes; },
                                      std::chrono::seconds(15)));
        }
        c.meet(line);

        ASSERT_TRUE(line.wait_for_report("F3 on", std::chrono::seconds(30)))
            << hex(line.received()) << daemon->log();
        ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(scan / "D3Y"); }));
        for (const std::string& expected : c.lines)
            EXPECT_TRUE(daemon->wait_for_message(expected)) << expected;
        ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
        ASSERT_EQ(daemon->wait_exit(), std::optional<int>(0));

        const Bytes got = line.received();
        const std::size_t address_pairs = count_of(got, {0x04, 0x92});
        EXPECT_GE(address_pairs, c.address_pairs_least) << hex(got) << daemon->log();
        EXPECT_LE(address_pairs, c.address_pairs_most) << hex(got) << daemon->log();
        EXPECT_EQ(count_of(got, {0x06, 0x92, 0x00}), 1u);
        EXPECT_EQ(daemon->count_messages("Found file: D3Y"), 1u);
        for (const char* never : {"checksum failed", "retry failure.", "Error on retry.",
                                  "Didn't get 0x55", "Got data from port, not 0x5a"})
            EXPECT_EQ(daemon->count_messages(never), 0u) << never;
    }
};

TEST_F(Collision, TheCommandGoesOutOnceWhateverMeetsIt) {
    using namespace std::chrono_literals;
    const Case cases[] = {
        {"traffic announced and held while the command comes: served, then the command",
         0ms,
         0,
         [](x10emu::Interface& line) {
             // The upload stays announced after the first 0xC3, so the
             // header is refused until the next poll is served.
             line.withhold_uploads(1);
             line.inject_event('A', {1}, Function::on);
         },
         // Refused up to twice: once while announced, once more while the
         // upload was held back after the first 0xC3.
         1,
         3,
         {kA1Task}},
        {"traffic of another house while the address is on the line: served, and the address "
         "went out all the same",
         1000ms,
         3,
         [](x10emu::Interface& line) { line.inject_event('A', {1}, Function::on); },
         1,
         1,
         {kA1Task}},
        {"a function of the command's own house while the address is on the line: it took the "
         "address, which goes again",
         1000ms,
         3,
         [](x10emu::Interface& line) { line.inject_event('F', {5}, Function::off); },
         2,
         2,
         {"Nothing defined to do for controller 5, action: off."}},
        {"traffic while the function is on the line: served, the command is not repeated",
         1000ms,
         6,
         [](x10emu::Interface& line) { line.inject_event('A', {1}, Function::on); },
         1,
         1,
         {kA1Task}},
        {"a power failure while the address is on the line: the clock, then the command",
         1000ms,
         3,
         [](x10emu::Interface& line) { line.power_fail(); },
         2,
         2,
         {"Got 165, detected power failure. Resetting clock.", "Reset complete."}},
        {"a busy line: the ready bytes come 2.5 s late",
         2500ms,
         0,
         [](x10emu::Interface&) {},
         1,
         1,
         {}},
    };
    for (const Case& c : cases) play(c);
}

TEST_F(Collision, ACommandDroppedIntoAStormOfTrafficGoesOutOnceAfterIt) {
    using namespace std::chrono_literals;
    // Remotes and motion sensors at one event a second keep the interface
    // polling; a command meets its requests far more than five times.
    x10emu::Settings settings;
    settings.ready_delay = 400ms;
    x10emu::Interface line(settings);
    std::filesystem::create_directories(scan);
    write_file(dir / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = " + line.port_path() + "\r\nHOUSECODE = F\r\n");
    auto daemon = start_daemon();
    ASSERT_TRUE(daemon->wait_for_message("Housecode:"));

    constexpr int kEvents = 20;
    auto next = std::chrono::steady_clock::now();
    for (int event = 0; event < kEvents; ++event) {
        line.inject_event('A', {event % 16 + 1}, Function::on);
        if (event == kEvents / 2) write_file(scan / "D3Y", "");
        next += 1s;
        std::this_thread::sleep_until(next);
    }

    ASSERT_TRUE(line.wait_for_report("F3 on", std::chrono::seconds(60))) << daemon->log();
    ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(scan / "D3Y"); }));
    EXPECT_TRUE(daemon->wait_for_messages("Nothing defined to do for controller", kEvents,
                                          std::chrono::seconds(60)));
    ASSERT_EQ(kill(daemon->pid(), SIGTERM), 0);
    ASSERT_EQ(daemon->wait_exit(), std::optional<int>(0));

    const auto reports = line.reports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "F3 on"), 1) << daemon->log();
    EXPECT_EQ(count_of(line.received(), {0x06, 0x92, 0x00}), 1u);
    for (const char* never : {"Command given up", "Got data from port", "checksum failed"})
        EXPECT_EQ(daemon->count_messages(never), 0u) << never << "\n" << daemon->log();
}

}  // namespace
}  // namespace e2e
