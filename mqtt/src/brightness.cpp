#include "brightness.h"

#include <cmath>
#include <numbers>

namespace ombrelay_mqtt {

namespace {

// The firing angle at the bottom of the range, where the lamp still glows.
constexpr double kBottomAngle = 150.0 / 180.0 * std::numbers::pi;
// Light output against electrical power for an incandescent filament.
constexpr double kLightExponent = 1.7;

// CIE 1976 lightness, 0 to 100, of relative luminance `y` (0 to 1).
double lightness(double y) {
    constexpr double kLinearBelow = 216.0 / 24389.0;
    return y > kLinearBelow ? 116.0 * std::cbrt(y) - 16.0 : 24389.0 / 27.0 * y;
}

// The step a unit the daemon knows at `level` percent is at; -1 when
// unknown. The daemon's percent is the step's share of 22, rounded, so the
// step comes back exactly.
int step_position(const UnitKnowledge& knowledge) {
    if (knowledge.level < 0) return -1;
    return static_cast<int>(std::lround(knowledge.level * kDimSteps / 100.0));
}

}  // namespace

double dimmer_brightness(double position) {
    const double angle = kBottomAngle * (1.0 - position / kDimSteps);
    // The share of a full half-wave's power let through after `angle`.
    const double power =
        1.0 - angle / std::numbers::pi + std::sin(2.0 * angle) / (2.0 * std::numbers::pi);
    return lightness(std::pow(power, kLightExponent));
}

int dimmer_position(int brightness, int current) {
    if (current >= 0 && current <= kDimSteps &&
        std::lround(dimmer_brightness(current)) == brightness)
        return current;
    int best = 0;
    for (int position = 1; position <= kDimSteps; ++position)
        if (std::abs(dimmer_brightness(position) - brightness) <=
            std::abs(dimmer_brightness(best) - brightness))
            best = position;
    return best;
}

int preset_level(int brightness) {
    const int level = static_cast<int>(std::lround(brightness * kPresetLevels / 100.0));
    return std::max(level, 1);
}

int shown_brightness(UnitKind kind, const UnitKnowledge& knowledge) {
    if (kind == UnitKind::switch_only || knowledge.level < 0) return -1;
    if (kind == UnitKind::preset) return std::max(knowledge.level, 1);
    // The step the module is at, as dimmer_position() reads it back.
    const double seen = dimmer_brightness(step_position(knowledge));
    return std::max(static_cast<int>(std::lround(seen)), 1);
}

std::string request(Address unit, std::string_view function) {
    const char house = static_cast<char>(unit.house - 'A' + 'a');
    return "pl " + std::string(1, house) + std::to_string(unit.unit) + " " +
           std::string(function);
}

std::vector<std::string> plan_brightness(Address unit, UnitKind kind,
                                         const UnitKnowledge& knowledge, int brightness) {
    if (brightness <= 0) return {request(unit, "off")};
    if (kind == UnitKind::preset)
        return {request(unit, "xdim " + std::to_string(preset_level(brightness)))};
    const bool on = knowledge.switched == UnitSwitch::on;
    int from = step_position(knowledge);
    const int to = dimmer_position(brightness, from);
    std::vector<std::string> plan;
    if (!on) plan.push_back(request(unit, "on"));
    if (from < 0) {
        plan.push_back(request(unit, "bright " + std::to_string(kDimSteps)));
        from = kDimSteps;
    }
    if (to > from) plan.push_back(request(unit, "bright " + std::to_string(to - from)));
    if (to < from) plan.push_back(request(unit, "dim " + std::to_string(from - to)));
    return plan;
}

}  // namespace ombrelay_mqtt
