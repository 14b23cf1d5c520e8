// Brightness as Home Assistant shows it, and the commands that reach it.
//
// A lamp module (a dimmer) knows no level: it moves its light by Dim and
// Bright steps, 22 of them from the bottom of its range (still lit) to full.
// Its triac cuts each half-wave of the mains later or earlier; this model
// takes each step to move that firing angle by the same amount, from 150
// degrees at the bottom to 0 at full. What a person sees is not linear in
// that angle: the lamp's power follows the part of the sine wave let
// through, an incandescent lamp's light goes with about the 1.7th power of
// its power (the 3.4th of its voltage), and the eye's lightness with the
// cube root of the light (CIE L*). Home Assistant's slider is meant as seen
// brightness, so the bridge shows a dimmer's position through this curve:
// the bottom step shows as 2 %, the middle steps are 6 to 8 % apart, and
// the top five positions all lie within 1.5 % of full.
//
// A preset unit takes a level 0 to 63 in one extended code; its own
// firmware shapes the response, so brightness and level are in proportion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "daemon_lines.h"
#include "units.h"

namespace ombrelay_mqtt {

enum class UnitKind { switch_only, dimmer, preset };

// Dim or Bright steps from the bottom of a dimmer's range to full.
inline constexpr int kDimSteps = 22;
inline constexpr int kPresetLevels = 63;

// The brightness, 0 to 100, of a dimmer `position` steps above the bottom
// of its range (0 to 22; between steps too).
double dimmer_brightness(double position);

// The step position (0 to 22) whose brightness is nearest `brightness` (1
// to 100). `current`, the position the unit is at (-1 when unknown), is
// kept when it shows as that brightness already, so that a brightness the
// bridge published and gets back unchanged moves nothing.
int dimmer_position(int brightness, int current);

// The preset level (1 to 63) for `brightness` (1 to 100).
int preset_level(int brightness);

// What the bridge publishes as the brightness of a unit that the daemon
// knows as `knowledge`: 1 to 100, or -1 when the level is not known (and
// for a unit that switches only).
int shown_brightness(UnitKind kind, const UnitKnowledge& knowledge);

// The daemon's request for a function of one unit: "pl f3 on".
std::string request(Address unit, std::string_view function);

// The requests that bring `unit`, of kind `kind` and known as `knowledge`,
// to `brightness` (0 to 100; 0 switches it off). A preset unit gets one
// extended code. A dimmer at a known level is switched on when it is not,
// then moved by Dim or Bright steps; from an unknown level it goes to full
// first (On, Bright 22), then down. Nothing when a dimmer is on at that
// brightness already.
std::vector<std::string> plan_brightness(Address unit, UnitKind kind,
                                         const UnitKnowledge& knowledge, int brightness);

}  // namespace ombrelay_mqtt
