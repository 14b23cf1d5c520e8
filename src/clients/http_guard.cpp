#include "clients/http_guard.h"

#include "text/words.h"

namespace {

// Written in lower case for same_word(). PRI opens HTTP/2 without TLS.
constexpr std::string_view kMethods[] = {"get",   "head",  "post",    "put",     "delete",
                                         "patch", "trace", "options", "connect", "pri"};

bool is_method(std::string_view word) {
    for (const std::string_view method : kMethods)
        if (same_word(word, method)) return true;
    return false;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A path, "*", or an absolute URI ("http://host/..."): what follows a method.
bool is_request_target(std::string_view word) {
    if (word == "*" || word.starts_with('/')) return true;
    const std::size_t scheme_end = word.find("://");
    if (scheme_end == 0 || scheme_end == std::string_view::npos) return false;
    for (const char c : word.substr(0, scheme_end))
        if (!is_letter(c)) return false;
    return true;
}

bool is_http_version(std::string_view word) {
    return word.size() > 5 && same_word(word.substr(0, 5), "http/");
}

}  // namespace

bool looks_like_http(std::string_view line) {
    // A header name ends at its colon, with nothing between.
    if (line.size() >= 5 && same_word(line.substr(0, 5), "host:")) return true;
    std::string_view rest = line;
    const std::string_view method = next_word(rest);
    const std::string_view target = next_word(rest);
    if (target.empty()) return false;
    if (is_method(method) && is_request_target(target)) return true;
    // A method of its own (WebDAV's, say) still names the version.
    return is_http_version(next_word(rest));
}
