// Text helpers of the configuration store: a line splitter over a text held
// in memory, trimming of blanks and completion of folder paths. Only the
// space character counts as a blank.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Delivers the next line of a zero-terminated text, without its line end,
// into `g`, which holds `size` bytes (size >= 1); the line is zero-terminated
// there. A line that does not fit is cut to size - 1 characters and the rest
// of it is skipped. A CR LF, a lone CR or a lone LF ends a line; a LF right
// after a line end is part of that line end, so two LFs end one line.
//
// Returns 1 when a line was delivered, 0 at the end of the text; a last piece
// without a line end is not delivered. The walk keeps its place between calls
// in one process-wide position: the first call of a walk starts at `filedata`,
// later calls ignore `filedata` and go on where the last one stopped. A call
// with a null `g` is a restart: it forgets the position and returns 0. Begin
// every walk with a restart, since a walk given up early leaves its position
// inside its text.
int readfrommem(char* g, const char* filedata, std::size_t size);

// Takes the line of `text` that starts at `at` into `line`, without its line
// end, and moves `at` past that line end. Unlike readfrommem, every CR LF,
// lone CR and lone LF ends exactly one line, so that no blank line is lost,
// and a last piece without a line end is a line too. False once `at` has
// reached the end of `text`; `line` is then untouched.
bool next_line(std::string_view text, std::size_t& at, std::string_view& line);

// Removes leading spaces from `s`, in place.
void ltrim(char* s);
// Removes trailing spaces from `s`, in place; returns the new length.
std::size_t rtrim(char* s);
// Removes leading and trailing spaces from `s`, in place; returns `s`.
char* trim(char* s);

// Appends '/' to the folder path `s` unless it already ends in one; an empty
// path (the working directory) stays empty.
void addslash(std::string& s);
