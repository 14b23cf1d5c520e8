// The topics and the discovery message, as Home Assistant and the users see
// them.

#include "topics.h"

#include <gtest/gtest.h>

namespace ombrelay_mqtt {
namespace {

// The unit most tests use. Its name is "F3" in topics and "f3" in ids, so a mix-up of the two
// forms shows.
constexpr Address kF3{'F', 3};

TEST(Topics, NamesOfOneUnit) {
    EXPECT_EQ(set_topic("ombrelay", kF3), "ombrelay/F3/set");
    EXPECT_EQ(state_topic("ombrelay", kF3), "ombrelay/F3/state");
    EXPECT_EQ(brightness_set_topic("ombrelay", kF3), "ombrelay/F3/brightness/set");
    EXPECT_EQ(brightness_state_topic("ombrelay", kF3), "ombrelay/F3/brightness");
    EXPECT_EQ(event_topic("ombrelay", {'B', 12}), "ombrelay/B12/event");
    EXPECT_EQ(status_topic("ombrelay"), "ombrelay/status");
    // In MQTT "+" stands for exactly one level. "home/x10/+/set" takes in home/x10/F3/set but not
    // home/x10/F3/brightness/set, which is why brightness has a filter of its own.
    EXPECT_EQ(set_filter("home/x10"), "home/x10/+/set");
    EXPECT_EQ(brightness_set_filter("home/x10"), "home/x10/+/brightness/set");
    EXPECT_EQ(discovery_topic("homeassistant", Component::light, "ombrelay", kF3),
              "homeassistant/light/ombrelay_f3/config");
    // The slash in "home/x10" becomes an underscore, since in a discovery topic it would open
    // another level. The unit is in lower case here, unlike in the state and command topics.
    EXPECT_EQ(discovery_topic("ha", Component::switch_, "home/x10", {'P', 16}),
              "ha/switch/home_x10_p16/config");
    EXPECT_EQ(discovery_topic("homeassistant", Component::event, "kitchen", {'B', 2}),
              "homeassistant/event/kitchen_b2/config");
}

// Compares the whole payload, so that a field added, dropped or moved shows up here. The other
// discovery tests mostly look for parts. The null name makes Home Assistant show the entity by the
// name of its device alone.
TEST(Topics, DiscoveryPayloadOfAUnitThatSwitches) {
    EXPECT_EQ(discovery_payload("ombrelay", Component::light, kF3, false, "7.0.0"),
              R"({"name":null,"unique_id":"ombrelay_f3",)"
              R"("command_topic":"ombrelay/F3/set","state_topic":"ombrelay/F3/state",)"
              R"("payload_on":"ON","payload_off":"OFF","retain":false,)"
              R"("availability_topic":"ombrelay/status","payload_available":"online",)"
              R"("payload_not_available":"offline",)"
              R"("qos":1,"device":{"identifiers":["ombrelay_f3"],)"
              R"("name":"X-10 F3","model":"X-10 module","sw_version":"7.0.0",)"
              R"("via_device":"ombrelay"}})");
}

// Looks only for what dimming adds and for the places where the base name must appear. A base
// other than "ombrelay" would expose a name fixed in the code.
TEST(Topics, DiscoveryPayloadOfALightThatDims) {
    const std::string json = discovery_payload("attic", Component::light, kF3, true, "7.0.0");
    for (const char* part : {
             R"("unique_id":"attic_f3")",
             R"("brightness_command_topic":"attic/F3/brightness/set")",
             R"("brightness_state_topic":"attic/F3/brightness")",
             R"("brightness_scale":100)",
             R"("on_command_type":"brightness")",
             R"("identifiers":["attic_f3"])",
             R"("via_device":"attic")",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
}

TEST(Topics, EventEntityAndEventMessages) {
    const std::string json = event_discovery_payload("ombrelay", {'B', 2}, false, "7.0.0");
    // With true, for a unit that only sends, the event is the main entity of the device and takes
    // its name. With false it stands beside another entity and is called "Event". The unique id is
    // the same in both cases.
    EXPECT_NE(event_discovery_payload("ombrelay", {'B', 2}, true, "7.0.0")
                  .find(R"("name":null,"unique_id":"ombrelay_b2_event")"),
              std::string::npos)
        << "the event of a unit that only sends is its device's main feature";
    for (const char* part : {
             R"("name":"Event","unique_id":"ombrelay_b2_event")",
             R"("state_topic":"ombrelay/B2/event")",
             R"("event_types":["all_units_off","all_lights_on","on","off","dim","bright",)",
             R"("availability_topic":"ombrelay/status")",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    LineEvent code;
    code.kind = LineEvent::Kind::function;
    code.function = X10Function::off;
    // "off" has no amount, and the payload leaves the field out instead of sending a placeholder.
    EXPECT_EQ(event_payload(code), R"({"event_type":"off"})");
    code.function = X10Function::bright;
    // The same event is used again with its function changed, so the amount has to be set here for
    // the payload to carry it.
    code.amount = 42;
    EXPECT_EQ(event_payload(code), R"({"event_type":"bright","amount":42})");
}

TEST(Topics, DeviceTriggersOfAUnitListenToItsEventsOnItsOwnDevice) {
    const auto& triggers = unit_triggers();
    // Stops the test when the number is wrong, because the checks below index into the list.
    ASSERT_EQ(triggers.size(), 7u);
    EXPECT_EQ(trigger_discovery_topic("homeassistant", "ombrelay", {'B', 2}, triggers[0]),
              "homeassistant/device_automation/ombrelay_b2/turn_on/config");
    // The template takes the event type out of the unit's event message and Home Assistant
    // compares it with "payload". A message {"event_type":"on"} on ombrelay/B2/event therefore
    // fires turn_on, with no separate topic for triggers.
    EXPECT_EQ(trigger_discovery_payload("ombrelay", {'B', 2}, triggers[0], "7.0.0"),
              R"({"automation_type":"trigger","topic":"ombrelay/B2/event",)"
              R"("type":"button_short_press","subtype":"turn_on","payload":"on",)"
              R"("value_template":"{{ value_json.event_type }}","qos":0,)"
              R"("device":{"identifiers":["ombrelay_b2"],"name":"X-10 B2","model":"X-10 module",)"
              R"("sw_version":"7.0.0","via_device":"ombrelay"}})");
    // Each trigger's event type is one the event entity lists.
    const std::string events = event_discovery_payload("ombrelay", {'B', 2}, false, "7.0.0");
    // A trigger for a type that the event entity does not list would wait for something that
    // entity never announced. The quotes around the name keep "on" from matching inside a longer
    // name.
    for (const Trigger& trigger : triggers) {
        EXPECT_NE(events.find("\"" + std::string(trigger.event_type) + "\""), std::string::npos)
            << trigger.name;
        EXPECT_NE(trigger_discovery_payload("ombrelay", {'B', 2}, trigger, "7.0.0")
                      .find(R"("subtype":")" + std::string(trigger.subtype) + "\""),
                  std::string::npos);
    }
}

// Both sensors depend on ombrelay/bridge and not on the ombrelay/status topic of the units, so the
// two can differ in availability. Their device has the identifier "ombrelay", the same one that
// the units name in "via_device".
TEST(Topics, DiagnosticsStandForTheBridgeOnTheInterfacesDevice) {
    EXPECT_EQ(diagnostic_discovery_topic("homeassistant", "ombrelay", Diagnostic::link),
              "homeassistant/sensor/ombrelay_link/config");
    const std::string link = diagnostic_discovery_payload("ombrelay", Diagnostic::link, "7.0.0");
    const std::string last =
        diagnostic_discovery_payload("ombrelay", Diagnostic::last_received, "7.0.0");
    // What the two payloads have in common. With expire_after 45, Home Assistant drops a value
    // that has not been sent again for 45 seconds, so the state must be repeated more often than
    // that.
    for (const std::string& json : {link, last})
        for (const char* part : {
                 R"("entity_category":"diagnostic")",
                 R"("availability_topic":"ombrelay/bridge")",
                 R"("expire_after":45)",
                 R"("device":{"identifiers":["ombrelay"],"name":"X-10 interface")",
             })
            EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    EXPECT_NE(link.find(R"("name":"Link")"), std::string::npos);
    EXPECT_NE(link.find(R"("state_topic":"ombrelay/link")"), std::string::npos);
    EXPECT_NE(last.find(R"("device_class":"timestamp")"), std::string::npos);
    EXPECT_NE(last.find(R"("state_topic":"ombrelay/last_received")"), std::string::npos);
}

// Two topics must both say online: the common status topic and the sensor's own availability
// topic. The mode "all" is needed for this, since under the default, "latest", a new word on one
// topic would hide an offline on the other. The payloads are left out because "online" and
// "offline" are the defaults.
TEST(Topics, ASensorIsAvailableWithTheUnitsAndWhileItIsHeard) {
    const std::vector<Announcement> door =
        sensor_discovery("homeassistant", "ombrelay", {0x79, SensorKind::door}, "7.0.0");
    // One door sensor is announced as several entities, and the order counts: the binary sensor
    // itself comes first and the battery second. Its address 0x79 appears as "rf79".
    ASSERT_EQ(door.size(), 3u);
    EXPECT_EQ(door[0].topic, "homeassistant/binary_sensor/ombrelay_rf79/config");
    for (const Announcement& message : door)
        EXPECT_NE(message.payload.find(
                      R"("availability":[{"topic":"ombrelay/status"},)"
                      R"({"topic":"ombrelay/rf79/availability"}],"availability_mode":"all")"),
                  std::string::npos)
            << message.payload;
    EXPECT_NE(door[0].payload.find(R"("name":null)"), std::string::npos);
    EXPECT_NE(door[1].payload.find(R"("name":"Battery")"), std::string::npos);
}

// Sharing the start of a name is not enough to be the bridge's own. A second bridge with the base
// "ombrelay_rfgarage" has ids such as "ombrelay_rfgarage_f1", which also begin with "ombrelay_rf",
// and they must not be mistaken for this bridge's.
TEST(Topics, OnlyTheBridgesOwnIdsAndDevicesAreTakenForItsOwn) {
    const struct {
        const char* object;
        bool ours;
    } objects[] = {
        {"ombrelay_f3", true},          {"ombrelay_p16", true},
        {"ombrelay_rf79", true},        {"ombrelay_rf79_battery", true},
        {"ombrelay_rf79_tamper", true}, {"ombrelay_rfgarage_f1", false},
        {"ombrelay_rf79_f1", false},    {"ombrelay_rf7_battery", false},
        {"ombrelay_rf79_macro", false}, {"ombrelay_f03", false},
        {"ombrelay_f17", false},        {"ombrelay_q1", false},
        {"ombrelay_F3", false},         {"ombrelay_rf7A", false},
        {"ombrelay_macro", false},      {"upstairs_f3", false},
        {"ombrelay2_f3", false},        {"ombrelay_", false},
    };
    // An id counts when the base is followed by a lower-case house a to p with a unit 1 to 16 and
    // no leading zero, or by "rf" and two lower-case hex digits, optionally with "_battery" or
    // "_tamper". So f17, q1, f03 and rf7A all fail.
    for (const auto& c : objects)
        EXPECT_EQ(unit_or_sensor_object(c.object, "ombrelay"), c.ours) << c.object;
    // A payload belongs to the bridge when its device is the interface itself or hangs below it
    // through "via_device". In the third payload the parent is "ombrelay_rfgarage", and a
    // comparison by prefix would wrongly accept it.
    EXPECT_TRUE(on_interface_device(
        R"({"device":{"identifiers":["ombrelay_f3"],"via_device":"ombrelay"}})", "ombrelay"));
    EXPECT_TRUE(on_interface_device(
        R"({"device":{"identifiers":["ombrelay"],"name":"X-10 interface"}})", "ombrelay"));
    EXPECT_FALSE(on_interface_device(
        R"({"device":{"identifiers":["ombrelay_rfgarage_f1"],"via_device":"ombrelay_rfgarage"}})",
        "ombrelay"));

    // Here the house is in upper case, the reverse of the ids above. The last part must also suit
    // the kind: brightness goes with units, and availability, battery and tamper go with sensors.
    // The command topics ending in "set" and the common status topic do not count.
    const struct {
        const char* topic;
        bool ours;
    } topics[] = {
        {"ombrelay/F3/state", true},
        {"ombrelay/F3/brightness", true},
        {"ombrelay/rf79/availability", true},
        {"ombrelay/rf79/battery", true},
        {"ombrelay/rf79/tamper", true},
        {"ombrelay/rf79/state", true},
        {"ombrelay/F3/availability", false},
        {"ombrelay/rf79/brightness", false},
        {"ombrelay/f3/state", false},
        {"ombrelay/F03/state", false},
        {"ombrelay/rfgarage/state", false},
        {"ombrelay/rfgarage/F1/state", false},
        {"ombrelay/status", false},
        {"ombrelay/F3/set", false},
        {"ombrelay/F3/brightness/set", false},
        {"other/F3/state", false},
        {"ombrelayx/F3/state", false},
    };
    for (const auto& c : topics)
        EXPECT_EQ(unit_or_sensor_topic(c.topic, "ombrelay"), c.ours) << c.topic;
}

TEST(Topics, JsonStringsAreEscaped) {
    EXPECT_EQ(json_string("plain"), R"("plain")");
    EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json_string("tab\there\n"), R"("tab\u0009here\u000a")");
    // The base name comes from outside the payload and may hold a quote. Left as it is, the quote
    // would end the JSON string early and make the whole discovery message unreadable.
    EXPECT_NE(discovery_payload("we\"ird", Component::light, {'F', 1}, false, "1")
                  .find(R"("command_topic":"we\"ird/F1/set")"),
              std::string::npos);
}

}  // namespace
}  // namespace ombrelay_mqtt
