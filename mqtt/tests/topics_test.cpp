// The topics and the discovery message, as Home Assistant and the users see
// them.

#include "topics.h"

#include <gtest/gtest.h>

namespace ombrelay_mqtt {
namespace {

TEST(Topics, NamesOfOneUnit) {
    EXPECT_EQ(set_topic("ombrelay", 'F', 3), "ombrelay/F3/set");
    EXPECT_EQ(state_topic("ombrelay", 'F', 3), "ombrelay/F3/state");
    EXPECT_EQ(status_topic("ombrelay"), "ombrelay/status");
    EXPECT_EQ(set_filter("home/x10"), "home/x10/+/set");
    EXPECT_EQ(discovery_topic("homeassistant", Component::light, "ombrelay", 'F', 3),
              "homeassistant/light/ombrelay_f3/config");
    EXPECT_EQ(discovery_topic("ha", Component::switch_, "home/x10", 'P', 16),
              "ha/switch/home_x10_p16/config");
}

TEST(Topics, DiscoveryPayloadOfOneUnit) {
    EXPECT_EQ(discovery_payload("ombrelay", 'F', 3, "7.0.0"),
              R"({"name":"X-10 F3","unique_id":"ombrelay_f3",)"
              R"("command_topic":"ombrelay/F3/set","state_topic":"ombrelay/F3/state",)"
              R"("availability_topic":"ombrelay/status","payload_available":"online",)"
              R"("payload_not_available":"offline","payload_on":"ON","payload_off":"OFF",)"
              R"("qos":1,"retain":false,"device":{"identifiers":["ombrelay"],)"
              R"("name":"X-10 interface","model":"CM11 serial interface","sw_version":"7.0.0"}})");
}

TEST(Topics, JsonStringsAreEscaped) {
    EXPECT_EQ(json_string("plain"), R"("plain")");
    EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json_string("tab\there\n"), R"("tab\u0009here\u000a")");
    EXPECT_NE(discovery_payload("we\"ird", 'F', 1, "1").find(R"("command_topic":"we\"ird/F1/set")"),
              std::string::npos);
}

}  // namespace
}  // namespace ombrelay_mqtt
