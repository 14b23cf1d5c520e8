// Each command line becomes the requests the daemon is to confirm, a
// question, or a refusal that names what is wrong and sends nothing.

#include "plan.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Requests = std::vector<std::string>;

// The house that "_" stands for in these tests, so "on _3" becomes a request for f3. The second
// field stays empty while the house is known; the refusal test fills it when there is none.
const DefaultHouse kHouseF{'F', ""};

// Splits a line at white space. The views returned point into held, so the caller must keep held
// alive and unchanged for as long as it uses them.
std::vector<std::string_view> words_of(const std::string& line, std::vector<std::string>& held) {
    std::istringstream in(line);
    held.clear();
    for (std::string word; in >> word;) held.push_back(word);
    // The views are made only once held is complete: a push_back that reallocates could leave
    // earlier views dangling.
    return {held.begin(), held.end()};
}

std::variant<Plan, Refusal> plan_of(const std::string& line) {
    // Declared here so that the words outlive the call of plan_command.
    std::vector<std::string> held;
    const std::vector<std::string_view> words = words_of(line, held);
    return plan_command(words, kHouseF);
}

// Order matters in these lists, as a function acts on the units addressed before it. "dimb A3,4 5"
// first brings each unit to full with bright 22, then sends one dim 5 to the house for both; obdim
// puts an "on" in front. For preset, levels 1 to 16 take preset_dim_1 and 17 to 32 preset_dim_2,
// so 16, whose low bits are 0, still belongs to the first. A0 names no unit, which leaves the bare
// house function "pl a on", and "turn A3 down" without a level dims by 1.
TEST(Plan, DirectCommandsAreTheDaemonsRequestsUnitByUnitInAscendingOrder) {
    const struct {
        const char* line;
        Requests requests;
    } cases[] = {
        {"on A7", {"pl a7 on"}},
        {"ON b5,3", {"pl b3 on", "pl b5 on"}},
        {"off g2,4,6-9",
         {"pl g2 off", "pl g4 off", "pl g6 off", "pl g7 off", "pl g8 off", "pl g9 off"}},
        {"on _3", {"pl f3 on"}},
        {"on A0", {"pl a on"}},
        {"dim A3 5", {"pl a3 dim 5"}},
        {"bright A3,4 22", {"pl a3 bright 22", "pl a4 bright 22"}},
        {"dimb A3 5", {"pl a3 bright 22", "pl a dim 5"}},
        {"dimb A3,4 5", {"pl a3 bright 22", "pl a4 bright 22", "pl a dim 5"}},
        {"brightb A3 5", {"pl a3 bright 22", "pl a bright 5"}},
        {"obdim A3 7", {"pl a3 on", "pl a bright 22", "pl a dim 7"}},
        {"turn A3 on", {"pl a3 on"}},
        {"turn A3 OFF", {"pl a3 off"}},
        {"turn A3 up 5", {"pl a3 bright 5"}},
        {"turn A3 down", {"pl a3 dim 1"}},
        // The level's low four bits name the function's house: 1 is E,
        // 6 is A, 16 and 32 are M (code 0), 17 is E again.
        {"preset A3 1", {"pl a3", "pl e preset_dim_1"}},
        {"preset A3,5 6", {"pl a3", "pl a5", "pl a preset_dim_1"}},
        {"preset A3 16", {"pl a3", "pl m preset_dim_1"}},
        {"preset A3 17", {"pl a3", "pl e preset_dim_2"}},
        {"preset A3 32", {"pl a3", "pl m preset_dim_2"}},
        {"xpreset A3,4 40", {"pl a3 xdim 40", "pl a4 xdim 40"}},
        {"xpreset A3 0", {"pl a3 xdim 0"}},
        {"xon A3", {"pl a3 xdim 63"}},
        {"xoff A3", {"pl a3 xdim 0"}},
        {"lightson B", {"pl b all_lights_on"}},
        {"lightsoff b", {"pl b all_lights_off"}},
        {"alloff B", {"pl b all_units_off"}},
        {"allon C",
         {"pl c1 on", "pl c2 on", "pl c3 on", "pl c4 on", "pl c5 on", "pl c6 on", "pl c7 on",
          "pl c8 on", "pl c9 on", "pl c10 on", "pl c11 on", "pl c12 on", "pl c13 on", "pl c14 on",
          "pl c15 on", "pl c16 on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto planned = plan_of(c.line);
        const Plan* plan = std::get_if<Plan>(&planned);
        // A refusal ends the test here, before plan is dereferenced, and shows its text. The
        // streamed part is evaluated only on failure; with a Plan in the variant,
        // std::get<Refusal> would throw.
        ASSERT_NE(plan, nullptr) << std::get<Refusal>(planned).what;
        EXPECT_EQ(plan->kind, Plan::Kind::send);
        // Order and number count too, so a repeated or unsorted unit fails: "b5,3" must give b3
        // before b5.
        EXPECT_EQ(plan->requests, c.requests);
    }
}

// A house alone is unit 0, as "onstate B" shows. In "rawlevel A0,3" the 0 adds no unit, so 3 is
// the one unit left and the query is accepted, while the refusal test has "onstate A0" turned down
// as neither a unit nor a house alone.
TEST(Plan, StateQueriesTakeOneUnitOrAHouseAloneAndOtherCommandsSendNothing) {
    const struct {
        const char* line;
        Plan::Kind kind;
        // The defaults from here on only fill the rows of commands that ask nothing; the loop
        // skips these fields unless the kind is query.
        Query::Ask ask = Query::Ask::on;
        char house = 'A';
        int unit = 0;
    } cases[] = {
        {"onstate A3", Plan::Kind::query, Query::Ask::on, 'A', 3},
        {"onstate B", Plan::Kind::query, Query::Ask::on, 'B', 0},
        {"offstate p16", Plan::Kind::query, Query::Ask::off, 'P', 16},
        {"dimstate A3", Plan::Kind::query, Query::Ask::dimmed, 'A', 3},
        {"fullonstate _", Plan::Kind::query, Query::Ask::full_on, 'F', 0},
        {"dimlevel A3", Plan::Kind::query, Query::Ask::dim_level, 'A', 3},
        {"rawlevel A0,3", Plan::Kind::query, Query::Ask::raw_level, 'A', 3},
        {"info", Plan::Kind::info},
        {"monitor", Plan::Kind::monitor},
        {"version", Plan::Kind::version},
        {"help", Plan::Kind::help},
        {"start", Plan::Kind::nothing},
        {"stop", Plan::Kind::nothing},
        {"restart", Plan::Kind::nothing},
        {"engine", Plan::Kind::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto planned = plan_of(c.line);
        const Plan* plan = std::get_if<Plan>(&planned);
        ASSERT_NE(plan, nullptr) << std::get<Refusal>(planned).what;
        EXPECT_EQ(plan->kind, c.kind);
        // This holds for queries as well: they are answered from the unit table, so they must
        // leave nothing to send.
        EXPECT_TRUE(plan->requests.empty());
        if (c.kind != Plan::Kind::query) continue;
        EXPECT_EQ(plan->query.ask, c.ask);
        EXPECT_EQ(plan->query.house, c.house);
        EXPECT_EQ(plan->query.unit, c.unit);
    }
}

// Each text is matched in full, so a change of wording in the planner must be made here too.
// Inputs that look alike part ways: "on B" is refused for want of units while "on A0" is a
// whole-house request, and "dim A3" needs its level where "turn A3 down" does not. Level bounds
// are tried just outside the range: 0 and 23 for dim, 33 for preset, 64 for xpreset.
TEST(Plan, BadInputIsRefusedWithStatusTwoAndMissingCommandsNameWhatToUse) {
    const struct {
        const char* line;
        std::string what;
        // Rows that leave this out expect bad input; the last ones, for commands that are known
        // but cannot be carried out here, say kExitFailed.
        int status = kExitBadInput;
    } cases[] = {
        {"on", "'on' needs a house and units, as in 'on A7'"},
        {"on B", "'on' needs units after the house, as in 'on A7'"},
        {"on q3", "house out of A-P in 'q3'"},
        {"on a17", "unit out of 1-16 in 'a17'"},
        {"on a3 now", "'on' takes nothing after 'a3'"},
        {"dim A3", "'dim' needs a level 1 to 22, as in 'dim A3 5'"},
        {"dim A3 0", "level '0' of 'dim' is not 1 to 22"},
        {"dim A3 23", "level '23' of 'dim' is not 1 to 22"},
        {"dim A3 half", "level 'half' of 'dim' is not 1 to 22"},
        {"dim A3 5 6", "'dim' takes nothing after '5'"},
        {"preset A3 33", "level '33' of 'preset' is not 1 to 32"},
        {"xpreset A3 64", "level '64' of 'xpreset' is not 0 to 63"},
        {"xpreset A0 40",
         "'xpreset' needs at least one unit 1-16: an extended code names its unit"},
        {"turn A3", "'turn' needs on, off, up or down after the units, as in 'turn A3 up 5'"},
        {"turn A3 sideways", "'turn' turns units on, off, up or down, not 'sideways'"},
        {"turn A3 on 5", "'turn' takes nothing after 'on'"},
        {"turn A3 up 30", "level '30' of 'turn' is not 1 to 22"},
        {"lightson B3", "'lightson' takes a house alone, as in 'lightson B'"},
        {"allon", "'allon' needs a house, as in 'allon B'"},
        {"onstate", "'onstate' needs a unit, as in 'onstate A3'"},
        {"onstate A3,4",
         "'onstate' takes one unit or a house alone, as in 'onstate A3' or "
         "'onstate A'"},
        {"onstate A0",
         "'onstate' takes one unit or a house alone, as in 'onstate A3' or "
         "'onstate A'"},
        {"dimlevel A", "'dimlevel' takes one unit, as in 'dimlevel A3'"},
        {"onstate A3 x", "'onstate' takes nothing after 'A3'"},
        {"info now", "'info' takes nothing after it"},
        {"help frobnicate", "no command 'frobnicate' to help with"},
        {"frobnicate A3",
         "unknown command 'frobnicate' (see 'help'; a scene is a shell script of these commands)"},
        {"on porch",
         "'porch' is not an address such as A7, B3,5 or G2,4,6-9 (aliases are not "
         "read: write the house and its units)"},
        {"fon A3",
         "'fon' sends by radio transmitter, which a CM11 does not have: the interface sends on the "
         "power line; use 'on' instead",
         kExitFailed},
        {"fdim A3 5",
         "'fdim' sends by radio transmitter, which a CM11 does not have: the interface sends on "
         "the power line; use 'dim' instead",
         kExitFailed},
        {"upload",
         "'upload' stores timers and macros in the interface's memory, which ombrelay does not "
         "do: run commands from cron, or start them on power-line events with the tasks of "
         "ombrelay.cfg (control<n>on)",
         kExitFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto planned = plan_of(c.line);
        // Null when the line was accepted, in which case the assertion below ends the test before
        // refused is read.
        const Refusal* refused = std::get_if<Refusal>(&planned);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->what, c.what);
        EXPECT_EQ(refused->status, c.status);
    }
    // "_" without a known house is no fault of the input.
    std::vector<std::string> held;
    // This is the same "_3" that kHouseF turns into f3. The vector of views is a temporary that
    // lives to the end of this statement, and held, which the views point into, lives longer.
    const auto planned = plan_command(words_of("on _3", held), {std::nullopt, "no file"});
    ASSERT_TRUE(std::holds_alternative<Refusal>(planned));
    EXPECT_EQ(std::get<Refusal>(planned).status, kExitFailed);
}

// The first argument is the program name put before each command; the second is the command to
// explain, and an empty one asks for all.
TEST(Plan, HelpShowsEveryCommandOrOne) {
    const std::string all = help_text("x", "");
    for (const char* name : {"on A7", "dimb A3 5", "xpreset A3 40", "onstate A3", "rawlevel A3",
                             "info", "monitor", "start"})
        EXPECT_NE(all.find(std::string("  x ") + name), std::string::npos) << name;
    const std::string one = help_text("x", "dimb");
    // With position 0, rfind can match only at the very start, so any text before the entry fails.
    EXPECT_EQ(one.rfind("  x dimb A3 5 ", 0), 0u) << one;
    // A single newline means a single entry: asking for dimb must not bring in dim or any other
    // command.
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
}

}  // namespace
