// The bridge between the daemon's lines and the broker, without either:
// lines go in, and what it publishes and asks the daemon comes out.

#include "unit_mirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ombrelay_mqtt {
namespace {

using Lines = std::vector<std::string>;

BridgeConfig settings(const std::map<std::string, std::string>& values) {
    std::string why;
    const std::optional<BridgeConfig> config = settings_from(
        [&](const std::string& key) -> std::optional<std::string> {
            const auto it = values.find(key);
            if (it == values.end()) return std::nullopt;
            return it->second;
        },
        why);
    EXPECT_TRUE(config) << why;
    return *config;
}

class Mirror : public ::testing::Test {
  protected:
    explicit Mirror(BridgeConfig settings_used = settings({{"MQTT_UNITS", "F1-3,B3"},
                                                           {"MQTT_DIMMERS", "F2"},
                                                           {"MQTT_PRESET", "F3"},
                                                           {"MQTT_EVENTS", "C1"}}))
        : config(std::move(settings_used)) {}

    BridgeConfig config;
    Lines published;  // "topic payload": states retained, events marked " (event)"
    Lines sent;
    int port_changes = 0;
    int codes_received = 0;
    std::chrono::steady_clock::time_point clock{};
    UnitMirror mirror{config, UnitMirror::Actions{
                                  [this](const std::string& topic, const std::string& payload) {
                                      published.push_back(topic + " " + payload);
                                  },
                                  [this](const std::string& topic, const std::string& payload) {
                                      published.push_back(topic + " " + payload + " (event)");
                                  },
                                  [this](const std::string& line) { sent.push_back(line); },
                                  [this] { ++port_changes; },
                                  [this] { ++codes_received; },
                                  [this] { return clock; },
                              }};

    // Lines that came together from the daemon.
    void from_daemon(const Lines& lines) {
        for (const std::string& line : lines) mirror.daemon_line("12/17 03:50:01 " + line);
        mirror.lines_done();
    }

    // Connected, the port and the receiver's ok, every unit unknown; the
    // records start empty.
    void connect() {
        mirror.daemon_connected();
        from_daemon({"Watch: on", "Port: ok", "Radio: ok"});
        published.clear();
        sent.clear();
    }

    // The daemon's word for each of `requests`, in that order.
    void sent_out(const Lines& requests) {
        for (const std::string& request : requests) from_daemon({"Sent: " + request});
    }

    Lines take_published() { return std::exchange(published, {}); }
    // What was published but events.
    Lines states() {
        Lines kept;
        for (const std::string& line : take_published())
            if (line.find(" (event)") == std::string::npos) kept.push_back(line);
        return kept;
    }
    Lines take_sent() { return std::exchange(sent, {}); }
};

TEST_F(Mirror, ConnectingAsksToWatchAndEveryStateComesFromTheDaemonsStateLines) {
    for (int restart = 0; restart < 2; ++restart) {
        mirror.daemon_connected();
        EXPECT_EQ(take_sent(), (Lines{"watch"}));
        EXPECT_FALSE(mirror.port_ok());
        // B3 off, F1 not known (no line), F2 at exactly 50 %, F3 off.
        from_daemon({"Watch: on", "Port: ok", "State: B3 off unknown", "State: F2 on 50",
                     "State: F3 off 40"});
        EXPECT_TRUE(mirror.port_ok());
        // The same brightness after every restart: nothing is rounded on the
        // way.
        const Lines expected = {"ombrelay/B3/state OFF", "ombrelay/F2/brightness 76",
                                "ombrelay/F2/state ON", "ombrelay/F3/brightness 40",
                                "ombrelay/F3/state OFF"};
        if (restart == 0) {
            EXPECT_EQ(take_published(), expected);
        }
        EXPECT_TRUE(take_published().empty());
        mirror.daemon_lost();
    }
}

TEST_F(Mirror, StateLinesOfBridgedUnitsArePublishedWhenWhatIsShownChanges) {
    connect();
    from_daemon({"State: F1 on unknown", "State: F2 on 100", "State: F3 on 40", "State: A1 on 40",
                 "State: F2 on 99", "State: F1 off unknown"});
    EXPECT_EQ(take_published(), (Lines{"ombrelay/F1/state ON", "ombrelay/F2/brightness 100",
                                       "ombrelay/F2/state ON", "ombrelay/F3/brightness 40",
                                       "ombrelay/F3/state ON", "ombrelay/F1/state OFF"}));
    mirror.publish_all();
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/F1/state OFF", "ombrelay/F2/brightness 100", "ombrelay/F2/state ON",
                     "ombrelay/F3/brightness 40", "ombrelay/F3/state ON"}));
}

TEST_F(Mirror, ReceivedFunctionsAreEventsOfTheUnitsTheDaemonSaysTheyActedOn) {
    connect();
    from_daemon({
        "Rx PL HouseUnit: B3",
        "Rx PL HouseUnit: B4",
        "Rx PL House: B Func: On",
        "Acted: Rx PL House: B Func: On Units: 3,4",  // B4 is not bridged: no event
        "Rx PL House: C Func: Dim(105)",
        "Acted: Rx PL House: C Func: Dim(105) Units: 1",
        "Tx PL House: F Func: Off",
        "Acted: Tx PL House: F Func: Off Units: 1",  // what went out is no event
        "Acted: Rx PL House: F Func: All units off Units: 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        "Acted: Rx PL HouseUnit: F3 Func: Ext code 1, data, control Data: 28 Command: 31 Units: 3",
    });
    EXPECT_EQ(
        take_published(),
        (Lines{
            R"(ombrelay/B3/event {"event_type":"on"} (event))",
            R"(ombrelay/C1/event {"event_type":"dim","amount":105} (event))",
            R"(ombrelay/F1/event {"event_type":"all_units_off"} (event))",
            R"(ombrelay/F2/event {"event_type":"all_units_off"} (event))",
            R"(ombrelay/F3/event {"event_type":"all_units_off"} (event))",
            R"(ombrelay/F3/event {"event_type":"extended_code","data":40,"command":49} (event))",
        }));
    // Every code the interface received counts for the diagnostics.
    EXPECT_EQ(codes_received, 4);
}

TEST_F(Mirror, StateFollowsTheDaemonsTableWhateverTheCode) {
    connect();
    from_daemon({"State: F1 off unknown", "State: F2 on 40", "State: F3 off 40"});
    take_published();
    const std::string every_unit = "Units: 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
    // F1 switches only: an appliance module, which ignores All lights on;
    // the daemon knows its kind and says nothing of it.
    from_daemon({"Rx PL House: F Func: All lights on",
                 "Acted: Rx PL House: F Func: All lights on " + every_unit, "State: F2 on 100",
                 "State: F3 on 100"});
    EXPECT_EQ(states(), (Lines{"ombrelay/F2/brightness 100", "ombrelay/F3/brightness 100",
                               "ombrelay/F3/state ON"}));
    // Whatever the daemon says of it is what Home Assistant is shown, also
    // right after a house-wide code.
    from_daemon({"Rx PL House: F Func: All lights off",
                 "Acted: Rx PL House: F Func: All lights off " + every_unit, "State: F1 on 100",
                 "State: F2 off 100", "State: F3 off 100"});
    EXPECT_EQ(states(),
              (Lines{"ombrelay/F1/state ON", "ombrelay/F2/state OFF", "ombrelay/F3/state OFF"}));
}

TEST_F(Mirror, AMacroOfTheInterfaceIsAnEventAndAKindUnlikeOursIsSaid) {
    connect();
    testing::internal::CaptureStderr();
    from_daemon({"Rx Macro: 0x0011", "Kind: F1 appliance", "Kind: F2 appliance"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The daemon takes F2 for appliance and this configuration for lamp: do the daemon "
              "and the bridge read the same configuration file?\n");
    EXPECT_EQ(take_published(),
              (Lines{R"(ombrelay/macro {"event_type":"macro","address":"0x0011"} (event))"}));
}

TEST_F(Mirror, APressHeardByRadioAndAgainOnThePowerLineIsOneEvent) {
    connect();
    const auto press = [&](const char* path) {
        from_daemon({std::string("Acted: Rx ") + path + " HouseUnit: C1 Func: On Units: 1"});
    };
    // A remote's press, then a transceiver's copy of it on the power line;
    // its Dim too, to which the interface adds its count of dims.
    press("RF");
    clock += std::chrono::milliseconds(900);
    from_daemon({"Acted: Rx PL House: C Func: On Units: 1"});
    from_daemon({"Acted: Rx RF House: C Func: Dim Units: 1"});
    clock += std::chrono::milliseconds(900);
    from_daemon({"Acted: Rx PL House: C Func: Dim(22) Units: 1"});
    EXPECT_EQ(take_published(), (Lines{R"(ombrelay/C1/event {"event_type":"on"} (event))",
                                       R"(ombrelay/C1/event {"event_type":"dim"} (event))"}));
    // A press by radio right after is a press of its own; the power line's
    // own, long after, too.
    press("RF");
    clock += std::chrono::seconds(3);
    from_daemon({"Acted: Rx PL House: C Func: On Units: 1"});
    EXPECT_EQ(take_published().size(), 2u);
}

class Sensors : public Mirror {
  protected:
    Sensors()
        : Mirror(settings({{"MQTT_UNITS", "F1"},
                           {"RFPORT", "/dev/ttyUSB1"},
                           {"RFSENSORS", "0x79:door, 0x9f:motion, 0x2a:keychain, 0x00:door"}})) {}
};

TEST_F(Sensors, DoorAndMotionSensorsAreStatesAndRemotesAreEventsAndAMissingOneIsUnavailable) {
    connect();
    // Listed sensors are there until the daemon misses them.
    mirror.publish_all();
    const Lines first = take_published();
    for (const char* line :
         {"ombrelay/rf00/availability online", "ombrelay/rf2a/availability online",
          "ombrelay/rf79/availability online", "ombrelay/rf9f/availability online"})
        EXPECT_NE(std::find(first.begin(), first.end(), line), first.end()) << line;
    from_daemon({"Sensor: 0x79 door door_alert battery low tamper no",
                 "Sensor: 0x2a keychain arm_away battery ok tamper no",
                 "Sensor: 0x55 motion motion_alert battery ok tamper no",  // not listed
                 "Sensor: 0x79 door door_normal battery low tamper no",
                 "Sensor: 0x9F motion missing"});
    EXPECT_EQ(take_published(), (Lines{
                                    "ombrelay/rf79/state ON",
                                    "ombrelay/rf79/battery ON",
                                    "ombrelay/rf79/tamper OFF",
                                    R"(ombrelay/rf2a/event {"event_type":"arm_away"} (event))",
                                    "ombrelay/rf79/state OFF",
                                    "ombrelay/rf9f/availability offline",
                                }));
    from_daemon({"Sensor: 0x79 door missing door_normal battery low tamper no"});
    from_daemon({"Sensor: 0x79 door door_normal battery ok tamper no"});
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/rf79/availability offline", "ombrelay/rf79/battery OFF",
                     "ombrelay/rf79/availability online"}));
    // Missed and back in one go: nothing to take back.
    from_daemon({"Sensor: 0x79 door missing door_normal battery ok tamper no",
                 "Sensor: 0x79 door door_normal battery ok tamper no"});
    EXPECT_TRUE(take_published().empty());
}

TEST_F(Sensors, OnlyASensorLineIsASensorsReportNeverTheOtherLinesOfTheDaemon) {
    // Sensor 0x00 is what a line's sensor fields say when they say nothing.
    for (int restart = 0; restart < 2; ++restart) {
        mirror.daemon_connected();
        from_daemon({"Watch: on", "Port: ok", "Radio: ok", "State: F1 on unknown", "on", "40",
                     "Error: what", "Sent: pl f1 on", "Rx RFSEC Addr: 0x00 Func: 0x41"});
        for (const std::string& line : take_published())
            EXPECT_EQ(line.find("rf00/state"), std::string::npos) << line;
        mirror.daemon_lost();
    }
    connect();
    from_daemon({"Sensor: 0x00 door door_alert battery ok tamper no"});
    EXPECT_EQ(take_published(), (Lines{"ombrelay/rf00/state ON", "ombrelay/rf00/battery OFF",
                                       "ombrelay/rf00/tamper OFF"}));
}

TEST_F(Sensors, AvailabilityFollowsTheReceiversPortOnceTheDaemonHasToldIt) {
    // Before the daemon has said anything of the receiver, nothing is known.
    mirror.daemon_connected();
    from_daemon({"Watch: on", "Port: ok", "Sensor: 0x9F motion missing"});
    mirror.publish_all();
    for (const std::string& line : take_published())
        EXPECT_EQ(line.find("availability"), std::string::npos) << line;
    from_daemon({"Radio: lost"});
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/rf00/availability offline", "ombrelay/rf2a/availability offline",
                     "ombrelay/rf79/availability offline", "ombrelay/rf9f/availability offline"}));
    // Back: every sensor but the one the daemon misses.
    from_daemon({"Radio: ok"});
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/rf00/availability online", "ombrelay/rf2a/availability online",
                     "ombrelay/rf79/availability online"}));
    mirror.daemon_lost();
    EXPECT_TRUE(take_published().empty()) << "the status topic says it";
}

TEST_F(Sensors, TheRetainedTopicsOfTheMirrorAreThoseOfItsUnitsAndSensors) {
    for (const char* topic :
         {"ombrelay/F1/state", "ombrelay/rf79/state", "ombrelay/rf79/battery",
          "ombrelay/rf79/tamper", "ombrelay/rf79/availability", "ombrelay/rf2a/availability"})
        EXPECT_TRUE(mirror.publishes(topic)) << topic;
    for (const char* topic : {"ombrelay/F1/brightness", "ombrelay/F2/state", "ombrelay/rf2a/state",
                              "ombrelay/rf55/availability", "ombrelay/status"})
        EXPECT_FALSE(mirror.publishes(topic)) << topic;
}

class SensorZero : public Mirror {
  protected:
    SensorZero()
        : Mirror(settings(
              {{"MQTT_UNITS", "F1"}, {"RFPORT", "/dev/ttyUSB1"}, {"RFSENSORS", "0x00:door"}})) {}
};

TEST_F(SensorZero, OnlyASensorLineSpeaksForASensorNotAnAnswerOrTheWatchLine) {
    connect();
    from_daemon({"Watch: on", "Watch: off"});
    mirror.daemon_line("on");
    EXPECT_EQ(take_published(), Lines{});
    from_daemon({"Sensor: 0x00 door door_alert battery ok tamper no"});
    EXPECT_NE(take_published(), Lines{});
}

TEST_F(Mirror, CommandsGoOutAsThePlanSaysAndTheLastOneWaitsForThem) {
    connect();
    // From an unknown level: full, then down; one request after the other.
    mirror.command({{'F', 2}, Command::Kind::brightness, 50});
    EXPECT_EQ(take_sent(), (Lines{"pl f2 on"}));
    from_daemon({"Sent: pl f2 on"});
    EXPECT_EQ(take_sent(), (Lines{"pl f2 bright 22"}));
    from_daemon({"State: F2 on 100", "Sent: pl f2 bright 22"});
    EXPECT_EQ(take_sent(), (Lines{"pl f2 dim 15"}));
    // Two more come while that is under way: only the last one goes, once
    // it is done, from where it left the unit.
    mirror.command({{'F', 2}, Command::Kind::off, 0});
    mirror.command({{'F', 2}, Command::Kind::brightness, 90});
    mirror.command({{'F', 3}, Command::Kind::brightness, 40});  // another unit goes at once
    EXPECT_EQ(take_sent(), (Lines{"pl f3 xdim 25"}));
    from_daemon({"State: F2 on 32", "Sent: pl f2 dim 15"});
    EXPECT_EQ(take_sent(), (Lines{"pl f2 bright 7"}));
    sent_out({"pl f3 xdim 25", "pl f2 bright 7"});
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    EXPECT_EQ(take_sent(), (Lines{"pl f1 on"}));
}

class LargeScene : public Mirror {
  protected:
    LargeScene()
        : Mirror(settings(
              {{"MQTT_UNITS", "F1-16"}, {"MQTT_DIMMERS", "F1-8"}, {"MQTT_PRESET", "F9-16"}})) {}
};

TEST_F(LargeScene, AtMostEightRequestsWaitAtTheDaemonAndNoUnitsLastCommandIsLost) {
    connect();
    // A scene over all sixteen units: dimmers from an unknown level need
    // three requests each, preset units one.
    for (int unit = 1; unit <= 16; ++unit)
        mirror.command({{'F', unit}, Command::Kind::brightness, 30 + unit});
    Lines first = take_sent();
    ASSERT_EQ(first.size(), UnitMirror::kMostUnderWay);
    // One request of each unit in turn, so that the daemon sends a scene.
    EXPECT_EQ(first, (Lines{"pl f1 on", "pl f2 on", "pl f3 on", "pl f4 on", "pl f5 on", "pl f6 on",
                            "pl f7 on", "pl f8 on"}));

    // Newer commands for units still waiting replace theirs; one whose
    // requests are at the daemon waits for them.
    mirror.command({{'F', 16}, Command::Kind::off, 0});
    mirror.command({{'F', 1}, Command::Kind::off, 0});

    // The daemon answers in its own order; every answer lets one more go.
    Lines all_sent = first;
    std::size_t answered = 0;
    while (answered < all_sent.size()) {
        from_daemon({"Sent: " + all_sent[answered++]});
        const Lines more = take_sent();
        all_sent.insert(all_sent.end(), more.begin(), more.end());
        ASSERT_LE(all_sent.size() - answered, UnitMirror::kMostUnderWay);
    }
    const auto last_for = [&](const std::string& unit) {
        std::string last;
        for (const std::string& line : all_sent)
            if (line.rfind("pl " + unit + " ", 0) == 0) last = line;
        return last;
    };
    EXPECT_EQ(last_for("f1"), "pl f1 off");
    EXPECT_EQ(last_for("f16"), "pl f16 off");
    EXPECT_EQ(std::count(all_sent.begin(), all_sent.end(), "pl f16 xdim 29"), 0);
    for (int unit = 2; unit <= 15; ++unit) EXPECT_NE(last_for("f" + std::to_string(unit)), "");
}

TEST_F(Mirror, AnswersAreMatchedToTheirRequestsAndALineForNoneOfThemShiftsNothing) {
    connect();
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    mirror.command({{'B', 3}, Command::Kind::on, 0});
    take_sent();
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    mirror.command({{'B', 3}, Command::Kind::off, 0});
    // An error that names no request, then B3's answer before F1's: B3's
    // next command goes, F1's still waits for its own.
    from_daemon({"Error: something else", "Sent: pl b3 on"});
    EXPECT_EQ(take_sent(), (Lines{"pl b3 off"}));
    from_daemon({"Sent: pl f1 on"});
    EXPECT_EQ(take_sent(), (Lines{"pl f1 off"}));
}

TEST_F(Mirror, GivenUpCommandsChangeNothingAndFreeTheUnit) {
    connect();
    from_daemon({"State: F1 off unknown"});
    take_published();
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    EXPECT_EQ(take_sent(), (Lines{"pl f1 on"}));
    from_daemon({"Given up: pl f1 on: the serial port to the interface is lost"});
    // The on command never reached the unit, so the published OFF still holds and isn't repeated.
    EXPECT_TRUE(take_published().empty());
    EXPECT_EQ(take_sent(), (Lines{"pl f1 off"}));
}

TEST_F(Mirror, PortLinesAreToldOnceTheirBatchIsReadAndNotBeforeTheDaemonSaid) {
    mirror.daemon_connected();
    EXPECT_FALSE(mirror.port_known());
    mirror.daemon_line("12/17 03:50:01 Watch: on");
    mirror.daemon_line("12/17 03:50:01 Port: ok");
    EXPECT_EQ(port_changes, 0) << "the rest of the answer to watch comes first";
    mirror.lines_done();
    EXPECT_EQ(port_changes, 1);
    EXPECT_TRUE(mirror.port_known());
    // Lost and back in one go: the port is as it was.
    from_daemon({"Port: lost", "Port: ok"});
    EXPECT_EQ(port_changes, 1);
    from_daemon({"Port: lost"});
    EXPECT_EQ(port_changes, 2);
    mirror.daemon_lost();
    EXPECT_FALSE(mirror.port_known());
}

TEST_F(Mirror, EveryRequestIsLoggedWhenItIsSentAndWhatIsNeverSentIsSaidWithWhy) {
    connect();
    testing::internal::CaptureStdout();
    mirror.command({{'F', 2}, Command::Kind::brightness, 50});
    mirror.command({{'F', 2}, Command::Kind::on, 0});
    mirror.command({{'F', 2}, Command::Kind::off, 0});
    from_daemon({"Sent: pl f2 on"});
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    mirror.command({{'F', 3}, Command::Kind::brightness, 40});
    mirror.daemon_lost();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "F2 brightness 50: sent pl f2 on.\n"
              "F2 brightness 50: pl f2 bright 22, pl f2 dim 15 not sent, replaced by F2 ON.\n"
              "F2 ON: not sent, replaced by F2 OFF.\n"
              "F2 OFF: sent pl f2 off.\n"
              "F1 ON: sent pl f1 on.\n"
              "F3 brightness 40: sent pl f3 xdim 25.\n"
              "F2 OFF: pl f2 off was at the daemon when it was lost: whether it went out is not "
              "known.\n"
              "F1 ON: pl f1 on was at the daemon when it was lost: whether it went out is not "
              "known.\n"
              "F3 brightness 40: pl f3 xdim 25 was at the daemon when it was lost: whether it went "
              "out is not known.\n"
              "F1 OFF: not sent, the daemon was lost.\n");
}

TEST_F(Mirror, PortLinesAndTheDaemonsLoss) {
    connect();
    from_daemon({"Port: lost"});
    EXPECT_FALSE(mirror.port_ok());
    from_daemon({"Port: ok"});
    EXPECT_TRUE(mirror.port_ok());
    // One change from connect(), one for the loss and one for the return.
    EXPECT_EQ(port_changes, 3);
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    mirror.daemon_lost();
    EXPECT_FALSE(mirror.port_ok());
    // Throws away the on command, which was under way when the daemon went.
    take_sent();
    // Away: dropped. Back: nothing is under way any more.
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    EXPECT_TRUE(take_sent().empty());
    connect();
    // Were the on command from before the loss still counted as under way, this one would wait for
    // it and nothing would be sent.
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    EXPECT_EQ(take_sent(), (Lines{"pl f1 off"}));
}

}  // namespace
}  // namespace ombrelay_mqtt
