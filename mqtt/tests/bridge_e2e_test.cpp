// The bridge end to end: a real broker, the real bridge and daemon, and the
// interface emulator on the daemon's serial line.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "x10emu/radio_receiver.h"
#include "x10emu/security_code.h"

namespace {

using namespace bridge_e2e;

TEST_F(BridgeTest, CommandFromTheBrokerSwitchesTheUnitAndTheLinePublishesItsState) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon);

    // The payload is lower case on purpose: commands are taken in either case, while the state
    // that comes back on the retained topic is ON or OFF in capitals.
    mosquitto_pub("ombrelay/F3/set", "on");

    EXPECT_TRUE(emulator.wait_for_report("F3 on", 15s)) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/F3/state", "ON"));
    // The log line ties the broker's command to the request it became at the daemon, here "pl f3
    // on". Later tests look for the same form, so a change to its wording breaks them too.
    EXPECT_TRUE(bridge_says("F3 ON: sent pl f3 on.")) << bridge_output();

    mosquitto_pub("ombrelay/F3/set", "OFF");
    EXPECT_TRUE(emulator.wait_for_report("F3 off", 15s));
    EXPECT_TRUE(topics->wait_for("ombrelay/F3/state", "OFF"));
    // Only the line's own word: no event for what the bridge sent.
    EXPECT_TRUE(topics->sync("ombrelay/sync"));
    // An empty list proves something only once earlier messages have had time to arrive, so the
    // sync has to stand before this check.
    EXPECT_TRUE(topics->on("ombrelay/F3/event").empty());

    // A newcomer, such as Home Assistant after a restart, finds the state kept.
    auto newcomer = watch("ombrelay/F3/state");
    // The subscription is made after both switches, so what it gets is what the broker kept: one
    // message with the last state, OFF, and not the ON before it. The retain flag is set because
    // the broker delivers it from its store at subscription.
    ASSERT_TRUE(newcomer->wait_until([](const std::vector<Message>& got) { return !got.empty(); }));
    EXPECT_EQ(newcomer->messages().front().payload, "OFF");
    EXPECT_TRUE(newcomer->messages().front().retained);
}

TEST_F(BridgeTest, CommandFileAndWallSwitchInAnotherHouseShowTheirStateAndEvents) {
    std::unique_ptr<DaemonProcess> daemon;
    // Bare numbers in the unit list belong to house F, the HOUSECODE of these settings, while B3
    // names its house. The list therefore covers F1 to F4 and B3, and leaves A3 out.
    auto topics = start_all(daemon, "1-4,B3");

    // Another client of the daemon: a command file.
    drop_file("D2Y");
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/state", "ON")) << bridge_output();

    // A wall switch in house B, and one of a unit nobody bridges.
    emulator.inject_event('B', {3}, x10emu::Function::on);
    // A press heard on the line gives two messages: the retained state for what the unit is now,
    // and the event for what was done. The command file above gives the state alone.
    EXPECT_TRUE(topics->wait_for("ombrelay/B3/state", "ON")) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/B3/event", R"({"event_type":"on"})"));
    // A3's press goes first and B3's follows on the same line. Once B3's OFF has been published,
    // the press of A3 has been through the bridge as well, so its missing state further down is no
    // matter of timing.
    emulator.inject_event('A', {3}, x10emu::Function::off);
    emulator.inject_event('B', {3}, x10emu::Function::off);
    EXPECT_TRUE(topics->wait_for("ombrelay/B3/state", "OFF"));
    EXPECT_TRUE(topics->wait_for("ombrelay/B3/event", R"({"event_type":"off"})"));

    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    for (const Message& m : topics->on("ombrelay/B3/event")) EXPECT_FALSE(m.retained);
    // The neighbour's B3 is not F3, and A3 is nobody's.
    EXPECT_TRUE(topics->on("ombrelay/F3/state").empty());
    EXPECT_TRUE(topics->on("ombrelay/A3/state").empty());
    EXPECT_TRUE(topics->on("ombrelay/F2/event").empty()) << "a command file is no event";
}

TEST_F(BridgeTest, BrightnessOnADimmerGoesByStepsFromWhereTheLineLeftIt) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1-4", "MQTT_DIMMERS = 2\r\n");

    // Level unknown: full first, then down 15 steps to 7 of 22.
    mosquitto_pub("ombrelay/F2/brightness/set", "50");
    // A dimmer takes relative steps only, so an unknown level needs a known start: On, full
    // brightness, then down. From 22 steps, 15 down leave 7, which is shown as 50; the brightness
    // scale is therefore not proportional to the steps.
    ASSERT_TRUE(emulator.wait_for_report("F2 dim 15", 15s)) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/brightness", "50")) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/state", "ON"));

    // Known now: 7 steps up to 14 of 22.
    emulator.clear_reports();
    mosquitto_pub("ombrelay/F2/brightness/set", "90");
    // The mirror plans from the level it holds: 90 lies at step 14 and the lamp is at 7, so 14 - 7
    // = 7 steps up are enough. Going through full again would show as another 100 in the list at
    // the end of the test.
    ASSERT_TRUE(emulator.wait_for_report("F2 bright 7", 15s)) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/brightness", "90"));

    // Off keeps the level; a brightness comes back to it with On alone.
    mosquitto_pub("ombrelay/F2/set", "OFF");
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/state", "OFF"));
    emulator.clear_reports();
    mosquitto_pub("ombrelay/F2/brightness/set", "90");
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/state", "ON"));
    EXPECT_TRUE(emulator.wait_for_report("F2 on", 15s));
    // The wanted level is the one the unit kept while it was off, so the plan has no dim step,
    // only the On. The log still names the command as it came, a brightness of 90.
    EXPECT_TRUE(bridge_says("F2 brightness 90: sent pl f2 on."));

    // A remote's Dims on the line move it too: 22 of 210 counts each.
    emulator.inject_event('F', {2}, x10emu::Function::dim);  // 22 counts
    // Two separate Dims of 22 counts take the shown brightness from 90 to 81 and then to 64. The
    // event carries the count as the line gave it, not the brightness that results.
    emulator.inject_event('F', {2}, x10emu::Function::dim);
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/brightness", "64")) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/event", R"({"event_type":"dim","amount":22})"));
    // The whole sequence is compared, so a publish too many fails as well. 100 is the way through
    // full at the unknown start, 50 and 90 are the two commands, 81 and 64 the two Dims. Off and
    // the return to 90 add nothing, because the brightness did not change.
    EXPECT_EQ(payloads(*topics, "ombrelay/F2/brightness"),
              (std::vector<std::string>{"100", "50", "90", "81", "64"}));
}

TEST_F(BridgeTest, BrightnessOnAPresetUnitIsOneExtendedCode) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1-4", "MQTT_PRESET = 3\r\n");

    mosquitto_pub("ombrelay/F3/brightness/set", "40");
    // A preset unit is sent to an absolute level, so neither its old level nor a detour through
    // full matters. The 40 goes out as level 25 and is read back as 40, so the conversion must
    // agree in both directions.
    ASSERT_TRUE(emulator.wait_for_report("F3 preset 25", 15s)) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/F3/brightness", "40")) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/F3/state", "ON"));
    EXPECT_TRUE(bridge_says("F3 brightness 40: sent pl f3 xdim 25."));

    // Zero is no dim level but a plain Off: the interface reports "F3 off", and the state topic
    // follows.
    mosquitto_pub("ombrelay/F3/brightness/set", "0");
    EXPECT_TRUE(emulator.wait_for_report("F3 off", 15s));
    EXPECT_TRUE(topics->wait_for("ombrelay/F3/state", "OFF"));
    // A switch-only unit takes no brightness.
    mosquitto_pub("ombrelay/F1/brightness/set", "40");
    // F1 is in neither MQTT_DIMMERS nor MQTT_PRESET, so its brightness command ends in a complaint
    // that names the reason.
    EXPECT_TRUE(bridge_complains("F1 switches only")) << bridge_output();
}

// The discovery messages, as a JSON parser reads them: topic, then the
// fields that tie the entity to the bridge, one line per message.
std::string parsed_discovery(const std::vector<Message>& messages, const fs::path& folder) {
    // Topic and payload go into one line with a tab between them, which the script splits at the
    // first tab only. The filter on "/config" keeps out other traffic under the same prefix, such
    // as the message of the sync.
    std::string input;
    for (const Message& m : messages)
        if (m.topic.find("/config") != std::string::npos)
            input += m.topic + "\t" + m.payload + "\n";
    write_file(folder / "discovery.txt", input);
    // The script stands in single quotes for the shell, so it may use double quotes only. Every
    // field is read with d[...]: a payload that is no JSON, or lacks one of the fields, stops the
    // script there, and the caller's comparison fails on the shortened output.
    const std::string command =
        "python3 -c '"
        "import json, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    topic, payload = line.rstrip(\"\\n\").split(\"\\t\", 1)\n"
        "    d = json.loads(payload)\n"
        "    print(topic, d[\"name\"], d[\"unique_id\"], d[\"command_topic\"], "
        "d[\"state_topic\"],\n"
        "          d[\"availability_topic\"], d[\"payload_on\"], d[\"payload_off\"],\n"
        "          d[\"device\"][\"identifiers\"][0], d[\"device\"][\"via_device\"])\n"
        "' " +
        (folder / "discovery.txt").string();
    // The output is gathered in pieces of up to 511 characters; fgets cuts a longer line in two,
    // and appending puts it together again. When popen fails the result stays empty, which no
    // expected text matches.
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
    // F2 dims while F1 and B7 only switch, so MQTT_COMPONENT = switch can show on two units and be
    // overruled on the third. No daemon is started here: discovery depends on the settings and the
    // broker alone.
    write_bridge_config("1-2,B7", "MQTT_COMPONENT = switch\r\nMQTT_DIMMERS = 2\r\n");
    start_bridge(false);
    auto discovery = watch("homeassistant/#");
    ASSERT_TRUE(discovery->sync("homeassistant/sync"));

    // Besides the lights and switches the bridge announces events, triggers and sensors, which are
    // left out here. The rest is sorted by topic to make the order of publishing irrelevant: light
    // before switch, and b7 before f1.
    std::vector<Message> retained;
    for (const Message& m : discovery->messages())
        if (m.retained && (m.topic.find("/light/") != std::string::npos ||
                           m.topic.find("/switch/") != std::string::npos))
            retained.push_back(m);
    std::sort(retained.begin(), retained.end(),
              [](const Message& a, const Message& b) { return a.topic < b.topic; });
    // The dimmer is a light whatever MQTT_COMPONENT says; each is its
    // device's main feature, with no name of its own (JSON null).
    EXPECT_EQ(parsed_discovery(retained, dir.path()),
              "homeassistant/light/ombrelay_f2/config None ombrelay_f2 ombrelay/F2/set "
              "ombrelay/F2/state ombrelay/status ON OFF ombrelay_f2 ombrelay\n"
              "homeassistant/switch/ombrelay_b7/config None ombrelay_b7 ombrelay/B7/set "
              "ombrelay/B7/state ombrelay/status ON OFF ombrelay_b7 ombrelay\n"
              "homeassistant/switch/ombrelay_f1/config None ombrelay_f1 ombrelay/F1/set "
              "ombrelay/F1/state ombrelay/status ON OFF ombrelay_f1 ombrelay\n");
    for (const Message& m : retained) EXPECT_FALSE(m.payload.empty()) << m.topic;
    const auto dimmer = discovery->on("homeassistant/light/ombrelay_f2/config");
    ASSERT_FALSE(dimmer.empty());
    EXPECT_NE(
        dimmer.front().payload.find(
            R"("brightness_command_topic":"ombrelay/F2/brightness/set","brightness_state_topic":"ombrelay/F2/brightness","brightness_scale":100,"on_command_type":"brightness")"),
        std::string::npos)
        << dimmer.front().payload;
    std::printf("discovery payload: %s\n", dimmer.front().payload.c_str());

    auto status = watch("ombrelay/status");
    // The status topic tells whether commands can get through, not whether the bridge runs. The
    // bridge is up here, yet without a daemon it has to say offline.
    ASSERT_TRUE(status->wait_for("ombrelay/status", "offline")) << "no daemon: unavailable";
    EXPECT_TRUE(status->messages().front().retained);
}

TEST_F(BridgeTest, EventEntityOfARemoteAndItsEvents) {
    if (installed_program("python3").empty()) GTEST_SKIP() << "python3 reads the JSON";
    std::unique_ptr<DaemonProcess> daemon;
    // C1 stands in MQTT_EVENTS and not among the bridged units, so it has an event entity and
    // presses but neither a state topic nor a light.
    auto topics = start_all(daemon, "1-2", "MQTT_EVENTS = C1\r\n");
    auto discovery = watch("homeassistant/#");
    ASSERT_TRUE(discovery->sync("homeassistant/sync"));
    const auto entity = discovery->on("homeassistant/event/ombrelay_c1/config");
    ASSERT_FALSE(entity.empty());
    EXPECT_TRUE(entity.front().retained);
    EXPECT_TRUE(discovery->on("homeassistant/light/ombrelay_c1/config").empty())
        << "a remote is no light";
    write_file(dir / "event.json", entity.front().payload);
    std::string out;
    const std::string command =
        "python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); "
        "print(d[\"unique_id\"], d[\"state_topic\"], d[\"availability_topic\"], "
        "\"on\" in d[\"event_types\"], \"off\" in d[\"event_types\"], "
        "d[\"device\"][\"identifiers\"][0])' " +
        (dir / "event.json").string();
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    EXPECT_EQ(out, "ombrelay_c1_event ombrelay/C1/event ombrelay/status True True ombrelay_c1\n");

    emulator.inject_event('C', {1}, x10emu::Function::on);
    // The event is built by hand because its dim amount matters: 105 must come out as
    // "amount":105, unchanged. The presses around it use the short form without an amount.
    x10emu::LineEvent dim;
    dim.house = 'C';
    dim.units = {1};
    dim.function = x10emu::Function::dim;
    dim.dim_amount = 105;
    emulator.inject_event(dim);
    // An all-units code names a house and no unit, so the unit list is empty. The bridge has to
    // pass it on to the event units of house C, here C1.
    emulator.inject_event('C', {}, x10emu::Function::all_units_off);
    EXPECT_TRUE(topics->wait_for("ombrelay/C1/event", R"({"event_type":"all_units_off"})"))
        << bridge_output();
    // The last of the three events has been waited for, so the list is complete by now. Comparing
    // it as a whole checks the order too, and that no event came twice.
    EXPECT_EQ(
        payloads(*topics, "ombrelay/C1/event"),
        (std::vector<std::string>{R"({"event_type":"on"})", R"({"event_type":"dim","amount":105})",
                                  R"({"event_type":"all_units_off"})"}));
    EXPECT_TRUE(topics->on("ombrelay/C1/state").empty()) << "an event unit has no state";
}

TEST_F(BridgeTest, UnplugedAdapterMakesEverythingUnavailableAndCommandsAreGivenUp) {
    const std::string link = (dir / "ttyX10").string();
    // The daemon is given the link's path as its PORT, so the same name leads to the emulator
    // again after replug(). The fixture's own emulator plays no part here, which is why the
    // configuration is written by hand.
    x10emu::Settings settings = e2e::device_pace();
    settings.link_path = link;
    x10emu::Interface cable(settings);
    write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\nPORT = " + link +
                                         "\r\nHOUSECODE = F\r\n" + mqtt_settings("1-4"));
    auto daemon = start_daemon();
    ASSERT_TRUE(daemon->wait_for_message("Listening for clients"));
    start_bridge();
    auto topics = watch("ombrelay/#");
    mosquitto_pub("ombrelay/F1/set", "ON");
    ASSERT_TRUE(topics->wait_for("ombrelay/F1/state", "ON")) << bridge_output();

    const auto pulled = std::chrono::steady_clock::now();
    cable.unplug();
    ASSERT_TRUE(topics->wait_for("ombrelay/status", "offline")) << bridge_output();
    const auto unavailable = std::chrono::steady_clock::now() - pulled;
    std::printf("unplugged to offline: %.0f ms\n",
                std::chrono::duration<double, std::milli>(unavailable).count());
    EXPECT_LT(unavailable, 5s);
    EXPECT_TRUE(bridge_says("The daemon has lost its serial port")) << bridge_output();

    // A command meanwhile is given up by the daemon and changes nothing.
    mosquitto_pub("ombrelay/F1/set", "OFF");
    EXPECT_TRUE(
        bridge_complains("Given up by the daemon: pl f1 off: the serial port to the "
                         "interface is lost."))
        << bridge_output();

    cable.replug();
    EXPECT_TRUE(
        wait_until([&] { return payloads(*topics, "ombrelay/status").back() == "online"; }, 30s))
        << bridge_output();
    mosquitto_pub("ombrelay/F2/set", "ON");
    EXPECT_TRUE(cable.wait_for_report("F2 on", 15s)) << bridge_output();
    // A single ON means two things: the OFF that was given up was never shown as if it had
    // happened, and the return of the port did not make the bridge publish a state that had not
    // changed.
    EXPECT_EQ(payloads(*topics, "ombrelay/F1/state"), std::vector<std::string>{"ON"});
}

TEST_F(BridgeTest, RestartedDaemonIsFoundAgainAndAskedForEveryState) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon);
    mosquitto_pub("ombrelay/F3/set", "ON");
    ASSERT_TRUE(topics->wait_for("ombrelay/F3/state", "ON"));

    const auto stopped = std::chrono::steady_clock::now();
    kill(daemon->pid(), SIGTERM);
    ASSERT_TRUE(topics->wait_for("ombrelay/status", "offline")) << bridge_output();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    // The old daemon has to be gone before start_ready() is called. The assignment further down
    // destroys the old process object only after the new daemon has been made, and both work in
    // the same folder with the same socket and serial line.
    EXPECT_EQ(daemon->wait_exit(), 0);
    EXPECT_TRUE(bridge_says("Lost the daemon at 'ombrelay.sock'")) << bridge_output();

    // Meanwhile the unit is switched at the wall: the new daemon hears it.
    daemon = start_ready();
    EXPECT_TRUE(
        wait_until([&] { return payloads(*topics, "ombrelay/status").back() == "online"; }, 30s))
        << bridge_output();
    // The log keeps the line from the first start, so the second connection is the one to wait
    // for. The daemon tells only what it hears or knows after that, and the wall switch must not
    // be pressed earlier.
    EXPECT_TRUE(bridge_says("Connected to the daemon", 2));
    emulator.inject_event('F', {3}, x10emu::Function::off);
    EXPECT_TRUE(topics->wait_for("ombrelay/F3/state", "OFF")) << bridge_output();
    mosquitto_pub("ombrelay/F4/set", "ON");
    EXPECT_TRUE(emulator.wait_for_report("F4 on", 15s)) << bridge_output();
}

TEST_F(BridgeTest, TwoBridgesOfOnePrefixAreToldWhatIsWrongAndStopFighting) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1-3");
    // A second bridge with the same settings: the same client id.
    const fs::path second = dir / "second";
    fs::create_directories(second);
    write_file(second / "ombrelay.cfg",
               "SOCKET = " + (dir / "ombrelay.sock").string() + "\r\n" + mqtt_settings("1-3"));
    // A broker allows one connection for each client id and closes the older one when a second
    // client brings the same id. The two bridges therefore throw each other out in turn, and each
    // sees no more than a lost connection.
    auto second_bridge = start_bridge_in(second);
    // The id ends in the prefix, so two bridges with the same MQTT_PREFIX collide. The message has
    // to name both the id and the setting that resolves it, and the text is matched literally.
    const std::string cause =
        "another client is connected with this bridge's id "
        "'ombrelay-mqtt-ombrelay', most likely a second bridge with "
        "MQTT_PREFIX = ombrelay. Give each bridge its own MQTT_PREFIX.";
    const auto said = [&] {
        // Which of the two bridges recognises the cause first depends on timing, so both outputs
        // are counted together.
        return count_of(bridge->standard_output(), cause) +
               count_of(second_bridge->standard_output(), cause);
    };
    EXPECT_TRUE(wait_until([&] { return said() >= 1; }, 30s))
        << bridge_output() << second_bridge->standard_output();
    // Said once, and from then on the two knock each other off at the
    // longest pause at most, not once a second.
    const auto losses = [&] {
        const std::string lost = "Lost the connection to the broker";
        return count_of(bridge->standard_output(), lost) +
               count_of(second_bridge->standard_output(), lost);
    };
    const std::size_t before = losses();
    // The wait is for time to pass: its condition turns true after 12 s, and the limit of 15 s
    // only has to be longer than that. The result is of no interest.
    const auto deadline = std::chrono::steady_clock::now() + 12s;
    wait_until([&] { return std::chrono::steady_clock::now() >= deadline; }, 15s);
    // Only the losses after the cause was named are counted. With one reconnection a second, 12 s
    // would bring about a dozen, so at most 3 shows that the pause has grown. The counts never
    // shrink, so the unsigned subtraction cannot wrap.
    EXPECT_LE(losses() - before, 3u) << bridge_output() << second_bridge->standard_output();
    EXPECT_LE(said(), 2u);
}

TEST_F(BridgeTest, TwoInterfacesOnOneBrokerAreTwoDevices) {
    // The second interface: its own emulator, daemon, folder and prefix.
    x10emu::Interface second_cable(e2e::device_pace());
    const fs::path second = dir / "second";
    fs::create_directories(second / "scan");
    // House code and units are the same as on the first interface, so both have an F3. Only the
    // prefix, the port and the folder differ, and the prefix alone has to keep the two F3 apart on
    // the broker.
    write_file(second / "ombrelay.cfg",
               "SCANDIRECTORY = scan\r\nPORT = " + second_cable.port_path() +
                   "\r\nHOUSECODE = F\r\n" + mqtt_settings("1-3") + "MQTT_PREFIX = upstairs\r\n");
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1-3");
    DaemonProcess second_daemon(OMBRELAY_BINARY, second);
    auto second_bridge = start_bridge_in(second);
    auto upstairs = watch("upstairs/#");
    ASSERT_TRUE(upstairs->wait_for("upstairs/status", "online"))
        << second_bridge->standard_output() << second_bridge->standard_error();

    auto discovery = watch("homeassistant/light/#");
    ASSERT_TRUE(discovery->sync("homeassistant/light/sync"));
    const auto first_f3 = discovery->on("homeassistant/light/ombrelay_f3/config");
    const auto second_f3 = discovery->on("homeassistant/light/upstairs_f3/config");
    ASSERT_FALSE(first_f3.empty());
    ASSERT_FALSE(second_f3.empty());
    // Home Assistant tells entities apart by unique_id and devices by their identifiers. Both are
    // built from the prefix, as is the bridge each device hangs on: ombrelay_f3 under ombrelay,
    // and upstairs_f3 under upstairs. Without the prefix the two lamps would become one.
    EXPECT_NE(first_f3.front().payload.find(R"("unique_id":"ombrelay_f3")"), std::string::npos);
    EXPECT_NE(first_f3.front().payload.find(R"("identifiers":["ombrelay_f3"])"), std::string::npos);
    EXPECT_NE(first_f3.front().payload.find(R"("via_device":"ombrelay")"), std::string::npos);
    EXPECT_NE(second_f3.front().payload.find(R"("unique_id":"upstairs_f3")"), std::string::npos);
    EXPECT_NE(second_f3.front().payload.find(R"("identifiers":["upstairs_f3"])"),
              std::string::npos);
    EXPECT_NE(second_f3.front().payload.find(R"("via_device":"upstairs")"), std::string::npos);

    // The two F3 are taken to opposite states, upstairs by a command to ON and the first by a wall
    // switch to OFF. A message that crossed over would show as a wrong or an additional state on
    // one of the sides.
    mosquitto_pub("upstairs/F3/set", "ON");
    EXPECT_TRUE(second_cable.wait_for_report("F3 on", 15s));
    EXPECT_TRUE(upstairs->wait_for("upstairs/F3/state", "ON"));
    emulator.inject_event('F', {3}, x10emu::Function::off);
    EXPECT_TRUE(topics->wait_for("ombrelay/F3/state", "OFF"));
    ASSERT_TRUE(upstairs->sync("upstairs/sync"));
    EXPECT_EQ(payloads(*upstairs, "upstairs/F3/state"), std::vector<std::string>{"ON"});
    // The Off on the first line was injected as a wall switch and is no transmission of the
    // interface, so an empty list of reports means that the command for upstairs did not reach
    // this one.
    EXPECT_TRUE(emulator.reports().empty()) << "the first interface sent nothing";
    EXPECT_EQ(payloads(*topics, "ombrelay/status").back(), "online");
}

TEST_F(BridgeTest, UnitTakenOutOfTheSettingsHasItsDiscoveryCleared) {
    write_bridge_config("1-3,B2", "MQTT_EVENTS = C1\r\n");
    start_bridge(false);
    kill(bridge->pid(), SIGTERM);
    // The first bridge must have ended before the settings change and the next one starts; two at
    // a time would share one client id and push each other off the broker.
    ASSERT_EQ(bridge->wait_exit(), 0);
    // Three things change against the first run: F3, B2 and the remote C1 are gone, and F1 turns
    // from a light into a switch. So F1's old light topic has to be cleared as well, although the
    // unit itself stays.
    write_bridge_config("1-2", "MQTT_DIMMERS = 2\r\nMQTT_COMPONENT = switch\r\n");
    start_bridge(false);
    // What the broker holds in the end: each topic's last message. The
    // triggers of the units taken out go with their entities.
    std::vector<std::string> wanted;
    // The list must be in sorted order, because it is compared with the keys of a map and with a
    // sorted vector. Seven triggers for each of two units make 14 topics, and the seven entities
    // below bring it to 21.
    for (const char* unit : {"f1", "f2"})
        for (const char* trigger : {"all_lights_off", "all_lights_on", "all_units_off", "bright",
                                    "dim", "turn_off", "turn_on"})
            wanted.push_back(std::string("homeassistant/device_automation/ombrelay_") + unit + "/" +
                             trigger + "/config");
    for (const char* topic :
         {"homeassistant/event/ombrelay_f1/config", "homeassistant/event/ombrelay_f2/config",
          "homeassistant/event/ombrelay_macro/config", "homeassistant/light/ombrelay_f2/config",
          "homeassistant/sensor/ombrelay_last_received/config",
          "homeassistant/sensor/ombrelay_link/config", "homeassistant/switch/ombrelay_f1/config"})
        wanted.push_back(topic);
    // An empty retained message deletes a topic's stored one, and a live subscriber sees that as
    // an empty payload. So the last payload decides: a topic that was announced and then cleared
    // does not count as kept.
    const auto kept = [](const std::vector<Message>& got) {
        std::map<std::string, std::string> last;
        for (const Message& m : got) last[m.topic] = m.payload;
        std::vector<std::string> topics;
        for (const auto& [topic, payload] : last)
            if (!payload.empty()) topics.push_back(topic);
        return topics;
    };
    auto discovery = watch("homeassistant/#");
    EXPECT_TRUE(discovery->wait_until([&](const std::vector<Message>& got) {
        return kept(got) == wanted;
    })) << bridge_output();
    auto newcomer = watch("homeassistant/#");
    // The first watcher followed the clearing, while this one asks what the broker has in store
    // afterwards. The sync's own message is not retained, so the filter below leaves it out.
    ASSERT_TRUE(newcomer->sync("homeassistant/sync"));
    std::vector<std::string> retained;
    for (const Message& m : newcomer->messages())
        if (m.retained) retained.push_back(m.topic);
    std::sort(retained.begin(), retained.end());
    EXPECT_EQ(retained, wanted);
}

TEST_F(BridgeTest, KilledBridgeLeavesOfflineByItsWill) {
    write_bridge_config();
    auto daemon = start_ready();
    start_bridge();
    auto status = watch("ombrelay/status");
    ASSERT_TRUE(status->wait_for("ombrelay/status", "online"));

    // The process is killed outright and can publish nothing more. The offline comes from the
    // broker, which sends the will left at connection once the connection breaks. The newcomer
    // afterwards shows that the will is retained too.
    bridge->kill_now();

    EXPECT_TRUE(status->wait_for("ombrelay/status", "offline"));
    auto newcomer = watch("ombrelay/status");
    EXPECT_TRUE(newcomer->wait_for("ombrelay/status", "offline"));
}

TEST_F(BridgeTest, ASceneOfMoreRequestsThanTheDaemonQueuesForOneClientLosesNoUnit) {
    // 16 dimmers from an unknown level (three requests each) and 20 preset
    // lamps: 68 requests, more than the daemon queues for one client.
    std::unique_ptr<DaemonProcess> daemon;
    // The count is 16 x 3 + 20 = 68 requests for 36 units. The mirror lets at most kMostUnderWay,
    // 8, wait at the daemon, so at least 60 of them stay in the units' own plans until earlier
    // ones are done.
    auto topics = start_all(daemon, "F1-16,G1-16,H1-4",
                            "MQTT_DIMMERS = F1-16\r\nMQTT_PRESET = G1-16,H1-4\r\n");
    auto hub = watch("ombrelay/sync");
    std::vector<std::string> units;
    for (const char* house : {"F", "G"})
        for (int unit = 1; unit <= 16; ++unit) units.push_back(house + std::to_string(unit));
    for (int unit = 1; unit <= 4; ++unit) units.push_back("H" + std::to_string(unit));
    // One client sends all 36 commands over a single connection, so they arrive in a burst, as
    // from a scene. A separate mosquitto_pub process for each would spread them out and take the
    // pressure off the queue.
    for (const std::string& unit : units)
        ASSERT_TRUE(hub->publish("ombrelay/" + unit + "/brightness/set", "60"));

    // Every unit comes on, at a brightness the line took it to.
    EXPECT_TRUE(topics->wait_until(
        [&](const std::vector<Message>& got) {
            // Only state topics carry exactly "ON"; the brightness payloads are numbers and the
            // status is "online". A set is enough, since a unit may be reported on more than once
            // while its steps are sent.
            std::set<std::string> on;
            for (const Message& m : got)
                if (m.payload == "ON") on.insert(m.topic);
            for (const std::string& unit : units)
                if (!on.count("ombrelay/" + unit + "/state")) return false;
            return true;
        },
        150s))
        << bridge_output();
    // All lamps being on is not enough: a request that was refused by the full queue or given up
    // would leave a wrong level behind, so neither word may appear in the log even once.
    EXPECT_EQ(count_of(bridge->standard_error(), "Refused"), 0u) << bridge_output();
    EXPECT_EQ(count_of(bridge->standard_error(), "Given up"), 0u) << bridge_output();
}

TEST_F(BridgeTest, AReturningDaemonBringsEveryDiscoveryMessageAgainAndNoRoundedLevel) {
    // F2 is held at exactly 50 % (dimmed to it at the wall), as the state
    // file says.
    write_file(dir / "state", "F2 on 50\r\n");
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1-2", "MQTT_DIMMERS = 2\r\nSTATEFILE = state\r\n");
    // The wait accepts any value, because the test is about the level staying the same and not
    // about which number 50 in the state file is shown as.
    ASSERT_TRUE(topics->wait_until([](const std::vector<Message>& got) {
        return std::any_of(got.begin(), got.end(),
                           [](const Message& m) { return m.topic == "ombrelay/F2/brightness"; });
    })) << bridge_output();
    auto discovery = watch("homeassistant/#");
    ASSERT_TRUE(discovery->sync("homeassistant/sync"));
    std::set<std::string> announced;
    for (const Message& m : discovery->messages())
        if (m.retained && !m.payload.empty()) announced.insert(m.topic);
    // std::includes is true for an empty set, so without this check the comparison after the
    // restart could pass with nothing announced.
    ASSERT_GT(announced.size(), 10u);

    kill(daemon->pid(), SIGTERM);
    EXPECT_EQ(daemon->wait_exit(), 0);
    ASSERT_TRUE(topics->wait_for("ombrelay/status", "offline")) << bridge_output();
    auto again = watch("homeassistant/#");
    ASSERT_TRUE(again->sync("homeassistant/sync"));
    // This marks where the stored messages end. What comes after it without the retain flag was
    // published while this client was subscribed, and only that proves that the bridge announced
    // it again instead of the broker repeating it.
    const std::size_t retained_before = again->messages().size();
    daemon = start_ready();
    ASSERT_TRUE(topics->wait_for("ombrelay/status", "online", 30s)) << bridge_output();
    // Everything announced at the start is announced again, live.
    EXPECT_TRUE(again->wait_until([&](const std::vector<Message>& got) {
        std::set<std::string> live;
        for (std::size_t i = retained_before; i < got.size(); ++i)
            if (!got[i].retained) live.insert(got[i].topic);
        return std::includes(live.begin(), live.end(), announced.begin(), announced.end());
    })) << bridge_output();
    // The level the daemon holds is published as it is, every time.
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    const std::vector<std::string> shown = payloads(*topics, "ombrelay/F2/brightness");
    ASSERT_FALSE(shown.empty());
    // Planning works in whole dim steps, and a level turned into the nearest step and back could
    // come out slightly different. If such a value slipped in when the daemon returned, it would
    // differ from the first one published.
    for (const std::string& brightness : shown) EXPECT_EQ(brightness, shown.front());
}

TEST_F(BridgeTest, AllLightsOnBringsLampsToFullAndLeavesAppliancesAloneAlsoAfterRestarts) {
    std::unique_ptr<DaemonProcess> daemon;
    // F1 switches only (an appliance module); F2 is a dimmer.
    auto topics = start_all(daemon, "1-2", "MQTT_DIMMERS = 2\r\nSTATEFILE = state\r\n");
    mosquitto_pub("ombrelay/F1/set", "OFF");
    mosquitto_pub("ombrelay/F2/brightness/set", "30");
    ASSERT_TRUE(topics->wait_for("ombrelay/F1/state", "OFF")) << bridge_output();
    ASSERT_TRUE(topics->wait_until([](const std::vector<Message>& got) {
        return std::any_of(got.begin(), got.end(), [](const Message& m) {
            return m.topic == "ombrelay/F2/state" && m.payload == "ON";
        });
    })) << bridge_output();

    // The code names no unit and reaches the whole house, but lamps and appliances treat it
    // differently: F2 goes to full from 30, and F1 stays off. All lights off then takes F2 off and
    // again leaves F1 as it was.
    emulator.inject_event('F', {}, x10emu::Function::all_lights_on);
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/brightness", "100")) << bridge_output();
    emulator.inject_event('F', {}, x10emu::Function::all_lights_off);
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/state", "OFF")) << bridge_output();
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    EXPECT_EQ(payloads(*topics, "ombrelay/F1/state"), std::vector<std::string>{"OFF"});

    // The daemon's table after All lights on, told again to a restarted
    // bridge and by a restarted daemon (from its state file).
    emulator.inject_event('F', {}, x10emu::Function::all_lights_on);
    EXPECT_TRUE(topics->wait_for("ombrelay/F2/state", "ON")) << bridge_output();
    // The bridge is restarted first, with the daemon still running, so it learns the states from
    // the daemon's answer to its watch. The daemon follows, and that answer then rests on its
    // state file. F1 must stay off both ways.
    kill(bridge->pid(), SIGTERM);
    ASSERT_EQ(bridge->wait_exit(), 0);
    start_bridge();
    kill(daemon->pid(), SIGTERM);
    ASSERT_EQ(daemon->wait_exit(), 0);
    daemon = start_ready();
    // The count starts afresh with the new bridge process: its first connection is to the old
    // daemon and its second to the restarted one.
    ASSERT_TRUE(bridge_says("Connected to the daemon", 2)) << bridge_output();
    ASSERT_TRUE(wait_until([&] { return payloads(*topics, "ombrelay/status").back() == "online"; }))
        << bridge_output();
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    const std::vector<std::string> shown = payloads(*topics, "ombrelay/F1/state");
    // Here only the absence of ON is checked, not an exact list, since restarts may publish the
    // unchanged OFF again. The newcomer below then sees the one retained value.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "ON"), 0) << "the appliance ignored them";
    auto newcomer = watch("ombrelay/#");
    ASSERT_TRUE(newcomer->sync("ombrelay/sync"));
    EXPECT_EQ(payloads(*newcomer, "ombrelay/F1/state"), std::vector<std::string>{"OFF"});
}

TEST_F(BridgeTest, AnApplianceSwitchedOnAfterARemotesAllLightsOnShowsOn) {
    std::unique_ptr<DaemonProcess> daemon;
    // C1 switches only: the daemon reads it as an appliance from the same
    // settings, so its table and the bridge agree.
    auto topics = start_all(daemon, "C1");
    // The daemon's own reading of the module kinds decides how it answers All lights on. If it
    // took C1 for a lamp, it would hold C1 as on while the bridge shows it off.
    ASSERT_TRUE(daemon->wait_for_message("Module kinds: appliance C1"));
    mosquitto_pub("ombrelay/C1/set", "OFF");
    ASSERT_TRUE(topics->wait_for("ombrelay/C1/state", "OFF")) << bridge_output();

    emulator.inject_event('C', {}, x10emu::Function::all_lights_on);
    // C1's state does not move, so there is nothing to wait for on the state topic. The event does
    // come, and it shows that the bridge has dealt with All lights on before the ON is sent.
    ASSERT_TRUE(topics->wait_until([](const std::vector<Message>& got) {
        return std::any_of(got.begin(), got.end(),
                           [](const Message& m) { return m.topic == "ombrelay/C1/event"; });
    })) << bridge_output();
    mosquitto_pub("ombrelay/C1/set", "ON");
    EXPECT_TRUE(emulator.wait_for_report("C1 on", 15s)) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/C1/state", "ON")) << bridge_output();
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    // The list holds the two commands and nothing in between. If either side had quietly put C1
    // down as on, the real ON would have looked like no change, and the second entry would be
    // missing.
    EXPECT_EQ(payloads(*topics, "ombrelay/C1/state"), (std::vector<std::string>{"OFF", "ON"}));
}

TEST_F(BridgeTest, AMacroTheInterfaceRanIsAnEventOfTheInterface) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon);
    auto discovery = watch("homeassistant/event/ombrelay_macro/config");
    ASSERT_TRUE(
        discovery->wait_until([](const std::vector<Message>& got) { return !got.empty(); }));
    EXPECT_NE(discovery->messages().front().payload.find(R"("event_types":["macro"])"),
              std::string::npos);
    // The two bytes come out as the address 0x0123: of the first, 0x91, only the low digit is part
    // of it, and 0x23 is the rest.
    emulator.report_macro(0x91, 0x23);
    EXPECT_TRUE(topics->wait_for("ombrelay/macro", R"({"event_type":"macro","address":"0x0123"})"))
        << bridge_output();
    EXPECT_FALSE(topics->on("ombrelay/macro").front().retained);
}

TEST_F(BridgeTest, APressIsOneTriggerOnTheUnitsEventTopicNeverRetained) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1", "MQTT_EVENTS = C1\r\n");
    auto discovery = watch("homeassistant/device_automation/#");
    ASSERT_TRUE(discovery->sync("homeassistant/device_automation/sync"));
    const auto turn_on =
        discovery->on("homeassistant/device_automation/ombrelay_c1/turn_on/config");
    ASSERT_FALSE(turn_on.empty());
    for (const char* part : {R"("automation_type":"trigger")", R"("topic":"ombrelay/C1/event")",
                             R"("type":"button_short_press")", R"("subtype":"turn_on")",
                             R"("payload":"on")", R"("identifiers":["ombrelay_c1"])"})
        EXPECT_NE(turn_on.front().payload.find(part), std::string::npos) << part;

    emulator.inject_event('C', {1}, x10emu::Function::on);
    ASSERT_TRUE(topics->wait_for("ombrelay/C1/event", R"({"event_type":"on"})")) << bridge_output();
    // A newcomer (Home Assistant restarted) is not told the press again.
    auto newcomer = watch("ombrelay/C1/#");
    ASSERT_TRUE(newcomer->sync("ombrelay/C1/sync"));
    // A retained press would fire the automation again at each new subscription. The newcomer
    // covers C1's topics as a whole, so it would have received one.
    EXPECT_TRUE(newcomer->on("ombrelay/C1/event").empty());
    EXPECT_EQ(payloads(*topics, "ombrelay/C1/event").size(), 1u);
}

TEST_F(BridgeTest, TheLinkIsADiagnosticThatSaysWhyEverythingIsUnavailable) {
    const std::string link = (dir / "ttyX10").string();
    x10emu::Settings settings = e2e::device_pace();
    settings.link_path = link;
    x10emu::Interface cable(settings);
    write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\nPORT = " + link +
                                         "\r\nHOUSECODE = F\r\n" + mqtt_settings("1"));
    auto daemon = start_daemon();
    ASSERT_TRUE(daemon->wait_for_message("Listening for clients"));
    start_bridge();
    auto topics = watch("ombrelay/#");
    // Three topics tell three things apart: link is the daemon's serial port, bridge is this
    // program, and status, checked further down, is what the units' availability follows.
    ASSERT_TRUE(topics->wait_for("ombrelay/link", "connected")) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/bridge", "online"));
    auto discovery = watch("homeassistant/sensor/#");
    ASSERT_TRUE(discovery->sync("homeassistant/sensor/sync"));
    EXPECT_FALSE(discovery->on("homeassistant/sensor/ombrelay_link/config").empty());

    cable.inject_event('F', {1}, x10emu::Function::on);
    ASSERT_TRUE(topics->wait_until([](const std::vector<Message>& got) {
        return std::any_of(got.begin(), got.end(), [](const Message& m) {
            // "2027-01-02T20:15:03+00:00"
            return m.topic == "ombrelay/last_received" && m.payload.size() == 25 &&
                   m.payload[10] == 'T' && m.payload.substr(19) == "+00:00";
        });
    })) << bridge_output();

    cable.unplug();
    EXPECT_TRUE(topics->wait_for("ombrelay/link", "lost")) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/status", "offline"));
    cable.replug();
    EXPECT_TRUE(topics->wait_for("ombrelay/link", "connected", 30s)) << bridge_output();

    // The link is connected again at this point, so the offline that is waited for next belongs to
    // the end of the bridge and not to the cable.
    kill(bridge->pid(), SIGTERM);
    EXPECT_EQ(bridge->wait_exit(), 0);
    EXPECT_TRUE(topics->wait_for("ombrelay/bridge", "offline"));
}

TEST_F(BridgeTest, RemotesAndSensorsByRadioAreTriggersAndDevicesOfTheirOwn) {
    x10emu::RadioSettings radio;
    radio.link_path = (dir / "ttyRF").string();
    // The receiver has to exist before the daemon starts, because RFPORT names its link and the
    // daemon is expected to report the receiver as on.
    x10emu::RadioReceiver receiver(radio);
    std::unique_ptr<DaemonProcess> daemon;
    // The sensor timeout is cut to 4 s so that a silent sensor counts as missing within the test.
    // The wait for its "offline" allows 20 s, well beyond that.
    auto topics = start_all(daemon, "1",
                            "MQTT_EVENTS = C1\r\nRFPORT = " + radio.link_path +
                                "\r\nRFSENSORS = 0x79:door, 0x2a:keychain\r\n"
                                "RFSENSORTIMEOUT = 4s\r\n");
    ASSERT_TRUE(daemon->wait_for_message("Radio receiver on")) << daemon->log();
    auto discovery = watch("homeassistant/#");
    ASSERT_TRUE(discovery->sync("homeassistant/sync"));
    const auto door = discovery->on("homeassistant/binary_sensor/ombrelay_rf79/config");
    ASSERT_FALSE(door.empty());
    for (const char* part : {R"("device_class":"door")", R"("state_topic":"ombrelay/rf79/state")",
                             R"("identifiers":["ombrelay_rf79"])", R"("via_device":"ombrelay")"})
        EXPECT_NE(door.front().payload.find(part), std::string::npos) << part;
    // The two kinds of sensor are announced differently: a door has lasting states and gets
    // entities for itself and its battery, while a keychain has only presses and gets triggers.
    EXPECT_FALSE(discovery->on("homeassistant/binary_sensor/ombrelay_rf79_battery/config").empty());
    EXPECT_FALSE(
        discovery->on("homeassistant/device_automation/ombrelay_rf2a/arm_away/config").empty());

    // A remote's press: five copies, one event, never retained.
    receiver.press({'C', 1, x10emu::RadioFunction::on});
    ASSERT_TRUE(topics->wait_for("ombrelay/C1/event", R"({"event_type":"on"})")) << bridge_output();
    receiver.sense(0x2a, x10emu::keychain_code(x10emu::KeychainButton::arm));
    ASSERT_TRUE(topics->wait_for("ombrelay/rf2a/event", R"({"event_type":"arm_away"})"))
        << bridge_output();

    // The door opens with a low battery, then goes silent: missing, then back.
    receiver.sense(0x79, x10emu::door_code({x10emu::SensorState::alert, x10emu::Delay::max, true}));
    EXPECT_TRUE(topics->wait_for("ombrelay/rf79/state", "ON")) << bridge_output();
    EXPECT_TRUE(topics->wait_for("ombrelay/rf79/battery", "ON"));
    // The door's silence says nothing about the door itself, so it is told on the sensor's own
    // availability topic. That topic belongs to rf79 alone, and the units do not become
    // unavailable with it.
    EXPECT_TRUE(topics->wait_for("ombrelay/rf79/availability", "offline", 20s)) << daemon->log();
    receiver.sense(0x79, x10emu::door_code({x10emu::SensorState::normal}));
    EXPECT_TRUE(topics->wait_for("ombrelay/rf79/state", "OFF")) << bridge_output();
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    // Hearing the sensor again is enough to end the missing state. The last value is the one that
    // counts, as the topic's history also holds the offline.
    EXPECT_EQ(payloads(*topics, "ombrelay/rf79/availability").back(), "online");
    EXPECT_EQ(payloads(*topics, "ombrelay/C1/event").size(), 1u);
    for (const Message& m : topics->on("ombrelay/C1/event")) EXPECT_FALSE(m.retained);
}

TEST_F(BridgeTest, StoppedBridgeSaysOfflineAndExitsCleanly) {
    write_bridge_config();
    auto daemon = start_ready();
    start_bridge();
    auto status = watch("ombrelay/status");
    ASSERT_TRUE(status->wait_for("ombrelay/status", "online"));

    kill(bridge->pid(), SIGTERM);

    // The bridge stops in order, so it cannot rely on its will: a broker discards the will of a
    // client that says goodbye. The offline below has to be published before the connection is
    // closed.
    EXPECT_EQ(bridge->wait_exit(), 0);
    EXPECT_TRUE(status->wait_for("ombrelay/status", "offline"));
    EXPECT_NE(bridge->standard_output().find("Stopping on signal SIGTERM."), std::string::npos);
}

TEST_F(BridgeTest, RestartedBrokerAndDaemonAreReconnectedAndToldEverythingAgain) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1-4,7", "MQTT_PRESET = 3\r\n");
    mosquitto_pub("ombrelay/F3/brightness/set", "40");
    ASSERT_TRUE(topics->wait_for("ombrelay/F3/brightness", "40")) << bridge_output();
    // The watcher is a client of the broker too and is dropped before the broker stops. A new one
    // is made after the restart, which sees only what the new broker was given.
    topics.reset();

    // Both at once.
    broker->stop();
    kill(daemon->pid(), SIGTERM);
    // Both losses must be in the log before anything is started again. Otherwise a quick restart
    // could come before the bridge has noticed, and the second "Connected" waited for below would
    // not be certain.
    ASSERT_TRUE(bridge_says("Lost the connection to the broker")) << bridge_output();
    ASSERT_TRUE(bridge_says("Lost the daemon")) << bridge_output();
    EXPECT_EQ(daemon->wait_exit(), 0);
    broker->start();  // without persistence: every retained message is gone
    daemon = start_ready();

    ASSERT_TRUE(bridge_says("Connected to the broker", 2)) << bridge_output();
    auto watcher = watch("#");
    EXPECT_TRUE(watcher->wait_for("ombrelay/status", "online")) << bridge_output();
    // Retained or live, depending on who came first: either way from the
    // bridge, since the new broker started empty. The daemon kept no state
    // file, so F3 is unknown to it now and nothing is said of it.
    EXPECT_TRUE(watcher->wait_until([](const std::vector<Message>& got) {
        return std::any_of(got.begin(), got.end(), [](const Message& m) {
            return m.topic == "homeassistant/light/ombrelay_f7/config" && !m.payload.empty();
        });
    }));
    mosquitto_pub("ombrelay/F2/set", "ON");
    EXPECT_TRUE(emulator.wait_for_report("F2 on", 15s)) << bridge_output();
    EXPECT_TRUE(watcher->wait_for("ombrelay/F2/state", "ON"));
}

TEST_F(BridgeTest, KnownStatesArePublishedAgainToANewBroker) {
    write_bridge_config("1-4", "MQTT_PRESET = 3\r\nSTATEFILE = state\r\n");
    auto daemon = start_ready();
    start_bridge();
    auto topics = watch("ombrelay/#");
    mosquitto_pub("ombrelay/F3/brightness/set", "40");
    ASSERT_TRUE(topics->wait_for("ombrelay/F3/brightness", "40")) << bridge_output();
    topics.reset();

    // Only the broker goes, and the daemon has no reason to repeat what it said. The states that
    // the empty broker receives come from the mirror, which publishes all it knows at the
    // reconnection.
    broker->stop();
    ASSERT_TRUE(bridge_says("Lost the connection to the broker")) << bridge_output();
    broker->start();
    auto newcomer = watch("ombrelay/#");
    EXPECT_TRUE(newcomer->wait_for("ombrelay/F3/brightness", "40")) << bridge_output();
    EXPECT_TRUE(newcomer->wait_for("ombrelay/F3/state", "ON"));

    // The daemon keeps its table in the state file: a new one still knows.
    kill(daemon->pid(), SIGTERM);
    EXPECT_EQ(daemon->wait_exit(), 0);
    newcomer.reset();
    broker->stop();
    broker->start();
    daemon = start_ready();
    auto later = watch("ombrelay/#");
    EXPECT_TRUE(later->wait_for("ombrelay/F3/brightness", "40")) << bridge_output();
    EXPECT_TRUE(later->wait_for("ombrelay/F3/state", "ON"));
}

TEST_F(BridgeTest, BadPayloadsOtherHousesAndOtherUnitsAreRefused) {
    std::unique_ptr<DaemonProcess> daemon;
    auto states = start_all(daemon, "1-4,7", "MQTT_DIMMERS = 2\r\n");

    // The cases cover the parts of a command: G3 and F5 are well-formed but not bridged, TOGGLE
    // and the empty payload are no states, F03, F17 and F3x are no unit names, and "bright" is no
    // number. F2 dims, so that last one fails on its value alone.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"ombrelay/G3/set", "ON"},  {"ombrelay/F3/set", "TOGGLE"},
        {"ombrelay/F3/set", ""},    {"ombrelay/F5/set", "ON"},
        {"ombrelay/F03/set", "ON"}, {"ombrelay/F17/set", "OFF"},
        {"ombrelay/F3x/set", "ON"}, {"ombrelay/F2/brightness/set", "bright"},
    };
    for (const auto& [topic, payload] : refused) mosquitto_pub(topic, payload);

    ASSERT_TRUE(wait_until([&] {
        // The line ends are counted first, and then the complaints. With as many "Refused " as
        // there are commands, none was passed over and none was reported twice.
        return count_of(bridge->standard_error(), "\n") >= refused.size();
    })) << bridge_output();
    const std::string complaints = bridge->standard_error();
    EXPECT_EQ(count_of(complaints, "Refused "), refused.size()) << complaints;
    EXPECT_NE(complaints.find("Refused ombrelay/G3/set: G3 is not bridged (see MQTT_UNITS)."),
              std::string::npos)
        << complaints;
    ASSERT_TRUE(states->sync("ombrelay/sync"));
    EXPECT_TRUE(emulator.received().empty()) << "nothing went out";
    EXPECT_TRUE(states->on("ombrelay/F3/state").empty());
}

TEST_F(BridgeTest, RetainedCommandIsNotTakenAgainAtConnect) {
    write_bridge_config();
    auto daemon = start_ready();
    {
        // The sender's scope ends before the bridge starts, so the two commands are there only as
        // retained messages in the broker. The bridge meets them when it subscribes, marked as
        // retained.
        auto sender = watch("ombrelay/sync");
        ASSERT_TRUE(sender->publish("ombrelay/F1/set", "ON", true));
        ASSERT_TRUE(sender->publish("ombrelay/F1/brightness/set", "50", true));
    }
    start_bridge();
    // Taken as a command, a retained ON would switch the lamp again at each connection, whatever
    // had happened to it since. So the message is ignored for its retain flag, before its unit or
    // its value matters, and the log names its topic.
    ASSERT_TRUE(bridge_complains("Ignored retained command on ombrelay/F1/set")) << bridge_output();
    EXPECT_TRUE(bridge_complains("Ignored retained command on ombrelay/F1/brightness/set"));
    EXPECT_TRUE(emulator.received().empty());
}

TEST_F(BridgeTest, MissingSocketIsNamedAndStopsTheBridge) {
    write_config("MQTT_HOST = 127.0.0.1\r\n");
    std::string err;
    // Without a daemon to talk to the bridge has nothing to do, so it ends with status 1 and names
    // the setting, instead of waiting for a connection that cannot come.
    EXPECT_EQ(run_bridge_program({"--config", "ombrelay.cfg"}, nullptr, &err), 1);
    EXPECT_NE(err.find("SOCKET is not set"), std::string::npos) << err;
}

TEST_F(BridgeTest, PublishSendsOneRetainedStateOfAnyUnit) {
    // Old task lines keep working, without SOCKET too.
    write_config("MQTT_HOST = 127.0.0.1\r\nMQTT_PORT = " + std::to_string(broker->port()) + "\r\n");
    // One unit is given without a house and one with a small letter: 9 becomes F9 and b2 becomes
    // B2, and "on" goes out as ON. Neither has to be listed as a bridged unit.
    for (const char* unit : {"9", "b2"}) {
        std::string err;
        EXPECT_EQ(
            run_bridge_program({"--config", "ombrelay.cfg", "publish", unit, "on"}, nullptr, &err),
            0)
            << err;
    }
    auto newcomer = watch("ombrelay/+/state");
    ASSERT_TRUE(newcomer->wait_for("ombrelay/F9/state", "ON"));
    ASSERT_TRUE(newcomer->wait_for("ombrelay/B2/state", "ON"));
    EXPECT_TRUE(newcomer->messages().front().retained);
}

TEST_F(BridgeTest, PublishRefusesBadArgumentsAndGivesUpWithoutBroker) {
    write_bridge_config();
    // The status tells the kinds of failure apart: 2 for a command line that cannot be understood,
    // 1 for one that is fine but cannot be carried out, such as a missing configuration file.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* complaint;
    } cases[] = {
        {{"publish", "17", "ON"}, 2, "unit '17' is not 1 to 16"},
        {{"publish", "Q1", "ON"}, 2, "unit 'Q1' is not 1 to 16 or A1 to P16"},
        {{"publish", "0", "ON"}, 2, "unit '0' is not 1 to 16"},
        {{"publish", "3", "dim"}, 2, "state 'dim' is not ON or OFF"},
        {{"publish", "3"}, 2, "publish takes a unit and ON or OFF"},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--config", "absent.cfg", "publish", "3", "ON"}, 1, "'absent.cfg'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--config", "ombrelay.cfg"};
        // The case's own arguments follow the usual --config, so in the last case the option
        // appears twice. The complaint about absent.cfg shows that the later one counts.
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(run_bridge_program(args, nullptr, &err), c.status) << c.complaint;
        EXPECT_NE(err.find(c.complaint), std::string::npos) << err;
    }

    broker->stop();
    std::string err;
    // A single publish does not wait for the broker to return as the running bridge does. It fails
    // with status 1 and names the unit, the state and the address it tried, which is what a
    // scheduled task can report.
    EXPECT_EQ(run_bridge_program({"--config", "ombrelay.cfg", "publish", "3", "ON"}, nullptr, &err),
              1);
    EXPECT_NE(err.find("publishing F3 ON failed: cannot reach the broker at 127.0.0.1:"),
              std::string::npos)
        << err;
}

TEST_F(BridgeTest, PrintConfigSaysItIsNoLongerNeededAndPrintsNothing) {
    write_bridge_config("2,5");
    const std::string before = read_file(dir / "ombrelay.cfg");
    std::string out;
    std::string err;
    // Task lines that still call print-config must not fail, so the status is 0. The hint goes to
    // standard error and standard output stays empty, so a redirected call collects nothing.
    ASSERT_EQ(run_bridge_program({"--config", "ombrelay.cfg", "print-config"}, &out, &err), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("print-config is no longer needed"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"), before);
}

TEST_F(BridgeTest, UserAndPasswordFileLetItIn) {
    if (installed_program("mosquitto_passwd").empty()) GTEST_SKIP() << "no mosquitto_passwd";
    fs::create_directories(dir / "secure");
    DaemonProcess make_users(installed_program("mosquitto_passwd"), dir.path(),
                             {"-c", "-b", (dir / "secure/users").string(), "relay", "pa ss"});
    // The user file must be complete before the broker is started, because the broker reads it at
    // its start. It lies in a folder of its own, where the new broker keeps its files as well.
    ASSERT_EQ(make_users.wait_exit(30s), 0);
    // The new broker is constructed before the assignment destroys the fixture's first one, so for
    // a moment both run. The bridge's configuration is written only after this, once the fixture
    // holds the new broker.
    broker = std::make_unique<Broker>(dir / "secure", "allow_anonymous false\npassword_file " +
                                                          (dir / "secure/users").string() + "\n");
    user = "relay";
    password = "pa ss";
    // The password contains a space, and its file ends with a line end. The space belongs to the
    // password and the line end does not; mixing them up would make the login fail.
    write_file(dir / "secret", "pa ss\n");
    chmod((dir / "secret").c_str(), 0600);
    write_bridge_config("1-4", "MQTT_USER = relay\r\nMQTT_PASSWORD_FILE = secret\r\n");

    auto daemon = start_ready();
    start_bridge();
    DaemonProcess pub(installed_program("mosquitto_pub"), dir.path(),
                      {"-h", "127.0.0.1", "-p", std::to_string(broker->port()), "-u", "relay", "-P",
                       "pa ss", "-t", "ombrelay/F2/set", "-m", "ON"});
    EXPECT_EQ(pub.wait_exit(30s), 0);
    EXPECT_TRUE(emulator.wait_for_report("F2 on", 15s)) << bridge_output();
    std::string err;
    EXPECT_EQ(
        run_bridge_program({"--config", "ombrelay.cfg", "publish", "2", "OFF"}, nullptr, &err), 0)
        << err;

    // The program reads the password file at each run, so changing the file is enough. The
    // broker's refusal has to end the program with its reason, not with another attempt.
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
    // The version is printed even though the named configuration does not exist, so these options
    // must be answered before the file is opened. rfind with position 0 finds the text only at the
    // very start of the output.
    EXPECT_EQ(run_bridge_program({"--config", "absent.cfg", "--version"}, &out), 0);
    EXPECT_EQ(out.rfind("ombrelay-mqtt 7.", 0), 0u) << out;
    EXPECT_FALSE(fs::exists(dir / "absent.cfg"));
}

}  // namespace
