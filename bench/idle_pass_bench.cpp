// An idle pass (empty scan folder, silent line) without its sleep: one
// folder listing and one receive-queue count, and no heap allocation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "config/settings.h"
#include "scan/scandir.h"
#include "x10/polling.h"
#include "x10/serial_link.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void BM_IdlePass(benchmark::State& state) {
    char pattern[] = "/tmp/ombrelay-idle-XXXXXX";
    SCANDIRECTORY = std::string(mkdtemp(pattern)) + "/";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    x10.sport = open(ptsname(master), O_RDWR | O_NOCTTY);

    poll_scandir();  // the first pass may size its reusable buffers
    const long before = allocations.load();
    for (auto _ : state) {
        poll_scandir();
        benchmark::DoNotOptimize(poll_serialport());
    }
    state.counters["allocations_per_pass"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);

    close(x10.sport);
    close(master);
    std::filesystem::remove(SCANDIRECTORY);
}
BENCHMARK(BM_IdlePass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
