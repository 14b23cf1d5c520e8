// The radio receiver's reader on the busiest stream a receiver sends: two
// transmitters' copies interleaved, with stray bytes that pass a sensor's
// check before some of them, next to the time the receiver's line takes to
// carry those bytes (10 bits a byte at 4800 bit/s). Its memory is the reader
// itself, whatever the stream.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "rf/rf_reader.h"

namespace {

constexpr double kLineByteSeconds = 10.0 / 4800;

std::vector<std::uint8_t> busy_stream() {
    const std::vector<std::uint8_t> press = {0x60, 0x9F, 0x00, 0xFF};
    const std::vector<std::uint8_t> sensor = {0x79, 0x76, 0xC5, 0x3A};
    const std::vector<std::uint8_t> stray = {0x9A, 0x95};
    std::vector<std::uint8_t> stream;
    for (int copy = 0; copy < 40; ++copy) {
        if (copy % 4 == 0) stream.insert(stream.end(), stray.begin(), stray.end());
        stream.insert(stream.end(), press.begin(), press.end());
        stream.insert(stream.end(), sensor.begin(), sensor.end());
    }
    return stream;
}

void BM_RfReaderBusyStream(benchmark::State& state) {
    const std::vector<std::uint8_t> stream = busy_stream();
    RfReader reader(RfReceiver::w800);
    std::uint64_t now_ms = 0;
    std::size_t results = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A frame at a time, half a copy's spacing apart, as the bytes come.
        for (std::size_t at = 0; at < stream.size(); at += 4) {
            const std::size_t count = std::min<std::size_t>(4, stream.size() - at);
            results += reader.take({stream.data() + at, count}, now_ms).size();
            now_ms += 53;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(results);
    const double line_seconds = static_cast<double>(stream.size()) * kLineByteSeconds;
    state.counters["line_ms"] = line_seconds * 1000;
    // The share of the line's own time the reader takes: far below 1.
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / line_seconds;
    state.counters["reader_bytes"] = sizeof(RfReader);
}
BENCHMARK(BM_RfReaderBusyStream);

}  // namespace

BENCHMARK_MAIN();
