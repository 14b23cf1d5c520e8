/*
 * Reads JSON text into a tree of Json values by recursive descent and lets callers look members up
 * by key. parse_json drives a Reader, whose value() picks the method for the next piece of text by
 * its first character, and objects and arrays call value() again for their contents. All of these
 * methods advance one shared position. A false return from a parsing step ends the whole parse,
 * and parse_json then gives out no partial tree.
 */
#include "json_value.h"

#include <cstdlib>

namespace mqtt_testing {

namespace {

// Holds a view and not a copy, so the text must outlive the reader. After a failed parse the
// position is wherever reading stopped, so a reader serves for one text.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // `out` must be freshly made: for "null" nothing is written, and the default type is the
    // result.
    bool value(Json& out, int depth = 0) {
        // Bounds the recursion, so that deeply nested text fails instead of using up the stack.
        // The outermost value has depth 0, and one at depth 33 is refused.
        if (depth > 32) return false;
        blanks();
        if (at_end()) return false;
        const char c = text_[at_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.type = Json::Type::string;
            return string(out.text);
        }
        if (word("null")) return true;
        for (const bool truth : {true, false}) {
            if (word(truth ? "true" : "false")) {
                out.type = Json::Type::boolean;
                out.boolean = truth;
                return true;
            }
        }
        return number(out);
    }

    // Separates a complete text from one with something left over: in "{} x" the object reads
    // well, but the x makes the parse fail.
    bool done() {
        blanks();
        return at_end();
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;

    bool at_end() const { return at_ >= text_.size(); }
    void blanks() {
        while (!at_end() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                             text_[at_] == '\r'))
            ++at_;
    }
    // Blanks are skipped first and stay skipped even when the character does not match. That does
    // no harm between tokens, but inside a string it would lose characters.
    bool take(char c) {
        blanks();
        if (at_end() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // The view's substr stops at the end of the text, so a text shorter than the word compares
    // unequal. What follows the word is not looked at: in "nullx" the x is left for the caller to
    // stumble over.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    bool object(Json& out, int depth) {
        out.type = Json::Type::object;
        // Steps over the brace that value() has already seen.
        ++at_;
        if (take('}')) return true;
        do {
            std::string key;
            blanks();
            // After a comma another key must follow, so {"a":1,} fails here on the closing brace.
            if (at_end() || text_[at_] != '"' || !string(key) || !take(':')) return false;
            Json member;
            if (!value(member, depth + 1)) return false;
            out.members.emplace_back(std::move(key), std::move(member));
        } while (take(','));
        return take('}');
    }

    bool array(Json& out, int depth) {
        out.type = Json::Type::array;
        ++at_;
        if (take(']')) return true;
        do {
            Json item;
            // In "[1,]" the value after the comma is missing. The bracket then falls through to
            // number(), which refuses it.
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }

    // The discovery messages hold ASCII only: \uXXXX is kept for the
    // characters below 0x80, refused above.
    bool string(std::string& out) {
        // Steps over the opening quote, so the caller must have seen it at the current position.
        ++at_;
        while (!at_end()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // A control character may not stand bare in a JSON string. The cast matters where char
            // is signed: without it bytes from 0x80 up would be negative and be refused as well.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return false;
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return false;
                    const std::string hex(text_.substr(at_, 4));
                    char* end = nullptr;
                    const long code = std::strtol(hex.c_str(), &end, 16);
                    if (end != hex.c_str() + 4 || code >= 0x80) return false;
                    out += static_cast<char>(code);
                    at_ += 4;
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool number(Json& out) {
        const std::size_t start = at_;
        if (!at_end() && text_[at_] == '-') ++at_;
        // Gathers whatever characters could belong to a number and leaves the judgement to strtod.
        // "1-2" is gathered whole, but strtod stops after the 1, so the last check refuses it.
        while (!at_end() &&
               ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' ||
                text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
            ++at_;
        // Any character that starts no known value ends up here, with nothing gathered.
        if (at_ == start) return false;
        // strtod needs a terminating zero, which a view into the text does not have.
        const std::string digits(text_.substr(start, at_ - start));
        char* end = nullptr;
        out.type = Json::Type::number;
        out.number = std::strtod(digits.c_str(), &end);
        return end == digits.c_str() + digits.size();
    }
};

}  // namespace

// A value that is no object has no members, so the search needs no check of the type. The pointer
// leads into this value and lasts only as long as its members stay unchanged.
const Json* Json::find(std::string_view key) const {
    for (const auto& [name, member] : members)
        if (name == key) return &member;
    return nullptr;
}

// A member of another type counts as missing: for {"qos":1}, text_of("qos") gives `otherwise` and
// not "1".
std::string Json::text_of(std::string_view key, const std::string& otherwise) const {
    const Json* member = find(key);
    return member != nullptr && member->type == Type::string ? member->text : otherwise;
}

std::optional<Json> parse_json(std::string_view text) {
    Reader reader(text);
    Json value;
    if (!reader.value(value) || !reader.done()) return std::nullopt;
    return value;
}

}  // namespace mqtt_testing
