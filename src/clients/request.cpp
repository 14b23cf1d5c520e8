#include "clients/request.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/words.h"
#include "vocabulary/unit_name.h"

namespace {

// More words than the longest request has ("pl a3 extended_code_1 D C").
constexpr std::size_t kMaxWords = 6;
// Longest piece of a client's word that an error line repeats.
constexpr std::size_t kMaxQuoted = 24;

// Answers every rf request that cannot be carried out, whether the function is unknown, not
// offered for rf or lacks a unit.
constexpr std::string_view kNoRadio =
    "a CM11 has no radio: only rf on, off, dim and bright, sent on the power line";

// Has one slot more than the allowed words, so that a count of 7 can tell "too many" from exactly
// 6. Slots past `count` stay empty views.
struct Words {
    std::array<std::string_view, kMaxWords + 1> at{};
    std::size_t count = 0;
};

// Selects the branch of parse_arguments() that reads the words after the function.
enum class Arguments : std::uint8_t { none, amount, level, data_and_command };

// One row of the function table. `usage` is read only for the argument kinds level and
// data_and_command, so a new row of those kinds needs one or its error text would be empty.
struct FunctionWord {
    std::string_view word;
    X10Function function;
    Arguments arguments;
    bool radio;  // also a function of rf
    // The functions of an extended code: what they need.
    std::string_view usage = {};
};

constexpr FunctionWord kFunctionWords[] = {
    {"on", X10Function::on, Arguments::none, true},
    {"off", X10Function::off, Arguments::none, true},
    {"dim", X10Function::dim, Arguments::amount, true},
    {"bright", X10Function::bright, Arguments::amount, true},
    {"all_units_off", X10Function::all_units_off, Arguments::none, false},
    {"all_lights_on", X10Function::all_lights_on, Arguments::none, false},
    {"all_lights_off", X10Function::all_lights_off, Arguments::none, false},
    {"hail_request", X10Function::hail_request, Arguments::none, false},
    {"hail_ack", X10Function::hail_acknowledge, Arguments::none, false},
    {"status_request", X10Function::status_request, Arguments::none, false},
    {"status_on", X10Function::status_on, Arguments::none, false},
    {"status_off", X10Function::status_off, Arguments::none, false},
    // A preset dim carries its level in the house code of its own byte: the
    // units are addressed first ("pl a3"), then the level's house is named
    // with the function ("pl m preset_dim_1").
    {"preset_dim_1", X10Function::preset_dim_1, Arguments::none, false},
    {"preset_dim_2", X10Function::preset_dim_2, Arguments::none, false},
    {"xdim", X10Function::extended_code, Arguments::level, false,
     "xdim needs a unit and a level 0 to 255, as in 'pl a3 xdim 40'"},
    {"extended_code_1", X10Function::extended_code, Arguments::data_and_command, false,
     "extended_code_1 needs a unit, a data byte and a command byte, as in "
     "'pl a3 extended_code_1 0x3f 0x31'"},
};

bool all_printable(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Each next_word() call moves `line` past the word it returns; `line` is a copy of the view, so
// the caller's own is unchanged.
Words split(std::string_view line) {
    Words words;
    for (std::string_view word = next_word(line); !word.empty(); word = next_word(line)) {
        words.at[words.count++] = word;
        // Stops once the spare slot is filled, which keeps the next store inside the array however
        // long the line is.
        if (words.count == words.at.size()) break;
    }
    return words;
}

// `word` in single quotes, cut short when long; `word` is printable.
std::string quoted(std::string_view word) {
    // A word of 30 characters is shown as its first 24 followed by "...", so an error line stays
    // short.
    std::string out = "'";
    out.append(word.substr(0, kMaxQuoted));
    if (word.size() > kMaxQuoted) out.append("...");
    return out + "'";
}

// Gives equal requests equal text: "PL  A3 On" becomes "pl a3 on". Only A to Z are changed,
// independent of the locale.
std::string lower_joined(const Words& words) {
    std::string text;
    for (std::size_t i = 0; i < words.count; ++i) {
        if (i > 0) text.push_back(' ');
        for (const char c : words.at[i])
            text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return text;
}

RequestError nothing_after(std::string_view word) {
    return {quoted(word) + " takes nothing after it"};
}

// Reads the unit name in the second word; `example` shows a request with
// one.
std::optional<RequestError> parse_unit_word(const Words& words, std::string_view example,
                                            int& house, int& unit) {
    // Checked first because the second slot is an empty view when only one word was given. An
    // empty optional means success, here and in the other helpers; a house without a unit also
    // succeeds, with `unit` 0, and the callers decide whether that will do.
    if (words.count < 2)
        return RequestError{"a house or unit is missing, as in '" + std::string(example) + "'"};
    switch (parse_unit_name(words.at[1], house, unit)) {
        case UnitNameParse::bad_house:
            return RequestError{"house out of A-P in " + quoted(words.at[1])};
        case UnitNameParse::bad_unit:
            return RequestError{"unit out of 1-16 in " + quoted(words.at[1])};
        case UnitNameParse::ok:
            break;
    }
    return std::nullopt;
}

// Returns a pointer into the constant table, or null when no row matches.
const FunctionWord* find_function(std::string_view word) {
    for (const FunctionWord& entry : kFunctionWords)
        if (same_word(word, entry.word)) return &entry;
    return nullptr;
}

// Leaves `byte` untouched on failure. The limit of 255 passed to parse_number() is what makes the
// narrowing cast lossless.
std::optional<RequestError> parse_byte(std::string_view word, std::string_view what,
                                       std::uint8_t& byte) {
    int value = 0;
    if (!parse_number(word, 255, value))
        return RequestError{std::string(what) + " " + quoted(word) + " is not 0 to 255"};
    byte = static_cast<std::uint8_t>(value);
    return std::nullopt;
}

// Reads the words after the function word (from words.at[3]) into
// `command`.
std::optional<RequestError> parse_arguments(const FunctionWord& entry, const Words& words,
                                            X10Command& command) {
    // Needs at least three words, or this unsigned subtraction would wrap; parse_command() returns
    // earlier for shorter requests.
    const std::size_t given = words.count - 3;
    const std::string_view name = words.at[2];
    std::size_t wanted = 0;
    switch (entry.arguments) {
        case Arguments::none:
            if (given > 0) return nothing_after(name);
            return std::nullopt;
        case Arguments::amount: {
            if (given > 1) return RequestError{quoted(name) + " takes one amount at most"};
            // Keeps the default when no amount is given, since parse_number() is then not called.
            int steps = kDefaultDimSteps;
            if (given == 1 && !parse_number(words.at[3], kMaxRequestedDim, steps))
                return RequestError{"amount " + quoted(words.at[3]) + " is not 0 to 255"};
            // Larger amounts are accepted and capped, not refused: a request for 200 steps goes
            // out as kMaxDimSteps if that is lower.
            command.dim_steps = std::min(steps, kMaxDimSteps);
            return std::nullopt;
        }
        case Arguments::level:
            wanted = 1;
            break;
        case Arguments::data_and_command:
            wanted = 2;
            break;
    }
    // Both extended forms address a single unit, so a house alone is refused with the same usage
    // text as a wrong number of arguments.
    if (command.unit == 0 || given != wanted) return RequestError{std::string(entry.usage)};
    if (wanted == 1) {
        // xdim fixes the command byte and sends the level as the data byte unscaled, so "pl a3
        // xdim 40" carries data 40.
        command.extended_command = kExtendedPresetDim;
        return parse_byte(words.at[3], "level", command.extended_data);
    }
    // Data comes before command in the request: "0x3f 0x31" sets data 0x3F and command 0x31. If
    // the second word is bad the data byte is already set, but the caller then drops the whole
    // request.
    if (auto bad = parse_byte(words.at[3], "data", command.extended_data)) return bad;
    return parse_byte(words.at[4], "command", command.extended_command);
}

// Handles pl and rf alike, since both end up as the same power line command; rf only accepts fewer
// functions and always needs a unit.
ParsedRequest parse_command(const Words& words) {
    const bool radio = same_word(words.at[0], "rf");
    Request request;
    request.kind = Request::Kind::command;
    X10Command& command = request.command;
    if (auto bad =
            parse_unit_word(words, radio ? "rf a3 on" : "pl a3 on", command.house, command.unit))
        return *bad;
    // "pl a3" is a complete request that sends just the address, so `function` keeps its default.
    // A house alone or an rf request needs a function word.
    if (words.count == 2) {
        if (radio) return RequestError{std::string(kNoRadio)};
        if (command.unit == 0)
            return RequestError{"a house alone needs a function, as in 'pl " +
                                std::string(words.at[1]) + " on'"};
        request.text = lower_joined(words);
        return request;
    }
    const FunctionWord* entry = find_function(words.at[2]);
    if (entry == nullptr && !radio) return RequestError{"unknown function " + quoted(words.at[2])};
    // Together with the check before it, this guarantees that `entry` is not null from here on: an
    // unknown word has returned by now for pl as well as for rf.
    if (radio && (entry == nullptr || !entry->radio || command.unit == 0))
        return RequestError{std::string(kNoRadio)};
    command.function = entry->function;
    if (auto bad = parse_arguments(*entry, words, command)) return *bad;
    request.text = lower_joined(words);
    return request;
}

ParsedRequest parse_getstatus(const Words& words) {
    Request request;
    request.kind = Request::Kind::getstatus;
    if (auto bad = parse_unit_word(words, "getstatus a3", request.house, request.unit)) return *bad;
    if (request.unit == 0) return RequestError{"getstatus needs a unit, as in 'getstatus a3'"};
    if (words.count > 2 && !same_word(words.at[2], "xdim"))
        return RequestError{"getstatus takes only 'xdim' after its unit"};
    if (words.count > 3) return nothing_after(words.at[2]);
    // A third word has already been checked to be xdim, so the count alone decides.
    request.xdim = words.count == 3;
    return request;
}

// A request of one word alone: st, watch, unwatch, info.
ParsedRequest parse_single(const Words& words, Request::Kind kind) {
    if (words.count > 1) return nothing_after(words.at[0]);
    Request request;
    request.kind = kind;
    return request;
}

}  // namespace

ParsedRequest parse_request(std::string_view line) {
    if (!all_printable(line))
        return RequestError{"the request holds bytes that are not printable text"};
    const Words words = split(line);
    if (words.count == 0) return Request{};
    if (words.count > kMaxWords) return RequestError{"too many words in the request"};
    const std::string_view first = words.at[0];
    if (same_word(first, "pl") || same_word(first, "rf")) return parse_command(words);
    if (same_word(first, "st")) return parse_single(words, Request::Kind::status);
    if (same_word(first, "watch")) return parse_single(words, Request::Kind::watch);
    if (same_word(first, "unwatch")) return parse_single(words, Request::Kind::unwatch);
    if (same_word(first, "info")) return parse_single(words, Request::Kind::info);
    if (same_word(first, "getstatus")) return parse_getstatus(words);
    return RequestError{"unknown request " + quoted(first)};
}
