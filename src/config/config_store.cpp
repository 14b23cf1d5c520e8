// The configuration file store: Read_Config, Write_Config and RWConfig.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "config.h"
#include "config/guarded_buffer.h"
#include "config/text.h"
#include "log/log.h"
#include "platform/files.h"

namespace {

// Room behind the file's bytes for the CR LF appended before splitting; the
// zeroed rest of the buffer keeps the text terminated.
constexpr long kSpare = 20;
// The longest file whose text still fits a guarded buffer.
constexpr long kMaxFileLength = std::numeric_limits<std::int32_t>::max() - kSpare;
// A replaced option line pads the name to this width before its '='.
constexpr std::size_t kNameWidth = 20;

enum class ReadResult { read, no_length, no_read };

// Reads the whole of the open `file` into `text`, followed by CR LF, and
// closes the file. `length` is the number of bytes read.
ReadResult read_whole(std::FILE* file, std::optional<GuardedBuffer>& text, std::size_t& length) {
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    if (end < 0) {
        std::fclose(file);
        return ReadResult::no_length;
    }
    // A file too large for a guarded buffer cannot be read whole.
    if (end > kMaxFileLength || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return ReadResult::no_read;
    }
    text.emplace(static_cast<std::size_t>(end + kSpare));
    length = std::fread(text->data(), 1, static_cast<std::size_t>(end), file);
    // A file that shrank since it was measured gives a short read: its text
    // is what was there.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        text.reset();
        return ReadResult::no_read;
    }
    // Lets a last line without a line end count as a line.
    text->data()[length] = '\r';
    text->data()[length + 1] = '\n';
    return ReadResult::read;
}

// Cuts the stripped line `line` in place at its first '=' into `key` and
// `value`, both stripped. False when the line is no option line.
bool split_option(char* line, char*& key, char*& value) {
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) return false;
    *equals = '\0';
    key = trim(line);
    value = trim(equals + 1);
    return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Letter case of A to Z aside, every character must match.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

void append_replaced_line(std::string& out, std::string_view option, std::string_view value) {
    out.append(option);
    if (option.size() < kNameWidth) out.append(kNameWidth - option.size(), ' ');
    out.append("=").append(value).append("\r\n");
}

void append_new_line(std::string& out, std::string_view option, std::string_view value) {
    out.append(option).append("  =  ").append(value).append("\r\n");
}

}  // namespace

int Read_Config(std::string& dest, std::string_view searchstr, const std::string& configfile) {
    std::FILE* file = nullptr;
    if (file_open_read(configfile, file) != 0) {
        error2("Can't open config file.", configfile);
        return 0;
    }
    std::optional<GuardedBuffer> text;
    std::size_t length = 0;
    switch (read_whole(file, text, length)) {
        case ReadResult::no_length:
            error2("Can't get length of config file.", configfile);
            return 0;
        case ReadResult::no_read:
            error2("Can't read config file.", configfile);
            return 0;
        case ReadResult::read:
            break;
    }

    // As long as the whole text, so that no line can be cut.
    GuardedBuffer line(text->size());
    readfrommem(nullptr, nullptr, 0);
    while (readfrommem(line.data(), text->data(), line.size())) {
        char* key = nullptr;
        char* value = nullptr;
        if (!split_option(trim(line.data()), key, value)) continue;
        if (same_key(key, searchstr)) {
            dest.assign(value);
            // The walk stops inside a text that is about to be released.
            readfrommem(nullptr, nullptr, 0);
            return 1;
        }
    }
    return 0;
}

int Write_Config(std::string_view option, std::string_view value, const std::string& configfile) {
    std::optional<GuardedBuffer> text;
    std::size_t length = 0;
    std::FILE* file = nullptr;
    const OsCode opened = file_open_read(configfile, file);
    if (opened == 0) {
        switch (read_whole(file, text, length)) {
            case ReadResult::no_length:
                error("Can't get length of config file.");
                return 0;
            case ReadResult::no_read:
                error2("Can't read config file.", configfile);
                return 0;
            case ReadResult::read:
                break;
        }
        // The lookups see nothing behind a zero byte: such a file is no text
        // of ours to rewrite.
        if (std::memchr(text->data(), '\0', length) != nullptr) {
            error2("Config file holds a zero byte, not rewritten: ", configfile);
            return 0;
        }
    } else if (!file_missing(opened)) {
        error("Error opening cfg file.");
        return 0;
    }
    // A missing file is an empty old text: the new file holds the option
    // line alone.
    const std::string_view old_text = text ? std::string_view(text->data(), length) : "";

    std::string out;
    out.reserve(length + 2 * (kNameWidth + option.size() + value.size()));
    bool found = false;
    {
        GuardedBuffer stripped(length + 1);
        std::size_t at = 0;
        std::string_view raw;
        // Not the lookups' splitter: it takes two LFs for one line end, and
        // the blank line between them would be lost.
        while (next_line(old_text, at, raw)) {
            std::memcpy(stripped.data(), raw.data(), raw.size());
            stripped.data()[raw.size()] = '\0';
            char* key = nullptr;
            char* ignored = nullptr;
            // Comments and notes stay where the user put them.
            if (split_option(trim(stripped.data()), key, ignored) && same_key(key, option)) {
                append_replaced_line(out, option, value);
                found = true;
            } else {
                out.append(raw).append("\r\n");
            }
        }
    }
    text.reset();
    if (!found) append_new_line(out, option, value);

    std::string_view step;
    if (const OsCode code = file_replace(configfile, out, step); code != 0) {
        error2("Can't rewrite config file (" + std::string(step) + ": " + file_error_text(code) +
                   "), left as it was: ",
               configfile);
    }
    return 0;
}

std::vector<std::string> repeated_keys(const std::string& configfile) {
    std::vector<std::string> said;
    std::FILE* file = nullptr;
    if (file_open_read(configfile, file) != 0) return said;
    std::optional<GuardedBuffer> text;
    std::size_t length = 0;
    if (read_whole(file, text, length) != ReadResult::read) return said;
    // The lookups see nothing behind a zero byte.
    const std::string_view all(text->data(), length);
    const std::string_view seen = all.substr(0, all.find('\0'));
    struct First {
        std::string key;
        std::size_t line;
    };
    std::vector<First> firsts;
    GuardedBuffer stripped(length + 1);
    std::size_t at = 0;
    std::string_view raw;
    // Numbered as an editor shows them: every line end ends one line.
    for (std::size_t number = 1; next_line(seen, at, raw); ++number) {
        std::memcpy(stripped.data(), raw.data(), raw.size());
        stripped.data()[raw.size()] = '\0';
        char* key = nullptr;
        char* value = nullptr;
        if (!split_option(trim(stripped.data()), key, value) || *key == '\0') continue;
        const auto first = std::find_if(firsts.begin(), firsts.end(),
                                        [&](const First& f) { return same_key(f.key, key); });
        if (first == firsts.end()) {
            firsts.push_back({key, number});
            continue;
        }
        std::string line(raw.substr(0, 80));
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        said.push_back("Config file: " + first->key + " is set again on line " +
                       std::to_string(number) + " ('" + line + "'), which is ignored: line " +
                       std::to_string(first->line) + " holds.");
    }
    return said;
}

bool holds_pasted_comment(std::string_view value) {
    for (std::size_t i = 1; i < value.size(); ++i)
        if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return true;
    return false;
}

void RWConfig(std::string& valuein, std::string_view option, std::string_view def,
              const std::string& cname) {
    valuein.assign(def);
    if (!Read_Config(valuein, option, cname)) Write_Config(option, def, cname);
}
