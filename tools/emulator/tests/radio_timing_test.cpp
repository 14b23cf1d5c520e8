// When the radio receiver's bytes go out: the copies of a press, a held
// button, the line's pace, a frame in pieces.
#include <gtest/gtest.h>

#include "pc_port.h"
#include "x10emu/radio_receiver.h"

namespace x10emu::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Slack on top of the expected time for a thread that wakes late on a busy
// machine; used only as an upper bound.
constexpr auto kLateness = 250ms;

const RadioPress kA1On{'A', 1, RadioFunction::on};
const RadioPress kKDim{'K', 0, RadioFunction::dim};

// The sent bytes cut into copies of `frame_size`; fails the test if they do
// not divide evenly.
std::vector<std::vector<TimedByte>> copies_of(const std::vector<TimedByte>& sent,
                                              std::size_t frame_size) {
    // This check does not stop the function, so the loop bound keeps the iterators in range by
    // itself: nine bytes in frames of 4 give two copies and the ninth is dropped. `frame_size`
    // must not be 0.
    EXPECT_EQ(sent.size() % frame_size, 0u) << "a copy was cut short";
    std::vector<std::vector<TimedByte>> copies;
    for (std::size_t i = 0; i + frame_size <= sent.size(); i += frame_size) {
        copies.emplace_back(sent.begin() + static_cast<long>(i),
                            sent.begin() + static_cast<long>(i + frame_size));
    }
    return copies;
}

// Drops the times, so that a copy can be compared with the frame a send call returned.
Bytes bytes_of(const std::vector<TimedByte>& timed) {
    Bytes bytes;
    for (const auto& byte : timed) bytes.push_back(byte.byte);
    return bytes;
}

TEST(RadioTiming, APressGoesOutInCopiesAtLeastTheirSpacingApart) {
    // Checked first because the cases that name no copies of their own count on this default.
    ASSERT_EQ(RadioSettings{}.copies, (Copies{5, 107ms})) << "five copies, 107 ms apart";
    const struct {
        const char* what;
        RadioModel model;
        std::function<Bytes(RadioReceiver&)> send;
        int copies;
        std::chrono::milliseconds spacing;
    } cases[] = {
        {"a remote's press", RadioModel::w800, [](auto& r) { return r.press(kA1On); }, 5, 107ms},
        {"a press on the 5-byte receiver", RadioModel::mr26, [](auto& r) { return r.press(kA1On); },
         5, 107ms},
        {"copies and spacing as asked", RadioModel::w800,
         [](auto& r) {
             return r.press(kA1On, {3, 40ms});
         },
         3, 40ms},
        {"a security sensor repeats too", RadioModel::w800,
         [](auto& r) {
             return r.sense(0x79, 0x04, {2, 60ms});
         },
         2, 60ms},
        {"a thin wall switch: one copy", RadioModel::w800,
         [](auto& r) { return r.press_once(kA1On); }, 1, 0ms},
        {"a Dim held for 300 ms: a copy at once and at 107 and 214 ms", RadioModel::w800,
         [](auto& r) { return r.hold(kKDim, 300ms); }, 3, 107ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RadioSettings settings;
        settings.model = c.model;
        RadioReceiver receiver(settings);
        const Bytes frame = c.send(receiver);
        // The record is complete only once everything has gone out; read earlier, it could lack
        // copies or end in the middle of one.
        ASSERT_TRUE(receiver.wait_until_sent(kPatience));

        const auto copies = copies_of(receiver.sent_timed(), frame.size());
        ASSERT_EQ(copies.size(), static_cast<std::size_t>(c.copies));
        for (std::size_t i = 0; i < copies.size(); ++i) {
            EXPECT_EQ(bytes_of(copies[i]), frame) << "copy " << i;
            if (i == 0) continue;
            // Spacing is measured from first byte to first byte, so the time a frame takes on the
            // line is part of it. This lower bound has no slack: a thread may wake late, but a
            // copy must not start early.
            EXPECT_GE(copies[i].front().at - copies[i - 1].front().at, c.spacing) << "copy " << i;
        }
        // Bounds the whole run instead of each gap, so one late wake-up is not counted several
        // times. Five copies at 107 ms may spread over 4 * 107 + 250 = 678 ms; for a single copy
        // the difference is 0.
        EXPECT_LE(copies.back().front().at - copies.front().front().at,
                  c.spacing * (c.copies - 1) + kLateness);
    }
}

TEST(RadioTiming, AHeldButtonSendsACopyAtOnceAndOneEachSpacingWhileStillDown) {
    const struct {
        std::chrono::milliseconds held;
        int copies;
    } cases[] = {{0ms, 1}, {107ms, 1}, {108ms, 2}, {500ms, 5}, {1000ms, 10}};
    // Copies start at 0, 107, 214 ms and so on, as long as the button is still down at that
    // moment. At 107 ms it is just released, so one copy; at 108 ms the second has started. In
    // 1000 ms the tenth starts at 963 ms. A button not held at all still sends one.
    for (const auto& c : cases) {
        EXPECT_EQ(copies_while_held(c.held, 107ms), (Copies{c.copies, 107ms}))
            << c.held.count() << " ms";
    }
    // With no spacing there is no finite number of copies, so the call must throw instead of
    // dividing by zero.
    EXPECT_THROW(copies_while_held(500ms, 0ms), std::invalid_argument);
}

TEST(RadioTiming, ATransmissionWaitsForTheOneBeforeItToEnd) {
    RadioSettings settings;
    settings.paced = false;
    settings.copies = {3, 30ms};
    RadioReceiver receiver(settings);
    PcPort port(receiver.port_path());

    // The last A1 copy starts at least 60 ms after the first, which leaves two gaps the B2 frame
    // could slip into. The expected 16 bytes, three A1 frames and then B2, rule that out.
    const Bytes first = receiver.press(kA1On);
    const Bytes second = receiver.press_once({'B', 2, RadioFunction::off});

    Bytes expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(port.read(expected.size()), expected);
}

TEST(RadioTiming, TwoTransmittersAtOnceAlternateTheirCopiesEachAtItsOwnSpacing) {
    RadioReceiver receiver;
    // The press takes the default five copies and the sensor is given four, nine in all. With the
    // sensor half a spacing behind, the press starts at about 0, 107, 214, 321 and 428 ms and the
    // sensor at about 53, 160, 267 and 374 ms, which gives the order checked below.
    const auto [press, sensor] =
        receiver.together({kA1On}, {SensorSignal{0x79, 0x80}, Copies{4, 107ms}});
    ASSERT_TRUE(receiver.wait_until_sent(kPatience));

    const auto copies = copies_of(receiver.sent_timed(), 4);
    ASSERT_EQ(copies.size(), 9u);
    std::string order;
    std::vector<Clock::time_point> press_starts;
    std::vector<Clock::time_point> sensor_starts;
    for (const auto& copy : copies) {
        const bool is_press = bytes_of(copy) == press;
        // A copy that mixes bytes of both transmitters matches neither frame and fails here, so
        // each start time below belongs to a whole copy.
        ASSERT_TRUE(is_press || bytes_of(copy) == sensor);
        order += is_press ? 'P' : 'S';
        (is_press ? press_starts : sensor_starts).push_back(copy.front().at);
    }
    EXPECT_EQ(order, "PSPSPSPSP");
    for (const auto* starts : {&press_starts, &sensor_starts})
        for (std::size_t i = 1; i < starts->size(); ++i)
            EXPECT_GE((*starts)[i] - (*starts)[i - 1], 107ms) << "copy " << i;
    EXPECT_GE(sensor_starts.front() - press_starts.front(), 53ms) << "half a spacing later";

    // The 5-byte receiver hears the press alone.
    RadioSettings settings;
    settings.model = RadioModel::mr26;
    settings.paced = false;
    RadioReceiver mr26(settings);
    const auto [mr26_press, unheard] = mr26.together({kA1On}, {SensorSignal{0x79, 0x80}});
    // An empty frame is how the receiver reports a signal it does not pass on. The 25 bytes
    // checked next, five copies of five, show that nothing of the sensor was sent.
    EXPECT_TRUE(unheard.empty());
    ASSERT_TRUE(mr26.wait_until_sent(kPatience));
    EXPECT_EQ(copies_of(mr26.sent_timed(), 5).size(), 5u);
}

TEST(RadioTiming, BytesGoOutNoFasterThanTheModelsLineCarriesThem) {
    const struct {
        RadioModel model;
        std::chrono::nanoseconds byte_time;
    } cases[] = {
        {RadioModel::w800, 2'083'333ns},  // 4800 bit/s, 10 bits a byte
        {RadioModel::mr26, 1'041'667ns},  // 9600 bit/s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte_time.count());
        // Ten bits at 4800 bit/s take 2,083,333.3 ns and at 9600 bit/s 1,041,666.7 ns, each
        // rounded to the nearest nanosecond.
        ASSERT_EQ(line_byte_time(c.model), c.byte_time);
        RadioSettings settings;
        settings.model = c.model;
        settings.copies = {2, 20ms};
        RadioReceiver receiver(settings);
        receiver.press(kA1On);
        // The noise adds a run of bytes with no pause of its own, where only the line's pace keeps
        // them apart. The loop also covers the step from the last frame to the first noise byte.
        receiver.send_noise(8);
        ASSERT_TRUE(receiver.wait_until_sent(kPatience));
        const auto sent = receiver.sent_timed();
        ASSERT_GE(sent.size(), 8u);
        for (std::size_t i = 1; i < sent.size(); ++i) {
            EXPECT_GE(sent[i].at - sent[i - 1].at, c.byte_time) << "byte " << i;
        }
    }
}

TEST(RadioTiming, UnpacedAFrameIsWrittenInOneGo) {
    RadioSettings settings;
    settings.model = RadioModel::mr26;
    settings.paced = false;
    RadioReceiver receiver(settings);
    receiver.press_once(kA1On);
    ASSERT_TRUE(receiver.wait_until_sent(kPatience));
    const auto sent = receiver.sent_timed();
    ASSERT_EQ(sent.size(), 5u);
    // One write gives all five bytes the same time stamp; equal times are what shows that the
    // frame was not split.
    for (const auto& byte : sent) EXPECT_EQ(byte.at, sent[0].at);
}

TEST(RadioTiming, AFrameInPiecesHasTheGapOfSilenceBetweenThem) {
    for (const bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        RadioSettings settings;
        settings.model = RadioModel::mr26;
        settings.paced = paced;
        RadioReceiver receiver(settings);
        PcPort port(receiver.port_path());

        receiver.send_in_pieces({{0xD5, 0xAA}, {0x60, 0x00, 0xAD}}, 5ms);
        EXPECT_EQ(port.read(5), (Bytes{0xD5, 0xAA, 0x60, 0x00, 0xAD}));
        const auto sent = receiver.sent_timed();
        ASSERT_EQ(sent.size(), 5u);
        const auto line_time = paced ? line_byte_time(RadioModel::mr26) : 0ns;
        // Index 1 is the last byte of the first piece and index 2 the first of the second. A time
        // marks the start of a byte, so when paced the byte's own 1.04 ms comes before the
        // silence: at least 6.04 ms in all, against 5 ms unpaced.
        EXPECT_GE(sent[2].at - sent[1].at, 5ms + line_time) << "the silence after the last byte";
    }
}

}  // namespace
}  // namespace x10emu::testing
