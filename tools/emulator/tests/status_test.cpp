// The status reply, the clock behind it, and the clock message's flags.
#include <gtest/gtest.h>

#include <optional>

#include "exchange_script.h"

namespace x10emu::testing {
namespace {

// Minutes run from 0 to 119 because the hours are halved: 11:15 is 5 and 75, that is 5 * 2 hours
// and 75 minutes. The three maps have one bit per unit, placed by the unit's code and not its
// number, so A1 with code 6 is 0x0040.
struct Status {
    unsigned battery_timer;
    Bytes clock;  // seconds, minutes, hours / 2, day low, day bit 8 + week days
    std::uint8_t house_and_revision;
    unsigned addressed, on, dimmed;
};

Status read_status(Interface& emulator, PcPort& port) {
    const Bytes reply = answer_to(emulator, port, {0x8B});
    EXPECT_EQ(reply.size(), 14u);
    // The size check above does not stop the function, so this guard keeps the indexing below in
    // range. The caller then gets an empty clock, which is why tests check its size before they
    // index it.
    if (reply.size() != 14) return {};
    // Words come low byte first: 0x40 0x00 reads as 0x0040. The shift binds tighter than the `|`.
    auto word = [&](std::size_t at) { return reply[at] | unsigned{reply[at + 1]} << 8; };
    return {word(0), Bytes(reply.begin() + 2, reply.begin() + 7), reply[7], word(8), word(10),
            word(12)};
}

// A clock message for `clock` (five bytes) and the last byte (house, flags).
Bytes clock_message(const Bytes& clock, std::uint8_t house_and_flags) {
    Bytes message{0x9B};
    message.insert(message.end(), clock.begin(), clock.end());
    message.push_back(house_and_flags);
    return message;
}

void set_clock(Interface& emulator, PcPort& port, const Bytes& clock,
               std::uint8_t house_and_flags) {
    const Bytes message = clock_message(clock, house_and_flags);
    unsigned sum = 0;
    // The sum starts at index 1 because the header is not part of it, and only its low byte is
    // sent back. For 11:15:16 on day 300 with 0x90 it is 16 + 75 + 5 + 44 + 136 + 144 = 420, so
    // the device answers 164.
    for (std::size_t i = 1; i < message.size(); ++i) sum += message[i];
    play(emulator, port,
         {pc(message), device({static_cast<std::uint8_t>(sum)}), pc({0x00}), device({0x55})});
}

// Fetches every upload the device announces, so that it answers again.
void fetch_uploads(Interface& emulator, PcPort& port) {
    // Each round waits for the 0x5A announcement past any 0x55 still in the line, accepts it with
    // 0xC3, and takes the next byte that is not a repeated 0x5A as the length of the upload. The
    // ASSERTs leave only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    while (emulator.uploads_pending()) {
        ASSERT_EQ(port.read_skipping(0x55), 0x5A);
        port.write({0xC3});
        const auto length = port.read_skipping(0x5A);
        ASSERT_TRUE(length.has_value());
        ASSERT_EQ(port.read(*length).size(), *length);
    }
}

TEST(Status, MapsFollowThePcsCommandsAndTheLineTrafficOfTheMonitoredHouse) {
    // The event addresses A1, but the preset itself is for unit 3. The map of addressed units must
    // therefore show 0x0040 while the on and dimmed maps show 0x0004.
    const LineEvent preset_a3_after_addressing_a1{.house = 'A',
                                                  .units = {1, 3},
                                                  .function = Function::extended_code,
                                                  .extended_data = 40,
                                                  .extended_command = 0x31};
    const struct {
        const char* what;
        // The header decides what the code byte means: 0x62 after 0x04 addresses A3, after 0x06 it
        // switches house A on. The high half of the code is the house, 6 for A.
        std::vector<Bytes> commands;  // whole messages: header and code(s)
        std::optional<LineEvent> event;
        unsigned addressed, on, dimmed;
    } cases[] = {
        // House A; unit 1 has code 6 (bit 6), unit 2 code 0xE, unit 3 code 2.
        {"addressed by the PC", {{0x04, 0x66}}, std::nullopt, 0x0040, 0, 0},
        {"switched on by the PC, still selected",
         {{0x04, 0x66}, {0x06, 0x62}},
         std::nullopt,
         0x0040,
         0x0040,
         0},
        {"a new address after a function drops the old selection",
         {{0x04, 0x66}, {0x04, 0x6E}, {0x06, 0x62}, {0x04, 0x62}},
         std::nullopt,
         0x0004,
         0x4040,
         0},
        {"dimmed", {{0x04, 0x66}, {0x06, 0x64}}, std::nullopt, 0x0040, 0x0040, 0x0040},
        {"brightened: on, and dimmed all the same",
         {{0x04, 0x66}, {0xB6, 0x65}},
         std::nullopt,
         0x0040,
         0x0040,
         0x0040},
        {"preset by the PC's extended code, which needs no address",
         {{0x07, 0x67, 0x06, 0x28, 0x31}},
         std::nullopt,
         0,
         0x0040,
         0x0040},
        {"preset to level 0: off",
         {{0x04, 0x66}, {0x06, 0x62}, {0x07, 0x67, 0x06, 0x00, 0x31}},
         std::nullopt,
         0x0040,
         0,
         0},
        {"another extended command changes nothing",
         {{0x07, 0x67, 0x06, 0x28, 0x37}},
         std::nullopt,
         0,
         0,
         0},
        {"all units off by the PC: the whole house off, none dimmed",
         {{0x04, 0x66}, {0x06, 0x62}, {0x04, 0x6E}, {0x06, 0x64}, {0x06, 0x60}},
         std::nullopt,
         0x4000,
         0,
         0},
        {"all lights on by the PC: the whole house on",
         {{0x04, 0x66}, {0x06, 0x64}, {0x06, 0x61}},
         std::nullopt,
         0x0040,
         0xFFFF,
         0},
        {"switched on from the power line",
         {},
         LineEvent{'A', {1, 2}, Function::on},
         0x4040,
         0x4040,
         0},
        {"the line switches off what the PC switched on",
         {{0x04, 0x66}, {0x06, 0x62}},
         LineEvent{'A', {1}, Function::off},
         0x0040,
         0,
         0},
        {"dimmed from the power line",
         {},
         LineEvent{.house = 'A', .units = {3}, .function = Function::dim, .dim_amount = 50},
         0x0004,
         0x0004,
         0x0004},
        {"preset from the power line, after an address of its own",
         {},
         preset_a3_after_addressing_a1,
         0x0040,
         0x0004,
         0x0004},
        {"all lights off from the power line",
         {{0x04, 0x66}, {0x06, 0x62}, {0x04, 0x6E}, {0x06, 0x64}},
         LineEvent{'A', {}, Function::all_lights_off},
         0x4000,
         0,
         0},
        {"all lights on from the power line",
         {},
         LineEvent{'A', {}, Function::all_lights_on},
         0,
         0xFFFF,
         0},
        {"another house is not shown",
         {{0x04, 0x9E}, {0x06, 0x92}, {0x07, 0x97, 0x06, 0x28, 0x31}},
         LineEvent{'B', {1}, Function::on},
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The maps build up from message to message, so every case starts with an emulator of its
        // own.
        Interface emulator(fast_settings());
        PcPort port(emulator.port_path());
        for (const Bytes& command : c.commands)
            ASSERT_NO_FATAL_FAILURE(send_message(port, command));
        if (c.event) {
            emulator.inject_event(*c.event);
            // The event leaves uploads waiting, and the device answers the status request only
            // when they have been fetched.
            ASSERT_NO_FATAL_FAILURE(fetch_uploads(emulator, port));
        }
        const Status status = read_status(emulator, port);
        EXPECT_EQ(status.house_and_revision, 0x61) << "house A, firmware revision 1";
        EXPECT_EQ(status.addressed, c.addressed);
        EXPECT_EQ(status.on, c.on);
        EXPECT_EQ(status.dimmed, c.dimmed);
    }
}

TEST(Status, ShowsTheClockAsSetAndTheMonitoredHouse) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    EXPECT_EQ(read_status(emulator, port).battery_timer, 0xFFFFu) << "as after a cold start";

    // 11:15:16 on day 300, a Wednesday; house F.
    set_clock(emulator, port, {16, 75, 5, 300 - 256, 0x80 | 0x08}, 0x90);
    // Day 300 does not fit in a byte: 44 is its low part and bit 7 of the last clock byte stands
    // for 256. The other bits of that byte are the week days from Sunday in bit 0, so 0x08 is
    // Wednesday.
    const Status status = read_status(emulator, port);
    ASSERT_EQ(status.clock.size(), 5u);
    EXPECT_GE(status.clock[0], 16);
    EXPECT_LE(status.clock[0], 16 + 5) << "the clock runs from the value set";
    // These bytes can be compared exactly because the seconds, set to 16 and allowed to reach 21,
    // are far from carrying into the minutes.
    EXPECT_EQ(Bytes(status.clock.begin() + 1, status.clock.end()),
              (Bytes{75, 5, 300 - 256, 0x80 | 0x08}));
    // The high half is the house from the clock message; the low half held flags there but is the
    // firmware revision here, so 0x90 comes back as 0x91.
    EXPECT_EQ(status.house_and_revision, 0x91);
    EXPECT_EQ(status.battery_timer, 0xFFFFu) << "no clear flag";
}

TEST(Status, TheClockRunsIntoTheNextDayAndWeekDay) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    // 23:59:59 on day 365, a Saturday.
    const Bytes last_second{59, 119, 11, 365 - 256, 0x80 | 0x40};
    set_clock(emulator, port, last_second, 0x60);

    Bytes clock = last_second;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Polls until the clock moves on, with a deadline so that a clock that stands still can't hang
    // the test; its 59 seconds then fail the check below. A reply of the wrong length gives an
    // empty clock, which also ends the loop.
    while (clock == last_second && std::chrono::steady_clock::now() < deadline) {
        clock = read_status(emulator, port).clock;
    }
    ASSERT_EQ(clock.size(), 5u);
    EXPECT_LE(clock[0], 5);
    // Day 365 is followed by day 0, so bit 7, the day's 256, must be cleared too. Saturday's 0x40
    // must wrap to 0x01: shifted once more it would land on that very bit.
    EXPECT_EQ(Bytes(clock.begin() + 1, clock.end()), (Bytes{0, 0, 0, 0x01}))
        << "midnight, day 0, Sunday";
}

TEST(Status, AColdStartForgetsTheMonitoredUnitsAndAWarmPowerFailureDoesNot) {
    for (const bool cold : {false, true}) {
        SCOPED_TRACE(cold ? "cold start" : "warm power failure");
        Interface emulator(fast_settings());
        PcPort port(emulator.port_path());
        // A value other than 0xFFFF, so that a timer kept through the failure can be told from one
        // reset by the cold start.
        emulator.set_battery_timer(12);
        ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x66));  // A1
        ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x62));  // A on
        if (cold) {
            emulator.cold_start(Repeat::once);
        } else {
            emulator.power_fail(Repeat::once);
        }
        ASSERT_EQ(port.read_skipping(0x00), 0xA5);
        // The device asks for the time with 0xA5 after either kind of restart. The low half of
        // 0x60 is zero, so this message clears nothing and differences in the status come from the
        // restart alone.
        set_clock(emulator, port, {0, 0, 0, 0, 0x01}, 0x60);
        const Status status = read_status(emulator, port);
        EXPECT_EQ(status.on, cold ? 0u : 0x0040u);
        EXPECT_EQ(status.battery_timer, cold ? 0xFFFFu : 12u);
        EXPECT_EQ(emulator.unit_on('A', 1), true) << "the lamp itself stays on";
    }
}

TEST(Status, ClockMessageFlagsClearWhatTheyName) {
    // The two address bytes are 1 and 2, and the 16 data bytes follow. The device's checksum
    // leaves out the header: 1 + 2 + ... + 18 = 171.
    const Bytes eeprom_download = [] {
        Bytes bytes{0xFB};  // address 0x102, data 3 to 18
        for (std::uint8_t i = 1; i <= 18; ++i) bytes.push_back(i);
        return bytes;
    }();
    const struct {
        const char* what;
        std::uint8_t flags;
        unsigned battery_timer, on;
        std::size_t downloads;
    } cases[] = {
        {"no flag", 0x0, 0xFFFF, 0x0040, 1},
        {"bit 0 clears the monitored status", 0x1, 0xFFFF, 0, 1},
        {"bit 1 clears the battery timer", 0x2, 0, 0x0040, 1},
        {"bit 2 purges the timers", 0x4, 0xFFFF, 0x0040, 0},
        {"all three", 0x7, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Interface emulator(fast_settings());
        PcPort port(emulator.port_path());
        ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x66));  // A1
        ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x62));  // A on
        // By now each thing a flag can clear is there: A1 is shown as on, one download is stored,
        // and the battery timer has its starting value 0xFFFF. A flag that clears too much or too
        // little shows up in one of the checks.
        play(emulator, port, {pc(eeprom_download), device({171}), pc({0x00}), device({0x55})});

        // The flags share the last byte with the house: all three give 0x60 | 0x7 = 0x67. The
        // house must stay A, or the maps would be those of another house.
        set_clock(emulator, port, {0, 0, 0, 0, 0x01}, static_cast<std::uint8_t>(0x60 | c.flags));
        const Status status = read_status(emulator, port);
        EXPECT_EQ(status.battery_timer, c.battery_timer);
        EXPECT_EQ(status.on, c.on);
        EXPECT_EQ(emulator.eeprom_downloads().size(), c.downloads);
        // unit_on asks for the lamp's state, which is kept apart from the monitored maps, so
        // clearing those must not switch anything off.
        EXPECT_EQ(emulator.unit_on('A', 1), true) << "the lamp itself stays on";
    }
}

}  // namespace
}  // namespace x10emu::testing
