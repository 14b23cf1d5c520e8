// Telling a web page from a client. A browser can be made to send to the
// daemon's TCP port (a form's POST, or DNS rebinding), and its body would
// then be read as requests; what a browser sends always starts with an HTTP
// request line and carries a Host header, which no client's request is.
#pragma once

#include <string_view>

// True when `line` (without its line end) is an HTTP request line or a Host
// header: "GET / HTTP/1.1", "POST http://127.0.0.1:1099/", "OPTIONS *",
// "PROPFIND /x HTTP/1.1", "Host: example.com". Method and header names may be
// in any letter case. Works as well on the first part of a longer line, so
// that a line too long to be read whole is still recognised.
bool looks_like_http(std::string_view line);
