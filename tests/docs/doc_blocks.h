// The blocks of the documentation that show what a user pastes or reads: the
// fenced blocks of the Markdown files, the .nf/.fi blocks of the manual
// pages, and the example configuration file as a whole.
//
// A block that is only an illustration says so right before it, with the
// reason, and is skipped by name:
//   Markdown:  <!-- illustration: the grammar in words, not a session -->
//   roff:      .\" illustration: the exchange in outline, bytes in words
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace doc_test {

struct DocBlock {
    std::string file;  // relative to the source tree, "docs/clients.md"
    int line = 0;      // the line of the block's first content line, from 1
    // The Markdown fence's info string ("sh", "yaml"), "cfg" for the example
    // configuration file, empty for a manual page's block.
    std::string info;
    // The content as a reader sees it: a manual page's escapes resolved and
    // its macros turned into their text; a fence's indentation taken off.
    std::vector<std::string> lines;
    // Set when the doc marks the block as an illustration: its reason.
    std::optional<std::string> illustration;

    // "docs/clients.md:12 ($ nc -U /run/ombrelay/ombrelay.sock)".
    std::string name() const;
    // The same as an identifier for a test name: "docs_clients_md_12".
    std::string identifier() const;
};

// Test names print a block by its name.
void PrintTo(const DocBlock& block, std::ostream* out);

// The files whose blocks are tested, relative to `root`: README.md,
// CONTRIBUTING.md when present, docs/*.md, the add-on's DOCS.md, the
// emulator's README, every manual page in the tree (a file named *.1 to *.8
// that starts with roff), and examples/ombrelay.cfg. Build folders, hidden
// folders and the Debian packaging's staging folders are not looked into.
std::vector<std::string> doc_files(const std::filesystem::path& root);

// The blocks of one file's text, found by its kind (by the file's name).
std::vector<DocBlock> blocks_of(const std::string& file, std::string_view text);

// Every block of every file under `root`, in file order.
std::vector<DocBlock> all_blocks(const std::filesystem::path& root);

// The blocks' lines split at LF (a CR before it dropped).
std::vector<std::string> split_lines(std::string_view text);

// `text` without blanks at either end.
std::string trimmed(std::string_view text);

bool starts_with(std::string_view text, std::string_view start);

}  // namespace doc_test
