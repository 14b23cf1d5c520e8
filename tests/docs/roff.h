// Just enough roff to read the manual pages as a reader sees them: the text
// of a line, and the log lines that ombrelay(8) lists.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace doc_test {

// One piece of a macro line's text and whether it was set in italics (a
// placeholder such as "port" in "Lost serial port 'port'").
struct RoffPiece {
    std::string text;
    bool italic = false;
};

// The pieces of a text or font-macro line (.B, .I, .BI, .IB, .BR, .RB, .IR,
// .RI), escapes resolved; nothing for a comment or another request.
std::optional<std::vector<RoffPiece>> roff_pieces(std::string_view line);

// The text of a line as it reads, fonts dropped.
std::optional<std::string> roff_text(std::string_view line);

// `text` with roff's escapes resolved (\- \(aq \e \& \fB ...).
std::string roff_unescape(std::string_view text);

// A log line that a manual lists, and how to know it.
struct LogForm {
    std::string text;  // as the manual writes it, placeholders in <>
    std::regex match;  // the whole message, placeholders as any text
};

// The tagged paragraphs of the LOG section of a manual page (ombrelay(8)):
// each .TP/.TQ tag is the form of a line the daemon writes.
std::vector<LogForm> log_forms(std::string_view man_page);

}  // namespace doc_test
