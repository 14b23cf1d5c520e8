// Whole-file services for the configuration file (opening it for reading and
// replacing its content in one step) and for the event log (appending a
// line). Each call returns 0 on success, otherwise the errno value of the
// POSIX call that failed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/os.h"

// Opens the file `path` for reading in binary mode and sets `file`, which the
// caller closes with std::fclose. A directory is refused with EISDIR, so that
// every name that opens here can also be read.
OsCode file_open_read(const std::string& path, std::FILE*& file);

// True when `code`, from file_open_read, says that no file of that name exists
// (as opposed to one that exists but cannot be read).
bool file_missing(OsCode code);

// The words for `code` that a log line needs ("Permission denied").
std::string file_error_text(OsCode code);

// Replaces the content of `path` by `content` so that the file is at every
// moment either wholly old or wholly new: the text goes to a temporary file in
// the same folder, is flushed to the disk and renamed over `path`. An existing
// file keeps its permission bits, owner and group, and one the caller may not
// write is refused; a symbolic link to an existing file stays a link and its
// target gets the new text. A new file gets 0666 less the umask.
// The new text has no name until it is complete, so a crash leaves no
// temporary file (on file systems without unnamed files, see
// file_remove_leftovers). Only a regular file is replaced.
// On failure `path` is as it was, no temporary file is left behind, and
// `failed_step` names what failed ("making a temporary file", "writing",
// ...).
OsCode file_replace(const std::string& path, std::string_view content,
                    std::string_view& failed_step);

// Removes the temporary files that an interrupted file_replace of `path` can
// have left beside it: regular files of this user named after it by the
// rewrite's own pattern. Anything else is left alone.
void file_remove_leftovers(const std::string& path);

// Appends `line` to the file `path` with one write, opening the file for this
// line alone (a missing one is created with 0666 less the umask) and closing
// it again, so a renamed or deleted file is left to whoever moved it. When a
// regular file does not end in LF (a line before was cut short by a full
// disk or a crash), the CR LF it lacks goes first (only the LF when it ends
// in CR), so that `line` starts on a line of its own; a file the process may
// only write is appended to without that look. 0 when everything was written
// and the file closed; otherwise the errno value of the call that failed,
// and what a short write got out stays in the file.
OsCode file_append_line(const char* path, std::string_view line);
