// An emulated X-10 power-line computer interface on a pseudo-terminal: it
// plays the device's side of the serial line so that the PC program can be
// run and tested without hardware.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x10emu/eeprom_block.h"
#include "x10emu/line_event.h"
#include "x10emu/phase.h"
#include "x10emu/port_access.h"
#include "x10emu/repeat.h"
#include "x10emu/timed_byte.h"
#include "x10emu/x10_code.h"

namespace x10emu {

struct Settings {
    // Power-line time of one transmitted code: the wait between the PC's
    // acknowledgement and the ready byte 0x55. 0 for fast tests. A Dim or
    // Bright takes half of it more for each step of its amount.
    std::chrono::milliseconds ready_delay{400};
    // Gap between repeated polls (0x5A) and power-fail requests (0xA5).
    std::chrono::milliseconds interval{1000};
    // An exchange the PC leaves unfinished (header without code, checksum
    // without acknowledgement, part of a clock message) is dropped after this.
    std::chrono::milliseconds exchange_timeout{1000};
    // Line time of one byte (10 bits at 4800 bit/s): bytes for the PC go out
    // no closer together than this. 0 switches the pacing off.
    std::chrono::microseconds byte_time{2083};
    // Seed of the generator behind send_noise(), so a run can be repeated.
    std::uint32_t noise_seed = 1;
    // Keep the byte records; a long-running demonstration may switch them off.
    bool keep_records = true;
    // When not empty: a symbolic link kept pointing at the current port, a
    // stable name for the PC across unplug() and replug(). Removed on unplug()
    // and when the emulator ends.
    std::string link_path;
    // Who may open the port (every port a replug makes too).
    PortAccess port_access{};
    // Called with each report line, on the emulator's thread, outside its lock
    // (it may call the accessors, but not unplug() or replug(), which wait for
    // that thread). Must not throw.
    std::function<void(const std::string&)> on_report;
};

class Interface {
  public:
    // Opens the pseudo-terminal and starts serving it on a background thread.
    // Throws std::system_error when the pseudo-terminal (or the link) cannot
    // be set up.
    explicit Interface(Settings settings = {});
    // Stops the thread and closes the pseudo-terminal.
    ~Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // The path the PC opens as its serial port; a new one after replug().
    std::string port_path() const;

    // --- The cable ----------------------------------------------------------

    // Pulls the cable: closes the pseudo-terminal, so the PC's open port hangs
    // up (poll gives POLLHUP, read gives end of file, write fails with EIO),
    // as an unplugged USB serial adapter does. Bytes the device sends meanwhile
    // are lost; its state, queued traffic and the records stay. Returns once
    // the port is closed. Does nothing when already unplugged.
    void unplug();
    // Plugs the cable back in: serves a new pseudo-terminal (unplugging the old
    // one first if need be), re-points the link, and returns the new port path.
    // Throws std::system_error when the pseudo-terminal cannot be set up.
    std::string replug();
    // Whether a port is being served.
    bool plugged() const;

    // --- Power-line traffic for the PC -------------------------------------

    // Another transmitter sends `event` on the power line: its addresses,
    // then its function (a Dim or Bright with its amount, an Extended Code
    // with its unit, data and command bytes). The units act on it, and the
    // upload(s) are queued and announced with polls: at most 8 data bytes
    // each, so a longer event goes in several, and the amount or the extended
    // code's bytes may start the next one. While an upload is announced and
    // not yet fetched the device refuses commands (a header and code get no
    // checksum); traffic that comes while a code is on the power line turns
    // that code's ready byte into a poll. Throws std::invalid_argument for a
    // house outside A..P, a unit outside 1..16, a dim amount outside 0..210,
    // or an Extended Code without a unit.
    void inject_event(const LineEvent& event, Repeat polls = Repeat::until_answered);
    // The same for the addresses of `units` in `house` followed by
    // `function`; a Dim or Bright carries kDefaultDimAmount, an Extended Code
    // (for the last of `units`) data and command 0.
    void inject_event(char house, const std::vector<int>& units, Function function,
                      Repeat polls = Repeat::until_answered);
    // Queues bytes to send verbatim after the PC's 0xC3 (length, mask, data),
    // announced with polls. Uploads are handed out in the order queued.
    void inject_upload(std::vector<std::uint8_t> upload, Repeat polls = Repeat::until_answered);
    // Loses power: sends 0xA5 and takes part in no other exchange until the PC
    // sends the clock message (or a lone 0x9B); a checksum or ready byte that
    // falls due meanwhile is 0xA5 instead, and a code on the line is lost.
    void power_fail(Repeat requests = Repeat::until_answered);
    // Loses power with no battery (a cold start): what it knew of the units
    // (the status reply's bitmaps) is gone and its battery timer reads
    // 0xFFFF, while the modules keep their state; then as power_fail.
    void cold_start(Repeat requests = Repeat::until_answered);
    // Sets the battery timer the status reply shows (0xFFFF after a cold
    // start, which is how the emulator starts; a clock message with its
    // flag clears it).
    void set_battery_timer(std::uint16_t minutes);
    // Reports a macro or timer the device ran itself: 0x5B, `high`, `low`,
    // once and without a handshake, as soon as no exchange is in progress.
    void report_macro(std::uint8_t high, std::uint8_t low);
    // Writes `bytes` to the PC now, whatever the device is doing.
    void send_raw(const std::vector<std::uint8_t>& bytes);
    // Writes `count` pseudo-random bytes to the PC now and returns them.
    std::vector<std::uint8_t> send_noise(std::size_t count);

    // --- Misbehaviour -------------------------------------------------------

    // The next `count` header and code pairs get a wrong checksum (the right
    // one plus 1). Replaces any count still outstanding; 0 cancels.
    void fail_checksums(int count);
    // The same for the pairs of one phase only (address or function); counts
    // for one phase are spent before those for any phase.
    void fail_checksums_for(Phase phase, int count);
    // The next `count` acknowledged codes are transmitted but no ready byte
    // follows. Replaces any count still outstanding; 0 cancels.
    void withhold_ready(int count);
    // The same for the codes of one phase only.
    void withhold_ready_for(Phase phase, int count);
    // The next `count` times the PC answers a poll with 0xC3, nothing comes:
    // the upload stays (commands stay refused) and is announced again an
    // interval later. Replaces any
    // count still outstanding; 0 cancels.
    void withhold_uploads(int count);
    // While silent the device answers and announces nothing (bytes are still
    // recorded) and forgets any exchange in progress.
    void set_silent(bool silent);

    // --- What happened ------------------------------------------------------

    // Every byte received from the PC, in order.
    std::vector<std::uint8_t> received() const;
    // The same with the time each was read.
    std::vector<TimedByte> received_timed() const;
    // Every byte written to the PC, with the time it was written.
    std::vector<TimedByte> sent_timed() const;
    // Forgets the received and sent records.
    void clear_records();

    // Whether the unit is on; nullopt while it has never been switched (or for
    // a house or unit that does not exist).
    std::optional<bool> unit_on(char house, int unit) const;
    // Labels ("F3") of the units that are on.
    std::vector<std::string> units_on() const;
    // Every report line so far ("F3 on", "F3 off", "F3 dim 5", "F3 preset 40",
    // "F all-units-off", ...).
    std::vector<std::string> reports() const;
    // Forgets the report lines.
    void clear_reports();
    // Whether an upload is still waiting for the PC's 0xC3.
    bool uploads_pending() const;
    // Whether a power-fail request still waits for the clock message.
    bool power_fail_pending() const;
    // Whether ring signals are enabled (0xEB) or disabled (0xDB); enabled at
    // first. A pseudo-terminal has no RI line, so it changes nothing else.
    bool ring_enabled() const;
    // The block of each acknowledged EEPROM download (address and data),
    // oldest first; the clock message's purge flag clears them.
    std::vector<EepromBlock> eeprom_downloads() const;

    // --- Waiting, for tests: each returns false when the time runs out -------

    // Until `done` holds for the bytes received so far.
    bool wait_for(const std::function<bool(const std::vector<std::uint8_t>&)>& done,
                  std::chrono::milliseconds timeout) const;
    // Until `line` is among the report lines.
    bool wait_for_report(const std::string& line, std::chrono::milliseconds timeout) const;
    // Until every queued upload has been collected by the PC.
    bool wait_for_uploads_collected(std::chrono::milliseconds timeout) const;
    // Until the PC has answered the power-fail request.
    bool wait_for_power_fail_answered(std::chrono::milliseconds timeout) const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace x10emu
