// What the bridge takes from its configuration, its command line and the
// network.

#include "parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrelay_mqtt {
namespace {

TEST(Parse, StateIsOnOrOffInAnyCase) {
    // The payload must be the bare word: a trailing blank or line end is not trimmed but makes it
    // unusable.
    const struct {
        const char* text;
        std::optional<bool> on;
    } cases[] = {
        {"ON", true},        {"on", true},       {"oN", true},           {"OFF", false},
        {"off", false},      {"Off", false},     {"ON ", std::nullopt},  {"ON\n", std::nullopt},
        {"1", std::nullopt}, {"", std::nullopt}, {"OFFF", std::nullopt}, {"TOGGLE", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_state(c.text), c.on) << "'" << c.text << "'";
}

TEST(Parse, HouseIsTheFirstLetterAToPLikeTheDaemonReadsIt) {
    // Only the first character counts, so pxyz is house P, but a leading blank is not skipped and
    // refuses the value.
    const struct {
        const char* text;
        std::optional<char> house;
    } cases[] = {
        {"F", 'F'},          {"a", 'A'},         {"P", 'P'},          {"pxyz", 'P'},
        {"Q", std::nullopt}, {"", std::nullopt}, {"1", std::nullopt}, {" F", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_house(c.text), c.house) << "'" << c.text << "'";
}

TEST(Parse, PortIsOneTo65535) {
    EXPECT_EQ(parse_port("1883"), 1883);
    EXPECT_EQ(parse_port("65535"), 65535);
    EXPECT_EQ(parse_port("65536"), std::nullopt);
    EXPECT_EQ(parse_port("0"), std::nullopt);
    // The digits before the blank are not taken as port 18; the whole text must be a number.
    EXPECT_EQ(parse_port("18 83"), std::nullopt);
}

TEST(Parse, TopicPrefixHasNoWildcardsAndNoOuterSlash) {
    EXPECT_TRUE(valid_topic_prefix("ombrelay"));
    EXPECT_TRUE(valid_topic_prefix("home/x10"));
    // Plus and hash are MQTT's wildcards and may not stand in a topic that is published to. An
    // outer slash would add an empty level to the topics.
    for (const char* bad : {"", "a/+", "#", "/ombrelay", "ombrelay/"})
        EXPECT_FALSE(valid_topic_prefix(bad)) << bad;
    // The length is given because the string would otherwise end at the zero byte and be the valid
    // prefix "a".
    EXPECT_FALSE(valid_topic_prefix(std::string("a\0b", 3)));
}

TEST(Parse, CommandNeedsABridgedUnitAndOnOffOrABrightness) {
    std::string why;
    const UnitSet units = *parse_unit_list("F1-4,F7,F16,B3,C5", 'F', why);
    // F2 and B3 are bridged and can be dimmed; F3 is bridged but not in this list, so it takes ON
    // and OFF but no brightness.
    const UnitSet dimmable = *parse_unit_list("F2,B3", 'F', why);
    using Kind = Command::Kind;
    const struct {
        std::string topic;
        std::string payload;
        std::optional<Command> command;  // nothing: refused
        const char* refusal;             // a piece of the reason
    } cases[] = {
        {"ombrelay/F3/set", "ON", Command{{'F', 3}, Kind::on, 0}, ""},
        {"ombrelay/F3/set", "on", Command{{'F', 3}, Kind::on, 0}, ""},
        {"ombrelay/F16/set", "Off", Command{{'F', 16}, Kind::off, 0}, ""},
        {"ombrelay/f7/set", "OFF", Command{{'F', 7}, Kind::off, 0}, ""},
        {"ombrelay/b3/set", "ON", Command{{'B', 3}, Kind::on, 0}, ""},
        {"ombrelay/C5/set", "off", Command{{'C', 5}, Kind::off, 0}, ""},
        {"ombrelay/F2/brightness/set", "50", Command{{'F', 2}, Kind::brightness, 50}, ""},
        {"ombrelay/B3/brightness/set", "100", Command{{'B', 3}, Kind::brightness, 100}, ""},
        {"ombrelay/B3/brightness/set", "0", Command{{'B', 3}, Kind::brightness, 0}, ""},
        {"ombrelay/G3/set", "ON", std::nullopt, "G3 is not bridged"},
        {"ombrelay/F5/set", "ON", std::nullopt, "F5 is not bridged"},
        {"ombrelay/F3/brightness/set", "50", std::nullopt, "F3 switches only"},
        {"ombrelay/F2/brightness/set", "101", std::nullopt, "not a brightness 0 to 100"},
        {"ombrelay/F2/brightness/set", "50.5", std::nullopt, "not a brightness"},
        {"ombrelay/F2/brightness/set", "-1", std::nullopt, "not a brightness"},
        {"ombrelay/F2/brightness/set", "ON", std::nullopt, "not a brightness"},
        {"ombrelay/F2/brightness/set", "", std::nullopt, "not a brightness"},
        {"ombrelay/F0/set", "ON", std::nullopt, "not a house letter and a unit"},
        {"ombrelay/F17/set", "ON", std::nullopt, "not a house letter and a unit"},
        {"ombrelay/F03/set", "ON", std::nullopt, "not a house letter and a unit"},
        {"ombrelay/F/set", "ON", std::nullopt, "not a house letter and a unit"},
        {"ombrelay/F3x/set", "ON", std::nullopt, "not a house letter and a unit"},
        {"ombrelay/F3/set", "TOGGLE", std::nullopt, "payload 'TOGGLE'"},
        {"ombrelay/F3/set", "", std::nullopt, "payload"},
        {"ombrelay/F3/set", std::string("ON\0", 3), std::nullopt, "payload 'ON?'"},
        {"ombrelay/../set", "ON", std::nullopt, "not a house letter"},
        {"ombrelay/F3/x/set", "ON", std::nullopt, "not a house letter"},
        {"ombrelay/3/set", "ON", std::nullopt, "not a house letter"},
        {"ombrelay/brightness/set", "50", std::nullopt, "not a house letter"},
        {"other/F3/set", "ON", std::nullopt, "not a command topic"},
        {"ombrelay/F3/state", "ON", std::nullopt, "not a command topic"},
        {"ombrelay//set", "ON", std::nullopt, "not a command topic"},
    };
    // The reasons show how far a command got. "other/F3/set" is no command topic, F17 is no
    // possible unit, G3 is a possible unit but not bridged, and F3 is bridged but has no
    // brightness. A lower-case letter is accepted and f7 becomes F7, while the leading zero in F03
    // is refused.
    for (const auto& c : cases) {
        const Verdict verdict = check_command(c.topic, c.payload, "ombrelay", units, dimmable);
        SCOPED_TRACE(c.topic + " " + c.payload);
        if (c.command) {
            ASSERT_TRUE(verdict.command.has_value()) << verdict.refusal;
            EXPECT_EQ(verdict.command->unit, c.command->unit);
            EXPECT_EQ(verdict.command->kind, c.command->kind);
            // This is 0 for on and off, so a brightness of 0 can be told from them only by its
            // kind.
            EXPECT_EQ(verdict.command->brightness, c.command->brightness);
        } else {
            EXPECT_FALSE(verdict.command.has_value());
            // Only a piece of the reason is compared. For the payload of ON and a zero byte that
            // piece is 'ON?', so the byte must be replaced before it gets into the message.
            EXPECT_NE(verdict.refusal.find(c.refusal), std::string::npos) << verdict.refusal;
        }
    }
}

TEST(Parse, CommandUnderAPrefixWithLevels) {
    const UnitSet all = whole_house('F');
    EXPECT_TRUE(check_command("home/x10/F3/set", "ON", "home/x10", all, all).command);
    // With the prefix home, x10/F3 is left where a single unit such as F3 must stand, so the
    // prefix has to match in full.
    EXPECT_FALSE(check_command("home/x10/F3/set", "ON", "home", all, all).command);
}

TEST(Parse, PrintableKeepsLogLinesToOneLine) {
    EXPECT_EQ(printable("F3"), "F3");
    // The line feed, the escape byte and the byte 0xff each become one question mark. The rest of
    // the escape sequence, [2J, is ordinary text and stays, but no longer controls a terminal.
    EXPECT_EQ(printable("a\nb\x1b[2J\xff"), "a?b?[2J?");
    // The limit counts the text without the dots: 100 characters cut to 10 give a result of 13.
    EXPECT_EQ(printable(std::string(100, 'x'), 10), "xxxxxxxxxx...");
}

}  // namespace
}  // namespace ombrelay_mqtt
