// The byte stream of an X-10 radio receiver, turned into codes to act on and
// notes for the log. The caller owns the port and the clock: it hands over
// whatever bytes arrived with the time they arrived, and calls quiet() when
// deadline() comes.
//
// Framing. Bytes come in arbitrary pieces. A frame that fails its check
// costs its first byte only: the reader drops that byte and looks for a
// frame from the next one, so one lost byte costs one frame, not the link.
// A byte is dropped as soon as the bytes from it on can no longer begin a
// frame, without waiting for the rest. A partial frame is dropped after
// kRfPartialFrameSilenceMs without a byte. A security frame whose code no
// sensor sends is noted with its bytes and then read as a failed check:
// two stray bytes before a remote's frame pass a sensor id's check and take
// the first half of the frame for their code, and the frame behind them is
// still read.
//
// Repeats. A transmitter sends each press about five times, copies about
// 107 ms apart, and goes on while the button is held; a thin wall switch
// may send one copy. The first copy is reported at once. A frame identical
// (byte for byte) to one seen less than kRfRepeatWindowMs before is a
// repeat and is not reported, so each repeat extends the window and a held
// On stays one press. Dim and Bright are the exception, because a held
// button means "go on dimming": a repeat of them is reported again once
// kRfRepeatWindowMs have passed since the last one reported, so a held Dim
// yields a Dim at least every kRfRepeatWindowMs plus one copy's spacing
// (every 535 ms with copies 107 ms apart), while one press of five copies
// (428 ms from first to last) stays one Dim. Each distinct frame keeps its
// own window, kRfRecentFrames of them, so the copies of transmitters heard
// at once (a palm pad pressed while a sensor reports) are one press each
// however they interleave. Entertainment and unknown frames are filtered
// the same way, so each is logged once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rf/rf_frame.h"

// Silence after which a partial frame is dropped; a whole frame takes about
// 8 ms at 4800 bit/s.
constexpr std::uint64_t kRfPartialFrameSilenceMs = 30;
// How long after a copy an identical frame is a repeat of it.
constexpr std::uint64_t kRfRepeatWindowMs = 500;
// How many distinct frames keep their repeat windows at once: more
// transmitters than this within half a second would garble each other on
// the air anyway.
constexpr std::size_t kRfRecentFrames = 8;

// One thing the reader found in the stream.
struct RfResult {
    enum class Kind : std::uint8_t {
        standard,         // a standard code to act on: `code`
        security,         // a security sensor's frame to act on: `security`
        entertainment,    // note: a frame of an audio and video remote
        unknown,          // note: a frame that passes its check but fits no class
        partial_dropped,  // note: the start of a frame, then silence
        skipped,          // note: `skipped` bytes that began no frame
        // note: a security frame of a code no sensor sends (`security`); its
        // bytes are skipped too, from the first on, as bytes that began no
        // frame
        no_sensor_code,
    };

    Kind kind = Kind::unknown;
    RfStandardCode code;       // standard only
    RfSecurityFrame security;  // security and no_sensor_code only
    std::size_t skipped = 0;   // skipped only: how many bytes; `raw` holds the first of them
    // The bytes as received: the frame, the partial frame, or the first
    // skipped bytes.
    std::array<std::uint8_t, kMostRfFrameBytes> raw{};
    std::size_t raw_size = 0;

    std::span<const std::uint8_t> bytes() const { return {raw.data(), raw_size}; }
};

// Reassembles and filters the frames of one receiver. Its memory is fixed:
// less than one frame's bytes, and kRfRecentFrames frames with two times
// each.
class RfReader {
  public:
    explicit RfReader(RfReceiver receiver);

    // Takes the bytes that arrived at `now_ms` (a clock in milliseconds that
    // never goes back) and returns what they complete, in stream order. A
    // partial frame older than the silence is dropped first, whether or not
    // quiet() was called in time. Skipped bytes are reported as one note per
    // run of them within this call, before the frame that ends the run.
    // Never returns a code or a sensor frame from bytes that fail a check.
    std::vector<RfResult> take(std::span<const std::uint8_t> bytes, std::uint64_t now_ms);

    // Time has passed without bytes: at or after deadline(), drops the
    // partial frame (one partial_dropped note); before it, does nothing.
    std::vector<RfResult> quiet(std::uint64_t now_ms);

    // When quiet() next has work to do: the last byte's time plus the
    // silence while a partial frame waits, else nothing.
    std::optional<std::uint64_t> deadline() const;

    // How many bytes of a partial frame wait (always less than a frame).
    std::size_t pending_bytes() const { return pending_size_; }

  private:
    void find_frame(std::uint64_t now_ms, std::vector<RfResult>& results);
    void skip_first_byte();
    void report_skipped(std::vector<RfResult>& results);
    void report_frame(const RfFrame& frame, std::uint64_t now_ms, std::vector<RfResult>& results);

    // A frame seen lately, with its own repeat window.
    struct Recent {
        std::array<std::uint8_t, kMostRfFrameBytes> bytes{};
        bool used = false;
        std::uint64_t seen_ms = 0;      // its last copy
        std::uint64_t reported_ms = 0;  // the last copy reported
    };
    // The entry whose window `frame` falls in, or nothing.
    Recent* repeat_of(std::span<const std::uint8_t> frame, std::uint64_t now_ms);
    // An entry for a new frame: a free one, else the one seen longest ago.
    Recent& free_entry();

    RfReceiver receiver_;

    std::array<std::uint8_t, kMostRfFrameBytes> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t last_byte_ms_ = 0;

    std::array<std::uint8_t, kMostRfFrameBytes> skipped_{};
    std::size_t skipped_count_ = 0;

    std::array<Recent, kRfRecentFrames> recent_{};
};
