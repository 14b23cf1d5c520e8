// An idle pass (empty scan folder, silent line) without its sleep: one
// folder listing and one receive-queue count, and no heap allocation. And
// the idle wait that serves clients: no heap allocation either.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "clients/client_server.h"
#include "config/settings.h"
#include "platform/event_loop.h"
#include "platform/folder_watch.h"
#include "platform/os.h"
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

int connect_to(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// The pause of an idle daemon that listens for clients and has two that say
// nothing: the folder watch is added and removed each time, the listener and
// the clients stay. Each wait lasts a millisecond; the allocations are what
// to read.
void BM_IdleWaitWithClients(benchmark::State& state) {
    char pattern[] = "/tmp/ombrelay-wait-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string socket_path = folder + "/ombrelay.sock";
    FolderWatch watch;
    watch.watch(folder + "/", nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);  // where the event log goes
    EventLoop loop;
    {
        ClientServer clients(loop, ClientCallbacks{});
        clients.configure(socket_path, "");
        const int first = connect_to(socket_path);
        const int second = connect_to(socket_path);
        while (clients.client_count() < 2) loop.run_until(monotonic_ms() + 10);

        pass_pause_until(monotonic_ms() + 1, watch, loop);  // sizes the loop's buffers
        const long before = allocations.load();
        for (auto _ : state)
            benchmark::DoNotOptimize(pass_pause_until(monotonic_ms() + 1, watch, loop));
        state.counters["allocations_per_wait"] = benchmark::Counter(
            static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
        close(first);
        close(second);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleWaitWithClients)->Unit(benchmark::kMicrosecond);

// One look at the listener and the clients without waiting: the cost of the
// poll over the registered descriptors.
void BM_LoopLookWithClients(benchmark::State& state) {
    char pattern[] = "/tmp/ombrelay-look-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string socket_path = folder + "/ombrelay.sock";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    EventLoop loop;
    {
        ClientServer clients(loop, ClientCallbacks{});
        clients.configure(socket_path, "");
        std::vector<int> connected;
        for (int i = 0; i < state.range(0); ++i) connected.push_back(connect_to(socket_path));
        while (clients.client_count() < connected.size()) loop.run_until(monotonic_ms() + 10);

        loop.run_until(0);
        const long before = allocations.load();
        for (auto _ : state) benchmark::DoNotOptimize(loop.run_until(0));
        state.counters["allocations_per_look"] = benchmark::Counter(
            static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
        for (const int fd : connected) close(fd);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoopLookWithClients)->Arg(0)->Arg(2)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
