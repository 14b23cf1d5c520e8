// The brightness a unit shows and the commands that bring it to another.

#include "brightness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ombrelay_mqtt {
namespace {

using Plan = std::vector<std::string>;
constexpr Address kF3{'F', 3};

// A level is a percent from 0 to 100, and the cases below pass -1 for a unit whose level is not
// known.
UnitKnowledge on_at(int level) { return {UnitSwitch::on, level}; }
// The level of a unit that is off is the one it returns to when switched on, so it still counts in
// what is shown and planned.
UnitKnowledge off_at(int level) { return {UnitSwitch::off, level}; }
// The daemon's percent for a dimmer `steps` above the bottom.
int percent_of_steps(int steps) { return static_cast<int>(std::lround(steps * 100.0 / 22)); }

TEST(Brightness, DimmerCurveRisesFromAGlowToFullAndFlattensAtTheTop) {
    EXPECT_DOUBLE_EQ(dimmer_brightness(kDimSteps), 100.0);
    // Position 0 must stay above zero, since it is a lit state distinct from off.
    EXPECT_GT(dimmer_brightness(0), 1.0) << "the bottom of the range is still lit";
    EXPECT_LT(dimmer_brightness(0), 3.0);
    for (int position = 1; position <= kDimSteps; ++position)
        EXPECT_GT(dimmer_brightness(position), dimmer_brightness(position - 1)) << position;
    // In the steep middle of the curve one step changes the brightness by 6 to 8 points, well over
    // the 4.5 that an even split across 22 steps would give.
    for (int position = 6; position <= 10; ++position) {
        const double step = dimmer_brightness(position) - dimmer_brightness(position - 1);
        EXPECT_GT(step, 6.0) << position;
        EXPECT_LT(step, 8.0) << position;
    }
    // The last four steps share less than 1.5 points, so several positions round to the same whole
    // percent. That is why dimmer_position also takes the current position.
    EXPECT_GT(dimmer_brightness(18), 98.5) << "the top steps barely show";
}

TEST(Brightness, DimmerPositionIsTheNearestStepAndKeepsTheOneItIsAt) {
    const struct {
        int brightness;
        // -1 when the position is unknown. Otherwise it wins only if it already shows as the
        // requested brightness: 100 from 20 stays at 20, but 100 from 19 goes to 22 because 19
        // shows as 99.
        int current;
        int position;
    } cases[] = {
        {1, -1, 0},   {2, -1, 0},   {10, -1, 2},  {25, -1, 4},  {50, -1, 7},  {75, -1, 11},
        {90, -1, 14}, {99, -1, 19}, {100, -1, 22},
        // Where the unit is already shows as the brightness asked for.
        {100, 20, 20}, {100, 21, 21}, {99, 19, 19}, {50, 7, 7},
        // Elsewhere the current position does not matter.
        {50, 3, 7},   {100, 19, 22},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dimmer_position(c.brightness, c.current), c.position)
            << c.brightness << " from " << c.current;
}

TEST(Brightness, WhatIsShownComesBackToTheSamePlace) {
    // Steps are about 4.5 percent apart, so rounding to a whole percent still leaves each step
    // recoverable.
    for (int steps = 0; steps <= kDimSteps; ++steps) {
        const int shown = shown_brightness(UnitKind::dimmer, on_at(percent_of_steps(steps)));
        EXPECT_EQ(dimmer_position(shown, steps), steps) << steps;
        // Asking for the brightness already shown must send nothing, even near the top where
        // neighbouring steps show the same number.
        EXPECT_EQ(plan_brightness(kF3, UnitKind::dimmer, on_at(percent_of_steps(steps)), shown),
                  Plan{})
            << steps;
    }
    // Starts at 1 because a lit preset unit has no level 0.
    for (int level = 1; level <= kPresetLevels; ++level) {
        const int percent = static_cast<int>(std::lround(level * 100.0 / kPresetLevels));
        EXPECT_EQ(preset_level(shown_brightness(UnitKind::preset, on_at(percent))), level)
            << level;
    }
}

TEST(Brightness, ShownBrightnessByKind) {
    const struct {
        UnitKind kind;
        UnitKnowledge knowledge;
        // -1 means there is no brightness to show: the level is unknown or the kind cannot dim. A
        // lit unit at level 0 shows at least 1, so it is not mistaken for off.
        int shown;
    } cases[] = {
        {UnitKind::dimmer, on_at(100), 100},
        {UnitKind::dimmer, on_at(50), 76},  // 11 of 22 steps
        {UnitKind::dimmer, on_at(0), 2},
        {UnitKind::dimmer, off_at(50), 76},  // the level it comes back to
        {UnitKind::dimmer, on_at(-1), -1},
        {UnitKind::dimmer, {}, -1},
        {UnitKind::preset, on_at(40), 40},
        {UnitKind::preset, on_at(0), 1},
        {UnitKind::preset, on_at(-1), -1},
        {UnitKind::switch_only, on_at(40), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown_brightness(c.kind, c.knowledge), c.shown)
            << static_cast<int>(c.kind) << " level " << c.knowledge.level;
}

TEST(Brightness, PathsToATarget) {
    const struct {
        const char* what;
        UnitKind kind;
        UnitKnowledge knowledge;
        int brightness;
        // Commands in sending order. A preset unit takes an absolute level, so one command does
        // whatever its state: 40 percent of 63 is 25.2, sent as 25. A dimmer moves only by
        // relative steps, so from an unknown level it first goes up all 22 to a known place, then
        // down: 50 is position 7, hence dim 15. When the level is known, only the difference is
        // sent.
        Plan plan;
    } cases[] = {
        {"preset: one extended code", UnitKind::preset, {}, 40, {"pl f3 xdim 25"}},
        {"preset: full", UnitKind::preset, off_at(10), 100, {"pl f3 xdim 63"}},
        {"preset: the dimmest is still on", UnitKind::preset, on_at(50), 1, {"pl f3 xdim 1"}},
        {"preset: 0 is off", UnitKind::preset, on_at(50), 0, {"pl f3 off"}},
        {"dimmer: unknown goes to full, then down", UnitKind::dimmer, {}, 50,
         {"pl f3 on", "pl f3 bright 22", "pl f3 dim 15"}},
        {"dimmer: unknown to full", UnitKind::dimmer, {}, 100, {"pl f3 on", "pl f3 bright 22"}},
        {"dimmer: on at an unknown level", UnitKind::dimmer, on_at(-1), 25,
         {"pl f3 bright 22", "pl f3 dim 18"}},
        {"dimmer: known, down", UnitKind::dimmer, on_at(100), 50, {"pl f3 dim 15"}},
        {"dimmer: known, up", UnitKind::dimmer, on_at(percent_of_steps(4)), 75,
         {"pl f3 bright 7"}},
        {"dimmer: off at a known level", UnitKind::dimmer, off_at(percent_of_steps(7)), 90,
         {"pl f3 on", "pl f3 bright 7"}},
        {"dimmer: off, back to its level", UnitKind::dimmer, off_at(percent_of_steps(7)), 50,
         {"pl f3 on"}},
        {"dimmer: the bottom", UnitKind::dimmer, on_at(100), 1, {"pl f3 dim 22"}},
        {"dimmer: there already", UnitKind::dimmer, on_at(100), 100, {}},
        {"dimmer: 0 is off", UnitKind::dimmer, on_at(100), 0, {"pl f3 off"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan_brightness(kF3, c.kind, c.knowledge, c.brightness), c.plan) << c.what;
}

TEST(Brightness, RequestsNameTheUnitInLowerCase) {
    EXPECT_EQ(request({'P', 16}, "on"), "pl p16 on");
    EXPECT_EQ(request({'A', 1}, "dim 3"), "pl a1 dim 3");
}

}  // namespace
}  // namespace ombrelay_mqtt
