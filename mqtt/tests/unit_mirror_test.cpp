// The bridge between the daemon's lines and the broker, without either:
// lines go in, and what it publishes and asks the daemon comes out.

#include "unit_mirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrelay_mqtt {
namespace {

using Lines = std::vector<std::string>;

class Mirror : public ::testing::Test {
  protected:
    BridgeConfig config = settings({{"MQTT_UNITS", "F1-3,B3"},
                                    {"MQTT_DIMMERS", "F2"},
                                    {"MQTT_PRESET", "F3"},
                                    {"MQTT_EVENTS", "C1"}});
    Lines published;  // "topic payload", retained ones marked " (r)"
    Lines sent;
    int port_changes = 0;
    UnitMirror mirror{config, UnitMirror::Actions{
                                  [this](const std::string& topic, const std::string& payload,
                                         bool retained) {
                                      published.push_back(topic + " " + payload +
                                                          (retained ? " (r)" : ""));
                                  },
                                  [this](const std::string& line) { sent.push_back(line); },
                                  [this] { ++port_changes; },
                              }};

    static BridgeConfig settings(const std::map<std::string, std::string>& values) {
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

    void from_daemon(const Lines& lines) {
        for (const std::string& line : lines) mirror.daemon_line("12/17 03:50:01 " + line);
    }

    // Answers to getstatus, which come without a timestamp.
    void answers(const Lines& lines) {
        for (const std::string& line : lines) mirror.daemon_line(line);
    }

    // Connected, the port ok, every unit unknown; the records start empty.
    void connect() {
        mirror.daemon_connected();
        from_daemon({"Watch: on", "Port: ok"});
        for (int i = 0; i < 6; ++i) answers({"unknown"});
        published.clear();
        sent.clear();
    }

    Lines take_published() { return std::exchange(published, {}); }
    Lines take_sent() { return std::exchange(sent, {}); }
};

TEST_F(Mirror, ConnectingAsksForWatchAndEveryUnitAndPublishesTheAnswers) {
    mirror.daemon_connected();
    EXPECT_EQ(take_sent(), (Lines{"watch", "getstatus b3", "getstatus f1", "getstatus f2",
                                  "getstatus f2 xdim", "getstatus f3", "getstatus f3 xdim"}));
    EXPECT_FALSE(mirror.port_ok());
    from_daemon({"Watch: on", "Port: ok"});
    EXPECT_TRUE(mirror.port_ok());
    EXPECT_EQ(port_changes, 1);
    // B3 off, F1 unknown, F2 on at 11 of 22 steps (32 of 63), F3 off.
    answers({"off", "unknown", "on", "32", "off", "0"});
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/B3/state OFF (r)", "ombrelay/F2/brightness 76 (r)",
                     "ombrelay/F2/state ON (r)", "ombrelay/F3/state OFF (r)"}));
}

TEST_F(Mirror, AnswersThatDoNotFitTheirQuestionsSetNothingTheyCannotSay) {
    mirror.daemon_connected();
    from_daemon({"Watch: on", "Port: ok"});
    // B3's on or off asked and a level told: unknown. A line without a
    // timestamp that is no answer, and a level out of range, answer nothing.
    // F2's level asked and a word told: no level.
    answers({"40", "Tx PL House: F Func: On", "on", "on", "on", "on", "64", "63"});
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/F1/state ON (r)", "ombrelay/F2/state ON (r)",
                     "ombrelay/F3/brightness 100 (r)", "ombrelay/F3/state ON (r)"}));
}

TEST_F(Mirror, StateLinesOfBridgedUnitsArePublishedWhenWhatIsShownChanges) {
    connect();
    from_daemon({"State: F1 on unknown", "State: F2 on 100", "State: F3 on 40",
                 "State: A1 on 40", "State: F2 on 99", "State: F1 off unknown"});
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/F1/state ON (r)", "ombrelay/F2/brightness 100 (r)",
                     "ombrelay/F2/state ON (r)", "ombrelay/F3/brightness 40 (r)",
                     "ombrelay/F3/state ON (r)", "ombrelay/F1/state OFF (r)"}));
    mirror.publish_all();
    EXPECT_EQ(take_published(),
              (Lines{"ombrelay/F1/state OFF (r)", "ombrelay/F2/brightness 100 (r)",
                     "ombrelay/F2/state ON (r)", "ombrelay/F3/brightness 40 (r)",
                     "ombrelay/F3/state ON (r)"}));
}

TEST_F(Mirror, ReceivedFunctionsAreEventsOfTheUnitsTheyActOn) {
    connect();
    from_daemon({
        "Rx PL HouseUnit: B3",
        "Rx PL HouseUnit: B4",  // not bridged: no event
        "Rx PL House: B Func: On",
        "Rx PL HouseUnit: C1",
        "Rx PL House: C Func: Dim(105)",
        "Tx PL HouseUnit: F1",  // what went out is no event
        "Tx PL House: F Func: Off",
        "Rx PL House: F Func: All units off",
        "Rx PL HouseUnit: F3 Func: Ext code 1, data, control Data: 28 Command: 31",
    });
    EXPECT_EQ(take_published(), (Lines{
                                    R"(ombrelay/B3/event {"event_type":"on"})",
                                    R"(ombrelay/C1/event {"event_type":"dim","amount":105})",
                                    R"(ombrelay/F1/event {"event_type":"all_units_off"})",
                                    R"(ombrelay/F2/event {"event_type":"all_units_off"})",
                                    R"(ombrelay/F3/event {"event_type":"all_units_off"})",
                                    R"(ombrelay/F3/event {"event_type":"extended_code","data":40,"command":49})",
                                }));
}

TEST_F(Mirror, CommandsGoOutAsThePlanSaysAndTheLastOneWaitsForThem) {
    connect();
    mirror.command({{'F', 2}, Command::Kind::brightness, 50});
    EXPECT_EQ(take_sent(), (Lines{"pl f2 on", "pl f2 bright 22", "pl f2 dim 15"}));
    // Two more come while those are under way: only the last one goes, once
    // they are done, from where they left the unit.
    mirror.command({{'F', 2}, Command::Kind::off, 0});
    mirror.command({{'F', 2}, Command::Kind::brightness, 90});
    mirror.command({{'F', 3}, Command::Kind::brightness, 40});  // another unit goes at once
    EXPECT_EQ(take_sent(), (Lines{"pl f3 xdim 25"}));
    from_daemon({"Sent: pl f2 on", "State: F2 on 100", "Sent: pl f2 bright 22"});
    EXPECT_TRUE(take_sent().empty());
    from_daemon({"State: F2 on 32", "Sent: pl f2 dim 15"});
    EXPECT_EQ(take_sent(), (Lines{"pl f2 bright 7"}));
    from_daemon({"Sent: pl f3 xdim 25", "Sent: pl f2 bright 7"});
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    EXPECT_EQ(take_sent(), (Lines{"pl f1 on"}));
}

TEST_F(Mirror, GivenUpCommandsChangeNothingAndFreeTheUnit) {
    connect();
    from_daemon({"State: F1 off unknown"});
    take_published();
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    EXPECT_EQ(take_sent(), (Lines{"pl f1 on"}));
    from_daemon({"Given up: pl f1 on: the serial port to the interface is lost"});
    EXPECT_TRUE(take_published().empty());
    EXPECT_EQ(take_sent(), (Lines{"pl f1 off"}));
}

TEST_F(Mirror, PortLinesAndTheDaemonsLoss) {
    connect();
    from_daemon({"Port: lost"});
    EXPECT_FALSE(mirror.port_ok());
    from_daemon({"Port: ok"});
    EXPECT_TRUE(mirror.port_ok());
    EXPECT_EQ(port_changes, 3);
    mirror.command({{'F', 1}, Command::Kind::on, 0});
    mirror.daemon_lost();
    EXPECT_FALSE(mirror.port_ok());
    take_sent();
    // Away: dropped. Back: nothing is under way any more.
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    EXPECT_TRUE(take_sent().empty());
    connect();
    mirror.command({{'F', 1}, Command::Kind::off, 0});
    EXPECT_EQ(take_sent(), (Lines{"pl f1 off"}));
}

}  // namespace
}  // namespace ombrelay_mqtt
