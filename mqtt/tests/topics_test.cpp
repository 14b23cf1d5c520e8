// The topics and the discovery message, as Home Assistant and the users see
// them.

#include "topics.h"

#include <gtest/gtest.h>

namespace ombrelay_mqtt {
namespace {

constexpr Address kF3{'F', 3};

// Topics keep the capital house letter (F3), while discovery topics use small letters (f3). The
// slash in home/x10 becomes an underscore there, since a slash would add a topic level. The + of a
// filter matches exactly one level, so home/x10/+/set doesn't catch home/x10/F3/brightness/set,
// and brightness needs its own filter.
TEST(Topics, NamesOfOneUnit) {
    EXPECT_EQ(set_topic("ombrelay", kF3), "ombrelay/F3/set");
    EXPECT_EQ(state_topic("ombrelay", kF3), "ombrelay/F3/state");
    EXPECT_EQ(brightness_set_topic("ombrelay", kF3), "ombrelay/F3/brightness/set");
    EXPECT_EQ(brightness_state_topic("ombrelay", kF3), "ombrelay/F3/brightness");
    EXPECT_EQ(event_topic("ombrelay", {'B', 12}), "ombrelay/B12/event");
    EXPECT_EQ(status_topic("ombrelay"), "ombrelay/status");
    EXPECT_EQ(set_filter("home/x10"), "home/x10/+/set");
    EXPECT_EQ(brightness_set_filter("home/x10"), "home/x10/+/brightness/set");
    EXPECT_EQ(discovery_topic("homeassistant", Component::light, "ombrelay", kF3),
              "homeassistant/light/ombrelay_f3/config");
    EXPECT_EQ(discovery_topic("ha", Component::switch_, "home/x10", {'P', 16}),
              "ha/switch/home_x10_p16/config");
    EXPECT_EQ(discovery_topic("homeassistant", Component::event, "kitchen", {'B', 2}),
              "homeassistant/event/kitchen_b2/config");
}

// The whole text is compared, so the order of the members is pinned too, and an extra brightness
// member for a unit that can't dim would fail here.
TEST(Topics, DiscoveryPayloadOfAUnitThatSwitches) {
    EXPECT_EQ(discovery_payload("ombrelay", Component::light, kF3, false, "7.0.0"),
              R"({"name":"X-10 F3","unique_id":"ombrelay_f3",)"
              R"("command_topic":"ombrelay/F3/set","state_topic":"ombrelay/F3/state",)"
              R"("payload_on":"ON","payload_off":"OFF","retain":false,)"
              R"("availability_topic":"ombrelay/status","payload_available":"online",)"
              R"("payload_not_available":"offline",)"
              R"("qos":1,"device":{"identifiers":["ombrelay"],)"
              R"("name":"X-10 interface","model":"CM11 serial interface","sw_version":"7.0.0"}})");
}

TEST(Topics, DiscoveryPayloadOfALightThatDims) {
    // With the prefix attic the device gets its own identifier and a name ending in attic; with
    // ombrelay, as in the test before, the name has no such ending.
    const std::string json = discovery_payload("attic", Component::light, kF3, true, "7.0.0");
    for (const char* part : {
             R"("unique_id":"attic_f3")",
             R"("brightness_command_topic":"attic/F3/brightness/set")",
             R"("brightness_state_topic":"attic/F3/brightness")",
             R"("brightness_scale":100)",
             R"("on_command_type":"brightness")",
             R"("identifiers":["attic"])",
             R"("name":"X-10 interface attic")",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
}

TEST(Topics, EventEntityAndEventMessages) {
    // The unique_id ends in _event, so a unit can have an event entity beside its light or switch,
    // whose id is just ombrelay_b2.
    const std::string json = event_discovery_payload("ombrelay", {'B', 2}, "7.0.0");
    for (const char* part : {
             R"("name":"X-10 B2 event","unique_id":"ombrelay_b2_event")",
             R"("state_topic":"ombrelay/B2/event")",
             R"("event_types":["all_units_off","all_lights_on","on","off","dim","bright",)",
             R"("availability_topic":"ombrelay/status")",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    // One LineCode serves both checks and is_function stays set. Off gives no amount member at
    // all, while bright carries the 42 set just before its check.
    LineCode code;
    code.is_function = true;
    code.function = X10Function::off;
    EXPECT_EQ(event_payload(code), R"({"event_type":"off"})");
    code.function = X10Function::bright;
    code.amount = 42;
    EXPECT_EQ(event_payload(code), R"({"event_type":"bright","amount":42})");
}

TEST(Topics, JsonStringsAreEscaped) {
    EXPECT_EQ(json_string("plain"), R"("plain")");
    EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json_string("tab\there\n"), R"("tab\u0009here\u000a")");
    EXPECT_NE(discovery_payload("we\"ird", Component::light, {'F', 1}, false, "1")
                  .find(R"("command_topic":"we\"ird/F1/set")"),
              std::string::npos);
}

}  // namespace
}  // namespace ombrelay_mqtt
