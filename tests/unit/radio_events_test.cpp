/*
 * Feeds decoded radio frames to RadioEvents at chosen times in milliseconds and checks what comes
 * out on its two sides. Calls to the observer are turned into lines of text by Recorder, in the
 * order they arrive, and messages for the reader are taken from the log. The frames are built by
 * hand, so no receiver or decoder takes part. Time passes only through the arguments of heard and
 * on_time, which is why the tests call on_time just before a deadline as well as on it.
 */
#include "rf/radio_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/rf_names.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Unit 0 stands for a code that names only its house, such as Dim, and gives the letter alone:
// house 1 with unit 3 is A3, with unit 0 it is A.
std::string unit_text(int house, int unit) {
    std::string text(1, house_letter(house));
    if (unit != 0) text += std::to_string(unit);
    return text;
}

// Bit 0 is unit 1 and bit 15 is unit 16, so 0x0004 gives "3" and 0x0014 gives "3,5". The full and
// the empty mask get words of their own.
std::string units_text(std::uint16_t units) {
    if (units == 0xFFFF) return "all";
    std::string text;
    for (int unit = 1; unit <= 16; ++unit)
        if (units & (1u << (unit - 1))) text += (text.empty() ? "" : ",") + std::to_string(unit);
    return text.empty() ? "none" : text;
}

// What the radio handed over, a line each, in order.
class Recorder final : public RadioObserver {
  public:
    // One list for all four callbacks, so a comparison also checks their order relative to each
    // other.
    std::vector<std::string> said;

    void radio_code(const LineEvent& event, std::uint16_t units) override {
        said.push_back("code " + unit_text(event.house, event.unit) + " " +
                       radio_function_name(event.function) + " acts on " + units_text(units));
    }
    // Reads the function without testing for it, so a repeated command that carried none must not
    // get here.
    void radio_repeat(const X10Command& command, std::string_view name) override {
        said.push_back("repeat " + unit_text(command.house, command.unit) + " " +
                       radio_function_name(*command.function) + " steps " +
                       std::to_string(command.dim_steps) + " as '" + std::string(name) + "'");
    }
    // The report is null when the code has no meaning as a sensor state, as with 0x22 below; the
    // line then ends after the name.
    void radio_security(std::uint8_t id, std::string_view name, const SensorReport* says) override {
        said.push_back(
            "security " + security_id_text(id) + " " + std::string(name) +
            (says != nullptr ? " says " + std::string(security_event_name(says->event)) : ""));
    }
    void radio_sensor_missed(const SensorReport& report) override {
        said.push_back("missed " + security_id_text(report.id));
    }
};

RfResult code_frame(int house, int unit, X10Function function) {
    RfResult result;
    result.kind = RfResult::Kind::standard;
    result.code = {house, unit, function};
    return result;
}

RfResult sensor_frame(std::uint8_t id, std::uint8_t code) {
    RfResult result;
    result.kind = RfResult::Kind::security;
    result.security = {id, code};
    // The four bytes as sent: the id, the id with its low four bits inverted, the code, and the
    // code inverted. For 9F and 0C that is 9F 90 0C F3, the text the log shows. The inversion
    // yields an int, hence the cast back to a byte.
    result.raw = {id, static_cast<std::uint8_t>(id ^ 0x0F), code, static_cast<std::uint8_t>(~code)};
    result.raw_size = 4;
    return result;
}

// Problems found while reading the settings are dropped here, so a mistyped sensor text shows up
// only as a different result in the test.
RadioSettings settings_of(const std::string& repeated, const std::string& sensors) {
    std::vector<std::string> problems;
    return read_radio_settings({"/dev/ttyUSB1", "", repeated, sensors, ""}, problems);
}

class RadioEventsTest : public LoggingFolderTest {};

// Only house A is set to be repeated. Its Dim names no unit and goes on as A3, the unit heard
// before, under the name 'radio A'. House B keeps its own memory: Bright finds no unit yet, and B5
// Off then makes 5 the unit for Dim. AllLightsOff reaches all units whatever was addressed.
TEST_F(RadioEventsTest, ARemotesDimActsOnTheUnitItsHouseAddressedLastAndOnlyRfToPlHousesGoOn) {
    const RadioSettings settings = settings_of("A", "");
    Recorder recorder;
    RadioEvents radio(settings, 0, recorder);
    const std::vector<RfResult> heard = {
        code_frame(1, 3, X10Function::on),     code_frame(1, 0, X10Function::dim),
        code_frame(2, 0, X10Function::bright), code_frame(2, 5, X10Function::off),
        code_frame(2, 0, X10Function::dim),    code_frame(1, 0, X10Function::all_lights_off),
    };
    radio.heard(heard, 10, 0);
    EXPECT_EQ(recorder.said, (std::vector<std::string>{
                                 "code A3 On acts on 3",
                                 "repeat A3 On steps 0 as 'radio A3'",
                                 "code A Dim acts on 3",
                                 "repeat A3 Dim steps 1 as 'radio A'",
                                 "code B Bright acts on none",
                                 "code B5 Off acts on 5",
                                 "code B Dim acts on 5",
                                 "code A AllLightsOff acts on all",
                                 "repeat A AllLightsOff steps 0 as 'radio A'",
                             }));
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(RadioEventsTest, ASensorSaysItsStateWhenItsCodeMeansSomethingOrItComesBackAfterItsTimeOut) {
    const RadioSettings settings = settings_of("", "0x79:door:30s");
    Recorder recorder;
    RadioEvents radio(settings, 0, recorder);
    const auto hear = [&](std::uint64_t at, RfResult frame) {
        const std::vector<RfResult> one = {frame};
        radio.heard(one, at, 0);
    };
    hear(1000, sensor_frame(0x79, 0x04));
    hear(2000, sensor_frame(0x79, 0x22));
    hear(3000, sensor_frame(0x9F, 0x0C));
    hear(4000, sensor_frame(0x9F, 0x8C));
    // The sensor was last heard at 2000, and its 30 seconds make 32000. The code 0x22 thus counts
    // as a sign of life although it means nothing, and 0x9F, which is not in the settings, sets no
    // deadline.
    EXPECT_EQ(radio.next_deadline(), 32000u);
    // One millisecond early nothing is due, at 32000 the sensor is reported missing, and at 33000
    // it is not reported a second time.
    radio.on_time(31999);
    radio.on_time(32000);
    radio.on_time(33000);
    hear(34000, sensor_frame(0x79, 0x84));
    EXPECT_EQ(recorder.said, (std::vector<std::string>{
                                 "security 0x79 Contact_alert_min_DS10A says door_alert",
                                 "security 0x79 0x22",
                                 "security 0x9F Motion_alert_MS10A says motion_alert",
                                 "security 0x9F Motion_normal_MS10A says motion_normal",
                                 "missed 0x79",
                                 "security 0x79 Contact_normal_min_DS10A says door_normal",
                             }));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Radio sensor 0x9F is not in RFSENSORS; heard 9F 90 0C F3: Motion_alert_MS10A.",
                  "Radio sensor 0x79 (door) missing: not heard for 30 seconds.",
                  "Radio sensor 0x79 (door) heard again.",
              }));
}

// The two frames come twice but are logged once each. Skipped bytes are added up until a report is
// due: 2 + 2 gives the 4 in the first one.
TEST_F(RadioEventsTest, FramesOfNoUseAreSaidOnceEachAndBytesOutOfStepAtMostOnceAMinute) {
    const RadioSettings settings = settings_of("", "");
    Recorder recorder;
    RadioEvents radio(settings, 0, recorder);
    RfResult remote;
    remote.kind = RfResult::Kind::entertainment;
    remote.raw = {0xEE, 0x11, 0x20, 0xDF};
    remote.raw_size = 4;
    RfResult unknown;
    unknown.kind = RfResult::Kind::unknown;
    unknown.raw = {0x60, 0x9F, 0x07, 0xF8};
    unknown.raw_size = 4;
    RfResult skipped;
    skipped.kind = RfResult::Kind::skipped;
    skipped.skipped = 2;
    const std::vector<RfResult> first = {remote, unknown, skipped, remote, unknown, skipped};
    radio.heard(first, 5, 0);
    // No bytes were reported before, so the first report is due at once, at the time they were
    // heard.
    EXPECT_EQ(radio.next_deadline(), 5u);
    radio.on_time(5);
    skipped.skipped = 1;
    const std::vector<RfResult> later = {skipped};
    radio.heard(later, 10, 0);
    // The next report waits a full minute from the last one at 5, not from the byte heard at 10: 5
    // + 60000 is 60005.
    EXPECT_EQ(radio.next_deadline(), 60005u);
    radio.on_time(60004);
    radio.on_time(60005);
    EXPECT_EQ(recorder.said, std::vector<std::string>{});
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Radio: frames of audio and video remotes are not acted on; heard EE 11 20 DF.",
                  "Radio frame of no known kind, dropped: 60 9F 07 F8.",
                  "Radio receiver: 4 bytes that began no frame were dropped.",
                  "Radio receiver: 1 byte that began no frame was dropped.",
              }));
}

}  // namespace
