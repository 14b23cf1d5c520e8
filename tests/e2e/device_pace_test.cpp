// Clients and command files at the interface's own pace (0.4 s a code on the
// power line, a poll a second): the queue of commands must never keep the
// daemon from serving everyone else, must keep its order through a busy
// line, and must stay bounded however clients come and go.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "e2e/socket_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using x10emu::Function;

class AtDevicePace : public SocketTest {
  public:
    using SocketTest::connect;
    using SocketTest::has_report;
    using SocketTest::next_answer;

  protected:
    AtDevicePace() : SocketTest(device_pace()) {}
    explicit AtDevicePace(const x10emu::Settings& settings) : SocketTest(settings) {}

    // Where `line` stands among the emulator's reports; past the end when
    // it is not there.
    std::ptrdiff_t report_position(const std::string& line) const {
        const auto reports = emulator.reports();
        return std::find(reports.begin(), reports.end(), line) - reports.begin();
    }

    // A busy line: the interface announces traffic of house B and hands it
    // over only after the PC's `answers` next 0xC3, refusing every command
    // meanwhile. (Traffic that meets a code on the line no longer keeps it
    // busy: the code still goes out.)
    void hold_traffic_back(int answers) {
        emulator.inject_event('B', {1}, Function::on);
        emulator.withhold_uploads(answers);
    }
};

// Units of house A switched on and off in turn: each its own transmission,
// none of them a scene with the next.
std::string transmissions(int count) {
    std::string burst;
    for (int unit = 1; unit <= count; ++unit)
        burst += "pl a" + std::to_string(unit) + (unit % 2 ? " on\n" : " off\n");
    return burst;
}

// While `burst` goes out, asks "getstatus a1" every 100 ms from another
// client, until `last_report` comes; how long each answer took.
template <typename Fixture>
std::vector<std::chrono::milliseconds> status_reads_during(Fixture& test, int commands) {
    auto burst = test.connect();
    auto asker = test.connect();
    EXPECT_TRUE(burst.write(transmissions(commands)));
    EXPECT_TRUE(burst.read_until("Tx PL HouseUnit: A1", 15s));
    const std::string last_report =
        "A" + std::to_string(commands) + (commands % 2 ? " on" : " off");
    std::vector<std::chrono::milliseconds> took;
    auto next = std::chrono::steady_clock::now();
    while (!test.has_report(last_report) && took.size() < 2000) {
        next += 100ms;
        std::this_thread::sleep_until(next);
        const auto asked = std::chrono::steady_clock::now();
        if (!asker.write("getstatus a1\n")) break;
        // Every client hears the burst's codes too; the answer is the bare
        // word.
        const auto answer = Fixture::next_answer(asker, 10s);
        if (!answer) break;
        took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked));
    }
    return took;
}

TEST_F(AtDevicePace, EveryStatusReadDuringAnotherClientsBurstIsAnsweredWithinFiftyMilliseconds) {
    auto daemon = start_with_socket();
    const auto took = status_reads_during(*this, 16);
    // 16 transmissions of two codes are about 13 s of power line.
    ASSERT_GE(took.size(), 80u) << daemon->log();
    EXPECT_LE(*std::max_element(took.begin(), took.end()), 50ms) << daemon->log();
    EXPECT_TRUE(has_report("A16 off")) << daemon->log();
    // The burst itself is whole and in order.
    for (int unit = 1; unit < 16; ++unit)
        EXPECT_LT(report_position("A" + std::to_string(unit) + (unit % 2 ? " on" : " off")),
                  report_position("A" + std::to_string(unit + 1) + (unit % 2 ? " off" : " on")));
}

// The power line busy with other traffic: each ready byte comes 3 s late.
class OnABusyLine : public AtDevicePace {
  protected:
    OnABusyLine() : AtDevicePace(busy_line()) {}
    static x10emu::Settings busy_line() {
        x10emu::Settings settings;
        settings.ready_delay = 3000ms;
        return settings;
    }
};

TEST_F(OnABusyLine, EveryStatusReadDuringAnotherClientsBurstIsAnsweredWithinFiftyMilliseconds) {
    auto daemon = start_with_socket();
    // Four transmissions: about 24 s of a busy line.
    const auto took = status_reads_during(*this, 4);
    ASSERT_GE(took.size(), 150u) << daemon->log();
    EXPECT_LE(*std::max_element(took.begin(), took.end()), 50ms) << daemon->log();
    EXPECT_TRUE(has_report("A4 off")) << daemon->log();
}

TEST_F(AtDevicePace, ACommandThatMeetsABusyLineKeepsItsPlaceAndAnswersKeepTheirOrder) {
    auto daemon = start_with_socket();
    auto client = connect();
    // Traffic the interface announces and holds back for a while: the first
    // command meets its requests more than five times and waits for the
    // line; the ones behind it do not go before it.
    hold_traffic_back(12);
    ASSERT_TRUE(emulator.wait_for([](const Bytes& got) { return !got.empty(); }, 15s));
    // The last word is Off, and the status is asked after both commands.
    ASSERT_TRUE(client.write("pl a1 on\npl a1 off\ngetstatus a1\n"));

    ASSERT_TRUE(emulator.wait_for_report("A1 off", 90s)) << daemon->log();
    ASSERT_TRUE(emulator.wait_for_report("A1 on", 90s)) << daemon->log();
    EXPECT_LT(report_position("A1 on"), report_position("A1 off"));
    EXPECT_EQ(emulator.unit_on('A', 1), std::optional<bool>(false));

    // The status comes after the Off went out, and says off.
    ASSERT_TRUE(client.read_until("Func: Off", 30s));
    // Every client hears the traffic too.
    const auto answer = next_answer(client, 30s);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("off"), std::string::npos) << *answer;
}

TEST_F(AtDevicePace, ACommandFileKeptForABusyLineIsFoundOnceAndItsEndIsTold) {
    auto daemon = start_with_socket();
    hold_traffic_back(20);
    drop_file("D3Y");

    ASSERT_TRUE(emulator.wait_for_report("F3 on", 90s)) << daemon->log();
    ASSERT_TRUE(file_gone("D3Y"));
    EXPECT_EQ(daemon->count_messages("Found file: D3Y"), 1u) << daemon->log();
    EXPECT_EQ(daemon->count_messages("Command D3Y: the line was free again after "), 1u)
        << daemon->log();
    EXPECT_EQ(daemon->count_messages("Command given up"), 0u) << daemon->log();
}

TEST_F(AtDevicePace, QueuedRequestsCountAgainstTheirClientAndAllClientsTogetherAreBounded) {
    auto daemon = start_with_socket();
    std::string sixty_four;
    for (int i = 0; i < 64; ++i) sixty_four += "pl a1 on\n";

    // A client fills its share and asks for the state: that answer waits in
    // the queue too, and counts.
    auto full = connect();
    // In one write, so that no command goes out before the status is read.
    ASSERT_TRUE(full.write(sixty_four + "st\n"));
    const auto refused = full.read_until("Error:", 15s);
    ASSERT_TRUE(refused) << daemon->log();
    EXPECT_EQ(without_timestamp(*refused),
              "Error: 64 requests of this client are waiting already, this one is not answered");

    // Clients that write their share and leave: their commands still go
    // out, and still count, so the queue stops at 256 entries.
    for (int i = 0; i < 3; ++i) {
        auto gone = connect();
        ASSERT_TRUE(gone.write(sixty_four));
    }
    auto last = connect();
    ASSERT_TRUE(last.write(sixty_four));
    ASSERT_TRUE(last.read_until("Error: 256 requests of clients are waiting already", 15s))
        << daemon->log();
}

}  // namespace
}  // namespace e2e
