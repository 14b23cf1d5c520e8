// A radio receiver on a second serial port, played by the emulator beside
// the interface: presses and sensors reach every client, codes of the
// houses named go on to the power line, sensors that fall silent are
// missed, and the receiver may come and go while the interface works on.

#include <algorithm>
#include <optional>

#include "e2e/socket_fixture.h"
#include "x10emu/radio_receiver.h"
#include "x10emu/security_code.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using x10emu::RadioFunction;
using x10emu::RadioModel;
using x10emu::RadioPress;

class Radio : public SocketTest {
  protected:
    Radio() : SocketTest(device_pace()) {}

    std::unique_ptr<x10emu::RadioReceiver> receiver;
    std::filesystem::path receiver_link = dir / "ttyRF";

    void plug_receiver(RadioModel model = RadioModel::w800) {
        x10emu::RadioSettings settings;
        settings.model = model;
        settings.link_path = receiver_link.string();
        receiver = std::make_unique<x10emu::RadioReceiver>(settings);
    }

    std::unique_ptr<DaemonProcess> start_with_radio(const std::string& extra = "",
                                                    const char* model = "w800") {
        auto daemon = start_with_socket("RFPORT = " + receiver_link.string() +
                                        "\r\nRFRECEIVER = " + model + "\r\n" + extra);
        EXPECT_TRUE(daemon->wait_for_message("Radio receiver on '" + receiver_link.string()))
            << daemon->log();
        return daemon;
    }
};

TEST_F(Radio, APressOfEachReceiverReachesEveryClientOnceAndTheUnitsTableIsLeftAlone) {
    for (const RadioModel model : {RadioModel::w800, RadioModel::mr26}) {
        SCOPED_TRACE(model == RadioModel::w800 ? "w800" : "mr26");
        plug_receiver(model);
        auto daemon = start_with_radio("", model == RadioModel::w800 ? "w800" : "mr26");
        auto passive = connect();
        receiver->press({'A', 1, RadioFunction::on});
        receiver->press({'A', 0, RadioFunction::dim});
        EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
                  "Rx RF HouseUnit: A1 Func: On");
        EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
                  "Rx RF House: A Func: Dim");
        // Five copies of each, one line each; and no module heard it.
        ASSERT_TRUE(receiver->wait_until_sent(10s));
        ASSERT_TRUE(passive.write("getstatus a1\n"));
        EXPECT_EQ(passive.read_line(10s).value_or(""), "unknown");
        EXPECT_TRUE(emulator.reports().empty());
        // A frame split in two writes is one frame still.
        const std::vector<std::uint8_t> k9 =
            model == RadioModel::mr26 ? std::vector<std::uint8_t>{0xD5, 0xAA, 0xC4, 0x00, 0xAD}
                                      : std::vector<std::uint8_t>{0xC4, 0x3B, 0x00, 0xFF};
        receiver->send_in_pieces({{k9.begin(), k9.begin() + 2}, {k9.begin() + 2, k9.end()}}, 5ms);
        EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
                  "Rx RF HouseUnit: K9 Func: On");
        daemon.reset();
        receiver.reset();
    }
}

TEST_F(Radio, CodesOfTheHousesNamedGoOnToThePowerLineAndTheStateFollows) {
    plug_receiver();
    auto daemon = start_with_radio("RFTOPL = B\r\n");
    auto client = connect();
    receiver->press({'A', 2, RadioFunction::on});  // not named: radio only
    receiver->press({'B', 3, RadioFunction::on});
    ASSERT_TRUE(emulator.wait_for_report("B3 on", 15s)) << daemon->log();
    ASSERT_TRUE(client.read_until("Tx PL House: B Func: On", 15s));
    ASSERT_TRUE(client.write("getstatus b3\ngetstatus a2\n"));
    EXPECT_EQ(client.read_until("on", 10s).value_or(""), "on");
    EXPECT_EQ(client.read_until("unknown", 10s).value_or(""), "unknown");
    const auto reports = emulator.reports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "B3 on"), 1);
    EXPECT_EQ(emulator.unit_on('A', 2), std::nullopt);
}

TEST_F(Radio, ADoorSensorOpensReportsALowBatteryGoesMissingAndComesBack) {
    plug_receiver();
    auto daemon =
        start_with_radio("RFSENSORS = 0x79:door, 0x9f:motion\r\nRFSENSORTIMEOUT = 3s\r\n");
    auto passive = connect();
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    ASSERT_TRUE(watcher.read_until("Watch: on"));

    receiver->sense(0x79, x10emu::door_code({x10emu::SensorState::alert, x10emu::Delay::min}));
    EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
              "Rx RFSEC Addr: 0x79 Func: Contact_alert_min_DS10A");
    EXPECT_EQ(without_timestamp(watcher.read_until("Sensor:", 10s).value_or("")),
              "Sensor: 0x79 door door_alert battery ok tamper no");
    receiver->sense(0x79,
                    x10emu::door_code({x10emu::SensorState::normal, x10emu::Delay::min, true}));
    EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
              "Rx RFSEC Addr: 0x79 Func: Contact_normal_min_low_DS10A");
    EXPECT_EQ(without_timestamp(watcher.read_until("Sensor:", 10s).value_or("")),
              "Sensor: 0x79 door door_normal battery low tamper no");

    // Silent for its time-out: missed once. The motion sensor was never heard.
    EXPECT_TRUE(
        daemon->wait_for_message("Radio sensor 0x79 (door) missing: not heard for 3 seconds."))
        << daemon->log();
    EXPECT_TRUE(daemon->wait_for_message("Radio sensor 0x9F (motion) missing"));
    const auto missing = watcher.read_until("Sensor: 0x79", 10s);
    EXPECT_EQ(without_timestamp(missing.value_or("")),
              "Sensor: 0x79 door missing door_normal battery low tamper no");
    ASSERT_TRUE(passive.write("st\n"));
    const auto listed = passive.read_until("Sensor: 0x79", 10s);
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("Sensor: 0x79 door missing door_normal battery low tamper no heard "),
              std::string::npos)
        << *listed;

    receiver->sense(0x79, x10emu::door_code({x10emu::SensorState::normal, x10emu::Delay::min}));
    EXPECT_TRUE(daemon->wait_for_message("Radio sensor 0x79 (door) heard again."));
    EXPECT_EQ(without_timestamp(watcher.read_until("Sensor: 0x79", 10s).value_or("")),
              "Sensor: 0x79 door door_normal battery ok tamper no");
    EXPECT_EQ(daemon->count_messages("Radio sensor 0x79 (door) missing"), 1u);

    // An id not listed is named once, with its bytes, so that a user can
    // find a new sensor's id.
    receiver->sense(0x55, x10emu::motion_code(x10emu::SensorState::alert));
    EXPECT_TRUE(daemon->wait_for_message(
        "Radio sensor 0x55 is not in RFSENSORS; heard 55 5A 0C F3: Motion_alert_MS10A."));
}

TEST_F(Radio, TheReceiverUnpluggedAndBackWhileTheInterfaceWorksOnAndWatchersAreTold) {
    plug_receiver();
    auto daemon = start_with_radio();
    auto client = connect();
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    ASSERT_TRUE(watcher.read_until("Watch: on"));
    EXPECT_EQ(without_timestamp(watcher.read_line(10s).value_or("")), "Port: ok");
    EXPECT_EQ(without_timestamp(watcher.read_line(10s).value_or("")), "Radio: ok");
    receiver->unplug();
    EXPECT_TRUE(daemon->wait_for_message("Lost radio receiver port '" + receiver_link.string()))
        << daemon->log();
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: lost");
    ASSERT_TRUE(client.write("pl f3 on\n"));
    EXPECT_TRUE(emulator.wait_for_report("F3 on", 15s)) << daemon->log();

    receiver->replug();
    EXPECT_TRUE(daemon->wait_for_message("Reopened radio receiver port", 20s)) << daemon->log();
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: ok");
    receiver->press({'C', 4, RadioFunction::off});
    EXPECT_TRUE(client.read_until("Rx RF HouseUnit: C4 Func: Off", 10s)) << daemon->log();
    EXPECT_EQ(daemon->count_messages("Lost radio receiver port"), 1u);
    EXPECT_EQ(daemon->count_messages("Lost serial port"), 0u);
}

TEST_F(Radio, AReceiverMissingAtStartIsSaidOnceAndTakenWhenItComes) {
    auto daemon = start_with_socket("RFPORT = " + receiver_link.string() + "\r\n");
    EXPECT_TRUE(
        daemon->wait_for_message("Can't open radio receiver port '" + receiver_link.string() + "'"))
        << daemon->log();
    auto client = connect();
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: lost");
    ASSERT_TRUE(client.write("pl f2 on\n"));
    EXPECT_TRUE(emulator.wait_for_report("F2 on", 15s));
    plug_receiver();
    EXPECT_TRUE(daemon->wait_for_message("Reopened radio receiver port", 20s)) << daemon->log();
    EXPECT_EQ(daemon->count_messages("Can't open radio receiver port"), 1u);
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: ok");
    receiver->press({'A', 1, RadioFunction::on});
    EXPECT_TRUE(client.read_until("Rx RF HouseUnit: A1 Func: On", 10s));
}

}  // namespace
}  // namespace e2e
