// What the bridge takes from its configuration, its command line and the
// network.

#include "parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrelay_mqtt {
namespace {

UnitSet units_of(std::initializer_list<int> list) {
    UnitSet units;
    for (int unit : list) units.set(static_cast<std::size_t>(unit));
    return units;
}

TEST(Parse, UnitIsPlainDecimalOneToSixteen) {
    const struct {
        const char* text;
        std::optional<int> unit;
    } cases[] = {
        {"1", 1},
        {"9", 9},
        {"16", 16},
        {"0", std::nullopt},
        {"17", std::nullopt},
        {"03", std::nullopt},
        {"+3", std::nullopt},
        {"-3", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"", std::nullopt},
        {"3a", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_unit(c.text), c.unit) << "'" << c.text << "'";
}

TEST(Parse, UnitListTakesUnitsAndRanges) {
    const struct {
        const char* text;
        std::optional<UnitSet> units;
    } cases[] = {
        {"1-16", UnitSet().set().reset(0)},
        {"1-4,7", units_of({1, 2, 3, 4, 7})},
        {" 3 , 5 - 6 ", units_of({3, 5, 6})},
        {"16", units_of({16})},
        {"2,2,1-2", units_of({1, 2})},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0-4", std::nullopt},
        {"1-17", std::nullopt},
        {"4-1", std::nullopt},
        {"1,", std::nullopt},
        {"1--4", std::nullopt},
        {"1-", std::nullopt},
        {"all", std::nullopt},
        {"1;2", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(parse_unit_list(c.text, why), c.units) << "'" << c.text << "'";
        EXPECT_EQ(why.empty(), c.units.has_value()) << "'" << c.text << "': " << why;
    }
}

TEST(Parse, StateIsOnOrOffInAnyCase) {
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
    EXPECT_EQ(parse_port("18 83"), std::nullopt);
}

TEST(Parse, TopicPrefixHasNoWildcardsAndNoOuterSlash) {
    EXPECT_TRUE(valid_topic_prefix("ombrelay"));
    EXPECT_TRUE(valid_topic_prefix("home/x10"));
    for (const char* bad : {"", "a/+", "#", "/ombrelay", "ombrelay/"})
        EXPECT_FALSE(valid_topic_prefix(bad)) << bad;
    EXPECT_FALSE(valid_topic_prefix(std::string("a\0b", 3)));
}

TEST(Parse, CommandNeedsTheHouseAConfiguredUnitAndOnOrOff) {
    const UnitSet units = units_of({1, 2, 3, 4, 7, 16});
    const struct {
        std::string topic;
        std::string payload;
        std::optional<int> unit;  // nothing: refused
        bool on;
        const char* refusal;  // a piece of the reason
    } cases[] = {
        {"ombrelay/F3/set", "ON", 3, true, ""},
        {"ombrelay/F3/set", "on", 3, true, ""},
        {"ombrelay/F16/set", "Off", 16, false, ""},
        {"ombrelay/f7/set", "OFF", 7, false, ""},
        {"ombrelay/G3/set", "ON", std::nullopt, false, "house G"},
        {"ombrelay/F5/set", "ON", std::nullopt, false, "not in MQTT_UNITS"},
        {"ombrelay/F0/set", "ON", std::nullopt, false, "not a unit"},
        {"ombrelay/F17/set", "ON", std::nullopt, false, "not a unit"},
        {"ombrelay/F03/set", "ON", std::nullopt, false, "not a unit"},
        {"ombrelay/F/set", "ON", std::nullopt, false, "not a unit"},
        {"ombrelay/F3x/set", "ON", std::nullopt, false, "not a unit"},
        {"ombrelay/F3/set", "TOGGLE", std::nullopt, false, "payload 'TOGGLE'"},
        {"ombrelay/F3/set", "", std::nullopt, false, "payload"},
        {"ombrelay/F3/set", std::string("ON\0", 3), std::nullopt, false, "payload 'ON?'"},
        {"ombrelay/../set", "ON", std::nullopt, false, "not a house letter"},
        {"ombrelay/F3/x/set", "ON", std::nullopt, false, "not a house letter"},
        {"ombrelay/3/set", "ON", std::nullopt, false, "not a house letter"},
        {"other/F3/set", "ON", std::nullopt, false, "not a command topic"},
        {"ombrelay/F3/state", "ON", std::nullopt, false, "not a command topic"},
        {"ombrelay//set", "ON", std::nullopt, false, "not a command topic"},
    };
    for (const auto& c : cases) {
        const Verdict verdict = check_command(c.topic, c.payload, "ombrelay", 'F', units);
        SCOPED_TRACE(c.topic + " " + c.payload);
        if (c.unit) {
            ASSERT_TRUE(verdict.command.has_value()) << verdict.refusal;
            EXPECT_EQ(verdict.command->unit, *c.unit);
            EXPECT_EQ(verdict.command->on, c.on);
        } else {
            EXPECT_FALSE(verdict.command.has_value());
            EXPECT_NE(verdict.refusal.find(c.refusal), std::string::npos) << verdict.refusal;
        }
    }
}

TEST(Parse, CommandUnderAPrefixWithLevels) {
    const UnitSet all = UnitSet().set().reset(0);
    EXPECT_TRUE(check_command("home/x10/F3/set", "ON", "home/x10", 'F', all).command);
    EXPECT_FALSE(check_command("home/x10/F3/set", "ON", "home", 'F', all).command);
}

TEST(Parse, PrintableKeepsLogLinesToOneLine) {
    EXPECT_EQ(printable("F3"), "F3");
    EXPECT_EQ(printable("a\nb\x1b[2J\xff"), "a?b?[2J?");
    EXPECT_EQ(printable(std::string(100, 'x'), 10), "xxxxxxxxxx...");
}

}  // namespace
}  // namespace ombrelay_mqtt
