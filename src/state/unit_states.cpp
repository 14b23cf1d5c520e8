/*
 * Follows the on/off state and level of the 256 units from the events on the power line. learn()
 * collects the units addressed in each house and passes a function on to them through apply(),
 * which asks takes() whether that kind of module obeys. Changes from events and status replies go
 * through update(), which marks the table dirty and tells the handler only when the visible state
 * differs. to_text() and from_text() carry the table across restarts in percent, while levels are
 * held in steps of kFullRange.
 */
#include "state/unit_states.h"

#include <algorithm>
#include <utility>

#include "state/module_kinds.h"
#include "text/words.h"
#include "vocabulary/code_table.h"
#include "vocabulary/unit_name.h"

namespace {

// The array index of house or unit `number` (1 to 16).
constexpr std::size_t index(int number) { return static_cast<std::size_t>(number - 1); }

// Unit 1 is bit 0 and unit 16 is bit 15. The selection and followed masks use this order, not the
// X-10 code order of a status reply.
constexpr std::uint16_t unit_bit(int unit) { return static_cast<std::uint16_t>(1u << (unit - 1)); }

constexpr bool acts_on_whole_house(X10Function function) {
    return function == X10Function::all_units_off || function == X10Function::all_lights_on ||
           function == X10Function::all_lights_off;
}

// The leading # matters: from_text() accepts a text with such a line, so a table in which no unit
// is known yet still reads back as a state file.
constexpr std::string_view kFileHeading =
    "# ombrelay unit states: unit, on/off/unknown, level in percent (- unknown)";

// Reads one unit line of the state file, "A3 on 45"; false when the line
// says anything else.
bool parse_unit_line(std::string_view line, int& house, int& unit, UnitState& state) {
    const std::string_view name = next_word(line);
    // A name without a unit number is refused here, since index(0) would wrap round to a huge
    // array index.
    if (parse_unit_name(name, house, unit) != UnitNameParse::ok || unit == 0) return false;
    const std::string_view switched = next_word(line);
    if (same_word(switched, "on")) {
        state.switched = UnitSwitch::on;
    } else if (same_word(switched, "off")) {
        state.switched = UnitSwitch::off;
    } else if (same_word(switched, "unknown")) {
        state.switched = UnitSwitch::unknown;
    } else {
        return false;
    }
    const std::string_view level = next_word(line);
    state.level = -1;
    // A line that ends after the switch word is accepted, with the level left unknown.
    if (!level.empty() && level != "-" && !parse_number(level, 100, state.level)) return false;
    return next_word(line).empty();
}

}  // namespace

std::string_view switch_name(UnitSwitch switched) {
    switch (switched) {
        case UnitSwitch::on:
            return "on";
        case UnitSwitch::off:
            return "off";
        case UnitSwitch::unknown:
            break;
    }
    return "unknown";
}

// The state as clients and the file see it. It checks no range, so house and unit must be 1 to 16;
// at() checks them for outside callers.
UnitState UnitStates::visible(int house, int unit) const {
    const Unit& target = units_[index(house)][index(unit)];
    UnitState state;
    state.switched = target.switched;
    // An appliance module has no level but full.
    if (kinds_.of(house, unit) == ModuleKind::appliance) {
        if (state.switched != UnitSwitch::unknown) state.level = 100;
    } else if (target.level >= 0) {
        // Half the range is added before the division to round to the nearest percent instead of
        // down.
        state.level = (target.level * 100 + kFullRange / 2) / kFullRange;
    }
    return state;
}

// Compares the visible state before and after, so a stored level that moves by less than shows in
// the percentage neither marks the table dirty nor calls the handler. The handler runs last, when
// the table already holds the new state.
template <typename Change>
void UnitStates::update(int house, int unit, Change change) {
    Unit& target = units_[index(house)][index(unit)];
    const UnitState before = visible(house, unit);
    change(target);
    const UnitState after = visible(house, unit);
    if (after == before) return;
    dirty_ = true;
    if (changed_) changed_(house, unit, after);
}

// Moves the level by amount out of full_amount, the steps that make up the whole range: 5 of 20 is
// a quarter of it. The unit counts as on even when dimmed to the bottom.
void UnitStates::move_level(Unit& unit, int amount, int full_amount, bool brighter) {
    unit.switched = UnitSwitch::on;
    if (amount < 0) {
        // The amount never came: how far it moved is not known.
        unit.level = -1;
        return;
    }
    const std::int32_t bottom = 0;
    const std::int32_t top = kFullRange;
    if (unit.level < 0) {
        // From an unknown level only a move over the whole range tells where the lamp ends, at the
        // top or the bottom; a shorter one leaves the level unknown.
        if (amount >= full_amount) unit.level = brighter ? top : bottom;
        return;
    }
    const std::int32_t step = kFullRange / full_amount;
    const std::int32_t move = std::min(amount, full_amount) * step;
    unit.level = std::clamp(brighter ? unit.level + move : unit.level - move, bottom, top);
}

bool UnitStates::takes(int house, int unit, const LineEvent& event) const {
    const ModuleKind kind = kinds_.of(house, unit);
    switch (event.function) {
        case X10Function::all_lights_on:
        case X10Function::all_lights_off:
        case X10Function::dim:
        case X10Function::bright:
            return kind != ModuleKind::appliance;
        case X10Function::extended_code:
            // A unit the settings do not name counts as a lamp elsewhere but may take presets, so
            // its level is followed; one named as a lamp or an appliance is not moved.
            return kind == ModuleKind::preset || !kinds_.named(house, unit);
        default:
            return true;
    }
}

void UnitStates::apply(int house, int unit, const LineEvent& event) {
    // The interface has seen the unit's traffic, whatever the module did.
    followed_[index(house)] |= unit_bit(unit);
    // Comes after the followed bit is set, so an ignored function still counts as traffic seen for
    // learn_status_reply().
    if (!takes(house, unit, event)) return;
    update(house, unit, [&](Unit& target) {
        switch (event.function) {
            case X10Function::on:
            case X10Function::status_on:
                // The level is left as it was: on and off change only the switch, so a lamp that
                // is off keeps its last known level.
                target.switched = UnitSwitch::on;
                break;
            case X10Function::all_lights_on:
                target.switched = UnitSwitch::on;
                target.level = kFullRange;
                break;
            case X10Function::off:
            case X10Function::all_units_off:
            case X10Function::all_lights_off:
            case X10Function::status_off:
                target.switched = UnitSwitch::off;
                break;
            case X10Function::dim:
            case X10Function::bright:
                // The same amount means a different share of the range for a command sent than for
                // one received, so each is measured against its own maximum.
                move_level(target, event.amount, event.sent ? kMaxDimSteps : kMaxReceivedDim,
                           event.function == X10Function::bright);
                break;
            case X10Function::extended_code: {
                // The low six bits are the level, 0 to 63. Data 95 gives 95 & 63 = 31, about 49
                // percent and on; 0 gives level 0 and off.
                const int preset = event.extended_data & 63;
                target.level = preset * (kFullRange / 63);
                target.switched = preset > 0 ? UnitSwitch::on : UnitSwitch::off;
                break;
            }
            default:
                break;
        }
    });
}

void UnitStates::learn(const LineEvent& event) {
    if (!has_x10_code(event.house)) return;
    const std::size_t h = index(event.house);
    if (event.kind == LineEvent::Kind::address) {
        if (!has_x10_code(event.unit)) return;
        // Addresses in a row add up, and the first one after a function starts a new selection.
        // A1, A2, On switches both units; a following Off without an address reaches both again,
        // while A3 then leaves only unit 3 selected.
        if (function_came_[h]) {
            selected_[h] = 0;
            function_came_[h] = false;
        }
        selected_[h] |= unit_bit(event.unit);
        return;
    }

    function_came_[h] = true;
    if (event.function == X10Function::extended_code) {
        // An extended code names its unit itself and leaves the selection
        // alone; only a preset level says anything about the unit.
        if (event.extended_known && event.extended_command == kExtendedPresetDim &&
            has_x10_code(event.unit))
            apply(event.house, event.unit, event);
        return;
    }
    const std::uint16_t units = acts_on_whole_house(event.function) ? 0xFFFF : selected_[h];
    for (int unit = 1; unit <= 16; ++unit)
        if (units & unit_bit(unit)) apply(event.house, unit, event);
}

// Gives the units a function is meant for, whether or not their modules obey it. Unlike learn(),
// it counts an extended code of any command, not just a preset level. For other functions the
// selection must still be the one the function met, so ask before learning a later address.
std::uint16_t UnitStates::addressed_by(const LineEvent& event) const {
    if (!has_x10_code(event.house) || event.kind != LineEvent::Kind::function) return 0;
    if (event.function == X10Function::extended_code)
        return has_x10_code(event.unit) ? unit_bit(event.unit) : 0;
    return acts_on_whole_house(event.function) ? 0xFFFF : selected_[index(event.house)];
}

void UnitStates::learn_status_reply(int house, const std::uint8_t (&reply)[14]) {
    if (!has_x10_code(house)) return;
    // Two bytes form one mask, low byte first: reply[10] = 0x40 sets bit 6, which stands for the
    // unit whose x10_code is 6, not for unit 7.
    const unsigned on_bits = reply[10] | (reply[11] << 8);
    const std::uint16_t followed = followed_[index(house)];
    for (int unit = 1; unit <= 16; ++unit) {
        const bool on = (on_bits >> x10_code(unit)) & 1u;
        const bool appliance = kinds_.of(house, unit) == ModuleKind::appliance;
        // An off bit counts only for a unit whose traffic has been seen since the followed bits
        // were last cleared; without that it may just mean that the interface knows nothing of the
        // unit.
        const bool believed_off = !appliance && (followed & unit_bit(unit)) != 0;
        update(house, unit, [&](Unit& target) {
            // An appliance takes an on bit only while its state is unknown, so the reply cannot
            // overturn what its own events said. An off bit turns only a unit believed on, and
            // leaves an unknown one unknown.
            if (on && (!appliance || target.switched == UnitSwitch::unknown)) {
                target.switched = UnitSwitch::on;
            } else if (!on && believed_off && target.switched == UnitSwitch::on) {
                target.switched = UnitSwitch::off;
            }
        });
    }
}

// Off bits in later status replies are disbelieved until each unit has traffic again; the states
// and levels themselves stay.
void UnitStates::interface_lost_power() { followed_ = {}; }

UnitState UnitStates::at(int house, int unit) const {
    if (!has_x10_code(house) || !has_x10_code(unit)) return {};
    return visible(house, unit);
}

std::uint16_t UnitStates::selected(int house) const {
    return has_x10_code(house) ? selected_[index(house)] : 0;
}

void UnitStates::on_change(ChangeHandler handler) { changed_ = std::move(handler); }

std::string UnitStates::to_text() const {
    std::string text(kFileHeading);
    text.push_back('\n');
    for (int house = 1; house <= 16; ++house) {
        for (int unit = 1; unit <= 16; ++unit) {
            const UnitState state = at(house, unit);
            // Units with nothing known are left out; from_text() starts from an empty table, so
            // they come back unknown.
            if (state == UnitState{}) continue;
            append_unit_name(text, house, unit);
            text.push_back(' ');
            text.append(switch_name(state.switched));
            text.push_back(' ');
            text.append(state.level >= 0 ? std::to_string(state.level) : "-");
            text.push_back('\n');
        }
    }
    return text;
}

// Replaces the whole table without calling the change handler or marking it dirty. Lines that do
// not parse are skipped, and of two lines for one unit the later holds. False means the text has
// words but neither a # line nor a valid unit line; an empty text is accepted.
bool UnitStates::from_text(std::string_view text) {
    units_ = {};
    followed_ = {};
    dirty_ = false;
    bool anything = false;
    bool usable = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; end is then the size of the text, and the minimum
        // keeps the prefix within it.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view rest = line;
        const std::string_view first = next_word(rest);
        if (first.empty()) continue;
        anything = true;
        if (first[0] == '#') {
            usable = true;
            continue;
        }
        int house = 0;
        int unit = 0;
        UnitState state;
        if (!parse_unit_line(line, house, unit, state)) continue;
        usable = true;
        Unit& target = units_[index(house)][index(unit)];
        target.switched = state.switched;
        target.level = state.level < 0 ? -1 : state.level * (kFullRange / 100);
    }
    return usable || !anything;
}
