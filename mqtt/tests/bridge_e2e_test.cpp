// The bridge end to end: a real broker, the real bridge and daemon, and the
// interface emulator on the daemon's serial line.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "e2e/emulator_fixture.h"
#include "mqtt_watcher.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mqtt_testing::Broker;
using mqtt_testing::installed_program;
using mqtt_testing::Message;
using mqtt_testing::MqttWatcher;
using testing_support::DaemonLimits;
using testing_support::DaemonProcess;
using testing_support::read_file;
using testing_support::wait_until;
using testing_support::write_file;

std::size_t count_of(const std::string& text, const std::string& fragment) {
    std::size_t count = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1))
        ++count;
    return count;
}

class BridgeTest : public e2e::EmulatorTest {
  protected:
    std::unique_ptr<Broker> broker;
    std::unique_ptr<DaemonProcess> bridge;
    // Who the test's own clients are at a broker that wants a user.
    std::string user;
    std::string password;

    void SetUp() override {
        for (const char* program : {"mosquitto", "mosquitto_pub"})
            if (installed_program(program).empty())
                GTEST_SKIP() << program << " is not installed (Debian: mosquitto, "
                             << "mosquitto-clients)";
        EmulatorTest::SetUp();
        broker = std::make_unique<Broker>(dir / "broker");
    }

    std::string mqtt_settings(const std::string& units = "1-4,7") const {
        return "MQTT_HOST = 127.0.0.1\r\nMQTT_PORT = " + std::to_string(broker->port()) +
               "\r\nMQTT_UNITS = " + units + "\r\n";
    }

    // Runs the bridge program once with `args` and gives its exit status.
    int run_bridge_program(const std::vector<std::string>& args, std::string* out = nullptr,
                           std::string* err = nullptr) {
        DaemonLimits limits;
        limits.own_stderr = true;
        DaemonProcess run(OMBRELAY_MQTT_BINARY, dir.path(), args, limits);
        const std::optional<int> status = run.wait_exit(30s);
        if (out != nullptr) *out = run.standard_output();
        if (err != nullptr) *err = run.standard_error();
        return status.value_or(-1);
    }

    // The daemon's configuration with the bridge's settings and, from
    // print-config, the task lines that publish power-line events.
    void write_bridge_config(const std::string& units = "1-4,7", const std::string& extra = "") {
        write_config(mqtt_settings(units) + extra);
        std::string lines;
        ASSERT_EQ(run_bridge_program({"--config", "ombrelay.cfg", "print-config"}, &lines), 0);
        write_config(mqtt_settings(units) + extra + lines);
    }

    void start_bridge() {
        DaemonLimits limits;
        limits.own_stderr = true;
        bridge = std::make_unique<DaemonProcess>(
            OMBRELAY_MQTT_BINARY, dir.path(), std::vector<std::string>{"--config", "ombrelay.cfg"},
            limits);
        ASSERT_TRUE(bridge_says("Connected to the broker")) << bridge_output();
        // The bridge subscribes, announces its units and then says "online":
        // once that is in, the broker holds all of it.
        MqttWatcher status(broker->port(), "ombrelay/status", user, password);
        ASSERT_TRUE(status.wait_for("ombrelay/status", "online")) << bridge_output();
    }

    bool bridge_says(const std::string& fragment, std::size_t count = 1) {
        return wait_until([&] { return count_of(bridge->standard_output(), fragment) >= count; });
    }

    bool bridge_complains(std::size_t count) {
        return wait_until([&] { return count_of(bridge->standard_error(), "\n") >= count; });
    }

    std::string bridge_output() const {
        return bridge ? "bridge said:\n" + bridge->standard_output() + bridge->standard_error()
                      : "";
    }

    void mosquitto_pub(const std::string& topic, const std::string& payload) {
        DaemonProcess pub(installed_program("mosquitto_pub"), dir.path(),
                          {"-h", "127.0.0.1", "-p", std::to_string(broker->port()), "-q", "1", "-t",
                           topic, "-m", payload});
        EXPECT_EQ(pub.wait_exit(30s), 0) << topic << " " << payload;
    }

    std::unique_ptr<MqttWatcher> watch(const std::string& filter) {
        return std::make_unique<MqttWatcher>(broker->port(), filter, user, password);
    }

    std::vector<std::string> scan_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scan))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(BridgeTest, CommandFromTheBrokerSwitchesTheUnitAndPublishesItsState) {
    write_bridge_config();
    auto daemon = start_ready();
    start_bridge();
    auto states = watch("ombrelay/+/state");

    mosquitto_pub("ombrelay/F3/set", "on");

    EXPECT_TRUE(emulator.wait_for_report("F3 on", 15s)) << bridge_output();
    EXPECT_TRUE(states->wait_for("ombrelay/F3/state", "ON"));
    EXPECT_TRUE(bridge_says("F3 ON: wrote D3Y, state published."));
    EXPECT_TRUE(daemon->wait_for_message("Found file: D3Y"));

    mosquitto_pub("ombrelay/F3/set", "OFF");
    EXPECT_TRUE(emulator.wait_for_report("F3 off", 15s));
    EXPECT_TRUE(states->wait_for("ombrelay/F3/state", "OFF"));

    // A newcomer, such as Home Assistant after a restart, finds the state kept.
    auto newcomer = watch("ombrelay/F3/state");
    ASSERT_TRUE(newcomer->wait_until([](const std::vector<Message>& got) { return !got.empty(); }));
    EXPECT_EQ(newcomer->messages().front().payload, "OFF");
    EXPECT_TRUE(newcomer->messages().front().retained);
}

TEST_F(BridgeTest, PowerLineEventRunsTheTaskThatPublishesTheState) {
    write_bridge_config();
    auto daemon = start_ready();
    start_bridge();
    auto states = watch("ombrelay/+/state");

    emulator.inject_event('F', {3}, x10emu::Function::on);
    EXPECT_TRUE(states->wait_for("ombrelay/F3/state", "ON")) << daemon->standard_output();
    EXPECT_TRUE(daemon->wait_for_message("Executed task: "));
    EXPECT_NE(daemon->log().find("publish 3 ON"), std::string::npos);

    // The daemon runs a unit's task for an event of any house, and the
    // state goes to the configured house's unit.
    emulator.inject_event('A', {4}, x10emu::Function::off);
    EXPECT_TRUE(states->wait_for("ombrelay/F4/state", "OFF")) << daemon->standard_output();
}

// The discovery messages, as a JSON parser reads them: topic, then the
// fields that tie the entity to the bridge, one line per message.
std::string parsed_discovery(const std::vector<Message>& messages, const fs::path& folder) {
    std::string input;
    for (const Message& m : messages)
        if (m.topic.find("/config") != std::string::npos)
            input += m.topic + "\t" + m.payload + "\n";
    write_file(folder / "discovery.txt", input);
    const std::string command =
        "python3 -c '"
        "import json, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    topic, payload = line.rstrip(\"\\n\").split(\"\\t\", 1)\n"
        "    d = json.loads(payload)\n"
        "    print(topic, d[\"name\"], d[\"unique_id\"], d[\"command_topic\"], "
        "d[\"state_topic\"],\n"
        "          d[\"availability_topic\"], d[\"payload_on\"], d[\"payload_off\"],\n"
        "          d[\"device\"][\"identifiers\"][0])\n"
        "' " +
        (folder / "discovery.txt").string();
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST_F(BridgeTest, DiscoveryAnnouncesEveryConfiguredUnitWithValidJson) {
    if (installed_program("python3").empty()) GTEST_SKIP() << "python3 reads the JSON";
    write_bridge_config("1-2,7", "MQTT_COMPONENT = switch\r\n");
    start_bridge();
    auto discovery = watch("homeassistant/#");
    ASSERT_TRUE(discovery->sync("homeassistant/sync"));

    std::vector<Message> retained;
    for (const Message& m : discovery->messages())
        if (m.retained) retained.push_back(m);
    std::sort(retained.begin(), retained.end(),
              [](const Message& a, const Message& b) { return a.topic < b.topic; });
    EXPECT_EQ(parsed_discovery(retained, dir.path()),
              "homeassistant/switch/ombrelay_f1/config X-10 F1 ombrelay_f1 ombrelay/F1/set "
              "ombrelay/F1/state ombrelay/status ON OFF ombrelay\n"
              "homeassistant/switch/ombrelay_f2/config X-10 F2 ombrelay_f2 ombrelay/F2/set "
              "ombrelay/F2/state ombrelay/status ON OFF ombrelay\n"
              "homeassistant/switch/ombrelay_f7/config X-10 F7 ombrelay_f7 ombrelay/F7/set "
              "ombrelay/F7/state ombrelay/status ON OFF ombrelay\n");
    for (const Message& m : retained) EXPECT_FALSE(m.payload.empty()) << m.topic;
    if (!retained.empty()) std::printf("discovery payload: %s\n", retained.front().payload.c_str());

    auto status = watch("ombrelay/status");
    ASSERT_TRUE(status->wait_for("ombrelay/status", "online"));
    EXPECT_TRUE(status->messages().front().retained);
}

TEST_F(BridgeTest, KilledBridgeLeavesOfflineByItsWill) {
    write_bridge_config();
    start_bridge();
    auto status = watch("ombrelay/status");
    ASSERT_TRUE(status->wait_for("ombrelay/status", "online"));

    bridge->kill_now();

    EXPECT_TRUE(status->wait_for("ombrelay/status", "offline"));
    auto newcomer = watch("ombrelay/status");
    EXPECT_TRUE(newcomer->wait_for("ombrelay/status", "offline"));
}

TEST_F(BridgeTest, StoppedBridgeSaysOfflineAndExitsCleanly) {
    write_bridge_config();
    start_bridge();
    auto status = watch("ombrelay/status");
    ASSERT_TRUE(status->wait_for("ombrelay/status", "online"));

    kill(bridge->pid(), SIGTERM);

    EXPECT_EQ(bridge->wait_exit(), 0);
    EXPECT_TRUE(status->wait_for("ombrelay/status", "offline"));
    EXPECT_NE(bridge->standard_output().find("Stopping on signal SIGTERM."), std::string::npos);
}

TEST_F(BridgeTest, RestartedBrokerIsReconnectedAndToldEverythingAgain) {
    write_bridge_config();
    auto daemon = start_ready();
    start_bridge();

    broker->stop();
    ASSERT_TRUE(bridge_says("Lost the connection to the broker")) << bridge_output();
    broker->start();  // without persistence: every retained message is gone

    ASSERT_TRUE(bridge_says("Connected to the broker", 2)) << bridge_output();
    auto watcher = watch("#");
    EXPECT_TRUE(watcher->wait_for("ombrelay/status", "online"));
    // Retained or live, depending on who came first: either way from the
    // bridge, since the new broker started empty.
    EXPECT_TRUE(watcher->wait_until([](const std::vector<Message>& got) {
        return std::any_of(got.begin(), got.end(), [](const Message& m) {
            return m.topic == "homeassistant/light/ombrelay_f7/config" && !m.payload.empty();
        });
    }));
    mosquitto_pub("ombrelay/F2/set", "ON");
    EXPECT_TRUE(emulator.wait_for_report("F2 on", 15s)) << bridge_output();
}

TEST_F(BridgeTest, BadPayloadsOtherHousesAndOtherUnitsAreRefused) {
    write_bridge_config();
    start_bridge();  // no daemon: whatever the bridge writes stays in the folder
    auto states = watch("ombrelay/#");

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"ombrelay/G3/set", "ON"},  {"ombrelay/F3/set", "TOGGLE"}, {"ombrelay/F3/set", ""},
        {"ombrelay/F5/set", "ON"},  {"ombrelay/F03/set", "ON"},    {"ombrelay/F17/set", "OFF"},
        {"ombrelay/F3x/set", "ON"},
    };
    for (const auto& [topic, payload] : refused) mosquitto_pub(topic, payload);

    ASSERT_TRUE(bridge_complains(refused.size())) << bridge_output();
    const std::string complaints = bridge->standard_error();
    EXPECT_EQ(count_of(complaints, "Refused "), refused.size()) << complaints;
    EXPECT_NE(complaints.find("Refused ombrelay/G3/set: house G is not this bridge's house F."),
              std::string::npos)
        << complaints;
    ASSERT_TRUE(states->sync("ombrelay/sync"));
    EXPECT_TRUE(scan_names().empty());
    EXPECT_TRUE(states->on("ombrelay/F3/state").empty());
}

TEST_F(BridgeTest, RetainedCommandIsNotTakenAgainAtConnect) {
    write_bridge_config();
    {
        auto sender = watch("ombrelay/sync");
        ASSERT_TRUE(sender->publish("ombrelay/F1/set", "ON", true));
    }
    start_bridge();
    ASSERT_TRUE(bridge_complains(1)) << bridge_output();
    EXPECT_NE(bridge->standard_error().find("Ignored retained command on ombrelay/F1/set"),
              std::string::npos);
    EXPECT_TRUE(scan_names().empty());
}

TEST_F(BridgeTest, UnwritableScanFolderIsReportedOnceAndCommandsDropped) {
    fs::remove(scan);
    write_bridge_config();
    start_bridge();
    auto states = watch("ombrelay/#");

    mosquitto_pub("ombrelay/F1/set", "ON");
    mosquitto_pub("ombrelay/F2/set", "ON");
    // The bridge takes messages in order: once it has refused this one, it
    // is done with both commands before the folder comes back.
    mosquitto_pub("ombrelay/F2/set", "DIM");
    ASSERT_TRUE(bridge_complains(1)) << bridge_output();
    ASSERT_TRUE(bridge_says("Cannot write commands into the scan folder 'scan'"));
    fs::create_directory(scan);
    mosquitto_pub("ombrelay/F3/set", "ON");

    ASSERT_TRUE(bridge_says("F3 ON: wrote D3Y")) << bridge_output();
    const std::string said = bridge->standard_output();
    EXPECT_EQ(count_of(said, "Cannot write commands"), 1u) << said;
    EXPECT_NE(said.find("The scan folder 'scan' takes commands again."), std::string::npos);
    EXPECT_EQ(scan_names(), std::vector<std::string>{"D3Y"});
    ASSERT_TRUE(states->wait_for("ombrelay/F3/state", "ON"));
    EXPECT_TRUE(states->on("ombrelay/F1/state").empty());
    EXPECT_TRUE(states->on("ombrelay/F2/state").empty());
}

TEST_F(BridgeTest, PublishSendsOneRetainedStateOfAnyUnit) {
    write_bridge_config();
    std::string err;
    EXPECT_EQ(run_bridge_program({"--config", "ombrelay.cfg", "publish", "9", "on"}, nullptr, &err),
              0)
        << err;
    auto newcomer = watch("ombrelay/F9/state");
    ASSERT_TRUE(newcomer->wait_for("ombrelay/F9/state", "ON"));
    EXPECT_TRUE(newcomer->messages().front().retained);
}

TEST_F(BridgeTest, PublishRefusesBadArgumentsAndGivesUpWithoutBroker) {
    write_bridge_config();
    const struct {
        std::vector<std::string> args;
        int status;
        const char* complaint;
    } cases[] = {
        {{"publish", "17", "ON"}, 2, "unit '17' is not 1 to 16"},
        {{"publish", "0", "ON"}, 2, "unit '0' is not 1 to 16"},
        {{"publish", "3", "dim"}, 2, "state 'dim' is not ON or OFF"},
        {{"publish", "3"}, 2, "publish takes a unit and ON or OFF"},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--config", "absent.cfg", "publish", "3", "ON"}, 1, "'absent.cfg'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--config", "ombrelay.cfg"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(run_bridge_program(args, nullptr, &err), c.status) << c.complaint;
        EXPECT_NE(err.find(c.complaint), std::string::npos) << err;
    }

    broker->stop();
    std::string err;
    EXPECT_EQ(run_bridge_program({"--config", "ombrelay.cfg", "publish", "3", "ON"}, nullptr, &err),
              1);
    EXPECT_NE(err.find("publishing F3 ON failed: cannot reach the broker at 127.0.0.1:"),
              std::string::npos)
        << err;
}

TEST_F(BridgeTest, PrintConfigGivesTaskLinesAndLeavesTheFileAlone) {
    write_config(mqtt_settings("2,5"));
    const std::string before = read_file(dir / "ombrelay.cfg");
    std::string out;
    ASSERT_EQ(run_bridge_program({"--config", "ombrelay.cfg", "print-config"}, &out), 0);
    const std::string command = std::string(OMBRELAY_MQTT_BINARY) + " --config " +
                                (dir / "ombrelay.cfg").string() + " publish ";
    EXPECT_EQ(out, "control2on = " + command + "2 ON\ncontrol2off = " + command + "2 OFF\n" +
                       "control5on = " + command + "5 ON\ncontrol5off = " + command + "5 OFF\n");
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"), before);
}

TEST_F(BridgeTest, UserAndPasswordFileLetItIn) {
    if (installed_program("mosquitto_passwd").empty()) GTEST_SKIP() << "no mosquitto_passwd";
    fs::create_directories(dir / "secure");
    DaemonProcess make_users(installed_program("mosquitto_passwd"), dir.path(),
                             {"-c", "-b", (dir / "secure/users").string(), "relay", "pa ss"});
    ASSERT_EQ(make_users.wait_exit(30s), 0);
    broker = std::make_unique<Broker>(dir / "secure", "allow_anonymous false\npassword_file " +
                                                          (dir / "secure/users").string() + "\n");
    user = "relay";
    password = "pa ss";
    write_file(dir / "secret", "pa ss\n");
    chmod((dir / "secret").c_str(), 0600);
    write_bridge_config("1-4", "MQTT_USER = relay\r\nMQTT_PASSWORD_FILE = secret\r\n");

    start_bridge();
    DaemonProcess pub(installed_program("mosquitto_pub"), dir.path(),
                      {"-h", "127.0.0.1", "-p", std::to_string(broker->port()), "-u", "relay", "-P",
                       "pa ss", "-t", "ombrelay/F2/set", "-m", "ON"});
    EXPECT_EQ(pub.wait_exit(30s), 0);
    EXPECT_TRUE(bridge_says("F2 ON: wrote D2Y")) << bridge_output();
    std::string err;
    EXPECT_EQ(
        run_bridge_program({"--config", "ombrelay.cfg", "publish", "2", "OFF"}, nullptr, &err), 0)
        << err;

    write_file(dir / "secret", "wrong\n");
    EXPECT_EQ(
        run_bridge_program({"--config", "ombrelay.cfg", "publish", "2", "OFF"}, nullptr, &err), 1);
    EXPECT_NE(err.find("refused the connection: Connection Refused: not authorised"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("wrong"), std::string::npos) << "the password never shows";
}

TEST_F(BridgeTest, HelpAndVersionPrintAndTouchNothing) {
    std::string out;
    EXPECT_EQ(run_bridge_program({"--help"}, &out), 0);
    EXPECT_EQ(out.rfind("Usage: ombrelay-mqtt [--config FILE]", 0), 0u) << out;
    EXPECT_EQ(run_bridge_program({"--config", "absent.cfg", "--version"}, &out), 0);
    EXPECT_EQ(out.rfind("ombrelay-mqtt 7.", 0), 0u) << out;
    EXPECT_FALSE(fs::exists(dir / "absent.cfg"));
}

// Not a timed test: it asserts only that the commands arrive, and reports
// how long the road from a publish to the command file and to the serial
// line took.
TEST_F(BridgeTest, ReportsTheTimeFromPublishToTheFirstSerialByte) {
    write_bridge_config();
    auto daemon = start_ready();
    start_bridge();
    auto client = watch("ombrelay/+/state");

    using Milliseconds = std::chrono::duration<double, std::milli>;
    std::vector<double> to_file;
    std::vector<double> to_serial;
    for (int round = 0; round < 6; ++round) {
        const bool on = round % 2 == 0;
        const fs::path file = scan / (on ? "D1Y" : "D1N");
        emulator.clear_records();
        emulator.clear_reports();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(client->publish("ombrelay/F1/set", on ? "ON" : "OFF"));
        // Watched closely: the daemon takes the file at its next pass.
        while (!fs::exists(file) && emulator.received_timed().empty() &&
               std::chrono::steady_clock::now() - sent < 15s)
            std::this_thread::sleep_for(200us);
        if (fs::exists(file))
            to_file.push_back(Milliseconds(std::chrono::steady_clock::now() - sent).count());
        ASSERT_TRUE(emulator.wait_for_report(on ? "F1 on" : "F1 off", 15s)) << bridge_output();
        const std::vector<x10emu::TimedByte> got = emulator.received_timed();
        ASSERT_FALSE(got.empty());
        to_serial.push_back(Milliseconds(got.front().at - sent).count());
    }
    for (auto* series : {&to_file, &to_serial}) std::sort(series->begin(), series->end());
    const auto report = [](const char* what, const std::vector<double>& ms) {
        if (ms.empty()) return;
        std::printf("publish to %s: min %.1f ms, median %.1f ms, max %.1f ms (%zu rounds)\n", what,
                    ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
    };
    report("command file", to_file);
    report("first serial byte", to_serial);
    RecordProperty("publish_to_first_byte_median_ms",
                   std::to_string(to_serial[to_serial.size() / 2]));
}

}  // namespace
