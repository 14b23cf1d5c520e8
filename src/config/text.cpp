/*
 * Cuts text into lines in two ways and trims the pieces in place. readfrommem copies lines out and
 * keeps its place in the shared `pos`, so one walk runs at a time; next_line returns views into
 * the text and keeps its place in the caller's `at`.
 */
#include "config/text.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the walk in progress stands; null between walks.
const char* pos = nullptr;

}  // namespace

int readfrommem(char* g, const char* filedata, std::size_t size) {
    if (g == nullptr) {
        pos = nullptr;
        return 0;
    }
    if (pos == nullptr) pos = filedata;

    std::size_t length = 0;
    while (*pos != '\0' && *pos != '\r' && *pos != '\n') {
        if (length + 1 < size) g[length++] = *pos;
        ++pos;
    }
    if (*pos == '\0') {
        pos = nullptr;
        return 0;
    }
    if (size > 0) g[length] = '\0';
    ++pos;
    if (*pos == '\n') ++pos;
    return 1;
}

bool next_line(std::string_view text, std::size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    // Without a further line end the search gives npos, which min turns into the text's end.
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    line = text.substr(at, end - at);
    at = end;
    // In "a\r\n\r\nb" the first call leaves `at` at 3, the second gives an empty line and leaves
    // 5.
    if (at < text.size() && text[at++] == '\r' && at < text.size() && text[at] == '\n') ++at;
    return true;
}

void ltrim(char* s) {
    std::size_t first = 0;
    while (s[first] == ' ') ++first;
    if (first > 0) std::memmove(s, s + first, std::strlen(s + first) + 1);
}

std::size_t rtrim(char* s) {
    std::size_t length = std::strlen(s);
    while (length > 0 && s[length - 1] == ' ') --length;
    s[length] = '\0';
    return length;
}

char* trim(char* s) {
    rtrim(s);
    ltrim(s);
    return s;
}

void addslash(std::string& s) {
    if (!s.empty() && s.back() != '/') s.push_back('/');
}
