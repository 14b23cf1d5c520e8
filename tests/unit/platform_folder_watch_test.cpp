/*
 * Exercises a folder watch, and the pause that waits on it, with real files in temporary folders.
 * A test points the watch at a folder with a name filter, changes something there, then asks
 * whether an arrival is pending and compares the count of wakes. The watch has to be running
 * before the change, since a file already there is no arrival, and asking for arrivals uses them
 * up. The last two tests hand a watch to the pause: first one of their own, then the one the scan
 * keeps.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <functional>
#include <string>

#include "config/settings.h"
#include "platform/folder_watch.h"
#include "platform/os.h"
#include "scan/scandir.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// The two locals only fill matchme's parameters. A name counts when the result is exactly 1, so
// any other result means no command.
bool command_name(const char* name) {
    int device = 0;
    int onoff = 0;
    return matchme(name, device, onoff) == 1;
}

std::string folder_of(const fs::path& path) { return path.string() + "/"; }

TEST(FolderWatch, OnlyACommandNameArrivingWakes) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& outside)> act;
        bool wakes;
    };
    const Case cases[] = {
        {"created", [](auto& f, auto&) { write_file(f / "D3Y", ""); }, true},
        {"created, lower case", [](auto& f, auto&) { write_file(f / "d16n", ""); }, true},
        {"moved in from elsewhere",
         [](auto& f, auto& o) {
             // Staged outside the watched folder, so the rename is the only change the watch can
             // see. A rename cannot cross file systems, so both temporary folders have to be on
             // the same one.
             write_file(o / "staged", "");
             fs::rename(o / "staged", f / "D4N");
         },
         true},
        {"renamed within the folder",
         [](auto& f, auto&) {
             write_file(f / "D7Y.part", "");
             fs::rename(f / "D7Y.part", f / "D7Y");
         },
         true},
        {"other names",
         [](auto& f, auto&) {
             // Near misses for the filter: a number too high, a leading zero, zero itself, a
             // suffix and no number at all, whereas D16N above is accepted.
             for (const char* name : {"notes.txt", "D30Y", "D03Y", "D0Y", "D3Y.TXT", "DY"})
                 write_file(f / name, "x");
         },
         false},
        {"a folder with a command name", [](auto& f, auto&) { fs::create_directory(f / "D5N"); },
         false},
        {"a command file removed", [](auto& f, auto&) { fs::remove(f / "D9Y"); }, false},
        {"written and closed again", [](auto& f, auto&) { write_file(f / "D9Y", "again"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir outside;
        // The removal and rewriting cases act on this file. Created after the watch began, it
        // would wake even the cases that expect silence.
        write_file(dir / "D9Y", "");  // there before the watch
        FolderWatch watch;
        watch.watch(folder_of(dir.path()), command_name);
        ASSERT_TRUE(watch.watching());
        c.act(dir.path(), outside.path());
        // The kernel queues the events before the calls above return.
        EXPECT_EQ(watch.take_arrivals(), c.wakes);
        // However many events one act causes, the count rises by one at most.
        EXPECT_EQ(watch.wakes(), c.wakes ? 1u : 0u);
        // The first call took what was pending, so asking again must find nothing.
        EXPECT_FALSE(watch.take_arrivals());
    }
}

TEST(FolderWatch, ThousandsOfOtherNamesNeverWakeNorBlindTheWatch) {
    TempDir dir;
    FolderWatch watch;
    watch.watch(folder_of(dir.path()), command_name);
    ASSERT_TRUE(watch.watching());
    // More events than the kernel's queue holds by default (16384): it
    // overflows, which is not an arrival either.
    for (int i = 0; i < 20000; ++i) write_file(dir / ("f" + std::to_string(i)), "");
    // This call also has to drain the full queue: while it is full the kernel drops new events,
    // and D1Y below would be lost with them.
    EXPECT_FALSE(watch.take_arrivals());
    EXPECT_EQ(watch.wakes(), 0u);

    write_file(dir / "D1Y", "");
    EXPECT_TRUE(watch.take_arrivals());
    EXPECT_EQ(watch.wakes(), 1u);
}

TEST(FolderWatch, AFolderRemovedOrReplacedIsWatchedAgainByName) {
    const struct {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& aside)> take_away;
    } cases[] = {
        {"removed", [](auto& f, auto&) { fs::remove(f); }},
        {"moved away", [](auto& f, auto& a) { fs::rename(f, a); }},
        {"replaced by another folder",
         [](auto& f, auto& a) {
             // Renaming a folder onto an empty one replaces it, so the watched folder vanishes
             // while its name lives on. The last removal frees the name for the new folder created
             // further down.
             fs::create_directory(a);
             fs::rename(a, f);
             fs::remove(f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent;
        const fs::path folder = parent / "scan";
        const fs::path aside = parent / "old-scan";
        fs::create_directory(folder);
        FolderWatch watch;
        watch.watch(folder_of(folder), command_name);
        ASSERT_TRUE(watch.watching());

        c.take_away(folder, aside);
        // Losing the folder must not count as an arrival, yet after this call the watch has to
        // report that it no longer watches.
        EXPECT_FALSE(watch.take_arrivals());
        EXPECT_FALSE(watch.watching());
        // True for the moved-away case alone: when the folder is replaced, this one was renamed
        // onto the watched name.
        if (fs::exists(aside)) {
            write_file(aside / "D1Y", "");
            EXPECT_FALSE(watch.take_arrivals()) << "the folder that went away is not watched";
        }

        // Missing for now: nothing to watch, and asking again is harmless.
        watch.watch(folder_of(folder), command_name);
        EXPECT_FALSE(watch.watching());

        fs::create_directory(folder);
        watch.watch(folder_of(folder), command_name);
        ASSERT_TRUE(watch.watching());
        write_file(folder / "D2N", "");
        EXPECT_TRUE(watch.take_arrivals());
        // A count of 1 shows that neither the loss of the folder nor the repeated calls to watch
        // were taken for a wake.
        EXPECT_EQ(watch.wakes(), 1u);
    }
}

TEST(FolderWatch, TheWorkingDirectoryWhenTheFolderIsEmpty) {
    TempDir dir;
    testing_support::WorkingDirectory in_dir(dir.path());
    FolderWatch watch;
    // The process already stands in the temporary folder, so the empty name has to resolve to it,
    // and a file written there by its full path arrives.
    watch.watch("", command_name);
    ASSERT_TRUE(watch.watching());
    write_file(dir / "D6Y", "");
    EXPECT_TRUE(watch.take_arrivals());
}

TEST(PassPause, EndsForACommandFileAndOtherwiseRunsToItsDeadline) {
    TempDir dir;
    FolderWatch watch;
    watch.watch(folder_of(dir.path()), command_name);
    ASSERT_TRUE(watch.watching());

    // Its event is already queued when the pause begins, so the pause has to read and ignore it
    // without giving up the rest of its 200 ms.
    write_file(dir / "other", "");
    const std::uint64_t deadline = monotonic_ms() + 200;
    EXPECT_FALSE(pass_pause_until(deadline, watch));
    EXPECT_GE(monotonic_ms(), deadline);

    // Written before the pause starts: an event that is already waiting must end it too. If it
    // were missed, the test would hang for 600000 ms, ten minutes.
    write_file(dir / "D2Y", "");
    // Woken long before this deadline, however busy the machine.
    EXPECT_TRUE(pass_pause_until(monotonic_ms() + 600000, watch));
    EXPECT_EQ(watch.wakes(), 1u);

    FolderWatch none;
    EXPECT_FALSE(pass_pause_until(monotonic_ms() + 50, none));
}

TEST(PassPause, TheScanTakesUpTheWatchOfTheScanFolder) {
    TempDir dir;
    const std::string saved = SCANDIRECTORY;
    SCANDIRECTORY = folder_of(dir.path());
    poll_scandir();  // an empty folder: nothing to send
    ASSERT_TRUE(scan_watch().watching());
    // The scan's watch outlives this test, so its count is compared with the value before, not
    // with 1.
    const unsigned long before = scan_watch().wakes();
    write_file(dir / "D12N", "");
    EXPECT_TRUE(pass_pause_until(monotonic_ms() + 600000, scan_watch()));
    EXPECT_EQ(scan_watch().wakes(), before + 1);
    fs::remove(dir / "D12N");
    SCANDIRECTORY = saved;
}

}  // namespace
