/*
 * Plays the PC on the serial line: opens the emulated port raw and moves bytes under deadlines.
 * read() does the waiting, and read_skipping() and read_until() call it one byte at a time so that
 * nothing past the byte they look for is consumed. On top of these, answer_to() frames a reply
 * with a marker, while send_code() goes through send_message() for the full handshake. Timeouts
 * come back as short or absent results, which the callers turn into test failures.
 */
#include "pc_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace x10emu::testing {
namespace {

// A byte the device never sends of its own accord.
constexpr std::uint8_t kMarker = 0xEE;

using Clock = std::chrono::steady_clock;

}  // namespace

// The other settings, among them the byte time, keep their defaults.
Settings fast_settings() {
    Settings settings;
    settings.ready_delay = 0ms;
    settings.interval = 100ms;
    return settings;
}

PcPort::PcPort(const std::string& path) {
    // O_NONBLOCK keeps a read from hanging past the deadline when nothing is there, and O_NOCTTY
    // keeps the port from becoming the test's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
        return;
    }
    // Raw mode turns off echo, line buffering and the translation of carriage returns and
    // newlines, all of which would alter or delay binary data.
    termios settings{};
    ::tcgetattr(fd_, &settings);
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B4800);
    ::cfsetospeed(&settings, B4800);
    ::tcsetattr(fd_, TCSANOW, &settings);
}

PcPort::~PcPort() {
    if (fd_ >= 0) ::close(fd_);
}

// Continues after partial writes and after interruption by a signal. Any other failure, a full
// buffer included, fails the test and drops the rest.
void PcPort::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ADD_FAILURE() << "write to the port: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

std::vector<std::uint8_t> PcPort::read(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd watched{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to go on.
        if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
        std::uint8_t buffer[256];
        // Never asks for more than is still missing, so later bytes stay in the port for the next
        // call.
        const std::size_t wanted = std::min(sizeof buffer, count - bytes.size());
        const ssize_t got = ::read(fd_, buffer, wanted);
        if (got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

bool PcPort::hangs_up(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
        // Without a hangup flag there is just data to drain. The loop then polls again until the
        // flag shows or time runs out.
        if ((watched.revents & POLLHUP) == 0) {
            std::uint8_t ignored[256];
            // Bytes sent before the hangup, of no interest; a failed read
            // shows at the next poll.
            [[maybe_unused]] const ssize_t drained = ::read(fd_, ignored, sizeof ignored);
            continue;
        }
        std::uint8_t byte = 0;
        // The read comes first, and errno is looked at right after the write that set it.
        const bool end_of_file = ::read(fd_, &byte, 1) == 0;
        const bool write_fails = ::write(fd_, &byte, 1) < 0 && errno == EIO;
        return end_of_file && write_fails;
    }
}

// The deadline is fixed once for all reads, so a steady stream of skipped bytes cannot extend the
// wait. Time already used up is clamped to zero, which makes read() return nothing.
std::optional<std::uint8_t> PcPort::read_skipping(std::uint8_t skip,
                                                  std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const auto byte = read(1, std::max(left, 0ms));
        if (byte.empty()) return std::nullopt;
        if (byte[0] != skip) return byte[0];
    }
}

// Bytes after the marker stay unread. On a timeout, those collected before it are lost to the
// caller.
std::optional<std::vector<std::uint8_t>> PcPort::read_until(std::uint8_t marker,
                                                            std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> before;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const auto byte = read(1, std::max(left, 0ms));
        if (byte.empty()) return std::nullopt;
        if (byte[0] == marker) return before;
        before.push_back(byte[0]);
    }
}

std::vector<std::uint8_t> answer_to(Interface& emulator, PcPort& port,
                                    const std::vector<std::uint8_t>& question) {
    // Counted before writing, since received() keeps earlier bytes too: with 2 recorded and a
    // question of 13, the wait is for 15. Bytes the test left unread on the port come back as part
    // of the answer.
    const std::size_t before = emulator.received().size();
    port.write(question);
    const bool recorded = emulator.wait_for(
        [&](const std::vector<std::uint8_t>& bytes) {
            return bytes.size() >= before + question.size();
        },
        kPatience);
    EXPECT_TRUE(recorded) << "the emulator never read the question";
    emulator.send_raw({kMarker});
    const auto answer = port.read_until(kMarker);
    EXPECT_TRUE(answer.has_value()) << "the marker never came back";
    return answer.value_or(std::vector<std::uint8_t>{});
}

// The cast keeps the low eight bits of the sum, so 0x06 and 0xFE would give 0x04. 0x00 confirms
// the checksum and is sent only after it matched. A failed ASSERT_EQ leaves just this function,
// which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
void send_message(PcPort& port, const std::vector<std::uint8_t>& message) {
    unsigned sum = 0;
    for (const std::uint8_t byte : message) sum += byte;
    port.write(message);
    ASSERT_EQ(port.read(1), std::vector<std::uint8_t>{static_cast<std::uint8_t>(sum)})
        << "checksum of a message starting with header " << int{message.at(0)};
    port.write({0x00});
    ASSERT_EQ(port.read(1), std::vector<std::uint8_t>{0x55}) << "ready byte";
}

void send_code(PcPort& port, std::uint8_t header, std::uint8_t code) {
    send_message(port, {header, code});
}

}  // namespace x10emu::testing
