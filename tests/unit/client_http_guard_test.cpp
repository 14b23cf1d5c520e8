#include "clients/http_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HttpGuard, RequestLinesAndHostHeadersAreHttpAndNoClientRequestIs) {
    const struct {
        std::string line;
        bool http;
    } cases[] = {
        // What a browser sends.
        {"POST / HTTP/1.1", true},
        {"GET /favicon.ico HTTP/1.1", true},
        {"OPTIONS * HTTP/1.1", true},
        {"POST http://127.0.0.1:1099/ HTTP/1.1", true},
        {"Host: 127.0.0.1:1099", true},
        {"host:rebound.example", true},
        {"HOST:   x", true},
        // Any letter case, no version (HTTP/0.9), and methods of their own.
        {"get /", true},
        {"Delete /x", true},
        {"PUT *", true},
        {"PROPFIND /calendar HTTP/1.1", true},
        {"CONNECT 127.0.0.1:1099 HTTP/1.1", true},
        {"PRI * HTTP/2.0", true},
        // The first part of a line too long to read whole.
        {"GET /" + std::string(251, 'a'), true},
        // Requests, and lines that only resemble HTTP.
        {"pl a1 on", false},
        {"PL A5 ON", false},
        {"rf a3 off", false},
        {"st", false},
        {"getstatus a1", false},
        {"getstatus a1 xdim", false},
        {"watch", false},
        {"unwatch", false},
        {"", false},
        {"   ", false},
        {"GET", false},
        {"get a1", false},
        {"post", false},
        {"delete a3", false},
        {"hosts: a", false},
        {" Host: x", false},
        {"Hostname: x", false},
        {"pl a1 on HTTP", false},
        {"GET ://x", false},
        {"GET 1://x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_http(c.line), c.http) << "'" << c.line << "'";
}

}  // namespace
