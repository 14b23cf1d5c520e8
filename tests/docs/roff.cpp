/*
 * Turns manual-page source into what a reader sees: escapes become plain characters, font macros
 * become pieces marked italic or not, and the tags of a LOG section become regular expressions. A
 * line goes through roff_pieces, which splits a macro's arguments, cuts them at their font escapes
 * and resolves what is left with roff_unescape; roff_text joins those pieces and log_forms builds
 * patterns from them. An empty optional means a request that is not one of the known font macros,
 * while an empty text line gives an empty list. No state passes from one call to the next.
 */
#include "docs/roff.h"

#include "docs/doc_blocks.h"

namespace doc_test {

namespace {

// The arguments of a macro line: words, or "quoted" words with blanks.
std::vector<std::string> macro_arguments(std::string_view rest) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && rest[at] == ' ') ++at;
        // Without this test, blanks at the end of the line would add an empty argument.
        if (at == rest.size()) break;
        std::string argument;
        if (rest[at] == '"') {
            ++at;
            while (at < rest.size() && rest[at] != '"') argument += rest[at++];
            // Steps over the closing quote. After an unclosed quote this leaves `at` one past the
            // end, which the outer loop's test still stops at.
            ++at;
        } else {
            while (at < rest.size() && rest[at] != ' ') argument += rest[at++];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// Splits raw text at its font escapes (\fB, \fI, \fR, \fP) into pieces,
// starting in the font `italic`.
void add_pieces(std::string_view raw, bool italic, std::vector<RoffPiece>& pieces) {
    std::string text;
    bool current = italic;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'f') {
            const char font = i + 2 < raw.size() ? raw[i + 2] : 'R';
            // The text so far belongs to the old font, so it is stored before the font changes.
            // Empty text adds no piece, as in "\fI\fR".
            if (!text.empty()) pieces.push_back({roff_unescape(text), current});
            text.clear();
            // \fP goes back to the font the text started in. Starting upright, "a\fIb\fPc" gives a
            // upright, b italic, c upright; B, R or another letter counts as upright.
            current = font == 'I' ? true : font == 'P' ? italic : false;
            i += 2;
            continue;
        }
        text += raw[i];
    }
    if (!text.empty()) pieces.push_back({roff_unescape(text), current});
}

}  // namespace

std::string roff_unescape(std::string_view text) {
    static const std::vector<std::pair<std::string_view, std::string_view>> kNamed = {
        {"(aq", "'"},  {"(dq", "\""}, {"(bu", "*"}, {"(em", "--"}, {"(en", "-"},
        {"(lq", "\""}, {"(rq", "\""}, {"(mu", "x"}, {"(co", "(c)"}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '-' || next == '\\' || next == ' ' || next == '.') {
            out += next == '\\' ? '\\' : next;
            ++i;
        } else if (next == 'e') {
            out += '\\';
            ++i;
        } else if (next == '&' || next == '/' || next == ',' || next == '%' || next == ':') {
            ++i;
        } else if (next == 'f') {
            // A two-letter font name follows a parenthesis: "\f(CW" moves i by 4 to the W, "\fB"
            // by 2 to the B, and the loop's own step then leaves the escape.
            i += text.substr(i + 2, 1) == "(" ? 4 : 2;
        } else if (next == '(') {
            bool found = false;
            // Names are compared from the parenthesis on: for "\(em", "(em" matches and i moves by
            // 3 to the m. An unlisted name keeps its backslash and the rest follows as plain text.
            for (const auto& [name, value] : kNamed)
                if (text.substr(i + 1, name.size()) == name) {
                    out += value;
                    i += name.size();
                    found = true;
                    break;
                }
            if (!found) out += text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::vector<RoffPiece>> roff_pieces(std::string_view line) {
    std::vector<RoffPiece> pieces;
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) {
        add_pieces(line, false, pieces);
        return pieces;
    }
    const std::size_t space = line.find(' ');
    const std::string macro(
        line.substr(1, space == std::string_view::npos ? line.size() - 1 : space - 1));
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    const std::vector<std::string> arguments = macro_arguments(rest);
    if (macro == "B" || macro == "I") {
        // .B and .I put one blank between arguments, however many the source has, unlike the
        // alternating macros below.
        std::string joined;
        for (const std::string& argument : arguments)
            joined += (joined.empty() ? "" : " ") + argument;
        add_pieces(joined, macro == "I", pieces);
        return pieces;
    }
    static const std::vector<std::string> kAlternating = {"BI", "IB", "BR", "RB", "IR", "RI"};
    for (const std::string& alternating : kAlternating) {
        if (macro != alternating) continue;
        // Even arguments take the macro's first letter, odd ones its second, and no blank comes
        // between: ".BI port= N" gives an upright "port=" and an italic "N".
        for (std::size_t i = 0; i < arguments.size(); ++i)
            add_pieces(arguments[i], macro[i % 2] == 'I', pieces);
        return pieces;
    }
    return std::nullopt;
}

std::optional<std::string> roff_text(std::string_view line) {
    const auto pieces = roff_pieces(line);
    if (!pieces) return std::nullopt;
    std::string text;
    for (const RoffPiece& piece : *pieces) text += piece.text;
    return text;
}

std::vector<LogForm> log_forms(std::string_view man_page) {
    std::vector<LogForm> forms;
    bool in_log = false;
    bool tag_next = false;
    for (const std::string& line : split_lines(man_page)) {
        if (starts_with(line, ".SH")) {
            in_log = trimmed(std::string_view(line).substr(3)) == "LOG";
            continue;
        }
        if (!in_log) continue;
        if (line == ".TP" || line == ".TQ") {
            tag_next = true;
            continue;
        }
        if (!tag_next) continue;
        // Cleared before the line is read, so that a tag which gives no pieces is dropped and the
        // paragraph's body is not taken for the tag.
        tag_next = false;
        const auto pieces = roff_pieces(line);
        if (!pieces) continue;
        std::string text;
        std::string pattern;
        for (const RoffPiece& piece : *pieces) {
            if (piece.italic) {
                text += "<" + piece.text + ">";
                // A placeholder must hold at least one character: "port '" followed by an italic
                // "name" and "'" becomes "port '.+?'".
                pattern += ".+?";
                continue;
            }
            text += piece.text;
            // "..." in a form stands for the rest of a line too long to show.
            for (std::size_t i = 0; i < piece.text.size(); ++i) {
                if (piece.text.compare(i, 3, "...") == 0) {
                    pattern += ".*";
                    i += 2;
                    continue;
                }
                const char c = piece.text[i];
                // Characters with a meaning in a regular expression are escaped, so "(5)" in a
                // form matches just those three characters.
                if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
                    pattern += '\\';
                pattern += c;
            }
        }
        forms.push_back({text, std::regex(pattern)});
    }
    return forms;
}

}  // namespace doc_test
