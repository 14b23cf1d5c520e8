// An emulated X-10 radio receiver on a pseudo-terminal of its own: it passes
// on what hand-held remotes, wall switches and security sensors send, as
// frames on a serial line, without ever being asked. It plays a receiver of
// the 4-byte kind (4800 bit/s) or of the 5-byte kind (9600 bit/s).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "x10emu/port_access.h"
#include "x10emu/timed_byte.h"

namespace x10emu {

enum class RadioModel {
    // 4800 bit/s; frames b0 ~b0 b2 ~b2, security frames b0 b0^0x0F b2 ~b2;
    // answers the probe 0xF0 0x29 with 0x29.
    w800,
    // 9600 bit/s; frames 0xD5 0xAA b0 b2 0xAD, standard codes only.
    mr26,
};

// The line time of one byte (10 bits) at the model's speed.
std::chrono::nanoseconds line_byte_time(RadioModel model);

// What a remote's button sends. The codes of house functions (Dim, Bright,
// All Lights On, All Lights Off) carry no unit.
enum class RadioFunction {
    on,
    off,
    dim,             // 0x98
    bright,          // 0x88
    all_lights_on,   // 0x90
    all_lights_off,  // 0x80, also called All Units Off
};

struct RadioPress {
    char house = 'A';  // A..P
    // 1..16, needed by On and Off. For Dim and Bright it only names the bank
    // (1-8 or 9-16) of the remote's last unit; without it the bank of the last
    // unit pressed in the house is sent. 0 for none.
    int unit = 0;
    RadioFunction function = RadioFunction::on;

    bool operator==(const RadioPress&) const = default;
};

// How many copies of a frame go out, start to start `spacing` apart (never
// closer than the line lets them follow one another).
struct Copies {
    int count = 5;
    std::chrono::milliseconds spacing{107};

    bool operator==(const Copies&) const = default;
};

// The copies a button held for `held` sends: one at once and another each
// `spacing` while it is still down. Throws std::invalid_argument for a
// negative time or a spacing that is not positive.
Copies copies_while_held(std::chrono::milliseconds held, std::chrono::milliseconds spacing);

// A security sensor's, remote's or console's frame: its 8-bit id and its
// code (see security_code.h).
struct SensorSignal {
    std::uint8_t id = 0;
    std::uint8_t code = 0;

    bool operator==(const SensorSignal&) const = default;
};

// One of two transmitters heard at once (RadioReceiver::together()): a
// remote's press or a sensor's frame, and its copies (the settings' when
// left out).
struct Transmitter {
    std::variant<RadioPress, SensorSignal> sends;
    std::optional<Copies> copies{};

    bool operator==(const Transmitter&) const = default;
};

struct RadioSettings {
    RadioModel model = RadioModel::w800;
    // A press's copies unless told otherwise.
    Copies copies{};
    // Bytes go out no faster than the model's line carries them; false for
    // tests that want them at once.
    bool paced = true;
    // Whether the 4-byte receiver answers the probe 0xF0 0x29 (some units
    // never do). The 5-byte receiver never answers.
    bool answers_probe = true;
    // Seed of the generator behind send_noise(), so a run can be repeated.
    std::uint32_t noise_seed = 1;
    // Keep the byte records; a long-running demonstration may switch them off.
    bool keep_records = true;
    // When not empty: a symbolic link kept pointing at the current port,
    // removed on unplug() and when the receiver ends.
    std::string link_path{};
    // Who may open the port (every port a replug makes too).
    PortAccess port_access{};
};

class RadioReceiver {
  public:
    // Opens the pseudo-terminal and starts serving it on a background thread.
    // Throws std::system_error when the pseudo-terminal (or the link) cannot
    // be set up, std::invalid_argument for settings' copies as press() refuses.
    explicit RadioReceiver(RadioSettings settings = {});
    // Stops the thread and closes the pseudo-terminal; copies still to come
    // are dropped.
    ~RadioReceiver();
    RadioReceiver(const RadioReceiver&) = delete;
    RadioReceiver& operator=(const RadioReceiver&) = delete;

    RadioModel model() const;
    // The copies of a press unless told otherwise (the settings').
    Copies default_copies() const;
    // The path the PC opens as its serial port; a new one after replug().
    std::string port_path() const;

    // --- What the receiver hears ---------------------------------------------
    // Each returns the bytes of one copy as they go on the serial line. A
    // transmission waits for the ones before it to end. They throw
    // std::invalid_argument for a house outside A..P, a unit outside 0..16,
    // On or Off without a unit, All Lights On or Off with one, fewer than one
    // copy, a negative spacing or a negative hold.

    // A remote's press, with the settings' copies. An On or Off sets the bank
    // its house's next Dim and Bright carry.
    std::vector<std::uint8_t> press(const RadioPress& press);
    std::vector<std::uint8_t> press(const RadioPress& press, Copies copies);
    // A button held down for `held`: a copy every settings' spacing meanwhile.
    std::vector<std::uint8_t> hold(const RadioPress& press, std::chrono::milliseconds held);
    // A thin wall switch's press: a single copy.
    std::vector<std::uint8_t> press_once(const RadioPress& press);
    // A security sensor, remote or console with the 8-bit `id` reports `code`
    // (see security_code.h), with the settings' copies. The 5-byte receiver
    // does not hear security sensors: nothing goes out and the result is empty.
    std::vector<std::uint8_t> sense(std::uint8_t id, std::uint8_t code);
    std::vector<std::uint8_t> sense(std::uint8_t id, std::uint8_t code, Copies copies);
    // Two transmitters heard at once, as a palm pad pressed while a motion
    // sensor fires: each sends its copies at its own spacing, the second's
    // first copy half the first's spacing after the first's, so that their
    // copies alternate on the line. Returns one copy of each (empty for a
    // sensor the 5-byte receiver does not hear).
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> together(
        const Transmitter& first, const Transmitter& second);

    // --- Faults -----------------------------------------------------------------

    // One copy of `press` that fails the frame's check: the last complement
    // byte has one bit wrong (the trailer, for the 5-byte receiver).
    std::vector<std::uint8_t> send_failing_check(const RadioPress& press);
    // `pieces` written one after another, `gap` of silence on the line between
    // the end of one and the start of the next, e.g. a frame in two writes, as
    // a receiver or an adapter may hand it over. Throws std::invalid_argument
    // for a negative gap.
    void send_in_pieces(const std::vector<std::vector<std::uint8_t>>& pieces,
                        std::chrono::milliseconds gap);
    // Writes `bytes` to the PC now, between two transmissions.
    void send_raw(const std::vector<std::uint8_t>& bytes);
    // Writes `count` pseudo-random bytes to the PC now and returns them.
    std::vector<std::uint8_t> send_noise(std::size_t count);

    // --- The cable ------------------------------------------------------------

    // Pulls the cable: closes the pseudo-terminal, so the PC's open port hangs
    // up (POLLHUP, end of file on read, EIO on write). Copies keep their time
    // meanwhile but go nowhere, as the receiver keeps hearing with nobody
    // listening. Returns once the port is closed. Does nothing when unplugged.
    void unplug();
    // Plugs the cable back in: a new pseudo-terminal (the old one unplugged
    // first if need be), the link re-pointed at it in one step; returns its
    // path. Throws std::system_error when it cannot be set up.
    std::string replug();
    // Whether a port is being served.
    bool plugged() const;

    // --- What happened ------------------------------------------------------------

    // Every byte received from the PC, in order (nothing the PC sends changes
    // what the receiver does, but the probe gets its answer).
    std::vector<std::uint8_t> received() const;
    std::vector<TimedByte> received_timed() const;
    // Every byte written to the PC, with the time it was written.
    std::vector<TimedByte> sent_timed() const;
    // Forgets the received and sent records.
    void clear_records();

    // --- Waiting, for tests: each returns false when the time runs out ---------

    // Until `done` holds for the bytes received so far.
    bool wait_for(const std::function<bool(const std::vector<std::uint8_t>&)>& done,
                  std::chrono::milliseconds timeout) const;
    // Until every transmission asked for so far has gone out in full.
    bool wait_until_sent(std::chrono::milliseconds timeout) const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace x10emu
