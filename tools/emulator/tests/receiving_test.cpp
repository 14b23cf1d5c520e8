// What the device starts: polls and uploads, power-fail requests and the
// clock message's checksum.
#include <gtest/gtest.h>

#include "exchange_script.h"

namespace x10emu::testing {
namespace {

// Long enough for several repeats at the test interval: used only where a
// byte must NOT come, so a slow machine cannot make such a test fail.
constexpr auto kSeveralIntervals = 350ms;

// The checksum leaves out the header 0x9B: the other six bytes add up to 0x01 + 0x90 = 0x91.
const Bytes kClockMessage{0x9B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90};

TEST(Polling, PollsRepeatUntilAnsweredThenTheUploadComesVerbatim) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    // The first byte counts what follows it: one mask byte and two data bytes make 3. Mask bit n
    // set means that data byte n is a function, so 0x02 marks 0x62 as A on and leaves 0x66 as the
    // address A1.
    emulator.inject_upload({0x03, 0x02, 0x66, 0x62});

    EXPECT_EQ(port.read(2), (Bytes{0x5A, 0x5A}));
    port.write({0xC3});
    // A poll may already have been on its way when 0xC3 went out.
    EXPECT_EQ(port.read_skipping(0x5A), 0x03);
    // The length byte was already taken by the skipping read, so three bytes remain. The silence
    // checked at the end shows that collecting the upload also stops the polls.
    EXPECT_EQ(port.read(3), (Bytes{0x02, 0x66, 0x62}));
    EXPECT_TRUE(emulator.wait_for_uploads_collected(kPatience));
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
}

TEST(Polling, PollOnceSendsASinglePollAndStillHandsOverTheUpload) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.inject_upload({0x02, 0x00, 0x9C}, Repeat::once);

    EXPECT_EQ(port.read(1), Bytes{0x5A});
    // The poll stays unanswered for several intervals and is not repeated. The upload must still
    // be held after that, since the 0xC3 sent next has to fetch it.
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
    EXPECT_EQ(answer_to(emulator, port, {0xC3}), (Bytes{0x02, 0x00, 0x9C}));
}

TEST(Polling, UploadsAreHandedOutVerbatimInTheOrderQueued) {
    // Braces pick the initializer-list constructor, so this is two bytes, a length of 41 and a
    // mask of 0xFF, not 41 copies of 0xFF. The loop adds 40 data bytes, 0x60 to 0x87, and the
    // length counts the mask plus those 40.
    Bytes longest{41, 0xFF};
    for (std::uint8_t i = 0; i < 40; ++i) longest.push_back(static_cast<std::uint8_t>(0x60 + i));
    const struct {
        const char* what;
        Bytes upload;
    } cases[] = {
        {"length byte 41 and 40 data bytes", longest},
        {"length byte 0, mask still sent", {0x00, 0x00}},
        {"function without an address", {0x02, 0x01, 0x63}},
    };
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    // Everything is queued before the first poll is answered, so the loop below can tell whether
    // the order is kept and whether each upload gets a poll of its own.
    for (const auto& c : cases) emulator.inject_upload(c.upload);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(port.read(1), Bytes{0x5A});
        port.write({0xC3});
        const auto first = port.read_skipping(0x5A);
        // A wrong or absent first byte means the stream is out of step, so the test stops here
        // instead of misreading the rest. Skipping polls works because none of the uploads starts
        // with 0x5A. The remaining count comes from the expected bytes, not the length byte, so
        // the mask after a length of 0 is read too.
        ASSERT_EQ(first, c.upload[0]);
        EXPECT_EQ(port.read(c.upload.size() - 1), Bytes(c.upload.begin() + 1, c.upload.end()));
    }
    EXPECT_FALSE(emulator.uploads_pending());
}

TEST(Polling, InjectedEventArrivesAsAddressThenFunction) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    // The event is given in terms of house, unit and function, and the device has to build the
    // upload itself: address 0x66, function 0x62 and the mask that tells them apart.
    emulator.inject_event('A', {1}, Function::on);

    EXPECT_EQ(port.read(1), Bytes{0x5A});
    port.write({0xC3});
    EXPECT_EQ(port.read_skipping(0x5A), 0x03);
    EXPECT_EQ(port.read(3), (Bytes{0x02, 0x66, 0x62}));
}

TEST(Polling, EveryFunctionOfEveryHouseArrivesAsTheDeviceUploadsIt) {
    // Each house (and each function) at least once; house codes: A 6, B E,
    // C 2, D A, E 1, F 9, G 5, H D, I 7, J F, K 3, L B, M 0, N 8, O 4, P C;
    // unit codes in the same order for units 1 to 16.
    const struct {
        const char* what;
        LineEvent event;
        // One event can need two uploads, because at most eight data bytes go into each. Seven
        // addresses and a dim fill the first, with mask 0x80 for the eighth byte, so the amount
        // opens the second under a mask of 0. For an extended code the last unit listed is its
        // target and is sent inside the code, not as an address: {2} alone yields no address byte,
        // only 0x0E after the function.
        std::vector<Bytes> uploads;
    } cases[] = {
        {"all units off, no address", {'M', {}, Function::all_units_off}, {{0x02, 0x01, 0x00}}},
        {"all lights on", {'E', {}, Function::all_lights_on}, {{0x02, 0x01, 0x11}}},
        {"on", {'C', {1}, Function::on}, {{0x03, 0x02, 0x26, 0x22}}},
        {"off", {'K', {16}, Function::off}, {{0x03, 0x02, 0x3C, 0x33}}},
        {"dim: the amount follows, its mask bit clear",
         {.house = 'O', .units = {7}, .function = Function::dim, .dim_amount = 50},
         {{0x04, 0x02, 0x45, 0x44, 50}}},
        {"bright: the full range",
         {.house = 'G', .units = {3}, .function = Function::bright, .dim_amount = 210},
         {{0x04, 0x02, 0x52, 0x55, 210}}},
        {"all lights off", {'A', {}, Function::all_lights_off}, {{0x02, 0x01, 0x66}}},
        {"extended code: its unit, data and command follow",
         {.house = 'I',
          .units = {2},
          .function = Function::extended_code,
          .extended_data = 40,
          .extended_command = 0x31},
         {{0x05, 0x01, 0x77, 0x0E, 0x28, 0x31}}},
        {"hail request", {'N', {5}, Function::hail_request}, {{0x03, 0x02, 0x81, 0x88}}},
        {"hail acknowledge", {'F', {9}, Function::hail_acknowledge}, {{0x03, 0x02, 0x97, 0x99}}},
        {"preset dim 1", {'D', {12}, Function::preset_dim_1}, {{0x03, 0x02, 0xAB, 0xAA}}},
        {"preset dim 2", {'L', {6}, Function::preset_dim_2}, {{0x03, 0x02, 0xB9, 0xBB}}},
        {"extended data transfer",
         {'P', {10}, Function::extended_data},
         {{0x03, 0x02, 0xCF, 0xCC}}},
        {"status on", {'H', {8}, Function::status_on}, {{0x03, 0x02, 0xDD, 0xDD}}},
        {"status off", {'B', {14}, Function::status_off}, {{0x03, 0x02, 0xE8, 0xEE}}},
        {"status request", {'J', {15}, Function::status_request}, {{0x03, 0x02, 0xF4, 0xFF}}},
        {"a dim as the upload's last data byte: its amount comes first in the next one",
         {.house = 'P', .units = {1, 2, 3, 4, 5, 6, 7}, .function = Function::dim, .dim_amount = 0},
         {{0x09, 0x80, 0xC6, 0xCE, 0xC2, 0xCA, 0xC1, 0xC9, 0xC5, 0xC4}, {0x02, 0x00, 0x00}}},
        {"an extended code's bytes that do not fit start the next upload",
         {.house = 'F',
          .units = {1, 2, 3, 4, 5, 6, 3},
          .function = Function::extended_code,
          .extended_data = 0xE8,
          .extended_command = 0x31},
         {{0x09, 0x40, 0x96, 0x9E, 0x92, 0x9A, 0x91, 0x99, 0x97, 0x02}, {0x03, 0x00, 0xE8, 0x31}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Interface emulator(fast_settings());
        PcPort port(emulator.port_path());
        // The injection is the first step of the script. With a single poll for each upload, the
        // exact bytes to expect are known in advance.
        std::vector<Step> steps{act([&](Interface& e) { e.inject_event(c.event, Repeat::once); })};
        for (const Bytes& upload : c.uploads) {
            // A split event is announced again for its second part, so each upload needs its own
            // poll and its own 0xC3.
            steps.insert(steps.end(), {device({0x5A}), pc({0xC3}), device(upload)});
        }
        play(emulator, port, steps);
        EXPECT_FALSE(emulator.uploads_pending());
    }
}

TEST(PowerFail, ClockMessageIsAnsweredWithTheChecksumOfItsSixBytes) {
    const struct {
        const char* what;
        Bytes message;
        // Only the low byte of the sum counts. In the second case 0xFF + 0x80 + 0x40 + 0x20 + 0x10
        // + 0x0C is 0x1FB, so 0xFB is expected; adding the header as well would give 0x96.
        std::uint8_t checksum;
    } cases[] = {
        {"house F", kClockMessage, 0x91},
        {"sum above 0xFF", {0x9B, 0xFF, 0x80, 0x40, 0x20, 0x10, 0x0C}, 0xFB},
    };
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The checksum is not acknowledged, so the second clock message arrives where a 0x00 could
        // have come and must still be taken as a new message.
        EXPECT_EQ(answer_to(emulator, port, c.message), Bytes{c.checksum});
    }
}

TEST(PowerFail, RequestRepeatsUntilTheClockMessageAnswersIt) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.power_fail();

    // Two requests in a row show that the device repeats itself while unanswered. Later ones may
    // still be in transit when the clock message goes out, hence the skipping read; the checksum
    // 0x91 cannot be mistaken for 0xA5.
    EXPECT_EQ(port.read(2), (Bytes{0xA5, 0xA5}));
    port.write(kClockMessage);
    EXPECT_EQ(port.read_skipping(0xA5), 0x91);
    EXPECT_TRUE(emulator.wait_for_power_fail_answered(kPatience));
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
}

TEST(PowerFail, RequestOnceIsSentASingleTime) {
    Interface emulator(fast_settings());
    PcPort port(emulator.port_path());
    emulator.power_fail(Repeat::once);

    EXPECT_EQ(port.read(1), Bytes{0xA5});
    EXPECT_EQ(port.read(1, kSeveralIntervals), Bytes{});
    // Sending the request once does not settle it: without a clock message it stays pending even
    // though nothing more is sent.
    EXPECT_TRUE(emulator.power_fail_pending());
}

}  // namespace
}  // namespace x10emu::testing
