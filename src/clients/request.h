// The requests a client sends, one a line, in the text protocol that hubs
// for X-10 controllers already speak: "pl a3 on", "st", "getstatus a3",
// and our own opt-in "watch" / "unwatch" and "info".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vocabulary/x10_types.h"

// The largest amount a client may name; any amount above kMaxDimSteps is
// sent as kMaxDimSteps, which already spans the whole range.
constexpr int kMaxRequestedDim = 255;

struct Request {
    enum class Kind : std::uint8_t {
        blank,      // an empty or blank line: nothing to do and no answer
        command,    // pl or rf: `command` to send
        status,     // st
        getstatus,  // getstatus: `house`, `unit`, `xdim`
        watch,      // opt in to our own lines
        unwatch,    // opt out again
        info,       // what the interface said of itself in its last status reply
    };

    Kind kind = Kind::blank;
    X10Command command;
    // A command's request in lower case with one space between its words,
    // "pl a3 dim 5", for the lines that report how it went.
    std::string text;
    int house = 0;
    int unit = 0;
    bool xdim = false;
};

// Why a line is not understood, for an error line; the words never hold a
// byte that is not printable text.
struct RequestError {
    std::string what;
};

using ParsedRequest = std::variant<Request, RequestError>;

// Reads one request line, its line end already cut (at most a few hundred
// bytes). Words are separated by blanks (spaces, tabs) and may be in any
// letter case; numbers are decimal or 0x-hex. A line with a byte that is
// not printable text (NUL and other control bytes but tab, bytes above
// 0x7E) is refused whatever it says.
ParsedRequest parse_request(std::string_view line);
