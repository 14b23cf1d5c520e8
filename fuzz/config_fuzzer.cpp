// Fuzz target: any content of the configuration file, then lookups and
// write-backs, each checked against a plain model of the file's lines.
//
// The model: the text ends at its first zero byte; a CR LF, a lone CR or a
// lone LF ends a line; for the lookups a LF right after a line end belongs
// to it, while the write-back keeps every line, blank ones included; the
// last piece without a line end is a line too, unless a zero byte cut it. A
// line holding '=' is an option line: key before the first '=', value after
// it, both stripped of spaces; keys match regardless of the case of A to Z
// and the first match wins.
//
// Checked: every lookup finds what the model finds; a write-back keeps every
// line of the file, option or not, exactly as it was and in its place (only
// the lines of the option written are replaced, or the option's line is
// appended); a file holding a zero byte is never rewritten; a lookup that
// finds its option writes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "fuzz_support.h"

namespace {

constexpr char kFile[] = "fuzz.cfg";
constexpr char kWritten[] = "written value";
// Lookups per input of keys found in the content.
constexpr std::size_t kMostContentKeys = 16;
constexpr std::size_t kNameWidth = 20;
const char* const kFixedKeys[] = {"PORT", "HOUSECODE", "SCANDIRECTORY", "control1on", ""};

struct Line {
    std::string raw;
    bool option = false;
    std::string key;
    std::string value;
};

std::string strip(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// How the lines of a text are told apart.
enum class LineEnds {
    lookup,      // a LF right after a line end belongs to that line end
    write_back,  // every CR LF, lone CR and lone LF ends one line
};

std::vector<Line> lines_of(std::string_view text, LineEnds rule) {
    const std::size_t zero = text.find('\0');
    const bool cut = zero != std::string_view::npos;
    if (cut) text = text.substr(0, zero);
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", at);
        Line line;
        if (end == std::string_view::npos) {
            if (cut) break;
            line.raw = text.substr(at);
            at = text.size();
        } else {
            line.raw = text.substr(at, end - at);
            at = end + 1;
            const bool after_cr = text[end] == '\r';
            if (at < text.size() && text[at] == '\n' && (after_cr || rule == LineEnds::lookup))
                ++at;
        }
        const std::string stripped = strip(line.raw);
        const std::size_t equals = stripped.find('=');
        if (equals != std::string::npos) {
            line.option = true;
            line.key = strip(std::string_view(stripped).substr(0, equals));
            line.value = strip(std::string_view(stripped).substr(equals + 1));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::string> model_lookup(const std::vector<Line>& lines, std::string_view key) {
    for (const Line& line : lines)
        if (line.option && same_key(line.key, key)) return line.value;
    return std::nullopt;
}

// The file after `option` = `value` was written back into `text`.
std::string model_write(std::string_view text, std::string_view option, std::string_view value) {
    if (text.find('\0') != std::string_view::npos) return std::string(text);
    std::string out;
    bool found = false;
    for (const Line& line : lines_of(text, LineEnds::write_back)) {
        if (line.option && same_key(line.key, option)) {
            out.append(option);
            if (option.size() < kNameWidth) out.append(kNameWidth - option.size(), ' ');
            out.append("=").append(value).append("\r\n");
            found = true;
        } else {
            out.append(line.raw).append("\r\n");
        }
    }
    if (!found) out.append(option).append("  =  ").append(value).append("\r\n");
    return out;
}

std::string read_file() {
    std::ifstream in(kFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(std::string_view text) {
    std::ofstream(kFile, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

[[noreturn]] void fail(const char* what, std::string_view key) {
    std::fprintf(stderr, "config_fuzzer: %s (key \"%.*s\")\n", what, static_cast<int>(key.size()),
                 key.data());
    std::abort();
}

// Every key looks up as the model of `text` says.
void check_lookups(std::string_view text, const std::vector<std::string>& keys) {
    const std::vector<Line> lines = lines_of(text, LineEnds::lookup);
    for (const std::string& key : keys) {
        std::string found = "untouched";
        const int rc = Read_Config(found, key, kFile);
        const std::optional<std::string> expected = model_lookup(lines, key);
        if (rc != (expected ? 1 : 0)) fail("lookup found what the model does not", key);
        if (found != expected.value_or("untouched")) fail("lookup gave another value", key);
    }
}

void check_file(const std::string& expected, std::string_view key, const char* what) {
    if (read_file() != expected) fail(what, key);
}

// A key that no line of `lines` has.
std::string missing_key(const std::vector<Line>& lines) {
    for (int n = 0;; ++n) {
        std::string key = "FuzzMissing" + std::to_string(n);
        if (!model_lookup(lines, key)) return key;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::enter_scratch_folder("config", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::keep_log_small();
    const std::string content(reinterpret_cast<const char*>(data), size);
    write_file(content);

    const std::vector<Line> lines = lines_of(content, LineEnds::lookup);
    std::vector<std::string> keys(std::begin(kFixedKeys), std::end(kFixedKeys));
    std::vector<std::string> content_keys;
    for (const Line& line : lines)
        if (line.option && content_keys.size() < kMostContentKeys) content_keys.push_back(line.key);
    keys.insert(keys.end(), content_keys.begin(), content_keys.end());
    check_lookups(content, keys);

    // An option that is there is only read.
    if (!content_keys.empty()) {
        std::string value;
        RWConfig(value, content_keys.front(), "default", kFile);
        if (value != *model_lookup(lines, content_keys.front()))
            fail("read-or-write gave another value", content_keys.front());
        check_file(content, content_keys.front(), "read-or-write of a present option wrote");
    }

    // A missing option is appended; every line read before stays as it was.
    const std::string missing = missing_key(lines);
    std::string value;
    RWConfig(value, missing, kWritten, kFile);
    if (value != kWritten) fail("read-or-write did not give the default", missing);
    const std::string appended = model_write(content, missing, kWritten);
    check_file(appended, missing, "write-back of a missing option changed other lines");
    keys.push_back(missing);
    check_lookups(appended, keys);

    // An option that is there is replaced, and nothing else.
    if (!content_keys.empty()) {
        Write_Config(content_keys.back(), kWritten, kFile);
        check_file(model_write(appended, content_keys.back(), kWritten), content_keys.back(),
                   "write-back of a present option changed other lines");
    }
    return 0;
}
