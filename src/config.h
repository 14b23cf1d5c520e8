// The configuration operations: lookup and write-back of options in the
// key = value configuration file, and the per-device commands. The settings
// loaded at start-up are read_cfg's (daemon/daemon_settings.h), which reads
// them room by room.
//
// The file is read whole at every call, nothing is cached. Lines end in CR LF,
// a lone CR or a lone LF; each line is stripped of spaces (tabs are not
// blanks); a line without '=' is no option line. An option line is cut at its
// first '=' into key and value, both stripped. Keys match without regard to
// the case of the letters A to Z, and the first matching line wins. A zero
// byte ends the text, so a lookup sees only the lines wholly before it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Looks `searchstr` up in the file `configfile`. Returns 1 and sets `dest` to
// the stripped value when an option line has that key (an empty value
// counts). Returns 0 and leaves `dest` untouched when none has, and when the
// file cannot be opened, measured or read; these failures are logged
// ("Can't open config file." and the like, followed by the name).
int Read_Config(std::string& dest, std::string_view searchstr, const std::string& configfile);

// Stores `value` for `option` in the file `configfile`, and returns 0 in every
// case. Every option line with that key is replaced by `option` padded with
// spaces to 20 characters, '=' and `value`; without one, `option`, "  =  " and
// `value` is appended. Every other line (option lines, comments, blank lines)
// is kept exactly as it was read, in its place, and every line is written
// with CR LF. Each CR LF, lone CR or lone LF of the file ends one line (two
// LFs hold a blank line between them, unlike for the lookup), and a last
// line without a line end is kept as well. A missing file is created. The file is replaced in one
// step (see file_replace): on any failure it stays as it was and the failure is logged. A file that
// exists but cannot be opened, or that holds a zero byte, is left untouched with a log line.
int Write_Config(std::string_view option, std::string_view value, const std::string& configfile);

// Sets `valuein` to the value of `option` in `cname`, or to `def` when there is
// none, in which case `def` is also stored for `option` in `cname`.
void RWConfig(std::string& valuein, std::string_view option, std::string_view def,
              const std::string& cname);

// One line for each option line of the file `configfile` whose key an
// earlier line already has (the first one holds, as for the lookups): the
// key, and the line that is ignored with its number as an editor counts
// lines. Nothing when the file cannot be read.
std::vector<std::string> repeated_keys(const std::string& configfile);

// Whether the value of a setting is surely a comment pasted behind it: blanks
// and then '#'. The file takes no comment behind a value (a comment is a
// line of its own), so the settings added to the original three refuse it
// rather than take the comment for a socket or a file name.
bool holds_pasted_comment(std::string_view value);

// Looks up the command configured for device `controller` and action `ison`
// (non-zero: on), the option "control<n>on" or "control<n>off" of CFGFILE.
// Returns 1 with the stripped command line in `outbuf` (possibly empty), or 0
// with `outbuf` untouched when there is none. Never writes to the file.
int read_cmd(std::string& outbuf, int controller, int ison);
