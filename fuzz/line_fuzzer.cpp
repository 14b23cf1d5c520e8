// Fuzz target: whatever the interface sends, into the daemon's passes (the
// polling, then a command) on a virtual clock.
//
// Input: three bytes of set-up, then the bytes of the interface.
//   byte 0: the unit of the command, modulo 18 (0 and 17 have no X-10 code)
//   byte 1: bit 0 On (else Off); bit 1 the receive-queue count comes from
//           the input (see QueueCount); bits 4 to 7 the house, A to P
//   byte 2: the read at which the device is unplugged, 0 for never
//
// Passes run until the input is used up, the daemon must end, or a bound on
// the number of passes. Beyond the sanitizers' checks, every call must end
// within the bounds of CallBounds (the line aborts the moment one is passed,
// so a loop that never ends is caught as well), and the daemon must end
// exactly when the 51st error has come.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "config/settings.h"
#include "env/env.h"
#include "fuzz_line_env.h"
#include "fuzz_support.h"
#include "tasks/launcher.h"
#include "x10/polling.h"
#include "x10/port_opening.h"
#include "x10/protocol_state.h"
#include "x10/serial_link.h"
#include "x10/transmit.h"

namespace {

using fuzzing::FuzzLineEnv;

constexpr int kMostPasses = 64;
constexpr int kErrorLimit = 50;

struct Peak {
    std::uint64_t silent_reads = 0;
    std::uint64_t virtual_ms = 0;
};
Peak peak;

void report_peak() {
    std::fprintf(stderr, "line_fuzzer: longest call: %llu silent reads, %llu virtual seconds\n",
                 static_cast<unsigned long long>(peak.silent_reads),
                 static_cast<unsigned long long>(peak.virtual_ms / 1000));
}

// Runs `call` within the bounds of one call (see CallBounds).
template <typename Call>
auto bounded(FuzzLineEnv& line, const char* name, Call call) {
    line.begin_call(name);
    const auto result = call();
    if (line.call_silent_reads() > peak.silent_reads) peak.silent_reads = line.call_silent_reads();
    if (line.call_ms() > peak.virtual_ms) peak.virtual_ms = line.call_ms();
    return result;
}

// The daemon ends at the 51st error, and only then.
void check_end(bool must_end, const char* name) {
    if (must_end != (x10.serialerrors > kErrorLimit)) {
        std::fprintf(stderr, "%s: must end %d with %d errors\n", name, must_end, x10.serialerrors);
        std::abort();
    }
    if (x10.alsize < 0 || x10.alsize > static_cast<int>(kMaxPendingUnits)) {
        std::fprintf(stderr, "%s: pending list of %d units\n", name, x10.alsize);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::enter_scratch_folder("line", argc, argv);
    // No tasks are configured: an event logs that nothing is defined, and no
    // shell is started per input.
    CFGFILE = "none.cfg";
    std::ofstream(CFGFILE).flush();
    std::atexit(report_peak);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    fuzzing::keep_log_small();

    const int unit = data[0] % 18;
    const int on = data[1] & 1;
    const auto queue =
        (data[1] & 2) != 0 ? fuzzing::QueueCount::from_input : fuzzing::QueueCount::all_left;
    HOUSECODE = (data[1] >> 4) + 1;
    FuzzLineEnv line(data + 3, size - 3, queue, data[2]);

    reset_x10_state();
    use_env(line);
    x10.sport = 3;
    for (int pass = 0; pass < kMostPasses; ++pass) {
        bounded(line, "reopen_lost_port", [] {
            // The pause between the daemon's passes lets a lost port be tried
            // again.
            DosSleep(1000);
            reopen_lost_port();
            return 0;
        });
        const bool go_on = bounded(line, "poll_serialport", [] { return poll_serialport(); });
        // The loop starts the tasks of the events on their timers.
        run_due_tasks(line.now_ms());
        check_end(!go_on, "poll_serialport");
        if (!go_on) break;
        const CommandOutcome outcome =
            bounded(line, "send2x10", [&] { return send2x10(unit, on); });
        check_end(outcome == CommandOutcome::must_end, "send2x10");
        if (outcome == CommandOutcome::must_end || line.used_up()) break;
    }
    run_all_tasks_now();
    use_env(system_env());
    reset_x10_state();
    return 0;
}
