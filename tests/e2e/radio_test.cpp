// A radio receiver on a second serial port, played by the emulator beside
// the interface: presses and sensors reach every client, codes of the
// houses named go on to the power line, sensors that fall silent are
// missed, and the receiver may come and go while the interface works on.

#include <algorithm>
#include <mutex>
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

// Adds a radio receiver to the socket tests. Plug the receiver in before start_with_radio, which
// waits until the daemon has opened it. A daemon held by a test body is destroyed before the
// fixture's members, so it ends while the receiver still exists.
class Radio : public SocketTest {
  protected:
    explicit Radio(const x10emu::Settings& settings = device_pace()) : SocketTest(settings) {}

    // Null until plug_receiver; a test that presses or senses has to call that first.
    std::unique_ptr<x10emu::RadioReceiver> receiver;
    // Fixed from the start, so the config can name the port before any receiver is behind it.
    std::filesystem::path receiver_link = dir / "ttyRF";

    void plug_receiver(RadioModel model = RadioModel::w800) {
        x10emu::RadioSettings settings;
        settings.model = model;
        settings.link_path = receiver_link.string();
        receiver = std::make_unique<x10emu::RadioReceiver>(settings);
    }

    // A client that watches, once its watch has begun.
    LineClient connect_watcher() {
        // Expectations rather than assertions, because GoogleTest's ASSERT macros work only in
        // functions that return void. The lines after "Watch: on" that tell the state of the ports
        // are left for the caller to read or skip.
        LineClient watcher = connect();
        EXPECT_TRUE(watcher.write("watch\n"));
        EXPECT_TRUE(watcher.read_until("Watch: on"));
        return watcher;
    }

    // `model` must be the one given to plug_receiver, since the two receivers frame their bytes
    // differently. `extra` holds whole config lines, each with its own line end.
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
        // Never sends "watch", so what it reads goes to every client.
        auto passive = connect();
        receiver->press({'A', 1, RadioFunction::on});
        // Unit 0 stands for no unit: the line then says "House: A" instead of "HouseUnit: A1".
        receiver->press({'A', 0, RadioFunction::dim});
        // read_line takes the very next line, so a second line for a repeated copy of On would
        // turn up where the Dim is expected.
        EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
                  "Rx RF HouseUnit: A1 Func: On");
        EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
                  "Rx RF House: A Func: Dim");
        // Five copies of each, one line each; and no module heard it.
        ASSERT_TRUE(receiver->wait_until_sent(10s));
        // Asked once the last copy is out. "unknown" as the next line shows both that no late
        // duplicate came and that a radio press alone doesn't set a unit's state.
        ASSERT_TRUE(passive.write("getstatus a1\n"));
        EXPECT_EQ(passive.read_line(10s).value_or(""), "unknown");
        EXPECT_TRUE(emulator.reports().empty());
        // A frame split in two writes is one frame still.
        const std::vector<std::uint8_t> k9 =
            model == RadioModel::mr26 ? std::vector<std::uint8_t>{0xD5, 0xAA, 0xC4, 0x00, 0xAD}
                                      : std::vector<std::uint8_t>{0xC4, 0x3B, 0x00, 0xFF};
        // The cut falls at a tempting place: after a complete pair of byte and complement for the
        // w800 (C4 and 3B), after the two leading bytes D5 AA for the mr26.
        receiver->send_in_pieces({{k9.begin(), k9.begin() + 2}, {k9.begin() + 2, k9.end()}}, 5ms);
        EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
                  "Rx RF HouseUnit: K9 Func: On");
        daemon.reset();
        // Without this, the next plug_receiver would build the new receiver while the old one
        // still exists, both with the same link path. The daemon goes first, so it doesn't see its
        // port vanish.
        receiver.reset();
    }
}

TEST_F(Radio, CodesOfTheHousesNamedGoOnToThePowerLineAndTheStateFollows) {
    plug_receiver();
    auto daemon = start_with_radio("RFTOPL = B\r\n");
    auto client = connect();
    // Pressed before B3, so that once B3 is on the power line a wrongly forwarded A2 would have
    // been ahead of it.
    receiver->press({'A', 2, RadioFunction::on});  // not named: radio only
    receiver->press({'B', 3, RadioFunction::on});
    ASSERT_TRUE(emulator.wait_for_report("B3 on", 15s)) << daemon->log();
    // The state is asked for only after the daemon has told of its own transmission, the function
    // that follows B3's address.
    ASSERT_TRUE(client.read_until("Tx PL House: B Func: On", 15s));
    ASSERT_TRUE(client.write("getstatus b3\ngetstatus a2\n"));
    EXPECT_EQ(client.read_until("on", 10s).value_or(""), "on");
    EXPECT_EQ(client.read_until("unknown", 10s).value_or(""), "unknown");
    const auto reports = emulator.reports();
    // The remote repeats its frame, yet the power line gets the command once.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "B3 on"), 1);
    // No value at all, as opposed to false: A2 was never switched.
    EXPECT_EQ(emulator.unit_on('A', 2), std::nullopt);
}

TEST_F(Radio, ADoorSensorOpensReportsALowBatteryGoesMissingAndComesBack) {
    plug_receiver();
    auto daemon =
        start_with_radio("RFSENSORS = 0x79:door, 0x9f:motion\r\nRFSENSORTIMEOUT = 3s\r\n");
    // The two clients see different things. Both get the "Rx RFSEC" lines, but the "Sensor:" lines
    // go only to the one that watches, which is why the passive client can use read_line
    // throughout.
    auto passive = connect();
    auto watcher = connect_watcher();

    receiver->sense(0x79, x10emu::door_code({x10emu::SensorState::alert, x10emu::Delay::min}));
    EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
              "Rx RFSEC Addr: 0x79 Func: Contact_alert_min_DS10A");
    // read_until skips the port states and "Rx" lines that reach a watcher as well.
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
    // With the address this time, as the motion sensor goes missing too and its line may come
    // first.
    const auto missing = watcher.read_until("Sensor: 0x79", 10s);
    // "missing" is added to the last known state and doesn't replace it.
    EXPECT_EQ(without_timestamp(missing.value_or("")),
              "Sensor: 0x79 door missing door_normal battery low tamper no");
    ASSERT_TRUE(passive.write("st\n"));
    const auto listed = passive.read_until("Sensor: 0x79", 10s);
    ASSERT_TRUE(listed);
    // Compared up to "heard " only, because what follows varies with the time.
    EXPECT_NE(listed->find("Sensor: 0x79 door missing door_normal battery low tamper no heard "),
              std::string::npos)
        << *listed;

    // Sent without the low battery flag, so one message both ends the absence and sets the battery
    // back to ok.
    receiver->sense(0x79, x10emu::door_code({x10emu::SensorState::normal, x10emu::Delay::min}));
    EXPECT_TRUE(daemon->wait_for_message("Radio sensor 0x79 (door) heard again."));
    EXPECT_EQ(without_timestamp(watcher.read_until("Sensor: 0x79", 10s).value_or("")),
              "Sensor: 0x79 door door_normal battery ok tamper no");
    EXPECT_EQ(daemon->count_messages("Radio sensor 0x79 (door) missing"), 1u);

    // An id not listed is named once, with its bytes, so that a user can
    // find a new sensor's id.
    receiver->sense(0x55, x10emu::motion_code(x10emu::SensorState::alert));
    // The second byte is the id with its low four bits flipped (55 gives 5A), the fourth the
    // complement of the third (0C gives F3).
    EXPECT_TRUE(daemon->wait_for_message(
        "Radio sensor 0x55 is not in RFSENSORS; heard 55 5A 0C F3: Motion_alert_MS10A."));
}

// Reads `client`'s lines until one holds `marker` and counts those that
// hold `fragment` before it.
std::size_t count_before(LineClient& client, const std::string& fragment,
                         const std::string& marker) {
    std::size_t count = 0;
    while (const auto line = client.read_line(15s)) {
        if (line->find(marker) != std::string::npos) return count;
        if (line->find(fragment) != std::string::npos) ++count;
    }
    ADD_FAILURE() << "no line with '" << marker << "'";
    return count;
}

// For the w800 the remote's frame is 70 8F 08 F7, and its first half also completes the false
// sensor frame 9A 95 70 8F. Dropping all four of those bytes would lose the press, so the reader
// has to give up the stray ones and try 70 8F again as a beginning.
TEST_F(Radio, StrayBytesThatLookLikeASensorMakeNoSensorAndTheFrameBehindThemIsRead) {
    const struct {
        RadioModel model;
        const char* name;
        std::vector<std::uint8_t> stream;
        // None for the mr26: its frames begin with D5 AA, so 9A 95 is never taken for the start of
        // one.
        std::size_t stray_frames_logged;
    } cases[] = {
        // 9A 95 pass a sensor's id check and take the remote's 70 8F for a
        // code no sensor sends.
        {RadioModel::w800, "w800", {0x9A, 0x95, 0x70, 0x8F, 0x08, 0xF7}, 1},
        {RadioModel::mr26, "mr26", {0x9A, 0x95, 0xD5, 0xAA, 0x70, 0x08, 0xAD}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both daemons write the one log of the folder.
        const std::string stray_frame =
            "Radio frame of a code no sensor sends, dropped: 9A 95 70 8F.";
        const std::string dropped = "that began no frame";
        plug_receiver(c.model);
        auto daemon = start_with_radio("", c.name);
        // Counts taken before the bytes are sent; the checks below compare against them, because
        // the second daemon finds the first one's lines in the log.
        const std::size_t stray_frames_before = daemon->count_messages(stray_frame);
        const std::size_t dropped_before = daemon->count_messages(dropped);
        const std::size_t sensors_before = daemon->count_messages("Radio sensor");
        auto passive = connect();
        receiver->send_raw(c.stream);
        EXPECT_EQ(without_timestamp(passive.read_line(10s).value_or("")),
                  "Rx RF HouseUnit: B3 Func: On")
            << daemon->log();
        // The stray bytes cost themselves alone: the first note of bytes
        // dropped names one or both (the rest is told a minute later).
        ASSERT_TRUE(daemon->wait_for_messages(dropped, dropped_before + 1)) << daemon->log();
        std::string note;
        // Runs to the end without a break to keep the last match, which belongs to the daemon of
        // this round.
        for (const std::string& message : daemon->messages())
            if (message.find(dropped) != std::string::npos) note = message;
        EXPECT_TRUE(note.find("Radio receiver: 2 bytes") != std::string::npos ||
                    note.find("Radio receiver: 1 byte ") != std::string::npos)
            << note;
        EXPECT_EQ(daemon->count_messages(stray_frame), stray_frames_before + c.stray_frames_logged)
            << daemon->log();
        // 9A isn't announced as an unlisted sensor either: the code is checked before the id is
        // reported.
        EXPECT_EQ(daemon->count_messages("Radio sensor"), sensors_before) << daemon->log();
        daemon.reset();
        receiver.reset();
    }
}

TEST_F(Radio, ADoorSensorsCombinedLowBatteryAndTamperClosesTheDoorInEveryClient) {
    plug_receiver();
    auto daemon = start_with_radio("RFSENSORS = 0x79:door\r\n");
    auto passive = connect();
    auto watcher = connect_watcher();

    receiver->sense(0x79, x10emu::door_code({x10emu::SensorState::alert, x10emu::Delay::min}));
    EXPECT_EQ(without_timestamp(watcher.read_until("Sensor:", 10s).value_or("")),
              "Sensor: 0x79 door door_alert battery ok tamper no");
    // C5, as the emulator's "sec 0x79 door normal min low tamper" sends it.
    const std::uint8_t closed =
        x10emu::door_code({x10emu::SensorState::normal, x10emu::Delay::min, true, true});
    // Pins the byte itself, so that a change in door_code can't quietly turn this into a test of
    // another code.
    ASSERT_EQ(closed, 0xC5);
    receiver->sense(0x79, closed);
    // Not read_line: the "Rx" line of the alert before it is still unread in this client. With the
    // tamper flag the name ends in DS12A, where the codes without it end in DS10A.
    EXPECT_TRUE(
        passive.read_until("Rx RFSEC Addr: 0x79 Func: Contact_normal_min_low_tamper_DS12A", 10s))
        << daemon->log();
    EXPECT_EQ(without_timestamp(watcher.read_until("Sensor:", 10s).value_or("")),
              "Sensor: 0x79 door door_normal battery low tamper yes");
    ASSERT_TRUE(passive.write("st\n"));
    const auto listed = passive.read_until("Sensor: 0x79", 10s);
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("Sensor: 0x79 door door_normal battery low tamper yes heard "),
              std::string::npos)
        << *listed;
}

// Copies can't be recognised by comparing a frame with the one just before it: in an alternating
// stream each differs from its neighbour, and all five would count as new presses.
TEST_F(Radio, InterleavedCopiesOfTwoTransmittersAreOnePressEach) {
    plug_receiver();
    auto daemon = start_with_radio("RFSENSORS = 0x79:door\r\n");
    auto passive = connect();
    auto watcher = connect_watcher();

    // A palm pad pressed while a door closes: five copies of each, alternating.
    receiver->together(
        {RadioPress{'A', 1, RadioFunction::on}},
        {x10emu::SensorSignal{0x79, x10emu::door_code({x10emu::SensorState::normal})}});
    ASSERT_TRUE(receiver->wait_until_sent(10s));
    // Marks the end of the stream. It is sent only after the last copy has left, so a duplicate
    // line would come before it and be counted.
    receiver->press_once({'C', 1, RadioFunction::on});
    EXPECT_EQ(count_before(passive, "Rx RF HouseUnit: A1 Func: On", "HouseUnit: C1"), 1u);
    EXPECT_EQ(count_before(watcher, "Sensor: 0x79 door door_normal", "HouseUnit: C1"), 1u);
}

TEST_F(Radio, TheReceiverUnpluggedAndBackWhileTheInterfaceWorksOnAndWatchersAreTold) {
    plug_receiver();
    auto daemon = start_with_radio();
    auto client = connect();
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    ASSERT_TRUE(watcher.read_until("Watch: on"));
    // A watcher is told the state of both ports at once, the interface's first, so a later "Radio:
    // lost" is a change from a known state.
    EXPECT_EQ(without_timestamp(watcher.read_line(10s).value_or("")), "Port: ok");
    EXPECT_EQ(without_timestamp(watcher.read_line(10s).value_or("")), "Radio: ok");
    receiver->unplug();
    EXPECT_TRUE(daemon->wait_for_message("Lost radio receiver port '" + receiver_link.string()))
        << daemon->log();
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: lost");
    // Sent while the receiver is gone: the interface's port must not wait for the radio's.
    ASSERT_TRUE(client.write("pl f3 on\n"));
    EXPECT_TRUE(emulator.wait_for_report("F3 on", 15s)) << daemon->log();

    receiver->replug();
    // A longer limit than usual, since the daemon has to notice by itself that the port is back.
    EXPECT_TRUE(daemon->wait_for_message("Reopened radio receiver port", 20s)) << daemon->log();
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: ok");
    receiver->press({'C', 4, RadioFunction::off});
    EXPECT_TRUE(client.read_until("Rx RF HouseUnit: C4 Func: Off", 10s)) << daemon->log();
    EXPECT_EQ(daemon->count_messages("Lost radio receiver port"), 1u);
    // Losing one port must not be reported as the loss of the other.
    EXPECT_EQ(daemon->count_messages("Lost serial port"), 0u);
}

TEST_F(Radio, AReceiverMissingAtStartIsSaidOnceAndTakenWhenItComes) {
    // start_with_radio would fail here, as it waits for an open receiver. The config leaves out
    // RFRECEIVER, and the w800 frame at the end is read all the same.
    auto daemon = start_with_socket("RFPORT = " + receiver_link.string() + "\r\n");
    EXPECT_TRUE(
        daemon->wait_for_message("Can't open radio receiver port '" + receiver_link.string() + "'"))
        << daemon->log();
    auto client = connect();
    auto watcher = connect();
    ASSERT_TRUE(watcher.write("watch\n"));
    // A watcher that comes after the failed open still learns of it, through the state sent when
    // its watch begins.
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: lost");
    ASSERT_TRUE(client.write("pl f2 on\n"));
    EXPECT_TRUE(emulator.wait_for_report("F2 on", 15s));
    plug_receiver();
    EXPECT_TRUE(daemon->wait_for_message("Reopened radio receiver port", 20s)) << daemon->log();
    // One message, however many attempts were made before the receiver came.
    EXPECT_EQ(daemon->count_messages("Can't open radio receiver port"), 1u);
    EXPECT_EQ(without_timestamp(watcher.read_until("Radio", 10s).value_or("")), "Radio: ok");
    receiver->press({'A', 1, RadioFunction::on});
    EXPECT_TRUE(client.read_until("Rx RF HouseUnit: A1 Func: On", 10s));
}

// The power line's reports, each with the time the emulator made it.
class TimedReports {
  public:
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        // The time is that of the call to add, to be compared with the receiver's own send times
        // on the same clock.
        reports_.push_back({line, std::chrono::steady_clock::now()});
    }
    // Returns a copy, so the caller can walk through it without holding the lock.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> all() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> reports_;
};

x10emu::Settings reporting_to(const std::shared_ptr<TimedReports>& reports) {
    x10emu::Settings settings = device_pace();
    // The callback holds its own share of the recorder. The fixture's member is destroyed before
    // the base class with its emulator, so a plain reference could be left dangling by a late
    // report.
    settings.on_report = [reports](const std::string& line) { reports->add(line); };
    return settings;
}

class RadioToPowerLine : public Radio {
  protected:
    // Makes the recorder first and delegates, because the same object has to reach both the base
    // class and the member.
    RadioToPowerLine() : RadioToPowerLine(std::make_shared<TimedReports>()) {}
    // Moving from `timed` is correct only because the base class is initialised before the member;
    // by then reporting_to has made its copy.
    explicit RadioToPowerLine(std::shared_ptr<TimedReports> timed)
        : Radio(reporting_to(timed)), reports(std::move(timed)) {}

    std::shared_ptr<TimedReports> reports;
};

TEST_F(RadioToPowerLine, AHeldDimKeepsPaceWithThePowerLineAndStopsSoonAfterTheRelease) {
    plug_receiver();
    auto daemon = start_with_radio("RFTOPL = K\r\n");
    auto client = connect();
    // Dim carries no unit, so K9 is switched on first to give it one to act on; the emulator then
    // reports "K9 dim".
    receiver->press({'K', 9, RadioFunction::on});
    ASSERT_TRUE(emulator.wait_for_report("K9 on", 15s)) << daemon->log();

    receiver->hold({'K', 0, RadioFunction::dim}, 10s);
    ASSERT_TRUE(receiver->wait_until_sent(20s));
    // The time of the last frame the remote sent stands for the release of the button.
    const auto released = receiver->sent_timed().back().at;
    // Everything the remote queued is ahead of this.
    ASSERT_TRUE(client.write("pl k10 on\n"));
    ASSERT_TRUE(emulator.wait_for_report("K10 on", 60s)) << daemon->log();
    // The daemon announces K10 only after the Dims queued ahead of it, so this counts the whole
    // hold.
    const std::size_t radio_dims =
        count_before(client, "Rx RF House: K Func: Dim", "Tx PL HouseUnit: K10");

    int codes = 0;
    int steps = 0;
    // Stays at the clock's epoch if no dim is reported. The time check below would then pass, but
    // the comparison of steps fails with 0.
    std::chrono::steady_clock::time_point last{};
    for (const auto& [line, at] : reports->all()) {
        if (line.rfind("K9 dim ", 0) != 0) continue;
        ++codes;
        // "K9 dim " has seven characters, so the number after it is read: "K9 dim 3" adds 3 steps
        // for one code.
        steps += std::stoi(line.substr(7));
        last = at;
    }
    const auto after_release =
        std::chrono::duration_cast<std::chrono::milliseconds>(last - released);
    const std::string figures = std::to_string(radio_dims) + " radio Dims, " +
                                std::to_string(codes) + " codes on the power line, " +
                                std::to_string(steps) + " steps, the last " +
                                std::to_string(after_release.count()) + " ms after the release";
    // Every step the remote asked for, in fewer codes than it sent Dims, and
    // the dimming over about a code's time after the release: at worst the
    // code on the line then and the one its last Dims joined, each an
    // address and a Dim of a few steps, 1.2 to 1.4 s on the line.
    EXPECT_GE(radio_dims, 18u) << figures;
    EXPECT_EQ(static_cast<std::size_t>(steps), radio_dims) << figures;
    // Whole-number arithmetic: with 18 Dims the limit is 12, so at most 11 codes. Staying under it
    // takes several Dims joined in one code.
    EXPECT_LT(static_cast<std::size_t>(codes), radio_dims * 2 / 3) << figures;
    EXPECT_LT(after_release, 4s) << figures;
    // Stores the figures in GoogleTest's report also when the test passes.
    RecordProperty("figures", figures);
}

}  // namespace
}  // namespace e2e
