// What Home Assistant is shown of the bridge, read from what the broker
// holds: every entity named once, and no state shown live when nothing
// listens (the daemon stopped, the receiver unplugged, the bridge dead), no
// state made up at a connect, nothing of units and sensors gone, nothing of
// another bridge's taken away. A security sensor is where this matters most:
// a door shown closed and available while nobody hears it is worse than one
// shown unavailable.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "home_assistant.h"
#include "x10emu/radio_receiver.h"
#include "x10emu/security_code.h"

namespace {

using namespace bridge_e2e;
using mqtt_testing::Entity;
using mqtt_testing::HomeAssistant;
using mqtt_testing::kept_topics;

// The broker ends a session that has been silent for one and a half times
// the bridge's keep-alive of 30 seconds, and then sends its last will.
constexpr auto kKeepAliveGrace = 45s;

// The unique ids of what a door sensor 0x79 and a keychain 0x2A are in Home
// Assistant.
const std::vector<std::string> kSensorEntities = {"ombrelay_rf79", "ombrelay_rf79_battery",
                                                  "ombrelay_rf79_tamper", "ombrelay_rf2a_event"};

// Adds an emulated radio receiver to the bridge fixture. A test plugs it in, starts the daemon and
// the bridge with settings that point at it, and judges the result in two ways: through a watcher
// that listens all along, and through retained(), which shows what a late subscriber gets.
// HomeAssistant turns either list of messages into entities with an availability and a state.
class BridgeTruth : public BridgeTest {
  protected:
    // Null until plug_receiver() has run, so only tests that plug a receiver in may use it.
    std::unique_ptr<x10emu::RadioReceiver> receiver;
    // The emulator is given this path and RFPORT repeats it, so a receiver of another model can
    // take the place of the first without a new port setting.
    fs::path receiver_link = dir / "ttyRF";

    void plug_receiver(x10emu::RadioModel model = x10emu::RadioModel::w800) {
        x10emu::RadioSettings settings;
        settings.model = model;
        settings.link_path = receiver_link.string();
        receiver = std::make_unique<x10emu::RadioReceiver>(settings);
    }

    // The receiver's settings, the same for the daemon and the bridge.
    std::string radio(const std::string& sensors, const std::string& model = "w800") const {
        return "RFPORT = " + receiver_link.string() + "\r\nRFRECEIVER = " + model +
               "\r\nRFSENSORS = " + sensors + "\r\n";
    }

    // The daemon and the bridge with the units `units`, `extra` settings, a
    // door sensor 0x79 (heard closed) and a keychain 0x2A on a W800RF32.
    std::unique_ptr<MqttWatcher> start_with_sensors(std::unique_ptr<DaemonProcess>& daemon,
                                                    const std::string& units = "1",
                                                    const std::string& extra = "") {
        // The receiver comes before the daemon, which is started with the receiver's path in its
        // settings.
        plug_receiver();
        auto topics = start_all(daemon, units, extra + radio("0x79:door, 0x2a:keychain"));
        // The first frame gives the door a known state. Waiting for its OFF shows that the way
        // from the receiver to the broker works before the test proper begins. The keychain sends
        // nothing here. A failure is reported with EXPECT because ASSERT can be used only in a
        // function that returns void.
        receiver->sense(0x79, x10emu::door_code({x10emu::SensorState::normal}));
        EXPECT_TRUE(topics->wait_for("ombrelay/rf79/state", "OFF")) << bridge_output();
        return topics;
    }

    // What a subscriber that comes now is given: the broker's retained
    // messages, as Home Assistant gets them when it starts.
    std::vector<Message> retained() {
        // Each call subscribes anew, because a broker sets the retain flag on stored messages it
        // hands to a new subscription and clears it on those that pass through a running one. The
        // filter below therefore keeps what was stored and drops live traffic. Without the sync
        // the list could be read before the stored messages are all in.
        auto newcomer = watch("#");
        EXPECT_TRUE(newcomer->sync("test/sync"));
        std::vector<Message> kept;
        for (const Message& m : newcomer->messages())
            if (m.retained) kept.push_back(m);
        return kept;
    }

    // The retained topics under the prefix, for the test's report.
    static void show(const char* when, const std::vector<Message>& messages) {
        std::printf("retained %s:\n", when);
        // Matching at position 0 means "begins with": the discovery messages are left out and the
        // bridge's own topics are printed.
        for (const std::string& line : kept_topics(messages))
            if (line.rfind("homeassistant/", 0) != 0) std::printf("  %s\n", line.c_str());
    }

    // The moment is a parameter because the same messages can show an entity as available at one
    // time and as expired later.
    static void show(const char* when, const HomeAssistant& shown,
                     HomeAssistant::Clock::time_point at) {
        std::printf("Home Assistant shows %s:\n%s", when, shown.summary(at).c_str());
    }
    // Now, once everything `shown` was given has come.
    static void show(const char* when, const HomeAssistant& shown) {
        show(when, shown, HomeAssistant::Clock::now());
    }

    // The orderly end, with exit code 0, in contrast to kill_now(). A failed ASSERT leaves only
    // this function, so the calling test still runs on.
    void stop_bridge() {
        kill(bridge->pid(), SIGTERM);
        ASSERT_EQ(bridge->wait_exit(), 0) << bridge_output();
    }

    // Until Home Assistant, fed what `watcher` got (a watcher of "#"), shows
    // `unique_id` as `available`.
    static bool shown_until(const MqttWatcher& watcher, const std::string& unique_id,
                            bool available, std::chrono::milliseconds timeout = 15s) {
        // The picture is built anew from all the messages at each check, so a test need not know
        // which topic brings the change.
        return watcher.wait_until(
            [&](const std::vector<Message>& got) {
                return HomeAssistant(got).available(unique_id) == available;
            },
            timeout);
    }
};

// Zero is a sensor id like any other here, so an answer of the daemon that carries no frame must
// not be taken for one from sensor 0x00. The test looks after the first connect and after a second
// one, then sends a real frame to prove that the sensor was being heard at all.
TEST_F(BridgeTruth, ASensorWithIdZeroIsReadFromItsOwnLinesOnlyNotFromTheAnswerToWatch) {
    plug_receiver();
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1", radio("0x00:door"));
    // Once the sync is through, an empty list means that nothing was sent, not that it is still on
    // its way.
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    EXPECT_EQ(payloads(*topics, "ombrelay/rf00/state"), std::vector<std::string>{})
        << "no frame came";

    // The daemon restarted: another "Watch: on", still no frame.
    kill(daemon->pid(), SIGTERM);
    ASSERT_EQ(daemon->wait_exit(), 0);
    // The offline has to be seen before the new daemon starts: the wait for online below looks at
    // the last status, which would otherwise still be that of the first connection.
    ASSERT_TRUE(topics->wait_for("ombrelay/status", "offline")) << bridge_output();
    daemon = start_ready();
    // The first connect has already left this line in the bridge's output, so the second one is
    // asked for.
    ASSERT_TRUE(bridge_says("Connected to the daemon", 2)) << bridge_output();
    ASSERT_TRUE(wait_until([&] { return payloads(*topics, "ombrelay/status").back() == "online"; }))
        << bridge_output();
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    const std::vector<Message> after = retained();
    show("after a connect and a daemon restart", after);
    // The watcher's list covers the whole run and the loop after it what the broker kept, so a
    // state that was published and then removed would be found too.
    EXPECT_EQ(payloads(*topics, "ombrelay/rf00/state"), std::vector<std::string>{});
    for (const Message& m : after) EXPECT_NE(m.topic, "ombrelay/rf00/state") << m.payload;

    // Its own frame is read.
    receiver->sense(0x00, x10emu::door_code({x10emu::SensorState::alert}));
    // An alert from a door sensor is published as ON, where the normal code gives OFF.
    EXPECT_TRUE(topics->wait_for("ombrelay/rf00/state", "ON")) << bridge_output();
}

TEST_F(BridgeTruth, AStoppedDaemonLeavesEveryEntityUnavailableButTheDiagnosticsThatSayWhy) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_with_sensors(daemon);
    // A watcher of "#" also gets the discovery messages under homeassistant/, from which the
    // entities are made.
    auto home = watch("#");
    ASSERT_TRUE(shown_until(*home, "ombrelay_rf79", true)) << bridge_output();
    show("with the daemon", HomeAssistant(retained()));

    kill(daemon->pid(), SIGTERM);
    ASSERT_EQ(daemon->wait_exit(), 0);
    ASSERT_TRUE(topics->wait_for("ombrelay/status", "offline")) << bridge_output();
    // Both topics must have changed before the retained messages are read, or the picture could
    // mix the time before the stop with the time after it.
    ASSERT_TRUE(topics->wait_for("ombrelay/link", "lost"));
    const std::vector<Message> after = retained();
    show("with the daemon stopped", after);
    const HomeAssistant shown(after);
    show("with the daemon stopped", shown);
    // Seven ids in all: the four of the sensors, the unit F1 with its event entity, and the macro
    // entity.
    std::vector<std::string> unavailable = kSensorEntities;
    for (const char* unit : {"ombrelay_f1", "ombrelay_f1_event", "ombrelay_macro"})
        unavailable.push_back(unit);
    for (const std::string& id : unavailable) {
        // An entity that was never announced is not available either, so its presence is asserted
        // first; otherwise the next check could pass without proving anything.
        ASSERT_NE(shown.entity(id), nullptr) << id;
        EXPECT_FALSE(shown.available(id)) << id;
    }
    EXPECT_TRUE(shown.available("ombrelay_link"));
    EXPECT_EQ(shown.state("ombrelay_link"), "lost");
}

// The daemon keeps running here, so only the sensors may go. F1 and the link entity are the
// counter-check that the loss of the receiver is not taken for the loss of the daemon.
TEST_F(BridgeTruth, AnUnpluggedReceiverLeavesItsSensorsUnavailableAndTheUnitsAvailable) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_with_sensors(daemon);
    auto home = watch("#");
    ASSERT_TRUE(shown_until(*home, "ombrelay_rf79", true)) << bridge_output();

    receiver->unplug();
    // Waiting for the daemon's own message first tells a daemon that has not noticed the loss from
    // a bridge that has not passed it on.
    ASSERT_TRUE(daemon->wait_for_message("Lost radio receiver port")) << daemon->log();
    EXPECT_TRUE(shown_until(*home, "ombrelay_rf79", false)) << bridge_output();
    const std::vector<Message> after = retained();
    show("with the receiver unplugged", after);
    const HomeAssistant shown(after);
    for (const std::string& id : kSensorEntities) EXPECT_FALSE(shown.available(id)) << id;
    EXPECT_TRUE(shown.available("ombrelay_f1"));
    EXPECT_TRUE(shown.available("ombrelay_link"));

    receiver->replug();
    ASSERT_TRUE(daemon->wait_for_message("Reopened radio receiver port", 20s)) << daemon->log();
    // No sensor sends a frame after the replug: the return of the receiver alone has to make the
    // entities available again.
    EXPECT_TRUE(shown_until(*home, "ombrelay_rf79", true)) << bridge_output();
    const HomeAssistant back(retained());
    for (const std::string& id : kSensorEntities) EXPECT_TRUE(back.available(id)) << id;
}

// Two deaths are tried one after the other under the same watcher, first a freeze and then a kill.
// Unlike with a stopped daemon, the link entity has to become unavailable too, since no bridge is
// left to speak for it.
TEST_F(BridgeTruth, ABridgeThatDiesLeavesEveryEntityUnavailableWithinTheKeepAlivesGrace) {
    // Home Assistant, running all along.
    auto home = watch("#");
    std::unique_ptr<DaemonProcess> daemon;
    // The watcher this returns is dropped at once; home subscribed earlier and sees everything
    // from the start.
    start_with_sensors(daemon, "1", "MQTT_EVENTS = C1\r\n");
    // This event gives ombrelay_last_received a state, which is the last condition of the wait
    // below.
    emulator.inject_event('F', {1}, x10emu::Function::on);
    ASSERT_TRUE(home->wait_until([](const std::vector<Message>& got) {
        const HomeAssistant shown(got);
        // std::all_of is true for an empty list, so without this check the wait would accept a
        // moment at which no entity has been announced.
        return !shown.entities().empty() &&
               std::all_of(shown.entities().begin(), shown.entities().end(),
                           [&](const Entity& e) { return shown.available(e); }) &&
               shown.state("ombrelay_last_received");
    })) << bridge_output();

    // Frozen, as by a power cut: its socket stays open and says nothing, so
    // only the keep-alive tells the broker.
    const auto frozen = std::chrono::steady_clock::now();
    kill(bridge->pid(), SIGSTOP);
    // The wait allows 45 + 20 = 65 s, more than the 50 s the test accepts below, so that a late
    // will is still measured and printed instead of ending in a bare timeout.
    ASSERT_TRUE(home->wait_for("ombrelay/status", "offline", kKeepAliveGrace + 20s));
    // A frozen bridge can publish nothing more, so the last status is the will, and its time of
    // arrival is the end of the measured span.
    const auto will = home->on("ombrelay/status").back().at;
    std::printf("frozen to the last will: %.1f s\n",
                std::chrono::duration<double>(will - frozen).count());
    EXPECT_LT(will - frozen, kKeepAliveGrace + 5s);
    const HomeAssistant after_freeze(home->messages());
    show("once the broker has given up on the frozen bridge", after_freeze, will + 1s);
    // The entities are judged at a moment counted from the will and not at the present one, so the
    // speed of the test run does not change the result.
    for (const Entity& e : after_freeze.entities())
        EXPECT_FALSE(after_freeze.available(e, will + 1s)) << e.friendly_name();
    // A stopped process does not act on SIGTERM until it is continued, but SIGKILL ends it all the
    // same; stop_bridge() would wait in vain here.
    bridge->kill_now();

    // Killed: its socket is closed, and the broker knows at once.
    start_bridge();
    // The new bridge must be seen at work before it is killed. The watcher still holds the offline
    // of the frozen one, and the next wait, which looks at the last status, would be met by it at
    // once.
    ASSERT_TRUE(home->wait_until([](const std::vector<Message>& got) {
        return HomeAssistant(got).available("ombrelay_rf79");
    })) << bridge_output();
    const auto killed = std::chrono::steady_clock::now();
    bridge->kill_now();
    // The broker can tell a closed socket without waiting for the keep-alive, so the 45 s are only
    // an upper limit here.
    ASSERT_TRUE(wait_until([&] { return payloads(*home, "ombrelay/status").back() == "offline"; },
                           kKeepAliveGrace));
    const std::vector<Message> seen = home->messages();
    // What the bridge sent just before the kill may reach the watcher just
    // after it: the grace runs from the bridge's last word.
    auto last_word = killed;
    // For example, with the kill at 10.0 s and a last message at 10.2 s, the entities are judged
    // at 55.2 s and not at 55.0 s.
    for (const Message& m : seen) last_word = std::max(last_word, m.at);
    const HomeAssistant after_kill(seen);
    show("once the keep-alive's grace has passed after a SIGKILL", after_kill,
         last_word + kKeepAliveGrace);
    for (const Entity& e : after_kill.entities())
        EXPECT_FALSE(after_kill.available(e, last_word + kKeepAliveGrace)) << e.friendly_name();
    show("after the bridge was killed", retained());
}

// Five inputs have to give three events: On by radio and by power line is one, Dim by both ways is
// one, and the final Off is one.
TEST_F(BridgeTruth, ARadioDimRepeatedByATransceiverOnThePowerLineIsOnePress) {
    plug_receiver();
    std::unique_ptr<DaemonProcess> daemon;
    auto topics =
        start_all(daemon, "1", "MQTT_EVENTS = C1\r\nRFPORT = " + receiver_link.string() + "\r\n");
    // The remote's On and Dim, each heard by radio and then as the
    // transceiver puts it on the power line (the Dim with the interface's
    // count of dims).
    receiver->press({'C', 1, x10emu::RadioFunction::on});
    // Each radio event is awaited before its power line copy is injected, which fixes the order in
    // which the bridge hears the two.
    ASSERT_TRUE(topics->wait_for("ombrelay/C1/event", R"({"event_type":"on"})")) << bridge_output();
    emulator.inject_event('C', {1}, x10emu::Function::on);
    // The radio Dim names no unit, hence the 0. It belongs to the unit addressed last, C1, and the
    // event is expected on that unit's topic.
    receiver->press({'C', 0, x10emu::RadioFunction::dim});
    ASSERT_TRUE(topics->wait_for("ombrelay/C1/event", R"({"event_type":"dim"})"))
        << bridge_output();
    emulator.inject_event('C', {1}, x10emu::Function::dim);  // 22 dims
    // A press of its own on the power line after them: once its event is
    // in, so is whatever the bridge made of the copies.
    emulator.inject_event('C', {1}, x10emu::Function::off);
    ASSERT_TRUE(topics->wait_for("ombrelay/C1/event", R"({"event_type":"off"})"))
        << bridge_output();
    // The whole list is compared because a repeated event would go unnoticed by wait_for(), which
    // is content with one match.
    EXPECT_EQ(payloads(*topics, "ombrelay/C1/event"),
              (std::vector<std::string>{R"({"event_type":"on"})", R"({"event_type":"dim"})",
                                        R"({"event_type":"off"})"}));
}

TEST_F(BridgeTruth, TheLastCodeReceivedIsPublishedAgainByARestartedBridgeOnAQuietLine) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1");
    emulator.inject_event('F', {1}, x10emu::Function::on);
    ASSERT_TRUE(topics->wait_until([](const std::vector<Message>& got) {
        return std::any_of(got.begin(), got.end(),
                           [](const Message& m) { return m.topic == "ombrelay/last_received"; });
    })) << bridge_output();
    const std::string received = topics->on("ombrelay/last_received").back().payload;

    stop_bridge();
    // The watcher still holds the first bridge's publication. Only messages from this index on can
    // come from the restarted one, so the search below starts here.
    const std::size_t before = topics->messages().size();
    // Nothing is injected after the restart, so the code can only come from what was known before.
    // The wait below lasts at most 22 s, as half of 45 whole seconds is cut to whole seconds.
    start_bridge();
    // Within the time Home Assistant lets it stand unrefreshed.
    EXPECT_TRUE(topics->wait_until(
        [&](const std::vector<Message>& got) {
            for (std::size_t i = before; i < got.size(); ++i)
                if (got[i].topic == "ombrelay/last_received" && got[i].payload == received)
                    return true;
            return false;
        },
        kKeepAliveGrace / 2))
        << bridge_output();
    show("after a restart on a quiet line", retained());
}

// The broker runs on while the bridge, the daemon and the receiver are exchanged, so what was
// announced for the W800RF32 is still retained when the new bridge starts. The new settings still
// list both sensors; it is the receiver model that rules them out.
TEST_F(BridgeTruth, AnMr26aReceiverHasNoSensorEntitiesAndTheOnesOfAW800AreCleared) {
    std::unique_ptr<DaemonProcess> daemon;
    start_with_sensors(daemon);
    show("with a W800RF32", retained());
    stop_bridge();
    kill(daemon->pid(), SIGTERM);
    ASSERT_EQ(daemon->wait_exit(), 0);

    // plug_receiver() builds the new receiver before its assignment destroys the old one. Both use
    // the same link path, so the old one is released first.
    receiver.reset();
    plug_receiver(x10emu::RadioModel::mr26);
    write_bridge_config("1", radio("0x79:door, 0x2a:keychain", "mr26"));
    daemon = start_ready();
    start_bridge();
    EXPECT_TRUE(bridge_complains("cannot hear security sensors")) << bridge_output();
    // Two sensors are listed, but the complaint is about the receiver and must come once, not once
    // for each sensor.
    EXPECT_EQ(count_of(bridge->standard_error(), "cannot hear security sensors"), 1u);
    // A retained message is deleted by an empty one, which a later subscriber never sees. The test
    // therefore asks again and again what is still stored.
    ASSERT_TRUE(wait_until([&] {
        for (const Message& m : retained())
            if (m.topic.find("rf79") != std::string::npos ||
                m.topic.find("rf2a") != std::string::npos)
                return false;
        return true;
    })) << bridge_output();
    const std::vector<Message> after = retained();
    show("with an MR26A", after);
    const HomeAssistant shown(after);
    // Looking for "_rf" catches an entity of any sensor, not just of the two in the settings.
    for (const Entity& e : shown.entities())
        EXPECT_EQ(e.unique_id().find("_rf"), std::string::npos) << e.unique_id();
    EXPECT_TRUE(shown.triggers().size() == 7u) << "F1's seven triggers alone";
}

// The second bridge's topics begin with ombrelay/rf and its ids with ombrelay_rf, just as those of
// a sensor of the first bridge do, for example ombrelay/rf79/state. When the first bridge clears
// sensors that are no longer listed, these letters alone must not be enough to pick a topic.
TEST_F(BridgeTruth, ASecondBridgeWhosePrefixStartsWithRfKeepsEveryEntityItAnnounced) {
    const fs::path garage = dir / "garage";
    fs::create_directories(garage);
    // The socket leads to no daemon: this bridge has only to announce its entities, which it does
    // without one.
    write_file(garage / "ombrelay.cfg",
               "SOCKET = absent.sock\r\nMQTT_HOST = 127.0.0.1\r\n"
               "MQTT_PORT = " +
                   std::to_string(broker->port()) +
                   "\r\nMQTT_UNITS = 1\r\n"
                   "MQTT_PREFIX = ombrelay/rfgarage\r\n");
    auto second = start_bridge_in(garage);
    ASSERT_TRUE(wait_until([&] {
        for (const Message& m : retained())
            if (m.topic == "homeassistant/light/ombrelay_rfgarage_f1/config") return true;
        return false;
    })) << second->standard_output();
    // Taken before the first bridge starts, this is the measure for what must still be there
    // afterwards.
    const std::vector<std::string> theirs = [&] {
        std::vector<std::string> found;
        for (const std::string& line : kept_topics(retained()))
            if (line.find("rfgarage") != std::string::npos) found.push_back(line);
        return found;
    }();

    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_all(daemon, "1");
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    std::vector<std::string> kept;
    for (const std::string& line : kept_topics(retained()))
        if (line.find("rfgarage") != std::string::npos) kept.push_back(line);
    // Comparing the lists as a whole finds topics that were added as well as topics that were
    // lost.
    EXPECT_EQ(kept, theirs);
    std::printf("the second bridge's retained topics: %zu before, %zu after\n", theirs.size(),
                kept.size());
    kill(second->pid(), SIGTERM);
    EXPECT_EQ(second->wait_exit(), 0);
}

// Units 1-2 shrink to 1 and two sensors to one. The test looks both at what has to go and at what
// has to stay, since a bridge that cleared everything would pass the first half.
TEST_F(BridgeTruth, AUnitAndASensorTakenOutOfTheSettingsLeaveNothingOnTheBroker) {
    std::unique_ptr<DaemonProcess> daemon;
    auto topics = start_with_sensors(daemon, "1-2", "MQTT_DIMMERS = 2\r\n");
    // The commands give both units retained states. Without them there would be no brightness of
    // F2 on the broker whose removal could be checked.
    mosquitto_pub("ombrelay/F2/brightness/set", "50");
    mosquitto_pub("ombrelay/F1/set", "ON");
    ASSERT_TRUE(topics->wait_for("ombrelay/F2/brightness", "50")) << bridge_output();
    ASSERT_TRUE(topics->wait_for("ombrelay/F1/state", "ON"));
    show("before F2 and 0x79 were taken out", retained());

    stop_bridge();
    write_bridge_config("1", radio("0x2a:keychain"));
    start_bridge();
    // The bridge's own topics are matched at their start. The ids are looked for anywhere in the
    // line, because a discovery topic has them in the middle, as in
    // homeassistant/light/ombrelay_f2/config.
    const auto gone = [](const std::string& line) {
        return line.rfind("ombrelay/F2/", 0) == 0 || line.rfind("ombrelay/rf79/", 0) == 0 ||
               line.find("ombrelay_f2") != std::string::npos ||
               line.find("ombrelay_rf79") != std::string::npos;
    };
    EXPECT_TRUE(wait_until([&] {
        const std::vector<std::string> kept = kept_topics(retained());
        return std::none_of(kept.begin(), kept.end(), gone);
    })) << bridge_output();
    const std::vector<Message> after = retained();
    show("after F2 and 0x79 were taken out", after);
    const std::vector<std::string> kept = kept_topics(after);
    // F1 gets no second command, so its ON is the state from before the restart; the keychain
    // shows that one sensor's removal leaves its neighbour alone.
    for (const char* stays : {"ombrelay/F1/state ON", "ombrelay/rf2a/availability online"})
        EXPECT_NE(std::find(kept.begin(), kept.end(), stays), kept.end()) << stays;
}

TEST_F(BridgeTruth, EveryEntityIsNamedAsHomeAssistantShowsItWithNoNameTwice) {
    // The settings are chosen to bring out every kind of entity: F2 and F3 can be dimmed, F1 is
    // left to MQTT_COMPONENT, C1 has events only, and the four sensors are of four types.
    write_bridge_config("1-3",
                        "MQTT_DIMMERS = 2\r\nMQTT_PRESET = 3\r\nMQTT_COMPONENT = switch\r\n"
                        "MQTT_EVENTS = C1\r\n" +
                            radio("0x79:door, 0x9f:motion, 0x2a:keychain, 0x40:console"));
    // The test starts no daemon: names and kinds follow from the settings alone.
    start_bridge(false);
    const HomeAssistant shown(retained());
    std::vector<std::string> names;
    std::vector<std::string> components;
    for (const Entity& e : shown.entities()) {
        names.push_back(e.friendly_name());
        components.push_back(e.component);
    }
    // The order of announcement does not matter. The sort compares bytes, so capitals come before
    // small letters and "X-10 F3 Event" stands before "X-10 door and window sensor 0x79".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) std::printf("  %s\n", name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "X-10 C1",
                         "X-10 F1",
                         "X-10 F1 Event",
                         "X-10 F2",
                         "X-10 F2 Event",
                         "X-10 F3",
                         "X-10 F3 Event",
                         "X-10 door and window sensor 0x79",
                         "X-10 door and window sensor 0x79 Battery",
                         "X-10 door and window sensor 0x79 Tamper",
                         "X-10 interface Last code received",
                         "X-10 interface Link",
                         "X-10 interface Macro run",
                         "X-10 keychain remote 0x2A",
                         "X-10 motion sensor 0x9F",
                         "X-10 motion sensor 0x9F Battery",
                         "X-10 motion sensor 0x9F Tamper",
                         "X-10 security console 0x40",
                     }));
    // Every kind of entity the bridge makes is among them.
    for (const char* kind : {"light", "switch", "event", "binary_sensor", "sensor"})
        EXPECT_NE(std::find(components.begin(), components.end(), kind), components.end()) << kind;
}

TEST_F(BridgeTruth, TheBridgeSaysNothingOfTheInterfaceUntilTheDaemonHasToldIt) {
    write_bridge_config();
    auto daemon = start_ready();
    // A first run of the bridge leaves its last words retained on the broker. They reach the new
    // watcher before `before` is taken and are thus not counted as words of the second bridge.
    start_bridge();
    stop_bridge();
    auto topics = watch("ombrelay/#");
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    const std::size_t before = topics->messages().size();

    // The daemon takes the connection but has not answered yet when the
    // broker does.
    kill(daemon->pid(), SIGSTOP);
    // The kernel still completes connections to the listening socket of a stopped process, so the
    // bridge can report that it is connected while no answer comes.
    bridge = start_bridge_in(dir.path());
    ASSERT_TRUE(bridge_says("Connected to the daemon")) << bridge_output();
    ASSERT_TRUE(bridge_says("Connected to the broker")) << bridge_output();
    // Whatever the bridge said while the daemon was silent is to be in the watcher's list before
    // the daemon goes on.
    ASSERT_TRUE(topics->sync("ombrelay/sync"));
    kill(daemon->pid(), SIGCONT);
    ASSERT_TRUE(topics->wait_for("ombrelay/link", "connected")) << bridge_output();
    ASSERT_TRUE(wait_until([&] { return payloads(*topics, "ombrelay/status").back() == "online"; }))
        << bridge_output();

    std::vector<std::string> said;
    const std::vector<Message> got = topics->messages();
    // Exactly one message on each of the two topics is expected. An offline or lost sent ahead of
    // the daemon's answer would appear as an extra line. The sort below makes the order of the two
    // irrelevant.
    for (std::size_t i = before; i < got.size(); ++i)
        if (got[i].topic == "ombrelay/status" || got[i].topic == "ombrelay/link")
            said.push_back(got[i].topic + " " + got[i].payload);
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said,
              (std::vector<std::string>{"ombrelay/link connected", "ombrelay/status online"}));
}

}  // namespace
