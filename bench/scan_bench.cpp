// A scan pass over a folder of 100,000 files that are not command files,
// next to merely listing the folder's names.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "scan/scandir.h"

namespace {

constexpr int kFiles = 100000;

const std::string& crowded_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/ombrelay-bench-XXXXXX";
        std::string path = mkdtemp(pattern);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = path + "/report-" + std::to_string(i) + ".txt";
            close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(crowded_folder(), ignored);
        });
        return path;
    }();
    return folder;
}

// The least a scan must do: read every name of the folder once.
void BM_ListNamesOnly(benchmark::State& state) {
    const std::string& folder = crowded_folder();
    alignas(8) static char buffer[16384];
    for (auto _ : state) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        long names = 0;
        for (;;) {
            const ssize_t got = getdents64(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                names += entry->d_name[0] != '.';
                at += entry->d_reclen;
            }
        }
        close(fd);
        benchmark::DoNotOptimize(names);
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_ListNamesOnly)->Unit(benchmark::kMillisecond);

void BM_ScanPass(benchmark::State& state) {
    SCANDIRECTORY = crowded_folder() + "/";
    for (auto _ : state) poll_scandir();
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_ScanPass)->Unit(benchmark::kMillisecond);

// A matching command name, parsed, against the formatted comparison it must
// agree with.
void BM_MatchName(benchmark::State& state) {
    const char* names[] = {"report-1234.txt", "D3Y", "d16n", "D30Y", "Dx"};
    int dev = 0, onoff = 0;
    for (auto _ : state)
        for (const char* name : names) benchmark::DoNotOptimize(matchme(name, dev, onoff));
}
BENCHMARK(BM_MatchName);

}  // namespace

BENCHMARK_MAIN();
