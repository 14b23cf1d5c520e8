#include "plan.h"

#include "clients/request.h"
#include "text/words.h"
#include "vocabulary/code_table.h"
#include "vocabulary/x10_types.h"

namespace {

// What a command's arguments are.
enum class Shape {
    units,          // a house and units
    units_level,    // a house and units, then a level
    turn,           // a house and units, on|off|up|down, [level]
    house,          // a house alone
    unit_or_house,  // one unit, or a house alone for the bitmap
    one_unit,       // one unit
    none,           // nothing
    topic,          // an optional command word
};

enum class Action {
    on,
    off,
    dim,
    bright,
    dimb,
    brightb,
    obdim,
    turn,
    preset,
    xpreset,
    xon,
    xoff,
    lightson,
    lightsoff,
    alloff,
    allon,
    onstate,
    offstate,
    dimstate,
    fullonstate,
    dimlevel,
    rawlevel,
    info,
    monitor,
    version,
    help,
    nothing,
};

struct Verb {
    std::string_view name;
    Action action;
    Shape shape;
    std::string_view example;
    std::string_view what;
    int min_level = 0;
    int max_level = 0;
};

constexpr int kSteps = kMaxDimSteps;

constexpr Verb kVerbs[] = {
    {"on", Action::on, Shape::units, "on A7", "the units' addresses, then On"},
    {"off", Action::off, Shape::units, "off B3,5", "the units' addresses, then Off"},
    {"dim", Action::dim, Shape::units_level, "dim A3 5",
     "addresses, then Dim by level steps 1-22 (22 span the range)", 1, kSteps},
    {"bright", Action::bright, Shape::units_level, "bright A3 5",
     "addresses, then Bright by level steps 1-22", 1, kSteps},
    {"dimb", Action::dimb, Shape::units_level, "dimb A3 5",
     "addresses, Bright 22 (full), then Dim by level 1-22", 1, kSteps},
    {"brightb", Action::brightb, Shape::units_level, "brightb A3 5",
     "addresses, Bright 22, then Bright by level 1-22", 1, kSteps},
    {"obdim", Action::obdim, Shape::units_level, "obdim A3 5",
     "addresses, On, Bright 22, then Dim by level 1-22", 1, kSteps},
    {"turn", Action::turn, Shape::turn, "turn A3 up 5",
     "on|off|up|down [level]: as on, off, bright level, dim level (1 step unless given)", 1,
     kSteps},
    {"preset", Action::preset, Shape::units_level, "preset A3 20",
     "addresses, then the standard Preset Dim to level 1-32", 1, 32},
    {"xpreset", Action::xpreset, Shape::units_level, "xpreset A3 40",
     "each unit's extended preset dim (code 0x31) to level 0-63", 0, 63},
    {"xon", Action::xon, Shape::units, "xon A3", "each unit's extended preset dim to 63"},
    {"xoff", Action::xoff, Shape::units, "xoff A3", "each unit's extended preset dim to 0"},
    {"lightson", Action::lightson, Shape::house, "lightson B", "All Lights On for the house"},
    {"lightsoff", Action::lightsoff, Shape::house, "lightsoff B", "All Lights Off for the house"},
    {"alloff", Action::alloff, Shape::house, "alloff B", "All Units Off for the house"},
    {"allon", Action::allon, Shape::house, "allon B", "all 16 units addressed, then On"},
    {"onstate", Action::onstate, Shape::unit_or_house, "onstate A3",
     "1 if the unit is on, else 0; for a house alone the bitmap of its units (bit 0 unit 1)"},
    {"offstate", Action::offstate, Shape::unit_or_house, "offstate A3",
     "1 if the unit is not on, else 0; a house alone: the bitmap"},
    {"dimstate", Action::dimstate, Shape::unit_or_house, "dimstate A3",
     "1 if the unit is on and dimmed below full, else 0; a house alone: the bitmap"},
    {"fullonstate", Action::fullonstate, Shape::unit_or_house, "fullonstate A3",
     "1 if the unit is on and not dimmed, else 0; a house alone: the bitmap"},
    {"dimlevel", Action::dimlevel, Shape::one_unit, "dimlevel A3",
     "the unit's brightness in percent, 0-100 (0 when off)"},
    {"rawlevel", Action::rawlevel, Shape::one_unit, "rawlevel A3",
     "the unit's native level: 0-210 for a lamp, 0-63 for a preset unit, 0 or 1 for an "
     "appliance"},
    {"info", Action::info, Shape::none, "info",
     "the interface's firmware, battery timer, clock and monitored house"},
    {"monitor", Action::monitor, Shape::none, "monitor",
     "every code sent and received, one line each, until interrupted"},
    {"version", Action::version, Shape::none, "version", "the version"},
    {"help", Action::help, Shape::topic, "help dim", "the syntax of every command, or of one"},
    {"start", Action::nothing, Shape::none, "start", "nothing to do: the daemon is a service"},
    {"stop", Action::nothing, Shape::none, "stop", "nothing to do: the daemon is a service"},
    {"restart", Action::nothing, Shape::none, "restart", "nothing to do: the daemon is a service"},
    {"engine", Action::nothing, Shape::none, "engine", "nothing to do: the daemon is a service"},
};

// Commands that ombrelay cannot carry out, and what to use instead.
struct Missing {
    std::string_view name;
    std::string_view instead;
};

constexpr std::string_view kNoRadio =
    " sends by radio transmitter, which a CM11 does not have: the interface sends on the power "
    "line; use '";

constexpr Missing kMissing[] = {
    {"fon", "on"}, {"foff", "off"}, {"fdim", "dim"}, {"fbright", "bright"}, {"upload", ""},
};

const Verb* find_verb(std::string_view word) {
    for (const Verb& verb : kVerbs)
        if (same_word(word, verb.name)) return &verb;
    return nullptr;
}

std::string quoted(std::string_view word) { return "'" + printable(word, 40) + "'"; }

char lower(char house) { return static_cast<char>(house - 'A' + 'a'); }

// "pl a3 on" for every unit, in ascending order, each its own request, so
// that the daemon sends them as one scene and confirms each; `function`
// empty: the address alone.
void for_each_unit(const Target& target, std::string_view function,
                   std::vector<std::string>& requests) {
    for (int unit = 1; unit <= 16; ++unit) {
        if (!(target.units & (1u << (unit - 1)))) continue;
        std::string request = "pl " + std::string(1, lower(target.house)) + std::to_string(unit);
        if (!function.empty()) request.append(" ").append(function);
        requests.push_back(request);
    }
}

// "pl a dim 5": a function to the house alone, which acts on the units
// addressed last.
std::string to_house(char house, std::string_view function) {
    return "pl " + std::string(1, lower(house)) + " " + std::string(function);
}

// The units' addresses and the function once: as one scene when units are
// named, the function alone to the house when none is (unit 0).
void addressed(const Target& target, std::string_view function,
               std::vector<std::string>& requests) {
    if (target.units == 0) {
        requests.push_back(to_house(target.house, function));
    } else {
        for_each_unit(target, function, requests);
    }
}

// The standard preset dim: the units' addresses, then Preset Dim (1) for
// levels 1-16 or (2) for 17-32, whose house code carries the level's low
// four bits.
void preset_dim(const Target& target, int level, std::vector<std::string>& requests) {
    for_each_unit(target, "", requests);
    const char house = house_letter(number_of_x10_code(level & 0x0F));
    requests.push_back(to_house(house, level <= 16 ? "preset_dim_1" : "preset_dim_2"));
}

std::string with_steps(std::string_view function, int steps) {
    return std::string(function) + " " + std::to_string(steps);
}

std::vector<std::string> requests_of(Action action, const Target& target, int level) {
    std::vector<std::string> requests;
    const std::string full = with_steps("bright", kSteps);
    switch (action) {
        case Action::on:
            addressed(target, "on", requests);
            break;
        case Action::off:
            addressed(target, "off", requests);
            break;
        case Action::dim:
            addressed(target, with_steps("dim", level), requests);
            break;
        case Action::bright:
            addressed(target, with_steps("bright", level), requests);
            break;
        case Action::dimb:
            addressed(target, full, requests);
            requests.push_back(to_house(target.house, with_steps("dim", level)));
            break;
        case Action::brightb:
            addressed(target, full, requests);
            requests.push_back(to_house(target.house, with_steps("bright", level)));
            break;
        case Action::obdim:
            addressed(target, "on", requests);
            requests.push_back(to_house(target.house, full));
            requests.push_back(to_house(target.house, with_steps("dim", level)));
            break;
        case Action::preset:
            preset_dim(target, level, requests);
            break;
        case Action::xpreset:
            for_each_unit(target, with_steps("xdim", level), requests);
            break;
        case Action::xon:
            for_each_unit(target, "xdim 63", requests);
            break;
        case Action::xoff:
            for_each_unit(target, "xdim 0", requests);
            break;
        case Action::lightson:
            requests.push_back(to_house(target.house, "all_lights_on"));
            break;
        case Action::lightsoff:
            requests.push_back(to_house(target.house, "all_lights_off"));
            break;
        case Action::alloff:
            requests.push_back(to_house(target.house, "all_units_off"));
            break;
        case Action::allon: {
            Target every = target;
            every.units = 0xFFFF;
            for_each_unit(every, "on", requests);
            break;
        }
        default:
            break;
    }
    return requests;
}

Query::Ask ask_of(Action action) {
    switch (action) {
        case Action::offstate:
            return Query::Ask::off;
        case Action::dimstate:
            return Query::Ask::dimmed;
        case Action::fullonstate:
            return Query::Ask::full_on;
        case Action::dimlevel:
            return Query::Ask::dim_level;
        case Action::rawlevel:
            return Query::Ask::raw_level;
        default:
            return Query::Ask::on;
    }
}

Refusal bad(std::string what) { return {std::move(what), kExitBadInput}; }

// "'dim' needs ..., as in 'dim A3 5'".
Refusal needs(const Verb& verb, std::string_view what) {
    return bad(quoted(verb.name) + " needs " + std::string(what) + ", as in '" +
               std::string(verb.example) + "'");
}

std::variant<int, Refusal> read_level(const Verb& verb, std::string_view word) {
    int level = 0;
    if (!parse_number(word, verb.max_level, level) || level < verb.min_level)
        return bad("level " + quoted(word) + " of " + quoted(verb.name) + " is not " +
                   std::to_string(verb.min_level) + " to " + std::to_string(verb.max_level));
    return level;
}

std::variant<Plan, Refusal> plan_verb(const Verb& verb, std::span<const std::string_view> args,
                                      const DefaultHouse& default_house) {
    Plan plan;
    switch (verb.shape) {
        case Shape::none:
            if (!args.empty()) return bad(quoted(verb.name) + " takes nothing after it");
            switch (verb.action) {
                case Action::info:
                    plan.kind = Plan::Kind::info;
                    break;
                case Action::monitor:
                    plan.kind = Plan::Kind::monitor;
                    break;
                case Action::version:
                    plan.kind = Plan::Kind::version;
                    break;
                default:
                    plan.kind = Plan::Kind::nothing;
                    break;
            }
            return plan;
        case Shape::topic:
            if (args.size() > 1) return bad(quoted(verb.name) + " takes one command at most");
            if (!args.empty() && find_verb(args[0]) == nullptr)
                return bad("no command " + quoted(args[0]) + " to help with");
            plan.kind = Plan::Kind::help;
            if (!args.empty()) plan.topic = std::string(find_verb(args[0])->name);
            return plan;
        default:
            break;
    }

    const bool house_shape = verb.shape == Shape::house;
    const bool query = verb.shape == Shape::unit_or_house || verb.shape == Shape::one_unit;
    if (args.empty())
        return needs(verb, house_shape ? "a house" : query ? "a unit" : "a house and units");
    std::string why;
    bool default_unknown = false;
    const std::optional<Target> target = parse_target(args[0], default_house, why, default_unknown);
    if (!target) return Refusal{why, default_unknown ? kExitFailed : kExitBadInput};
    if (house_shape && !target->house_alone)
        return bad(quoted(verb.name) + " takes a house alone, as in '" + std::string(verb.example) +
                   "'");
    if (!house_shape && !query && target->house_alone) return needs(verb, "units after the house");
    if (query) {
        const bool one = target->count() == 1;
        if (verb.shape == Shape::one_unit && !one)
            return bad(quoted(verb.name) + " takes one unit, as in '" + std::string(verb.example) +
                       "'");
        if (!one && !target->house_alone)
            return bad(quoted(verb.name) + " takes one unit or a house alone, as in '" +
                       std::string(verb.example) + "' or '" +
                       std::string(verb.example.substr(0, verb.example.size() - 1)) + "'");
        if (args.size() > 1)
            return bad(quoted(verb.name) + " takes nothing after " + quoted(args[0]));
        plan.kind = Plan::Kind::query;
        plan.query.house = target->house;
        for (int unit = 1; unit <= 16; ++unit)
            if (target->units == 1u << (unit - 1)) plan.query.unit = unit;
        plan.query.ask = ask_of(verb.action);
        return plan;
    }
    const bool extended =
        verb.action == Action::xpreset || verb.action == Action::xon || verb.action == Action::xoff;
    if (extended && target->units == 0)
        return bad(quoted(verb.name) +
                   " needs at least one unit 1-16: an extended code names "
                   "its unit");

    Action action = verb.action;
    int level = 0;
    std::size_t used = 1;
    if (verb.shape == Shape::turn) {
        if (args.size() < 2) return needs(verb, "on, off, up or down after the units");
        const std::string_view way = args[1];
        used = 2;
        if (same_word(way, "on") || same_word(way, "off")) {
            action = same_word(way, "on") ? Action::on : Action::off;
        } else if (same_word(way, "up") || same_word(way, "down")) {
            action = same_word(way, "up") ? Action::bright : Action::dim;
            level = kDefaultDimSteps;
            if (args.size() > 2) {
                const auto read = read_level(verb, args[2]);
                if (const auto* refused = std::get_if<Refusal>(&read)) return *refused;
                level = std::get<int>(read);
                used = 3;
            }
        } else {
            return bad(quoted(verb.name) + " turns units on, off, up or down, not " + quoted(way));
        }
    } else if (verb.shape == Shape::units_level) {
        if (args.size() < 2)
            return needs(verb, "a level " + std::to_string(verb.min_level) + " to " +
                                   std::to_string(verb.max_level));
        const auto read = read_level(verb, args[1]);
        if (const auto* refused = std::get_if<Refusal>(&read)) return *refused;
        level = std::get<int>(read);
        used = 2;
    }
    if (args.size() > used)
        return bad(quoted(verb.name) + " takes nothing after " + quoted(args[used - 1]));
    plan.kind = Plan::Kind::send;
    plan.requests = requests_of(action, *target, level);
    return plan;
}

}  // namespace

std::variant<Plan, Refusal> plan_command(std::span<const std::string_view> words,
                                         const DefaultHouse& default_house) {
    const std::string_view word = words.front();
    if (const Verb* verb = find_verb(word))
        return plan_verb(*verb, words.subspan(1), default_house);
    for (const Missing& missing : kMissing) {
        if (!same_word(word, missing.name)) continue;
        if (missing.instead.empty())
            return Refusal{
                "'upload' stores timers and macros in the interface's memory, which "
                "ombrelay does not do: run commands from cron, or start them on "
                "power-line events with the tasks of ombrelay.cfg (control<n>on)",
                kExitFailed};
        return Refusal{quoted(missing.name) + std::string(kNoRadio) + std::string(missing.instead) +
                           "' instead",
                       kExitFailed};
    }
    return bad("unknown command " + quoted(word) +
               " (see 'help'; a scene is a shell script of these commands)");
}

std::string help_text(std::string_view program, std::string_view topic) {
    std::string text;
    for (const Verb& verb : kVerbs) {
        if (!topic.empty() && verb.name != topic) continue;
        std::string line = "  " + std::string(program) + " " + std::string(verb.example);
        if (line.size() < 32) line.resize(32, ' ');
        text += line + " " + std::string(verb.what) + "\n";
    }
    return text;
}
