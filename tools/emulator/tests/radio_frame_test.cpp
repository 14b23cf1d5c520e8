// The frames the radio receiver puts on its serial line for what it hears,
// read on the real pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "pc_port.h"
#include "x10emu/radio_receiver.h"
#include "x10emu/security_code.h"

namespace x10emu::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns pacing off and leaves the other settings at their defaults, so the tests need not wait for
// line time.
RadioSettings unpaced(RadioModel model) {
    RadioSettings settings;
    settings.model = model;
    settings.paced = false;
    return settings;
}

// Unit 0 stands for a press without a unit, as for Dim, Bright and the All Lights functions.
RadioPress key(char house, int unit, RadioFunction function) { return {house, unit, function}; }

// One thing the receiver hears: a press, a sensor, or a press garbled so
// that its frame fails the check.
struct Heard {
    // Decides which of the other fields count: `press` for a press or a garbled one, `id` and
    // `code` for a sensor.
    enum class Kind { press, sensor, garbled } kind;
    RadioPress press{};
    std::uint8_t id = 0;
    std::uint8_t code = 0;

    // Passes this on to the receiver and returns the bytes the receiver says it sent, which the
    // test compares with those read from the port.
    Bytes send(RadioReceiver& receiver) const {
        switch (kind) {
            case Kind::press:
                return receiver.press_once(press);
            case Kind::sensor:
                // One copy, with no spacing.
                return receiver.sense(id, code, {1, 0ms});
            case Kind::garbled:
                return receiver.send_failing_check(press);
        }
        return {};
    }
};

Heard pressed(char house, int unit, RadioFunction function) {
    return {Heard::Kind::press, key(house, unit, function)};
}
Heard sensed(std::uint8_t id, std::uint8_t code) {
    // `press` keeps its default value, as send() does not use it for a sensor.
    return {.kind = Heard::Kind::sensor, .id = id, .code = code};
}
Heard garbled(char house, int unit, RadioFunction function) {
    return {Heard::Kind::garbled, key(house, unit, function)};
}

TEST(RadioFrame, EachPressAndSensorGoesOutAsTheReceiverFramesIt) {
    using enum RadioFunction;
    const auto w800 = RadioModel::w800;
    const auto mr26 = RadioModel::mr26;
    const struct {
        // In these frames b0 holds the house and, in bit 0x04, the bank of units 9 to 16. A
        // function without a unit takes the bank of that house's last unit, so the earlier presses
        // in `heard` matter: Dim after K9 has b0 = 0xC4, while Bright after A9 and then A3 has
        // 0x60, not 0x64. A w800 frame is b0, b1, b2, b3. For a press, b1 and b3 are the
        // complements of b0 and b2, as in 0x60, 0x9F.
        const char* what;
        RadioModel model;
        // What the receiver hears, in order: one copy each.
        std::vector<Heard> heard;
        // The frame of the last.
        Bytes last;
    } cases[] = {
        {"A1 On", w800, {pressed('A', 1, on)}, {0x60, 0x9F, 0x00, 0xFF}},
        {"A1 Off", w800, {pressed('A', 1, off)}, {0x60, 0x9F, 0x20, 0xDF}},
        {"house M is b0 = 00", w800, {pressed('M', 1, on)}, {0x00, 0xFF, 0x00, 0xFF}},
        {"P16 Off: every unit bit and the Off bit",
         w800,
         {pressed('P', 16, off)},
         {0x34, 0xCB, 0x78, 0x87}},
        {"All Lights On: no unit",
         w800,
         {pressed('B', 0, all_lights_on)},
         {0x70, 0x8F, 0x90, 0x6F}},
        {"All Lights Off carries no bank, even after a unit of 9..16",
         w800,
         {pressed('C', 12, on), pressed('C', 0, all_lights_off)},
         {0x40, 0xBF, 0x80, 0x7F}},
        {"Bright after A9, A3 is of the bank 1-8",
         w800,
         {pressed('A', 9, on), pressed('A', 3, on), pressed('A', 0, bright)},
         {0x60, 0x9F, 0x88, 0x77}},
        {"each house has its bank: A Dim after K9",
         w800,
         {pressed('K', 9, on), pressed('A', 0, dim)},
         {0x60, 0x9F, 0x98, 0x67}},
        {"a Dim given a unit takes that unit's bank",
         w800,
         {pressed('A', 12, dim)},
         {0x64, 0x9B, 0x98, 0x67}},
        {"door alert, minimum delay: b1 = b0 ^ 0F",
         w800,
         {sensed(0x79, door_code({.delay = Delay::min}))},
         {0x79, 0x76, 0x04, 0xFB}},
        {"motion normal, low battery",
         w800,
         {sensed(0x9F, motion_code(SensorState::normal, true))},
         {0x9F, 0x90, 0x8D, 0x72}},
        {"a frame that fails its check: the last complement one bit off",
         w800,
         {garbled('A', 1, on)},
         {0x60, 0x9F, 0x00, 0xFE}},
        {"MR26A A1 On", mr26, {pressed('A', 1, on)}, {0xD5, 0xAA, 0x60, 0x00, 0xAD}},
        {"MR26A K9 On", mr26, {pressed('K', 9, on)}, {0xD5, 0xAA, 0xC4, 0x00, 0xAD}},
        {"MR26A Dim after K9",
         mr26,
         {pressed('K', 9, on), pressed('K', 0, dim)},
         {0xD5, 0xAA, 0xC4, 0x98, 0xAD}},
        {"MR26A L16 On", mr26, {pressed('L', 16, on)}, {0xD5, 0xAA, 0xD4, 0x58, 0xAD}},
        {"MR26A: a frame that fails its check has a wrong trailer",
         mr26,
         {garbled('A', 1, on)},
         {0xD5, 0xAA, 0x60, 0x00, 0xAC}},
        {"MR26A hears no security sensor: only the press after it comes",
         mr26,
         {sensed(0x79, 0x04), pressed('A', 1, on)},
         {0xD5, 0xAA, 0x60, 0x00, 0xAD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new receiver for each case, because the remembered banks would otherwise leak into the
        // next one.
        RadioReceiver receiver(unpaced(c.model));
        PcPort port(receiver.port_path());
        Bytes all;
        Bytes returned;
        for (const auto& heard : c.heard) {
            // Overwritten on each pass, so after the loop it holds the last frame, while `all` has
            // gathered the whole stream.
            returned = heard.send(receiver);
            all.insert(all.end(), returned.begin(), returned.end());
        }
        EXPECT_EQ(returned, c.last);
        EXPECT_EQ(port.read(all.size()), all);
        // The count below is final only once the receiver has finished sending.
        ASSERT_TRUE(receiver.wait_until_sent(kPatience));
        EXPECT_EQ(receiver.sent_timed().size(), all.size()) << "one copy each, nothing more";
    }
}

// Reads a standard frame back as a receiver's user would: house from the top
// nibble, unit - 1 = 8 [b0 & 04] + 4 [b2 & 40] + 2 [b2 & 08] + 1 [b2 & 10],
// Off from b2 & 20; "A1 on".
std::string decoded(const Bytes& frame) {
    // The position in the string is the house's nibble: 0x60 >> 4 is 6, which is 'A'. For P16 Off,
    // 0x34 gives index 3, 'P'. Its 0x04 bit adds 8, and b2 = 0x78 adds 4, 2 and 1 to reach unit
    // 16, with the 0x20 bit for Off.
    const std::string houses = "MNOPCDABEFGHKLIJ";
    const int unit = 1 + ((frame[0] & 0x04) ? 8 : 0) + ((frame[2] & 0x40) ? 4 : 0) +
                     ((frame[2] & 0x08) ? 2 : 0) + ((frame[2] & 0x10) ? 1 : 0);
    return std::string(1, houses[frame[0] >> 4]) + std::to_string(unit) +
           ((frame[2] & 0x20) ? " off" : " on");
}

TEST(RadioFrame, EveryHouseAndUnitReadsBackWithTheAlwaysZeroBitsClear) {
    RadioReceiver w800(unpaced(RadioModel::w800));
    RadioReceiver mr26(unpaced(RadioModel::mr26));
    PcPort w800_port(w800.port_path());
    PcPort mr26_port(mr26.port_path());
    for (char house = 'A'; house <= 'P'; ++house) {
        for (int unit = 1; unit <= 16; ++unit) {
            // 16 houses, 16 units and two functions make 512 presses, each sent to both receivers
            // and read back before the next, so the two streams stay in step.
            for (const auto function : {RadioFunction::on, RadioFunction::off}) {
                const std::string name = std::string(1, house) + std::to_string(unit) +
                                         (function == RadioFunction::on ? " on" : " off");
                SCOPED_TRACE(name);
                w800.press_once({house, unit, function});
                mr26.press_once({house, unit, function});
                const Bytes frame = w800_port.read(4);
                // Must be fatal, since the lines below index the frame.
                ASSERT_EQ(frame.size(), 4u);
                EXPECT_EQ(decoded(frame), name);
                // The cast is needed because ~ works on int: ~0x60 is -97, and only its low byte,
                // 0x9F, can equal a frame byte.
                EXPECT_EQ(frame[1], static_cast<std::uint8_t>(~frame[0]));
                EXPECT_EQ(frame[3], static_cast<std::uint8_t>(~frame[2]));
                // 0x0B is 0x01 + 0x02 + 0x08.
                EXPECT_EQ(frame[0] & 0x0B, 0) << "b0 bits 01, 02 and 08";
                EXPECT_EQ(frame[2] & 0x87, 0) << "b2 bits 01 to 04, and 80 of a unit's code";
                // The MR26A frame carries the same b0 and b2 without their complements, between
                // the fixed 0xD5, 0xAA and 0xAD.
                EXPECT_EQ(mr26_port.read(5), (Bytes{0xD5, 0xAA, frame[0], frame[2], 0xAD}));
            }
        }
    }
}

TEST(RadioFrame, SecurityCodesAreTheSensorsOwn) {
    const struct {
        const char* what;
        // A door code is a sum of independent bits, with alert, maximum delay, good battery and no
        // tamper as 0x00. Normal adds 0x80, minimum delay 0x04, low battery 0x01 and tamper 0x40,
        // so normal, minimum and tamper together give 0xC4. Motion starts from 0x0C and uses the
        // same bits for normal and low battery.
        std::uint8_t code;
        std::uint8_t expected;
    } cases[] = {
        {"door alert max", door_code({}), 0x00},
        {"door normal max", door_code({.state = SensorState::normal}), 0x80},
        {"door alert min", door_code({.delay = Delay::min}), 0x04},
        {"door normal min", door_code({.state = SensorState::normal, .delay = Delay::min}), 0x84},
        {"door alert max low", door_code({.low_battery = true}), 0x01},
        {"door normal min low",
         door_code({.state = SensorState::normal, .delay = Delay::min, .low_battery = true}), 0x85},
        {"door alert max tamper", door_code({.tamper = true}), 0x40},
        {"door normal min tamper",
         door_code({.state = SensorState::normal, .delay = Delay::min, .tamper = true}), 0xC4},
        {"motion alert", motion_code(SensorState::alert), 0x0C},
        {"motion normal", motion_code(SensorState::normal), 0x8C},
        {"motion alert low", motion_code(SensorState::alert, true), 0x0D},
        {"motion normal low", motion_code(SensorState::normal, true), 0x8D},
        {"keychain arm", keychain_code(KeychainButton::arm), 0x06},
        {"keychain disarm", keychain_code(KeychainButton::disarm), 0x86},
        {"keychain lights on", keychain_code(KeychainButton::lights_on), 0x46},
        {"keychain lights off", keychain_code(KeychainButton::lights_off), 0xC6},
        {"keychain panic", keychain_code(KeychainButton::panic), 0x26},
        {"console arm home min", console_code(ConsoleButton::arm_home, Delay::min), 0x0E},
        {"console arm home max", console_code(ConsoleButton::arm_home, Delay::max), 0x0A},
        {"console arm away min", console_code(ConsoleButton::arm_away, Delay::min), 0x06},
        {"console arm away max", console_code(ConsoleButton::arm_away), 0x02},
        {"console disarm", console_code(ConsoleButton::disarm), 0x82},
        {"console panic", console_code(ConsoleButton::panic), 0x22},
        {"console lights on", console_code(ConsoleButton::lights_on), 0x42},
        {"console lights off", console_code(ConsoleButton::lights_off), 0xC2},
        {"big-button panic", kBigButtonPanic, 0x03},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.expected) << c.what;
    }
}

TEST(RadioFrame, APressNoRemoteCanMakeIsRefused) {
    RadioReceiver receiver(unpaced(RadioModel::w800));
    const struct {
        const char* what;
        // Wrapped in a function so that the exception is thrown inside EXPECT_THROW and not while
        // the table is being built.
        std::function<void()> call;
    } cases[] = {
        {"house Q", [&] { receiver.press_once(key('Q', 1, RadioFunction::on)); }},
        {"unit 17", [&] { receiver.press_once(key('A', 17, RadioFunction::on)); }},
        {"On without a unit", [&] { receiver.press_once(key('A', 0, RadioFunction::on)); }},
        {"All Lights On with a unit",
         [&] { receiver.press_once(key('A', 3, RadioFunction::all_lights_on)); }},
        {"no copy at all",
         [&] {
             // The spacing is valid here, so the count of zero alone must cause the refusal.
             receiver.press(key('A', 1, RadioFunction::on), {0, 107ms});
         }},
        {"a negative spacing",
         [&] {
             // Two copies, so that there is a spacing between them to be refused.
             receiver.press(key('A', 1, RadioFunction::on), {2, -1ms});
         }},
        {"a negative hold", [&] { receiver.hold(key('A', 0, RadioFunction::dim), -1ms); }},
        {"a negative gap",
         [&] {
             // Two pieces, for the same reason: the gap lies between them.
             receiver.send_in_pieces({{0x60}, {0x9F}}, -1ms);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.call(), std::invalid_argument) << c.what;
    }
    // Waiting first gives wrongly accepted bytes the time to go out, so the empty list below means
    // something.
    ASSERT_TRUE(receiver.wait_until_sent(kPatience));
    EXPECT_TRUE(receiver.sent_timed().empty()) << "nothing refused went out";
}

}  // namespace
}  // namespace x10emu::testing
