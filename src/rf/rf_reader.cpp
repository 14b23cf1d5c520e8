/*
 * Turns received bytes into results by sliding a buffer of at most one frame along the stream.
 * take() first lets quiet() drop a stale partial, then adds bytes singly; after each, find_frame()
 * drops leading bytes until the rest could begin a frame, and hands a complete one to
 * report_frame(), which filters repeats through recent_. Dropped bytes gather in a run that
 * report_skipped() turns into one note, before the frame that ends it or at the end of take().
 */
#include "rf/rf_reader.h"

#include <algorithm>

namespace {

// No failed_check gets here: find_frame() drops such bytes before report_frame() asks for a kind.
RfResult::Kind result_kind(RfFrameKind kind) {
    switch (kind) {
        case RfFrameKind::standard:
            return RfResult::Kind::standard;
        case RfFrameKind::security:
            return RfResult::Kind::security;
        case RfFrameKind::entertainment:
            return RfResult::Kind::entertainment;
        case RfFrameKind::no_sensor_code:
            return RfResult::Kind::no_sensor_code;
        case RfFrameKind::unknown:
        case RfFrameKind::failed_check:
            break;
    }
    return RfResult::Kind::unknown;
}

bool keeps_going_while_held(const RfFrame& frame) {
    return frame.kind == RfFrameKind::standard &&
           (frame.code.function == X10Function::dim || frame.code.function == X10Function::bright);
}

RfResult note(RfResult::Kind kind, std::span<const std::uint8_t> bytes) {
    RfResult result;
    result.kind = kind;
    // A skipped run can outgrow raw: after 9 skipped bytes raw_size is 5, and only
    // RfResult::skipped holds the 9.
    result.raw_size = std::min(bytes.size(), result.raw.size());
    std::copy_n(bytes.begin(), result.raw_size, result.raw.begin());
    return result;
}

// Time from `earlier` to `later`, 0 should the clock ever step back.
std::uint64_t elapsed(std::uint64_t earlier, std::uint64_t later) {
    // Unsigned subtraction would wrap to a huge number here, ending every silence and repeat
    // window at once.
    return later > earlier ? later - earlier : 0;
}

}  // namespace

RfReader::RfReader(RfReceiver receiver) : receiver_(receiver) {}

std::vector<RfResult> RfReader::take(std::span<const std::uint8_t> bytes, std::uint64_t now_ms) {
    std::vector<RfResult> results = quiet(now_ms);
    for (const std::uint8_t byte : bytes) {
        pending_[pending_size_++] = byte;
        last_byte_ms_ = now_ms;
        find_frame(now_ms, results);
    }
    report_skipped(results);
    return results;
}

std::vector<RfResult> RfReader::quiet(std::uint64_t now_ms) {
    std::vector<RfResult> results;
    // The comparison must agree with deadline(): with the last byte at 1000 the deadline is 1030,
    // and a call at 1030 already drops the partial.
    if (pending_size_ == 0 || elapsed(last_byte_ms_, now_ms) < kRfPartialFrameSilenceMs) {
        return results;
    }
    results.push_back(note(RfResult::Kind::partial_dropped, {pending_.data(), pending_size_}));
    pending_size_ = 0;
    return results;
}

std::optional<std::uint64_t> RfReader::deadline() const {
    if (pending_size_ == 0) return std::nullopt;
    return last_byte_ms_ + kRfPartialFrameSilenceMs;
}

// On a W800, 20 2F 60 9F passes as a security frame with code 60, which no sensor sends. It is
// noted, 20 and then 2F are skipped, and 60 9F waits; 00 FF completes it as A1 On, reported after
// a skipped note of 2.
void RfReader::find_frame(std::uint64_t now_ms, std::vector<RfResult>& results) {
    RfFrame frame;
    for (;;) {
        // Each byte dropped may leave bytes that fail from their own first
        // byte on, so this goes on until what is left may still start a
        // frame.
        while (pending_size_ > 0 &&
               !rf_frame_may_start_with(receiver_, {pending_.data(), pending_size_})) {
            skip_first_byte();
        }
        if (pending_size_ < rf_frame_size(receiver_)) return;
        frame = decode_rf_frame(receiver_, {pending_.data(), pending_size_});
        if (frame.kind != RfFrameKind::no_sensor_code) break;
        // Told, then read as a failed check. Its bytes stay in the run of
        // skipped bytes, which the frame behind them ends.
        RfResult result = note(RfResult::Kind::no_sensor_code, {pending_.data(), pending_size_});
        result.security = frame.security;
        results.push_back(result);
        skip_first_byte();
    }
    // Reporting the run first keeps stream order. pending_ is cleared last because report_frame()
    // reads its bytes from there, and it is cleared for an unreported repeat too.
    report_skipped(results);
    report_frame(frame, now_ms, results);
    pending_size_ = 0;
}

void RfReader::skip_first_byte() {
    if (skipped_count_ < skipped_.size()) skipped_[skipped_count_] = pending_[0];
    ++skipped_count_;
    std::copy(pending_.begin() + 1, pending_.begin() + pending_size_, pending_.begin());
    --pending_size_;
}

void RfReader::report_skipped(std::vector<RfResult>& results) {
    if (skipped_count_ == 0) return;
    RfResult result = note(RfResult::Kind::skipped, {skipped_.data(), skipped_count_});
    result.skipped = skipped_count_;
    results.push_back(result);
    skipped_count_ = 0;
}

void RfReader::report_frame(const RfFrame& frame, std::uint64_t now_ms,
                            std::vector<RfResult>& results) {
    const std::span<const std::uint8_t> bytes{pending_.data(), pending_size_};
    if (Recent* seen = repeat_of(bytes, now_ms)) {
        // Moves on with every copy, while reported_ms moves only with a report; a held Dim is
        // timed by the latter, so its own repeats cannot silence it.
        seen->seen_ms = now_ms;
        if (!keeps_going_while_held(frame) ||
            elapsed(seen->reported_ms, now_ms) < kRfRepeatWindowMs) {
            return;
        }
        seen->reported_ms = now_ms;
    } else {
        Recent& fresh = free_entry();
        std::copy(bytes.begin(), bytes.end(), fresh.bytes.begin());
        fresh.used = true;
        fresh.seen_ms = now_ms;
        fresh.reported_ms = now_ms;
    }
    RfResult result = note(result_kind(frame.kind), bytes);
    result.code = frame.code;
    result.security = frame.security;
    results.push_back(result);
}

RfReader::Recent* RfReader::repeat_of(std::span<const std::uint8_t> frame, std::uint64_t now_ms) {
    for (Recent& recent : recent_) {
        if (recent.used && elapsed(recent.seen_ms, now_ms) < kRfRepeatWindowMs &&
            std::equal(frame.begin(), frame.end(), recent.bytes.begin())) {
            return &recent;
        }
    }
    return nullptr;
}

RfReader::Recent& RfReader::free_entry() {
    // An entry whose window has passed holds nothing a repeat could need;
    // the one seen longest ago is such an entry whenever any is.
    Recent* oldest = &recent_[0];
    for (Recent& recent : recent_) {
        if (!recent.used) return recent;
        if (recent.seen_ms < oldest->seen_ms) oldest = &recent;
    }
    // With all entries in use this may evict a window still open; the next copy of that frame then
    // counts as new.
    return *oldest;
}
