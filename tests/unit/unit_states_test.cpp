// The unit state table learns from the power line with X-10's own addressing.

#include "state/unit_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vocabulary/x10_types.h"

namespace {

// Feeds power line events to a UnitStates table and checks the states, selections and saved text
// that result. Small builders make the events, and the after helper loads a starting text before
// it learns them in order, because a function acts on the units addressed before it. Results are
// read back with at(), selected() or the saved text without its heading. The later tests add
// module kinds, status replies from the interface, change reports and reading damaged text.
LineEvent address(char house, int unit, bool sent = true) {
    LineEvent event;
    event.sent = sent;
    event.kind = LineEvent::Kind::address;
    event.house = house_number_of(house);
    event.unit = unit;
    return event;
}

// An amount of -1 means that none came. The scale depends on the direction: a sent amount runs to
// 22 for the full range, a received one to 210.
LineEvent function(char house, X10Function function, int amount = -1, bool sent = true) {
    LineEvent event;
    event.sent = sent;
    event.kind = LineEvent::Kind::function;
    event.house = house_number_of(house);
    event.function = function;
    event.amount = amount;
    return event;
}

// Differs from function() only in the sent flag, which makes the table read the amount on the
// received scale.
LineEvent received(char house, X10Function what, int amount = -1) {
    return function(house, what, amount, false);
}

// The event names its own unit, so it needs no address before it. With known false the data and
// command are still filled in, which lets a test prove that they are ignored.
LineEvent extended(char house, int unit, std::uint8_t data, std::uint8_t command,
                   bool known = true) {
    LineEvent event = function(house, X10Function::extended_code);
    event.unit = unit;
    event.extended_known = known;
    event.extended_data = data;
    event.extended_command = command;
    return event;
}

// The table after `start` (state file text) and `events`.
UnitStates after(const std::string& start, const std::vector<LineEvent>& events) {
    UnitStates states;
    // EXPECT is needed here because ASSERT returns without a value and works only in void
    // functions.
    EXPECT_TRUE(states.from_text(start)) << start;
    for (const LineEvent& event : events) states.learn(event);
    return states;
}

// Every unit with anything known, as the state file says it.
std::string known(const UnitStates& states) {
    const std::string text = states.to_text();
    // Cuts the heading line. If the text had no line end, find would return npos, and npos + 1
    // wraps to 0, giving the whole text.
    return text.substr(text.find('\n') + 1);
}

// Level -1 is an unknown level, written as "-" in the state text.
constexpr UnitState kOn{UnitSwitch::on, -1};
constexpr UnitState kOff{UnitSwitch::off, -1};

// The addresses before a function form one run. The function ends the run but leaves the units
// selected, so a second function still reaches them; only the next address of that house clears
// them.
TEST(UnitStates, AddressesAddUpUntilAFunctionAndTheNextAddressStartsANewSelection) {
    using F = X10Function;
    struct Case {
        const char* what;
        std::vector<LineEvent> events;
        std::string known;
        // Units 1 and 16 give 0x8001. Only house A is held here, so the case that uses house C
        // expects 0.
        std::uint16_t selected_a;  // bit unit - 1
    };
    const Case cases[] = {
        {"two addresses, one function",
         {address('A', 1), address('A', 2), function('A', F::on)},
         "A1 on -\nA2 on -\n",
         0b11},
        {"an address after a function starts anew",
         {address('A', 1), function('A', F::on), address('A', 2), function('A', F::off)},
         "A1 on -\nA2 off -\n",
         0b10},
        {"the selection stays after its function",
         {address('A', 3), function('A', F::on), function('A', F::off)},
         "A3 off -\n",
         0b100},
        {"houses keep their own selections",
         {address('A', 1), address('B', 2), address('A', 3), function('A', F::on)},
         "A1 on -\nA3 on -\n",
         0b101},
        {"a function of another house ends nothing",
         {address('A', 1), function('B', F::on), address('A', 2), function('A', F::on)},
         "A1 on -\nA2 on -\n",
         0b11},
        {"a function with nothing selected", {function('A', F::on)}, "", 0},
        {"any function ends the run of addresses",
         {address('A', 1), function('A', F::hail_request), address('A', 2), function('A', F::on)},
         "A2 on -\n",
         0b10},
        {"an extended code ends the run but keeps the selection",
         {address('A', 1), extended('A', 5, 63, kExtendedPresetDim), function('A', F::on)},
         "A1 on -\nA5 on 100\n",
         0b1},
        {"received codes address as sent ones do",
         {address('A', 1, false), address('A', 16), received('A', F::on)},
         "A1 on -\nA16 on -\n",
         0x8001},
        {"a module's status answer",
         {address('C', 4), function('C', F::status_off)},
         "C4 off -\n",
         0},
        {"functions that say nothing of the state",
         {address('A', 1), function('A', F::status_request), function('A', F::hail_acknowledge),
          function('A', F::preset_dim_1), function('A', F::extended_data)},
         "",
         0b1},
        {"an address out of range is ignored", {address('A', 17), function('A', F::on)}, "", 0},
    };
    for (const Case& c : cases) {
        const UnitStates states = after("", c.events);
        EXPECT_EQ(known(states), c.known) << c.what;
        EXPECT_EQ(states.selected(1), c.selected_a) << c.what;
        // What the last function of house A was addressed to, as a watcher
        // is told before the table takes it.
        const LineEvent& last = c.events.back();
        // The case that ends with house C's status answer is left out, since selected_a says
        // nothing of that house.
        if (last.house != 1 || last.kind != LineEvent::Kind::function) continue;
        // All events but the last are learned, to ask the question at the moment before the
        // function is taken.
        const UnitStates before =
            after("", std::vector<LineEvent>(c.events.begin(), c.events.end() - 1));
        // A function keeps the selection it acts on, so the mask from before it can be compared
        // with the selection seen after it.
        const std::uint16_t acted = before.addressed_by(last);
        EXPECT_EQ(acted, last.function == F::extended_code ? 0u : c.selected_a) << c.what;
    }
}

TEST(UnitStates, WholeHouseFunctionsSwitchEveryUnitOfTheirHouseOnly) {
    using F = X10Function;
    UnitStates states = after("A1 on 40\nB1 on -\n", {function('A', F::all_units_off)});
    // Units that were unknown at the start must be off too, not just A1.
    for (int unit = 1; unit <= 16; ++unit) EXPECT_EQ(states.at(1, unit).switched, UnitSwitch::off);
    EXPECT_EQ(states.at(1, 1), (UnitState{UnitSwitch::off, 40})) << "the level is kept";
    EXPECT_EQ(states.at(2, 1), kOn);

    // All lights on brings a lamp module to full.
    EXPECT_EQ(states.addressed_by(function('A', F::all_lights_on)), 0xFFFF);
    states.learn(function('A', F::all_lights_on));
    // A1's kept 40 is replaced by 100, unlike under All units off, which leaves the level alone.
    for (int unit = 1; unit <= 16; ++unit)
        EXPECT_EQ(states.at(1, unit), (UnitState{UnitSwitch::on, 100}));
    states.learn(function('B', F::all_lights_off));
    // B16 was never mentioned before; it becomes off while its level stays unknown.
    EXPECT_EQ(states.at(2, 16), kOff);
    EXPECT_EQ(states.selected(1), 0) << "whole-house functions select nothing";
}

// A move is a share of the full range: 11 of 22 sent steps or 105 of 210 received counts are 50
// percent. Starting from an unknown level, only a move over the whole range tells where the lamp
// ends, so 209 counts leave the level unknown.
TEST(UnitStates, DimAndBrightMoveAKnownLevelAndLearnOneOnlyFromAFullRangeMove) {
    using F = X10Function;
    struct Case {
        const char* what;
        std::string start;
        std::vector<LineEvent> events;
        UnitState expected;
    };
    // Received 21 is 21/210, or 10 percent, so 50 becomes 60. Dimming to 0 leaves the unit on, and
    // a missing amount turns a known level into an unknown one. The repeated steps show that
    // fractions are kept: one sent step is about 4.55 percent, so eleven make 50, where rounding
    // each to 5 would make 55. One received count is about 0.48 and would round to nothing each
    // time.
    const Case cases[] = {
        {"half the sent range down", "A1 on 50", {function('A', F::dim, 11)}, {UnitSwitch::on, 0}},
        {"sent steps up", "A1 on 50", {function('A', F::bright, 11)}, {UnitSwitch::on, 100}},
        {"clamped at the top", "A1 on 50", {function('A', F::bright, 22)}, {UnitSwitch::on, 100}},
        {"received counts down", "A1 on 50", {received('A', F::dim, 105)}, {UnitSwitch::on, 0}},
        {"received counts up", "A1 on 50", {received('A', F::bright, 21)}, {UnitSwitch::on, 60}},
        {"an off unit comes on at its kept level",
         "A1 off 40",
         {function('A', F::bright, 0)},
         {UnitSwitch::on, 40}},
        {"full sent Bright from unknown",
         "",
         {function('A', F::bright, 22)},
         {UnitSwitch::on, 100}},
        {"full sent Dim from unknown: the bottom, lit",
         "",
         {function('A', F::dim, 22)},
         {UnitSwitch::on, 0}},
        {"a partial move from unknown", "A1 off -", {function('A', F::dim, 21)}, kOn},
        {"full received Bright from unknown",
         "",
         {received('A', F::bright, 210)},
         {UnitSwitch::on, 100}},
        {"almost full received Bright from unknown", "", {received('A', F::bright, 209)}, kOn},
        {"a received amount that never came", "A1 on 50", {received('A', F::dim)}, kOn},
        {"single steps add up without drift",
         "A1 on 0",
         std::vector<LineEvent>(11, function('A', F::bright, 1)),
         {UnitSwitch::on, 50}},
        {"single received counts add up",
         "A1 on 0",
         std::vector<LineEvent>(21, received('A', F::bright, 1)),
         {UnitSwitch::on, 10}},
    };
    for (const Case& c : cases) {
        // A1 is addressed first in each case, because dim and bright act only on selected units.
        std::vector<LineEvent> events{address('A', 1)};
        events.insert(events.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(after(c.start, events).at(1, 1), c.expected) << c.what;
    }
}

// The level is the low six bits as a share of 63, rounded to a percent: 32/63 is 50.8, so 51, and
// 1/63 is 1.6, so 2. The byte 0xC0 | 32 gives the same 51 as a plain 32. Level 0 switches the unit
// off and replaces the kept 30 with 0.
TEST(UnitStates, PresetDimSetsTheLevelOfItsOwnUnitFromTheLowSixBits) {
    struct Case {
        const char* what;
        LineEvent event;
        UnitState expected;
    };
    const Case cases[] = {
        {"full level", extended('A', 1, 63, kExtendedPresetDim), {UnitSwitch::on, 100}},
        {"level 0 is off", extended('A', 1, 0, kExtendedPresetDim), {UnitSwitch::off, 0}},
        {"ramp bits ignored, rounded",
         extended('A', 1, 0xC0 | 32, kExtendedPresetDim),
         {UnitSwitch::on, 51}},
        {"lowest lit level", extended('A', 1, 1, kExtendedPresetDim), {UnitSwitch::on, 2}},
        {"another extended command", extended('A', 1, 63, 0x30), {UnitSwitch::off, 30}},
        {"data that never came",
         extended('A', 1, 63, kExtendedPresetDim, false),
         {UnitSwitch::off, 30}},
    };
    for (const Case& c : cases) {
        // A2 is selected: the preset must not touch it.
        const UnitStates states = after("A1 off 30", {address('A', 2), c.event});
        // Another command or missing data must leave the starting off 30 as it was.
        EXPECT_EQ(states.at(1, 1), c.expected) << c.what;
        EXPECT_EQ(states.at(1, 2), UnitState{}) << c.what;
    }
}

// A status reply of house A with the on/off bits of `on_units` set.
struct Reply {
    std::uint8_t bytes[14] = {};
    // Takes unit numbers from 1 to 16, since unit - 1 indexes the table of codes. An empty list
    // leaves all on bits clear.
    explicit Reply(std::initializer_list<int> on_units) {
        bytes[0] = bytes[1] = 0xFF;  // a cold start's battery timer: not used
        bytes[8] = 0xFF;             // every unit addressed: not used
        bytes[12] = 0xFF;            // every unit dimmed: not used
        static constexpr int kCodes[] = {6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12};
        for (const int unit : on_units) {
            const int code = kCodes[unit - 1];
            // The code, not the unit number, places the bit: unit 1 has code 6 and sets bit 6 of
            // byte 10, while unit 16 has code 12 and sets bit 4 of byte 11.
            bytes[10 + code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
        }
    }
};

TEST(UnitStates, StatusReplyBitsAreIndexedByUnitCodeAndOnlyTheMonitoredHouse) {
    UnitStates states = after("B3 on -\n", {});
    // House 1 is the monitored house. B3 is on beforehand, so a reply applied to other houses as
    // well would show.
    states.learn_status_reply(1, Reply({1, 16}).bytes);
    EXPECT_EQ(states.at(1, 1), kOn);
    EXPECT_EQ(states.at(1, 16), kOn);
    EXPECT_EQ(states.at(1, 7), UnitState{}) << "bit 6 is not unit 7";
    EXPECT_EQ(states.at(2, 3), kOn) << "only the monitored house";
    // The reply marks all units as addressed, yet this must not become a selection that a later
    // function would act on.
    EXPECT_EQ(states.selected(1), 0);
}

// A set bit and a clear bit do not weigh the same. A clear bit counts only for a unit whose
// traffic was learned after the table was loaded; for the others it may just mean that the
// interface never heard of them.
TEST(UnitStates, StatusReplyClearBitTurnsOffOnlyAUnitWhoseTrafficTheInterfaceFollowed) {
    using F = X10Function;
    // A1 and A2 were on when the daemon last stopped; since then A2's
    // traffic went through the interface (it was switched on again).
    UnitStates states =
        after("A1 on 70\nA2 on 40\nA3 off 20\n", {address('A', 2), function('A', F::on)});
    // No unit is reported on. The temporary Reply lives until the end of the statement, so its
    // bytes stay valid for the call.
    states.learn_status_reply(1, Reply({}).bytes);
    EXPECT_EQ(states.at(1, 1), (UnitState{UnitSwitch::on, 70}))
        << "a clear bit of a unit the interface has not followed says nothing";
    // Off keeps the level of 40, as an ordinary Off does.
    EXPECT_EQ(states.at(1, 2), (UnitState{UnitSwitch::off, 40}))
        << "the interface followed A2: traffic the daemon missed switched it off";
    EXPECT_EQ(states.at(1, 3), (UnitState{UnitSwitch::off, 20}));
    EXPECT_EQ(states.at(1, 4), UnitState{}) << "an unknown unit stays unknown";

    // A power failure may have taken the interface's memory: after it, its
    // clear bits follow nobody.
    states.learn(address('A', 3));
    // A3 now counts as followed and is on at its kept 20. Without the power loss on the next line,
    // the clear reply would switch it off.
    states.learn(function('A', F::on));
    states.interface_lost_power();
    states.learn_status_reply(1, Reply({}).bytes);
    EXPECT_EQ(states.at(1, 3), (UnitState{UnitSwitch::on, 20})) << "a cold start erases nothing";
}

// For an appliance the set bit yields to what the table knows: A1 is known to be off and stays
// off, while A2 is unknown and takes the bit.
TEST(UnitStates, StatusReplyTellsAnApplianceOnlyWhatTheTableDoesNotKnow) {
    using F = X10Function;
    ModuleKinds kinds;
    kinds.name(1, 1, ModuleKind::appliance);
    kinds.name(1, 2, ModuleKind::appliance);
    UnitStates states;
    states.set_kinds(kinds);
    ASSERT_TRUE(states.from_text("A1 off -\n"));
    // All lights on sets the interface's bit of every unit; the appliance
    // ignored it, and the interface cannot know.
    states.learn(function('A', F::all_lights_on, -1, false));
    states.learn_status_reply(1, Reply({1, 2}).bytes);
    // The level is 100 although the text gave none: an appliance has no level between off and
    // full.
    EXPECT_EQ(states.at(1, 1), (UnitState{UnitSwitch::off, 100}));
    EXPECT_EQ(states.at(1, 2), (UnitState{UnitSwitch::on, 100}))
        << "unknown: the bit is all there is";
}

// The appliance obeys On and All units off but ignores All lights on and off, dim, bright and
// presets. The lamp ignores only the preset, and the preset module and the unnamed unit follow all
// the codes tried here.
TEST(UnitStates, EachKindOfModuleTakesTheCodesItObeys) {
    using F = X10Function;
    ModuleKinds kinds;
    kinds.name(1, 1, ModuleKind::appliance);
    kinds.name(1, 2, ModuleKind::lamp);
    kinds.name(1, 3, ModuleKind::preset);
    // A4 is named by no setting: a lamp that believes a preset level sent
    // to it.
    const std::string start = "A1 off -\nA2 off 40\nA3 off 40\nA4 off 40\n";
    struct Case {
        const char* what;
        std::vector<LineEvent> events;
        // One expected state for each of A1 to A4, in that order; the cases below fill them by
        // position.
        UnitState appliance, lamp, preset, unnamed;
    };
    const UnitState off100{UnitSwitch::off, 100}, on100{UnitSwitch::on, 100};
    const UnitState off40{UnitSwitch::off, 40}, on40{UnitSwitch::on, 40};
    const std::vector<LineEvent> all_four = {address('A', 1), address('A', 2), address('A', 3),
                                             address('A', 4)};
    // Copies the four addresses and appends the event, so one function reaches all four modules
    // and each shows how its kind takes it.
    const auto to_all = [&](LineEvent event) {
        std::vector<LineEvent> events = all_four;
        events.push_back(event);
        return events;
    };
    // The dimmable units start off at 40. Dim 11 brings them on and takes away 50 percent, which
    // stops at 0 but stays lit; the received Bright of 210 adds the full range and stops at 100.
    const Case cases[] = {
        {"All lights on",
         {function('A', F::all_lights_on, -1, false)},
         off100,
         on100,
         on100,
         on100},
        {"All lights off after On",
         {address('A', 1), address('A', 2), address('A', 3), address('A', 4), function('A', F::on),
          function('A', F::all_lights_off)},
         on100,
         off40,
         off40,
         off40},
        {"All units off after On",
         {address('A', 1), address('A', 2), address('A', 3), address('A', 4), function('A', F::on),
          function('A', F::all_units_off)},
         off100,
         off40,
         off40,
         off40},
        {"Bright 22 from a remote", to_all(received('A', F::bright, 210)), off100, on100, on100,
         on100},
        {"Dim 11 sent",
         to_all(function('A', F::dim, 11)),
         off100,
         {UnitSwitch::on, 0},
         {UnitSwitch::on, 0},
         {UnitSwitch::on, 0}},
        {"On", to_all(function('A', F::on)), on100, on40, on40, on40},
        {"preset level 63 to each",
         {extended('A', 1, 63, kExtendedPresetDim), extended('A', 2, 63, kExtendedPresetDim),
          extended('A', 3, 63, kExtendedPresetDim), extended('A', 4, 63, kExtendedPresetDim)},
         off100,
         off40,
         on100,
         on100},
    };
    for (const Case& c : cases) {
        // A new table for each case, so no selection or level carries over.
        UnitStates states;
        states.set_kinds(kinds);
        ASSERT_TRUE(states.from_text(start));
        for (const LineEvent& event : c.events) states.learn(event);
        EXPECT_EQ(states.at(1, 1), c.appliance) << c.what << ": appliance";
        EXPECT_EQ(states.at(1, 2), c.lamp) << c.what << ": lamp";
        EXPECT_EQ(states.at(1, 3), c.preset) << c.what << ": preset";
        EXPECT_EQ(states.at(1, 4), c.unnamed) << c.what << ": not named";
    }
}

TEST(UnitStates, ReportsEachVisibleChangeOnceAndMarksTheTableDirty) {
    UnitStates states = after("A2 on 40", {});
    EXPECT_FALSE(states.dirty()) << "a table read from text is saved";
    std::vector<std::string> changes;
    // Each report becomes text of address, switch value and level: "A1 1 -1" is A1 on with an
    // unknown level.
    states.on_change([&](int house, int unit, const UnitState& state) {
        changes.push_back(std::string(1, house_letter(house)) + std::to_string(unit) + " " +
                          std::to_string(static_cast<int>(state.switched)) + " " +
                          std::to_string(state.level));
    });

    states.learn(address('A', 1));
    states.learn(address('A', 2));
    // The function reaches both selected units, but only A1 changes and is reported.
    states.learn(function('A', X10Function::on));
    EXPECT_EQ(changes, std::vector<std::string>{"A1 1 -1"}) << "A2 was on already";
    EXPECT_TRUE(states.dirty());
    // Clears the mark, so the next check of dirty() speaks only of the events that follow.
    states.mark_saved();

    changes.clear();
    // Both units are still selected. A1's level is unknown and stays so; A2 goes from 40 to about
    // 40.5, which still reads as 40, so there is neither a report nor a need to save.
    states.learn(received('A', X10Function::bright, 1));
    EXPECT_EQ(changes, std::vector<std::string>{}) << "A2 moved less than a percent";
    EXPECT_FALSE(states.dirty());
    // The fraction from before was kept: three counts in all are about 1.4 percent, which takes A2
    // to 41.
    states.learn(received('A', X10Function::bright, 2));
    EXPECT_EQ(changes, std::vector<std::string>{"A2 1 41"});
    EXPECT_TRUE(states.dirty());
}

TEST(UnitStates, TextKeepsKnownUnitsOnlyAndReadsBackTolerantly) {
    UnitStates states;
    states.learn(address('P', 16));
    // An event of house B between P16's address and its Off must not disturb P's selection. Level
    // 40 of 63 is 63.5 percent before rounding to the whole number, just under the half, so 63 is
    // written.
    states.learn(extended('B', 1, 40, kExtendedPresetDim));
    states.learn(function('P', X10Function::off));
    const std::string text = states.to_text();
    EXPECT_EQ(text.substr(0, 2), "# ");
    EXPECT_EQ(known(states), "B1 on 63\nP16 off -\n");

    UnitStates read;
    EXPECT_TRUE(read.from_text(text));
    // Reading must skip the heading and writing must put it back, so the text survives the round
    // trip unchanged.
    EXPECT_EQ(read.to_text(), text);

    struct Case {
        const char* what;
        std::string text;
        // False when there are lines with content but none of them can be used. Blank or
        // comment-only text is usable and simply knows nothing.
        bool usable;
        std::string known;
    };
    // In the case of bad lines, each breaks one rule: a level over 100, a word that is no switch
    // state, a house past P, a unit past 16, no unit, an extra word and a negative level. The
    // binary text gives its length of 6 because it holds a zero byte, which would otherwise end
    // the string early.
    const Case cases[] = {
        {"empty", "", true, ""},
        {"blank lines", "\n  \r\n", true, ""},
        {"comment alone", "# nothing known\n", true, ""},
        {"letter case, blanks and CR LF", "  a3\tON   45 \r\nb1 Off -\r\n", true,
         "A3 on 45\nB1 off -\n"},
        {"no level word", "C2 on", true, "C2 on -\n"},
        {"unknown switch with a level", "C2 unknown 30", true, "C2 unknown 30\n"},
        {"bad lines skipped, good ones kept",
         "A1 on 101\nA2 dim 5\nQ1 on -\nA17 off -\nA on -\nA3 on 5 6\nA4 on -5\nA5 on 50\n", true,
         "A5 on 50\n"},
        {"last line without its line end", "A1 on 5\nA2 off 6", true, "A1 on 5\nA2 off 6\n"},
        {"the last of two lines for a unit", "A1 on 5\nA1 off -\n", true, "A1 off -\n"},
        {"garbage", "PORT = COM1\nHOUSECODE = A\n", false, ""},
        {"binary", std::string("\x01\x02\xFF\0zz", 6), false, ""},
    };
    for (const Case& c : cases) {
        // Starts with A9 known, so a text that is refused is also seen to empty the table rather
        // than leave old states behind.
        UnitStates table = after("A9 on 9", {});
        EXPECT_EQ(table.from_text(c.text), c.usable) << c.what;
        EXPECT_EQ(known(table), c.known) << c.what << ": the table is replaced";
        EXPECT_FALSE(table.dirty()) << c.what;
    }
}

}  // namespace
