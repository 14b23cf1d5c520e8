// One command against the emulated interface with the power line's real
// pace (0.4 s per code), next to the time the line itself takes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "config/settings.h"
#include "x10/port_opening.h"
#include "x10/transmit.h"
#include "x10emu/interface.h"

namespace {

constexpr auto kPowerLineTime = std::chrono::milliseconds(400);

void BM_Command(benchmark::State& state) {
    x10emu::Settings settings;
    settings.ready_delay = kPowerLineTime;
    x10emu::Interface emulator(settings);
    PORT = emulator.port_path();
    HOUSECODE = 6;
    open_sp();

    // Ten bytes at 4800 bit/s (10 bits a byte) and two power-line codes.
    const double floor_seconds =
        10 * 10.0 / 4800 + 2 * std::chrono::duration<double>(kPowerLineTime).count();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        send2x10(3, 1);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["least_ms"] = floor_seconds * 1000;
    // What the daemon adds on top of the power line's pace (a pseudo-terminal
    // has no wire time of its own, so the wire share is left in the floor).
    state.counters["added_ms"] =
        (mean - 2 * std::chrono::duration<double>(kPowerLineTime).count()) * 1000;
    state.counters["ratio"] = mean / floor_seconds;
}
BENCHMARK(BM_Command)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
