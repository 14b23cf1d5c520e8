/*
 * Keeps the receiver's port open and feeds its bytes to the frame reader. on_time() opens the
 * port, read_ready() drains it and passes on completed results, and a read error goes through
 * lose(), which closes the handle and leaves the reopening to on_time(). The handle doubles as the
 * state: kNoPort means that an attempt is pending at next_open_ms_.
 */
#include "rf/radio_link.h"

#include <array>
#include <cerrno>
#include <limits>
#include <span>
#include <utility>

#include "log/log.h"
#include "rf/radio_settings.h"

namespace {

constexpr std::uint64_t kReopenIntervalMs = 5000;

unsigned bit_rate(RfReceiver receiver) { return receiver == RfReceiver::mr26 ? 9600 : 4800; }

}  // namespace

RadioLink::RadioLink(std::string port, RfReceiver receiver)
    : port_(std::move(port)), receiver_(receiver), reader_(receiver) {}

RadioLink::~RadioLink() {
    if (handle_ != kNoPort) DosClose(handle_);
}

void RadioLink::try_open(std::uint64_t now_ms) {
    // Set before the attempt, so that a failed open also waits the full interval instead of being
    // retried on the next pass.
    next_open_ms_ = now_ms + kReopenIntervalMs;
    PortHandle handle = kNoPort;
    const OsCode rc = DosOpen(port_, handle);
    if (rc != 0) {
        // After a loss, lose() has already logged the port, so a failed reopening adds no line.
        if (!said_missing_ && !lost_)
            error("Can't open radio receiver port '" + port_ + "': " + os_error_text(rc) +
                  ". Trying again every 5 seconds.");
        said_missing_ = true;
        return;
    }
    // A failure here is logged but the port stays in use.
    if (const OsCode line = DosSetReceiverLine(handle, bit_rate(receiver_)); line != 0)
        error("Radio receiver port '" + port_ + "': couldn't set its line: " + os_error_text(line) +
              ".");
    // An MR26A draws its power from DTR and RTS; a device without modem
    // lines has nothing to raise.
    if (receiver_ == RfReceiver::mr26)
        if (const OsCode lines = DosRaiseControlLines(handle); lines != 0 && lines != ENOTTY)
            error("Radio receiver port '" + port_ +
                  "': couldn't raise DTR and RTS: " + os_error_text(lines) + ".");
    handle_ = handle;
    if (lost_ || said_missing_) {
        error("Reopened radio receiver port '" + port_ + "'.");
    } else if (!ever_open_) {
        error("Radio receiver on '" + port_ + "' (" + std::string(receiver_name(receiver_)) + ").");
    }
    ever_open_ = true;
    lost_ = false;
    said_missing_ = false;
}

void RadioLink::lose(OsCode why, std::uint64_t now_ms) {
    DosClose(handle_);
    handle_ = kNoPort;
    lost_ = true;
    next_open_ms_ = now_ms + kReopenIntervalMs;
    error("Lost radio receiver port '" + port_ + "': " + os_error_text(why) +
          ". Trying to reopen it every 5 seconds.");
}

std::vector<RfResult> RadioLink::read_ready(std::uint64_t now_ms) {
    std::vector<RfResult> results;
    if (handle_ == kNoPort) return results;
    std::array<std::uint8_t, 64> bytes{};
    // What has come, in as many reads as it takes; a noisy line is bounded
    // by the pass, as the next readable wake takes the rest.
    for (int reads = 0; reads < 16; ++reads) {
        std::size_t count = 0;
        const OsCode rc = DosReadAvailable(handle_, bytes.data(), bytes.size(), count);
        if (rc != 0) {
            // Results gathered by earlier reads of this pass are still returned after the loss.
            lose(rc, now_ms);
            break;
        }
        if (count == 0) break;
        std::vector<RfResult> more =
            reader_.take(std::span<const std::uint8_t>(bytes.data(), count), now_ms);
        results.insert(results.end(), more.begin(), more.end());
        // A short read means the port is drained for now. At most 16 reads of 64 bytes, 1024 in
        // all, are taken per call.
        if (count < bytes.size()) break;
    }
    return results;
}

std::vector<RfResult> RadioLink::on_time(std::uint64_t now_ms) {
    // next_open_ms_ starts at 0, so the first call opens the port.
    if (handle_ == kNoPort && now_ms >= next_open_ms_) try_open(now_ms);
    if (const auto due = reader_.deadline(); due && now_ms >= *due) return reader_.quiet(now_ms);
    return {};
}

std::uint64_t RadioLink::next_deadline() const {
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    if (handle_ == kNoPort) next = next_open_ms_;
    // The reader's deadline counts even with the port closed, as a partial frame may be left from
    // before a loss.
    if (const auto due = reader_.deadline()) next = std::min(next, *due);
    return next;
}
