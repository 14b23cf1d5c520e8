// What kind of thing a documentation block shows, and the checks that need
// no running program: each returns the faults it found, none when the block
// does what it says.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "docs/doc_blocks.h"
#include "docs/roff.h"

namespace doc_test {

using Faults = std::vector<std::string>;

enum class Kind {
    configuration,  // KEY = value lines and comment lines
    session,        // "$ nc -U ...", then requests and the daemon's replies
    request_table,  // "pl a17 on   <ts>Error: ...", "getstatus a3 -> on | off"
    line_forms,     // "<ts>State: A3 on 45   a unit changed": the grammar of lines
    status_answer,  // the answer to st, "<ts>Device selected" to "<ts>End status"
    monitor,        // what "ombrelay-ctl monitor" prints, a code a line
    shell,          // commands a user types
    systemd,        // a unit's drop-in: [Service], Key=value
    yaml,           // Home Assistant's configuration
    json,           // a payload
    log,            // lines of the daemon's log
    bytes,          // bytes on the serial line or the radio receiver's
    cpp,            // the emulator's library called from a test
    unknown,
};

std::string_view kind_name(Kind kind);

// What the checks read besides the block: the source tree and the log lines
// that ombrelay(8) lists.
struct DocContext {
    std::filesystem::path root;
    std::vector<LogForm> log_forms;
};

const DocContext& doc_context();

// The kind of a block: from its fence's info string when it names one
// (sh, ini, yaml, json, cpp), else from what its lines look like.
Kind kind_of(const DocBlock& block);

// Why no kind fits a block, for its failure.
std::string why_no_kind(const DocBlock& block);

// The checks of the kinds that run no program.
Faults check_line_forms(const DocBlock& block);
Faults check_status_answer(const DocBlock& block);
Faults check_monitor(const DocBlock& block);
Faults check_log(const DocBlock& block);
Faults check_systemd(const DocBlock& block);
Faults check_yaml(const DocBlock& block);
Faults check_json(const DocBlock& block);
Faults check_bytes(const DocBlock& block);
Faults check_cpp(const DocBlock& block);

// Text helpers the checks share.
// A client line's timestamp, written "<ts>" or as a real one "12/17 03:50:01 ".
bool has_client_timestamp(std::string_view line);
// The line without that timestamp.
std::string without_client_timestamp(std::string_view line);
// A line of a form block split at its first run of two or more blanks: the
// form, and its note ("<ts>Port: lost   the serial port is gone").
std::pair<std::string, std::string> form_and_note(std::string_view line);

}  // namespace doc_test
