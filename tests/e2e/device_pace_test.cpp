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
  protected:
    AtDevicePace() : SocketTest(device_pace()) {}

    std::size_t reports_so_far() const { return emulator.reports().size(); }

    // Where `line` stands among the emulator's reports; past the end when
    // it is not there.
    std::ptrdiff_t report_position(const std::string& line) const {
        const auto reports = emulator.reports();
        return std::find(reports.begin(), reports.end(), line) - reports.begin();
    }

    // Remotes and sensors in house B keep the line busy: `events` events,
    // `gap` apart, on a thread of its own.
    std::jthread storm(int events, std::chrono::milliseconds gap) {
        return std::jthread([this, events, gap] {
            auto next = std::chrono::steady_clock::now();
            for (int event = 0; event < events; ++event) {
                emulator.inject_event('B', {event % 16 + 1}, Function::on);
                next += gap;
                std::this_thread::sleep_until(next);
            }
        });
    }
};

TEST_F(AtDevicePace, OtherClientsAreServedBetweenTheTransmissionsOfABurst) {
    auto daemon = start_with_socket();
    auto burst = connect();
    std::string sixteen;
    for (int unit = 1; unit <= 16; ++unit) sixteen += "pl a" + std::to_string(unit) + " on\n";
    ASSERT_TRUE(burst.write(sixteen));
    ASSERT_TRUE(burst.read_until("Func: On", 15s));

    // A new connection, a status read and a state dump while the burst goes
    // out: each is answered within a transmission or so (a few, on a busy
    // machine), not after the whole burst (about 13 s of power line).
    const std::size_t out_when_asked = reports_so_far();
    auto other = connect();
    ASSERT_TRUE(other.write("getstatus a1\n"));
    ASSERT_TRUE(other.read_line(15s));
    EXPECT_LE(reports_so_far(), out_when_asked + 6) << daemon->log();
    ASSERT_TRUE(other.write("st\n"));
    ASSERT_TRUE(other.read_until("End status", 15s));
    EXPECT_LE(reports_so_far(), out_when_asked + 8) << daemon->log();

    // The burst itself is whole and in order.
    ASSERT_TRUE(emulator.wait_for_report("A16 on", 60s)) << daemon->log();
    for (int unit = 1; unit < 16; ++unit)
        EXPECT_LT(report_position("A" + std::to_string(unit) + " on"),
                  report_position("A" + std::to_string(unit + 1) + " on"));
}

TEST_F(AtDevicePace, ACommandThatMeetsABusyLineKeepsItsPlaceAndAnswersKeepTheirOrder) {
    auto daemon = start_with_socket();
    auto client = connect();
    // A short burst of traffic: the first command meets it more than five
    // times and waits for it to end; the ones behind it do not.
    std::jthread traffic = storm(14, 300ms);
    ASSERT_TRUE(emulator.wait_for([](const Bytes& got) { return !got.empty(); }, 15s));
    // The last word is Off, and the status is asked after both commands.
    ASSERT_TRUE(client.write("pl a1 on\npl a1 off\ngetstatus a1\n"));
    traffic.join();

    ASSERT_TRUE(emulator.wait_for_report("A1 off", 90s)) << daemon->log();
    ASSERT_TRUE(emulator.wait_for_report("A1 on", 90s)) << daemon->log();
    EXPECT_LT(report_position("A1 on"), report_position("A1 off"));
    EXPECT_EQ(emulator.unit_on('A', 1), std::optional<bool>(false));

    // The status comes after the Off went out, and says off.
    ASSERT_TRUE(client.read_until("Func: Off", 30s));
    std::optional<std::string> answer;
    // Every client hears the traffic too.
    do answer = client.read_line(30s);
    while (answer && (answer->find(" Tx ") != std::string::npos ||
                      answer->find(" Rx ") != std::string::npos));
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("off"), std::string::npos) << *answer;
}

TEST_F(AtDevicePace, ACommandFileKeptForABusyLineIsFoundOnceAndItsEndIsTold) {
    auto daemon = start_with_socket();
    std::jthread traffic = storm(30, 300ms);
    ASSERT_TRUE(daemon->wait_for_message("Nothing defined to do for controller 1, action: on."));
    drop_file("D3Y");
    traffic.join();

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
