// End-to-end set-up with the interface emulator: a configuration that points
// the daemon at the emulator's pseudo-terminal and a scan folder of its own.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/daemon_fixture.h"
#include "x10emu/interface.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

// A power line that takes no time: for the tests where speed is the point
// (many commands, long runs of exchanges), never for what clients see.
inline x10emu::Settings instant_power_line() {
    x10emu::Settings settings;
    settings.ready_delay = std::chrono::milliseconds(0);
    return settings;
}

// The device's own pace: a code takes 0.4 s on the power line, polls come a
// second apart. What is fast only because the line is made instantaneous
// (zero delays) would hide a loop that stalls while commands wait.
inline x10emu::Settings device_pace() { return x10emu::Settings{}; }

class EmulatorTest : public DaemonTest {
  protected:
    // Each fixture says at which pace its emulator runs.
    explicit EmulatorTest(const x10emu::Settings& settings) : emulator(settings) {}

    x10emu::Interface emulator;
    std::filesystem::path scan = dir / "scan";

    void SetUp() override { std::filesystem::create_directory(scan); }

    // Writes ombrelay.cfg for the emulator, house `house`, plus `extra` lines.
    void write_config(const std::string& extra = "", const std::string& house = "F") {
        write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\nPORT = " + emulator.port_path() +
                                             "\r\nHOUSECODE = " + house + "\r\n" + extra);
    }

    // Starts the daemon and waits until its start-up status exchange is over,
    // then forgets what the emulator recorded so far.
    std::unique_ptr<DaemonProcess> start_ready(DaemonLimits limits = {}) {
        const std::size_t sent_before = emulator.sent_timed().size();
        auto daemon = start_daemon({}, limits);
        EXPECT_TRUE(emulator.wait_for(
            [](const Bytes& got) { return std::find(got.begin(), got.end(), 0x8B) != got.end(); },
            std::chrono::seconds(15)));
        // The status reply is out too, so the records start empty.
        EXPECT_TRUE(wait_until([&] { return emulator.sent_timed().size() >= sent_before + 14; }));
        emulator.clear_records();
        return daemon;
    }

    void drop_file(const std::string& name) { write_file(scan / name, ""); }

    // Whether `line` ("F3 on") is among the emulator's reports so far.
    bool has_report(const std::string& line) const {
        const auto reports = emulator.reports();
        return std::find(reports.begin(), reports.end(), line) != reports.end();
    }

    bool file_gone(const std::string& name,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return wait_until([&] { return !std::filesystem::exists(scan / name); }, timeout);
    }

    bool received_at_least(std::size_t count) {
        return emulator.wait_for([&](const Bytes& got) { return got.size() >= count; },
                                 std::chrono::seconds(15));
    }

    // Messages logged after the first one equal to `message`.
    static std::vector<std::string> messages_after(const std::vector<std::string>& messages,
                                                   const std::string& message) {
        auto it = std::find(messages.begin(), messages.end(), message);
        if (it == messages.end()) return {};
        return std::vector<std::string>(it + 1, messages.end());
    }
};

}  // namespace e2e
