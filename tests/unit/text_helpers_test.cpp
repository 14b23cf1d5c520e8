/*
 * Exercises the guarded buffers, the line splitter and the helpers that trim text and end folder
 * paths. readfrommem remembers its place between calls, so a new walk needs a restart call with a
 * null line, after which each call delivers one line until it returns 0. The walk helper reads
 * into a guarded buffer, which ties the two halves together: a write past the line damages the
 * guard tag, and the release then reports it on standard output, where a capture can see it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/guarded_buffer.h"
#include "config/text.h"
#include "support/test_support.h"

namespace {

using testing_support::StdoutCapture;

// ---- Guarded buffers ------------------------------------------------------

TEST(GuardedBuffer, HandsOutZeroedPayloadBetweenSizeWordAndGuardTag) {
    char* p = getmem(300);
    std::int32_t size = 0;
    std::memcpy(&size, p - 4, 4);
    EXPECT_EQ(size, 300);
    // The explicit length makes all 300 bytes count; a plain C string comparison would stop at the
    // first zero.
    EXPECT_EQ(std::string(p, 300), std::string(300, '\0'));
    EXPECT_EQ(std::string(p + 300, 4), "Kvo.");
    freemem(p);
}

TEST(GuardedBuffer, ReportsAnOverwrittenGuardTagOnceOnStandardOutputAndStillReleases) {
    struct Case {
        const char* what;
        std::size_t characters;  // written from the start, then a zero
        void (*release)(char*);
        std::string expected;
    };
    // A block of 300 holds 299 characters and their zero. With 300 characters the zero lands on
    // p[300], the first byte of the tag.
    const Case cases[] = {
        {"299 characters fit", 299, freemem, ""},
        {"the 300th character's zero hits the tag", 300, freemem, "[Memory Overrun Error.]\r\n"},
        {"memfree tests the tag as freemem does", 300, memfree, "[Memory Overrun Error.]\r\n"},
    };
    for (const Case& c : cases) {
        // The capture must be running before the release, since that is when the tag is tested and
        // the message printed.
        StdoutCapture out;
        char* p = getmem(300);
        std::memset(p, 'x', c.characters);
        p[c.characters] = '\0';
        c.release(p);  // the sanitizer build also proves the block is freed
        EXPECT_EQ(out.take(), c.expected) << c.what;
    }
}

// ---- Line splitter --------------------------------------------------------

// Every line a fresh walk over `text` delivers, into a buffer of `size`.
std::vector<std::string> walk(const char* text, std::size_t size = 100) {
    std::vector<std::string> lines;
    GuardedBuffer line(size);
    // Drops any place an earlier walk left behind; without it the first call could go on in that
    // older text.
    readfrommem(nullptr, nullptr, 0);
    while (readfrommem(line.data(), text, line.size())) lines.emplace_back(line.data());
    return lines;
}

TEST(LineSplitter, SplitsAtCrLfLoneCrAndLoneLfAndDropsAnUnendedLastPiece) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> lines;
    };
    // In these cases an LF right after a CR or another LF belongs to the same line end, while a CR
    // opens a new one. So LF LF gives no empty line, but LF CR and CR CR do.
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"LF LF is one line end", "a\n\nb\r\n", {"a", "b"}},
        {"CR LF CR LF", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"CR CR ends two lines", "a\r\rb\r\n", {"a", "", "b"}},
        {"LF CR ends two lines", "a\n\rb\r\n", {"a", "", "b"}},
        {"no final line end", "a\nb", {"a"}},
        {"CR LF alone", "\r\n", {""}},
        {"empty text", "", {}},
        {"blanks and tabs are kept", " \tx \r\n", {" \tx "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.text), c.lines) << c.what;
        // The walk ended, so the next one starts at its own text.
        EXPECT_EQ(walk("z\r\n"), std::vector<std::string>{"z"}) << c.what;
    }
}

TEST(LineSplitter, RestartAfterAnEarlyStopBeginsAtTheNewText) {
    char line[10];
    const char first[] = "a\r\nb\r\nc\r\n";
    const char second[] = "x\r\ny\r\n";
    readfrommem(nullptr, nullptr, 0);
    ASSERT_EQ(readfrommem(line, first, sizeof line), 1);
    EXPECT_STREQ(line, "a");
    // Without a restart the walk goes on in the text it began with.
    ASSERT_EQ(readfrommem(line, second, sizeof line), 1);
    EXPECT_STREQ(line, "b");

    // A null line is enough to restart, even with a text given. The call delivers nothing, so the
    // first line of the new text is still to come.
    EXPECT_EQ(readfrommem(nullptr, second, 0), 0);
    ASSERT_EQ(readfrommem(line, second, sizeof line), 1);
    EXPECT_STREQ(line, "x");
    ASSERT_EQ(readfrommem(line, second, sizeof line), 1);
    EXPECT_STREQ(line, "y");
    EXPECT_EQ(readfrommem(line, second, sizeof line), 0);
}

TEST(LineSplitter, NeverWritesPastTheLineBuffer) {
    StdoutCapture out;
    // Four bytes hold three characters and the zero. The rest of the long line, "defgh", is
    // dropped and does not come back as a line of its own.
    EXPECT_EQ(walk("abcdefgh\r\nxy\r\n\r\n", 4), (std::vector<std::string>{"abc", "xy", ""}));
    EXPECT_EQ(out.take(), "");  // the guard tag behind the 4 bytes is intact
}

// ---- Trimming and folder paths --------------------------------------------

TEST(Trim, RemovesOnlySpacesAtEitherEnd) {
    struct Case {
        const char* input;
        const char* ltrimmed;
        const char* rtrimmed;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  PORT = COM2  ", "PORT = COM2  ", "  PORT = COM2", "PORT = COM2"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"\tx ", "\tx ", "\tx", "\tx"},
        {"abc", "abc", "abc", "abc"},
    };
    for (const Case& c : cases) {
        // The functions edit in place, so each gets its own copy. The strings keep their old size,
        // which is why the checks compare only up to the first zero.
        std::string l = c.input, r = c.input, t = c.input;
        ltrim(l.data());
        EXPECT_STREQ(l.c_str(), c.ltrimmed) << '\'' << c.input << '\'';
        EXPECT_EQ(rtrim(r.data()), std::strlen(c.rtrimmed)) << '\'' << c.input << '\'';
        EXPECT_STREQ(r.c_str(), c.rtrimmed) << '\'' << c.input << '\'';
        // trim returns the pointer it was given, so the text left after leading spaces has to be
        // moved to the front of the buffer.
        EXPECT_EQ(trim(t.data()), t.data());
        EXPECT_STREQ(t.c_str(), c.trimmed) << '\'' << c.input << '\'';
    }
}

TEST(AddSlash, EndsANonEmptyFolderPathInExactlyOneSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/scan", "/srv/scan/"},
        {"/srv/scan/", "/srv/scan/"},
        {".", "./"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        std::string s = path;
        addslash(s);
        EXPECT_EQ(s, expected) << '\'' << path << '\'';
    }
}

}  // namespace
