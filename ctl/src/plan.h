// What a command line asks for, before anything is sent: the requests for
// the daemon of a direct command, a question about the units' state, or one
// of the commands that need no power line. Every check of the arguments is
// made here, so that bad input sends nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "address.h"

// The exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

// A question answered from the daemon's table of the units.
struct Query {
    enum class Ask { on, off, dimmed, full_on, dim_level, raw_level };
    Ask ask = Ask::on;
    char house = 'A';
    // 1 to 16; 0 for the bitmap of the whole house.
    int unit = 0;
};

struct Plan {
    enum class Kind {
        send,     // `requests` to the daemon, each to be confirmed
        query,    // `query`
        info,     // the interface's status
        monitor,  // every code, until interrupted
        version,
        help,     // `topic`: a command, or empty for all of them
        nothing,  // a command with nothing to do: the daemon is a service
    };
    Kind kind = Kind::nothing;
    std::vector<std::string> requests;
    Query query;
    std::string topic;
};

// Why a command line is not carried out: `status` kExitBadInput for bad
// input, kExitFailed for a command that ombrelay does not have (what says
// what to use instead) or a default house that is not known.
struct Refusal {
    std::string what;
    int status = kExitBadInput;
};

// Reads the command word and its arguments (`words`, at least one).
std::variant<Plan, Refusal> plan_command(std::span<const std::string_view> words,
                                         const DefaultHouse& default_house);

// The syntax of every command, or of `topic` alone; empty when `topic` is
// no command.
std::string help_text(std::string_view program, std::string_view topic);
