// The radio receiver's stream: frames reassembled from any pieces, bytes out
// of step skipped, partial frames dropped after silence, and repeats of a
// press filtered, on a virtual clock driven as the daemon's loop drives it.

#include "rf/rf_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rf/rf_security.h"
#include "support/rf_names.h"
#include "vocabulary/unit_name.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr RfReceiver w800 = RfReceiver::w800;
constexpr RfReceiver mr26 = RfReceiver::mr26;

const Bytes kA1On = {0x60, 0x9F, 0x00, 0xFF};
const Bytes kA1Off = {0x60, 0x9F, 0x20, 0xDF};
const Bytes kA1Bright = {0x60, 0x9F, 0x88, 0x77};
const Bytes kDoorAlertMin = {0x79, 0x76, 0x04, 0xFB};
const Bytes kEntertainment = {0xEE, 0x11, 0x40, 0xBF};
const Bytes kUnknownW800 = {0x61, 0x9E, 0x00, 0xFF};
const Bytes kMr26A1On = {0xD5, 0xAA, 0x60, 0x00, 0xAD};
const Bytes kMr26K9On = {0xD5, 0xAA, 0xC4, 0x00, 0xAD};
const Bytes kMr26KDim = {0xD5, 0xAA, 0xC4, 0x98, 0xAD};
const Bytes kMr26L16On = {0xD5, 0xAA, 0xD4, 0x58, 0xAD};

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ", byte);
        text += digits;
    }
    return text;
}

// A result as "A1 On", "K Dim", "sensor 0x79 04", or a note with its bytes:
// "entertainment EE 11 40 BF", "unknown ...", "partial 60 9F",
// "skipped 3: 12 34 56".
std::string describe(const RfResult& result) {
    switch (result.kind) {
        case RfResult::Kind::standard: {
            std::string text;
            append_unit_name(text, result.code.house, result.code.unit);
            return text + " " + testing_support::radio_function_name(result.code.function);
        }
        case RfResult::Kind::security: {
            const std::uint8_t code = result.security.code;
            return "sensor " + security_id_text(result.security.id) + " " + hex({&code, 1});
        }
        case RfResult::Kind::entertainment:
            return "entertainment " + hex(result.bytes());
        case RfResult::Kind::unknown:
            return "unknown " + hex(result.bytes());
        case RfResult::Kind::partial_dropped:
            return "partial " + hex(result.bytes());
        case RfResult::Kind::skipped:
            return "skipped " + std::to_string(result.skipped) + ": " + hex(result.bytes());
        case RfResult::Kind::no_sensor_code:
            return "no sensor's " + hex(result.bytes());
    }
    return "?";
}

// Bytes that arrive together at a time.
struct Step {
    std::uint64_t at_ms;
    Bytes bytes;
};

// `count` copies of `frame`, `spacing_ms` apart from `first_ms` on.
std::vector<Step> copies(const Bytes& frame, std::uint64_t first_ms, int count,
                         std::uint64_t spacing_ms = 107) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) steps.push_back({first_ms + i * spacing_ms, frame});
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Plays `steps` into a reader as the daemon's loop does: quiet() whenever
// its deadline comes before the next bytes, and once more at the end. Each
// result as "<ms> <description>".
std::vector<std::string> play(RfReceiver receiver, const std::vector<Step>& steps) {
    RfReader reader(receiver);
    std::vector<std::string> seen;
    const auto record = [&](std::uint64_t at, const std::vector<RfResult>& results) {
        for (const RfResult& r : results) seen.push_back(std::to_string(at) + " " + describe(r));
    };
    const auto wait_until = [&](std::uint64_t until) {
        while (reader.deadline() && *reader.deadline() <= until) {
            const std::uint64_t at = *reader.deadline();
            record(at, reader.quiet(at));
        }
    };
    for (const Step& step : steps) {
        wait_until(step.at_ms);
        record(step.at_ms, reader.take(step.bytes, step.at_ms));
    }
    wait_until(UINT64_MAX);
    EXPECT_FALSE(reader.deadline());
    return seen;
}

struct StreamCase {
    const char* what;
    RfReceiver receiver;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

void expect_streams(const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) {
        EXPECT_EQ(play(c.receiver, c.steps), c.expected) << c.what;
    }
}

TEST(RfReader, FramesAreReassembledFromAnyPieces) {
    expect_streams({
        {"W800 frame in one piece", w800, {{0, kA1On}}, {"0 A1 On"}},
        {"W800 frame a byte at a time",
         w800,
         {{0, {0x60}}, {2, {0x9F}}, {4, {0x00}}, {6, {0xFF}}},
         {"6 A1 On"}},
        {"MR26A frame split",
         mr26,
         {{0, {0xD5}}, {3, {0xAA, 0xC4}}, {6, {0x00, 0xAD}}},
         {"6 K9 On"}},
        {"two frames in one piece",
         w800,
         {{0, {0x60, 0x9F, 0x00, 0xFF, 0x60, 0x9F, 0x20, 0xDF}}},
         {"0 A1 On", "0 A1 Off"}},
        {"a piece ends one frame and starts the next",
         w800,
         {{0, {0x60, 0x9F, 0x00}}, {5, {0xFF, 0x60, 0x9F}}, {10, {0x20, 0xDF}}},
         {"5 A1 On", "10 A1 Off"}},
        {"the MR26A captures",
         mr26,
         {{0, kMr26A1On}, {100, kMr26K9On}, {200, kMr26KDim}, {300, kMr26L16On}},
         {"0 A1 On", "100 K9 On", "200 K Dim", "300 L16 On"}},
    });
}

TEST(RfReader, EachClassOfFrameIsReportedWithItsBytes) {
    expect_streams({
        {"a sensor", w800, {{0, kDoorAlertMin}}, {"0 sensor 0x79 04"}},
        {"an entertainment remote", w800, {{0, kEntertainment}}, {"0 entertainment EE 11 40 BF"}},
        {"an MR26A entertainment remote",
         mr26,
         {{0, {0xD5, 0xAA, 0xEE, 0x40, 0xAD}}},
         {"0 entertainment D5 AA EE 40 AD"}},
        {"a frame of no class", w800, {{0, kUnknownW800}}, {"0 unknown 61 9E 00 FF"}},
        {"an MR26A frame of no class",
         mr26,
         {{0, {0xD5, 0xAA, 0x79, 0x04, 0xAD}}},
         {"0 unknown D5 AA 79 04 AD"}},
    });

    RfReader reader(w800);
    const auto results = reader.take(kA1On, 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Bytes(results[0].bytes().begin(), results[0].bytes().end()), kA1On);
    RfReader mr26_reader(mr26);
    const auto mr26_results = mr26_reader.take(kMr26L16On, 0);
    ASSERT_EQ(mr26_results.size(), 1u);
    EXPECT_EQ(Bytes(mr26_results[0].bytes().begin(), mr26_results[0].bytes().end()), kMr26L16On);
}

TEST(RfReader, AFailedCheckCostsItsFirstByteSoTheNextFrameIsRead) {
    expect_streams({
        {"W800 damaged frame, then a good one",
         w800,
         {{0, {0x60, 0x9F, 0x00, 0xFE, 0x60, 0x9F, 0x00, 0xFF}}},
         {"0 skipped 4: 60 9F 00 FE", "0 A1 On"}},
        {"W800 frame that lost its b2, the next one close behind",
         w800,
         {{0, {0x60, 0x9F, 0xFF, 0x60, 0x9F, 0x00, 0xFF}}},
         {"0 skipped 3: 60 9F FF", "0 A1 On"}},
        {"W800 frame that lost its b2, the next copy 107 ms later",
         w800,
         {{0, {0x60, 0x9F, 0xFF}}, {107, kA1On}},
         {"30 partial 60 9F FF", "107 A1 On"}},
        {"MR26A bad trailer, then a good frame",
         mr26,
         {{0, {0xD5, 0xAA, 0x60, 0x00, 0xAC, 0xD5, 0xAA, 0x60, 0x00, 0xAD}}},
         {"0 skipped 5: D5 AA 60 00 AC", "0 A1 On"}},
        {"MR26A frame that lost its AA",
         mr26,
         {{0, {0xD5, 0x60, 0x00, 0xAD, 0xD5, 0xAA, 0x60, 0x00, 0xAD}}},
         {"0 skipped 4: D5 60 00 AD", "0 A1 On"}},
        {"MR26A frame that lost its u: the next header is found in it",
         mr26,
         {{0, {0xD5, 0xAA, 0x60, 0xAD, 0xD5, 0xAA, 0x60, 0x00, 0xAD}}},
         {"0 skipped 4: D5 AA 60 AD", "0 A1 On"}},
    });
}

TEST(RfReader, BytesBeforeAFrameAreSkippedInOneNote) {
    expect_streams({
        {"W800 noise, then a frame",
         w800,
         {{0, {0x12, 0x34, 0x56, 0x60, 0x9F, 0x00, 0xFF}}},
         {"0 skipped 3: 12 34 56", "0 A1 On"}},
        {"MR26A noise holding a D5, then a frame",
         mr26,
         {{0, {0x00, 0xD5, 0xD5, 0xAA, 0x60, 0x00, 0xAD}}},
         {"0 skipped 2: 00 D5", "0 A1 On"}},
        {"a long run of noise: one note, the first bytes shown, the last one waits",
         w800,
         {{0, Bytes(1000, 0x00)}},
         {"0 skipped 999: 00 00 00 00 00", "30 partial 00"}},
        {"noise in two pieces: a note for each",
         mr26,
         {{0, {0x01, 0x02}}, {10, {0x03}}, {20, kMr26A1On}},
         {"0 skipped 2: 01 02", "10 skipped 1: 03", "20 A1 On"}},
    });
}

TEST(RfReader, StrayBytesThatPassASensorsCheckCostThemselvesAndTheFrameBehindIsRead) {
    const Bytes stray = {0x9A, 0x95};
    const Bytes b3_on = {0x70, 0x8F, 0x08, 0xF7};
    const Bytes mr26_b3_on = {0xD5, 0xAA, 0x70, 0x08, 0xAD};
    const auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    expect_streams({
        {"W800: 9A 95 take the remote's 70 8F for a code no sensor sends",
         w800,
         {{0, joined(stray, b3_on)}},
         {"0 no sensor's 9A 95 70 8F", "0 skipped 2: 9A 95", "0 B3 On"}},
        {"W800, a byte at a time",
         w800,
         {{0, {0x9A}}, {2, {0x95}}, {4, {0x70}}, {6, {0x8F}}, {8, {0x08}}, {10, {0xF7}}},
         {"6 no sensor's 9A 95 70 8F", "6 skipped 2: 9A 95", "10 B3 On"}},
        {"W800, each copy behind its stray bytes: each press once",
         w800,
         {{0, joined(stray, b3_on)}, {107, joined(stray, b3_on)}},
         {"0 no sensor's 9A 95 70 8F", "0 skipped 2: 9A 95", "0 B3 On",
          "107 no sensor's 9A 95 70 8F", "107 skipped 2: 9A 95"}},
        {"W800, a door's combined code behind stray bytes",
         w800,
         {{0, {0x9A, 0x95, 0x79, 0x76, 0xC5, 0x3A}}},
         {"0 skipped 2: 9A 95", "0 sensor 0x79 C5"}},
        {"MR26A: the same stray bytes",
         mr26,
         {{0, joined(stray, mr26_b3_on)}},
         {"0 skipped 2: 9A 95", "0 B3 On"}},
        {"MR26A: stray bytes that look like its header",
         mr26,
         {{0, joined({0xD5, 0xAA}, mr26_b3_on)}},
         {"0 skipped 2: D5 AA", "0 B3 On"}},
    });
}

TEST(RfReader, APartialFrameIsDroppedAfterThirtyMillisecondsOfSilence) {
    expect_streams({
        {"W800 half a frame", w800, {{0, {0x60, 0x9F}}}, {"30 partial 60 9F"}},
        {"MR26A four bytes", mr26, {{0, {0xD5, 0xAA, 0x60, 0x00}}}, {"30 partial D5 AA 60 00"}},
        {"each byte restarts the silence",
         w800,
         {{0, {0x60}}, {20, {0x9F}}, {40, {0x00}}},
         {"70 partial 60 9F 00"}},
    });

    RfReader reader(w800);
    EXPECT_FALSE(reader.deadline()) << "nothing waits";
    EXPECT_TRUE(reader.take(Bytes{0x60, 0x9F}, 0).empty());
    EXPECT_EQ(reader.deadline(), 30u);
    EXPECT_TRUE(reader.quiet(29).empty()) << "29 ms is no silence yet";
    const auto joined = reader.take(Bytes{0x00, 0xFF}, 29);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(describe(joined[0]), "A1 On");
    EXPECT_FALSE(reader.deadline()) << "a whole frame leaves nothing waiting";

    // A loop late to call quiet(): the old bytes still never join new ones.
    EXPECT_TRUE(reader.take(Bytes{0x60, 0x9F}, 1000).empty());
    const auto late = reader.take(Bytes{0x00, 0xFF}, 1030);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(describe(late[0]), "partial 60 9F");
    EXPECT_EQ(reader.pending_bytes(), 2u);
    EXPECT_EQ(reader.deadline(), 1060u);
}

TEST(RfReader, RepeatsOfAPressAreOneCodeAndNoPressNeedsASecondCopy) {
    expect_streams({
        {"a thin switch's single copy is a press", w800, {{0, kA1On}}, {"0 A1 On"}},
        {"five copies 107 ms apart are one press", w800, copies(kA1On, 0, 5), {"0 A1 On"}},
        {"a held On stays one press", w800, copies(kA1On, 0, 40), {"0 A1 On"}},
        {"each repeat extends the window", w800, copies(kA1On, 0, 6, 400), {"0 A1 On"}},
        {"a copy 499 ms after the last is a repeat", w800, copies(kA1On, 0, 2, 499), {"0 A1 On"}},
        {"a copy 500 ms after the last is a new press",
         w800,
         copies(kA1On, 0, 2, 500),
         {"0 A1 On", "500 A1 On"}},
        {"a second press after the first one's copies",
         w800,
         copies(kA1On, 0, 5) + copies(kA1On, 1000, 5),
         {"0 A1 On", "1000 A1 On"}},
        {"an Off between two copies of an On is another transmitter's",
         w800,
         {{0, kA1On}, {107, kA1Off}, {214, kA1On}},
         {"0 A1 On", "107 A1 Off"}},
        {"a damaged copy between two copies makes no new press",
         w800,
         {{0, kA1On}, {107, {0x60, 0x9F, 0x00, 0xFE}}, {214, kA1On}},
         {"0 A1 On", "107 skipped 3: 60 9F 00", "137 partial FE"}},
        {"MR26A copies", mr26, copies(kMr26K9On, 0, 5), {"0 K9 On"}},
        {"a sensor's copies", w800, copies(kDoorAlertMin, 0, 5), {"0 sensor 0x79 04"}},
        {"an entertainment remote is noted once",
         w800,
         copies(kEntertainment, 0, 5),
         {"0 entertainment EE 11 40 BF"}},
        {"a frame of no class is noted once",
         w800,
         copies(kUnknownW800, 0, 5),
         {"0 unknown 61 9E 00 FF"}},
    });
}

// `a`'s copies, then `b`'s half a spacing after each.
std::vector<Step> interleaved(const std::vector<Step>& a, const std::vector<Step>& b) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size()) steps.push_back(a[i]);
        if (i < b.size()) steps.push_back(b[i]);
    }
    return steps;
}

TEST(RfReader, TransmittersHeardAtOnceKeepEachFramesOwnRepeats) {
    const Bytes kA1Dim = {0x60, 0x9F, 0x98, 0x67};
    std::vector<Step> every_recent_frame;
    std::vector<std::string> each_once;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t unit = 1; unit <= kRfRecentFrames; ++unit) {
            const std::uint64_t at = round * 107 + unit * 10;
            const std::uint8_t b2 = static_cast<std::uint8_t>(((unit - 1) & 1 ? 0x10 : 0) |
                                                              ((unit - 1) & 2 ? 0x08 : 0) |
                                                              ((unit - 1) & 4 ? 0x40 : 0));
            every_recent_frame.push_back({at, {0x60, 0x9F, b2, static_cast<std::uint8_t>(~b2)}});
            if (round == 0)
                each_once.push_back(std::to_string(at) + " A" + std::to_string(unit) + " On");
        }
    }
    expect_streams({
        {"a palm pad's copies between a door sensor's",
         w800,
         interleaved(copies(kA1On, 0, 5), copies(kDoorAlertMin, 53, 5)),
         {"0 A1 On", "53 sensor 0x79 04"}},
        {"a held Dim between a sensor's copies still goes on",
         w800,
         interleaved(copies(kA1Dim, 0, 20), copies(kDoorAlertMin, 53, 5)),
         {"0 A Dim", "53 sensor 0x79 04", "535 A Dim", "1070 A Dim", "1605 A Dim"}},
        {"as many frames as are kept, in turn", w800, every_recent_frame, each_once},
    });
    // One frame more than are kept, in turn: the one seen longest ago has
    // given up its place by the time it comes again.
    std::vector<Step> one_more = every_recent_frame;
    one_more.push_back({300, kA1Off});
    one_more.push_back({320, {0x60, 0x9F, 0x00, 0xFF}});
    const auto seen = play(w800, one_more);
    EXPECT_EQ(seen.back(), "320 A1 On");
}

TEST(RfReader, AHeldDimOrBrightGoesOnAboutEveryHalfSecond) {
    expect_streams({
        {"one press of Dim, five copies", mr26, copies(kMr26KDim, 0, 5), {"0 K Dim"}},
        {"Dim held for two seconds",
         mr26,
         copies(kMr26KDim, 0, 20),
         {"0 K Dim", "535 K Dim", "1070 K Dim", "1605 K Dim"}},
        {"Bright held for a second",
         w800,
         copies(kA1Bright, 0, 10),
         {"0 A Bright", "535 A Bright"}},
        {"Dim held with copies 200 ms apart",
         mr26,
         copies(kMr26KDim, 0, 7, 200),
         {"0 K Dim", "600 K Dim", "1200 K Dim"}},
    });
}

TEST(RfReader, BytesWaitingNeverReachAFrameWhateverTheStream) {
    for (const RfReceiver receiver : {w800, mr26}) {
        RfReader reader(receiver);
        std::uint32_t state = 12345;
        for (int i = 0; i < 20000; ++i) {
            state = state * 1103515245u + 12345u;
            // Mostly the bytes frames are made of, so frames and near-frames
            // come up often.
            const std::uint8_t pick = static_cast<std::uint8_t>(state >> 24);
            const std::uint8_t byte =
                (pick & 1) ? kMr26A1On[(pick >> 1) % 5] : static_cast<std::uint8_t>(pick ^ 0xFF);
            reader.take(std::span<const std::uint8_t>(&byte, 1), static_cast<std::uint64_t>(i));
            ASSERT_LT(reader.pending_bytes(), rf_frame_size(receiver));
            ASSERT_EQ(reader.deadline().has_value(), reader.pending_bytes() > 0);
        }
    }
}

}  // namespace
