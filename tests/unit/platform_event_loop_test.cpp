/*
 * Tests EventLoop, which waits for descriptors to become ready and calls their handlers, and
 * pass_pause_until(), which waits for a file to arrive while it keeps such a loop served. Pipes
 * act as the descriptors, made ready by putting in a byte or closing an end. run_until() returns
 * the number of handlers it called, which is 0 when the deadline passes with nothing ready or a
 * stop signal has come. Waits that must end early get a deadline ten minutes away, so a missed
 * wake-up shows as a long hang.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/folder_watch.h"
#include "platform/os.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

// Long enough never to be reached on a busy machine: a wait that must end
// early is given this.
constexpr std::uint64_t kForever = 600000;

// Both ends are non-blocking, so reading an empty pipe returns at once and a handler can read
// until nothing is left. If pipe2() fails, both ends stay at -1.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void put(char byte = 'x') const { ASSERT_EQ(write(write_end, &byte, 1), 1); }
    void close_read() {
        if (read_end >= 0) close(read_end);
        // Keeps the destructor from closing the same number again, which by then may belong to
        // another descriptor.
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0) close(write_end);
        write_end = -1;
    }
};

TEST(EventLoop, EachReadyDescriptorGetsWhatItIsReadyFor) {
    struct Case {
        const char* what;
        bool watch_read_end;
        unsigned interest;
        void (*act)(Pipe&);
        // Compared as a whole, so an extra event fails the case too. A hang-up is reported without
        // being asked for, even with kNoEvents, and a write end whose reader is gone counts as
        // writable as well.
        unsigned expected;
    };
    const Case cases[] = {
        {"data arrived", true, kReadable, [](Pipe& p) { p.put(); }, kReadable},
        {"room to write", false, kWritable, [](Pipe&) {}, kWritable},
        {"writer gone", true, kReadable, [](Pipe& p) { p.close_write(); }, kHangUp},
        {"writer gone, no interest", true, kNoEvents, [](Pipe& p) { p.close_write(); }, kHangUp},
        {"reader gone", false, kWritable, [](Pipe& p) { p.close_read(); },
         kWritable | kHangUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        c.act(pipe);
        EventLoop loop;
        std::vector<unsigned> seen;
        const int fd = c.watch_read_end ? pipe.read_end : pipe.write_end;
        loop.add(fd, c.interest, [&seen](unsigned events) { seen.push_back(events); });
        EXPECT_EQ(loop.run_until(monotonic_ms() + kForever), 1u);
        EXPECT_EQ(seen, std::vector<unsigned>{c.expected});
    }
}

TEST(EventLoop, ReturnsAtTheDeadlineWhenNothingIsReady) {
    Pipe quiet;
    EventLoop loop;
    bool called = false;
    loop.add(quiet.read_end, kReadable, [&called](unsigned) { called = true; });
    const std::uint64_t deadline = monotonic_ms() + 100;
    EXPECT_EQ(loop.run_until(deadline), 0u);
    EXPECT_GE(monotonic_ms(), deadline);
    EXPECT_FALSE(called);

    // A deadline already past still looks at what is ready.
    quiet.put();
    EXPECT_EQ(loop.run_until(0), 1u);
    EXPECT_TRUE(called);

    EventLoop empty;
    const std::uint64_t later = monotonic_ms() + 50;
    EXPECT_EQ(empty.run_until(later), 0u);
    EXPECT_GE(monotonic_ms(), later);
}

TEST(EventLoop, InterestChangesAndRemovalTakeEffectOnTheNextRound) {
    Pipe pipe;
    EventLoop loop;
    int writable = 0;
    loop.add(pipe.write_end, kWritable, [&writable](unsigned) { ++writable; });
    EXPECT_TRUE(loop.registered(pipe.write_end));
    EXPECT_EQ(loop.run_until(0), 1u);
    loop.set_interest(pipe.write_end, kNoEvents);
    EXPECT_EQ(loop.run_until(0), 0u);
    // The pipe has been writable all along and is reported again once the interest is back: the
    // loop goes by the present state, not by a change in it.
    loop.set_interest(pipe.write_end, kWritable);
    EXPECT_EQ(loop.run_until(0), 1u);
    loop.remove(pipe.write_end);
    EXPECT_FALSE(loop.registered(pipe.write_end));
    EXPECT_EQ(loop.run_until(0), 0u);
    EXPECT_EQ(writable, 2);
}

TEST(EventLoop, HandlersMayRemoveAndAddDescriptorsWhileTheRoundIsDispatched) {
    // All three are ready in the same round. The first handler removes
    // itself and the third, closes the third, and registers a new pipe that
    // may well get the third's descriptor number: neither the removed one
    // nor the newcomer may see the events gathered for the old descriptor.
    Pipe first;
    Pipe second;
    auto third = std::make_unique<Pipe>();
    std::unique_ptr<Pipe> newcomer;
    first.put();
    second.put();
    third->put();
    third->close_write();

    EventLoop loop;
    std::vector<std::string> calls;
    loop.add(first.read_end, kReadable, [&](unsigned) {
        calls.push_back("first");
        // The handler goes on using its captures after this call, so the loop must not destroy it
        // while it is still running.
        loop.remove(first.read_end);
        loop.remove(third->read_end);
        third.reset();
        newcomer = std::make_unique<Pipe>();
        loop.add(newcomer->read_end, kReadable, [&calls](unsigned events) {
            // The third pipe had both data and a hang-up pending, so its old events, wrongly
            // delivered here, would show as "newcomer other".
            calls.push_back(events == kReadable ? "newcomer readable" : "newcomer other");
        });
    });
    loop.add(second.read_end, kReadable, [&calls](unsigned) { calls.push_back("second"); });
    loop.add(third->read_end, kReadable, [&calls](unsigned) { calls.push_back("third"); });

    EXPECT_EQ(loop.run_until(monotonic_ms() + kForever), 2u);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

    calls.clear();
    newcomer->put();
    char byte;
    // Empties the second pipe, which would otherwise be ready again. The first still holds its
    // byte but is no longer registered.
    ASSERT_EQ(read(second.read_end, &byte, 1), 1);
    EXPECT_EQ(loop.run_until(monotonic_ms() + kForever), 1u);
    EXPECT_EQ(calls, std::vector<std::string>{"newcomer readable"});
}

// The stop signal sets process-wide state for good, so each case runs in a
// child process of its own.
TEST(EventLoopDeathTest, AStopSignalEndsTheWaitAtOnceAndEveryWaitAfterIt) {
    const auto wait_is_cut_short = [] {
        platform_start();
        Pipe quiet;
        EventLoop loop;
        bool called = false;
        loop.add(quiet.read_end, kReadable, [&called](unsigned) { called = true; });
        // The delay gives the main thread time to get into its wait. kill() addresses the whole
        // process, so either thread may take the signal, and the wait has to end in both cases.
        std::thread stopper([] {
            os_sleep(100);
            kill(getpid(), SIGTERM);
        });
        const std::uint64_t start = monotonic_ms();
        const std::size_t first = loop.run_until(start + kForever);
        stopper.join();
        // Ready data is not dispatched once a stop has come.
        quiet.put();
        const std::size_t second = loop.run_until(monotonic_ms() + kForever);
        // The parent process judges by the exit status, so the checks are gathered into one value.
        // A total below half of kForever shows that neither wait ran to its deadline.
        const bool ok = first == 0 && second == 0 && !called &&
                        monotonic_ms() - start < kForever / 2 && stop_signal() == SIGTERM;
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(wait_is_cut_short(), ::testing::ExitedWithCode(0), "");
}

bool any_name(const char*) { return true; }

TEST(PassPause, RunsTheLoopsHandlersUntilAFileArrives) {
    TempDir dir;
    FolderWatch watch;
    watch.watch(dir.path().string() + "/", any_name);
    ASSERT_TRUE(watch.watching());
    Pipe client;
    EventLoop loop;
    int served = 0;
    // Both bytes put in before the pause are read in one call, so `served` reaches 2 and the file
    // is written from inside the pause.
    loop.add(client.read_end, kReadable, [&](unsigned) {
        char byte;
        while (read(client.read_end, &byte, 1) == 1) ++served;
        // The arrival comes while the pause is serving the loop.
        if (served == 2) write_file(dir / "arrived", "");
    });

    client.put();
    client.put();
    EXPECT_TRUE(pass_pause_until(monotonic_ms() + kForever, watch, loop));
    EXPECT_EQ(served, 2);
    EXPECT_FALSE(loop.registered(watch.descriptor()));

    // The file "arrived" is still in the folder but does not count again: the pause serves the
    // third byte and then runs to its deadline.
    const std::uint64_t deadline = monotonic_ms() + 100;
    client.put();
    EXPECT_FALSE(pass_pause_until(deadline, watch, loop));
    EXPECT_GE(monotonic_ms(), deadline);
    EXPECT_EQ(served, 3);
}

}  // namespace
