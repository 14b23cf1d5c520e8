// The state file keeps the unit state table across restarts, written at most
// once a second, and never writes over a file that is not its own.

#include "state/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "state/unit_states.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Builds an event for house 1, which is house A. The flag decides how the number is read: as a
// unit when true, as an X10Function value when false.
LineEvent event(bool address, int unit_or_function) {
    LineEvent e;
    e.house = 1;
    e.kind = address ? LineEvent::Kind::address : LineEvent::Kind::function;
    if (address)
        e.unit = unit_or_function;
    else
        e.function = static_cast<X10Function>(unit_or_function);
    return e;
}

// Switches unit `unit` of house A on or off.
void switch_unit(UnitStates& states, int unit, bool on) {
    // The address has to come first, because a function acts on the units selected before it.
    // After an earlier function this address starts a new selection, so units switched by previous
    // calls keep their state.
    states.learn(event(true, unit));
    states.learn(event(false, static_cast<int>(on ? X10Function::on : X10Function::off)));
}

// Gives each test a path in its own folder but creates nothing there, so a test starts without a
// state file unless it makes one.
class StateFileTest : public LoggingFolderTest {
  protected:
    fs::path file = dir / "states";
};

TEST_F(StateFileTest, MissingFileIsAnEmptyTableAndWhatIsWrittenReadsBack) {
    UnitStates states;
    StateFile store(file.string());
    store.load(states);
    EXPECT_EQ(states.at(1, 1), UnitState{});
    EXPECT_FALSE(fs::exists(file)) << "nothing known, nothing written";

    switch_unit(states, 3, true);
    store.write_if_due(states, 5000);
    EXPECT_EQ(read_file(file), states.to_text());
    EXPECT_FALSE(states.dirty());

    UnitStates restarted;
    // A second store and an empty table stand in for a restart: what is known afterwards can only
    // have come from the file.
    StateFile(file.string()).load(restarted);
    EXPECT_EQ(restarted.at(1, 3), (UnitState{UnitSwitch::on, -1}));
    EXPECT_FALSE(restarted.dirty());
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(StateFileTest, WritesAtMostOnceASecondAndAtAStopWhateverTheTime) {
    UnitStates states;
    StateFile store(file.string());
    store.load(states);
    switch_unit(states, 1, true);
    store.write_if_due(states, 10'000);
    const std::string first = read_file(file);

    switch_unit(states, 1, false);
    // This is 999 ms after the write at 10,000, so it is held back. The call at 11,000, exactly
    // 1000 ms after, goes through.
    store.write_if_due(states, 10'999);
    EXPECT_EQ(read_file(file), first) << "too soon";
    store.write_if_due(states, 11'000);
    EXPECT_EQ(read_file(file), states.to_text());

    // With the file gone, a needless write would show by creating it again.
    fs::remove(file);
    store.write_if_due(states, 20'000);
    EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";

    switch_unit(states, 2, true);
    // The last real write was at 11,000. Had the idle pass at 20,000 started a new interval, this
    // change 1 ms later would be held back.
    store.write_if_due(states, 20'001);
    EXPECT_EQ(read_file(file), states.to_text()) << "a pass without a change is no write";

    switch_unit(states, 3, true);
    // Only 499 ms after the last write, so the file stays behind until write_now, which ignores
    // the interval.
    store.write_if_due(states, 20'500);
    EXPECT_NE(read_file(file), states.to_text());
    store.write_now(states);
    EXPECT_EQ(read_file(file), states.to_text());
}

TEST_F(StateFileTest, AFileThatIsNoStateFileIsLoggedOnceAndLeftAlone) {
    struct Case {
        const char* what;
        std::string content;
        std::string why;
    };
    // Each line is a valid 8-byte entry, so size alone can cause the refusal. The loop stops at
    // 8193 lines, 65,544 bytes, the first length above 65,536.
    std::string huge;
    while (huge.size() <= 64 * 1024) huge += "A1 on 5\n";
    const Case cases[] = {
        {"another program's file", "PORT = COM1\r\nHOUSECODE = A\r\n", "it holds no unit states"},
        {"too large", huge, "larger than any state file"},
    };
    for (const Case& c : cases) {
        write_file(file, c.content);
        UnitStates states;
        StateFile store(file.string());
        store.load(states);
        EXPECT_EQ(states.to_text(), UnitStates().to_text()) << c.what << ": empty table";

        // The table is made dirty so that both ways of writing have something to save, and the
        // foreign content must survive each.
        switch_unit(states, 1, true);
        store.write_if_due(states, 0);
        store.write_now(states);
        EXPECT_EQ(read_file(file), c.content) << c.what;
        EXPECT_EQ(messages().back(), "Can't use state file '" + file.string() + "': " + c.why +
                                         "; no unit state known, and the file is left alone")
            << c.what;
    }
    // The log carries over from case to case, so two messages mean one for each load and none for
    // the writes refused after it.
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(StateFileTest, AnUnreadableFileIsLoggedWithItsReason) {
    fs::create_directory(file);
    UnitStates states;
    StateFile store(file.string());
    store.load(states);
    switch_unit(states, 1, true);
    store.write_now(states);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Can't read state file '" + file.string() +
                              "': Is a directory; no unit state known, and the file is left "
                              "alone"});
}

TEST_F(StateFileTest, AWriteFailureIsLoggedOnceForItsRunAndTheRecoveryOnce) {
    const fs::path folder = dir / "gone";
    const fs::path inside = folder / "states";
    UnitStates states;
    StateFile store(inside.string());
    store.load(states);
    switch_unit(states, 1, true);
    // Ten calls from 0 to 4500 fail because the folder does not exist. They must leave one message
    // in the log, not one for each try.
    for (std::uint64_t now = 0; now < 5000; now += 500) store.write_if_due(states, now);
    EXPECT_TRUE(states.dirty()) << "kept for the next try";

    fs::create_directory(folder);
    store.write_if_due(states, 5000);
    EXPECT_EQ(read_file(inside), states.to_text());
    const std::vector<std::string> log = messages();
    ASSERT_EQ(log.size(), 2u) << testing::PrintToString(log);
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the text after the bracket open.
    EXPECT_EQ(
        log[0].rfind(
            "Can't write state file '" + inside.string() + "': No such file or directory (", 0),
        0u)
        << log[0];
    EXPECT_EQ(log[1], "State file '" + inside.string() + "' written again");
}

TEST_F(StateFileTest, NoPathKeepsNoFile) {
    UnitStates states;
    StateFile store("");
    store.load(states);
    switch_unit(states, 1, true);
    store.write_if_due(states, 0);
    store.write_now(states);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "ombrelay.log");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

}  // namespace
