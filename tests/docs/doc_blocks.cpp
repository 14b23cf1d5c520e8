/*
 * Finds the text blocks in the documentation of a source tree and returns each with its file,
 * first line, content and illustration reason. all_blocks asks doc_files for the paths, reads each
 * file and hands the text to blocks_of, which picks a reader by the file's name. The Markdown and
 * manual page readers work alike: split the text, find an opening line, look backwards for a
 * marker, then collect content up to the closing line and go on after it. No state is kept between
 * calls except compiled regexes.
 */
#include "docs/doc_blocks.h"

#include <algorithm>
#include <fstream>
#include <regex>

#include "docs/roff.h"
#include "support/test_support.h"

namespace doc_test {

namespace fs = std::filesystem;

bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A final LF ends the last line and does not start an empty one: "a\nb\n" gives "a" and "b", while
// "a\n\nb" keeps the empty line in the middle. The block readers need those empty lines, because
// they work out line numbers from the index in this vector.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

std::string DocBlock::name() const {
    std::string first;
    for (const std::string& line : lines)
        if (!trimmed(line).empty()) {
            first = trimmed(line);
            break;
        }
    // 57 bytes and three dots make a cut name exactly 60 bytes long.
    if (first.size() > 60) first = first.substr(0, 57) + "...";
    return file + ":" + std::to_string(line) + " (" + first + ")";
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so each other byte
// of the path becomes an underscore. The line number keeps two blocks of one file apart.
std::string DocBlock::identifier() const {
    std::string id;
    for (const char c : file) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return id + "_" + std::to_string(line);
}

void PrintTo(const DocBlock& block, std::ostream* out) { *out << block.name(); }

namespace {

bool is_markdown(const std::string& file) { return file.ends_with(".md"); }

// A manual page: named *.1 to *.8, and its text starts with a roff line.
bool is_man_page(const fs::path& path) {
    static const std::regex kName(R"(.*\.[1-8])");
    // The name is tested first, so that only files that could be a page are opened.
    if (!std::regex_match(path.filename().string(), kName)) return false;
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    return starts_with(first, ".") || starts_with(first, "'\\\"");
}

// The reason of an illustration marker, when `line` is one:
// "<!-- illustration: why -->" or ".\" illustration: why".
std::optional<std::string> illustration_reason(const std::string& line) {
    static const std::regex kMarkdown(R"(\s*<!--\s*illustration:\s*(.*?)\s*-->\s*)");
    static const std::regex kRoff(R"(\.\\"\s*illustration:\s*(.*?)\s*)");
    std::smatch match;
    // regex_match must cover the whole line, so a marker with other text around it does not count.
    // A marker without a reason gives an empty string, not nullopt: the block is still skipped,
    // and the test that counts the blocks reports the lack.
    if (std::regex_match(line, match, kMarkdown) || std::regex_match(line, match, kRoff))
        return match[1].str();
    return std::nullopt;
}

std::vector<DocBlock> markdown_blocks(const std::string& file, std::string_view text) {
    // The groups are the indentation, the fence and the first word after it. "  ```sh" gives an
    // indent of 2, "```" and "sh".
    static const std::regex kFence(R"((\s*)(```+|~~~+)\s*([^`\s]*).*)");
    const std::vector<std::string> lines = split_lines(text);
    std::vector<DocBlock> blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch open;
        if (!std::regex_match(lines[i], open, kFence)) continue;
        DocBlock block;
        block.file = file;
        block.line = static_cast<int>(i) + 2;
        block.info = open[3].str();
        const std::size_t indent = open[1].length();
        const std::string fence = open[2].str();
        // Only the nearest line that is not blank may be the marker. The decrement in the
        // condition lets the unsigned index reach 0 without wrapping inside the body.
        for (std::size_t back = i; back-- > 0;) {
            if (trimmed(lines[back]).empty()) continue;
            block.illustration = illustration_reason(lines[back]);
            break;
        }
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const std::string inner = trimmed(lines[j]);
            // A closing line is the opening fence and nothing else, so a block opened with four
            // backticks can show a line of three as content.
            if (starts_with(inner, fence) && trimmed(inner.substr(fence.size())).empty()) break;
            std::string content = lines[j];
            // At most the fence's own indentation comes off; deeper indentation, as in YAML,
            // belongs to the content.
            std::size_t cut = 0;
            while (cut < indent && cut < content.size() && content[cut] == ' ') ++cut;
            block.lines.push_back(content.substr(cut));
        }
        blocks.push_back(std::move(block));
        // Goes on after the closing fence, which would otherwise open a block of its own. Without
        // a closing fence j is lines.size(), the block runs to the end of the text and the loop
        // stops.
        i = j;
    }
    return blocks;
}

std::vector<DocBlock> man_blocks(const std::string& file, std::string_view text) {
    const std::vector<std::string> lines = split_lines(text);
    std::vector<DocBlock> blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != ".nf") continue;
        DocBlock block;
        block.file = file;
        block.line = static_cast<int>(i) + 2;
        // The marker comes before the block, maybe before the requests that
        // indent it.
        for (std::size_t back = i; back-- > 0;) {
            const std::string& before = lines[back];
            if (before == ".RS" || before == ".PP" || before == ".IP" || starts_with(before, ".in"))
                continue;
            block.illustration = illustration_reason(before);
            break;
        }
        std::size_t j = i + 1;
        // Lines for which roff_text gives no value show nothing to a reader and are left out.
        for (; j < lines.size() && lines[j] != ".fi"; ++j)
            if (const auto line = roff_text(lines[j])) block.lines.push_back(*line);
        blocks.push_back(std::move(block));
        i = j;
    }
    return blocks;
}

// Folders that hold what a build or the packaging made, not the tree's own
// pages: a CMake build folder wherever it is, the packages' staging folders
// under debian/.
bool skipped_folder(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with(".") || name == "dist" || name == "node_modules" ||
           fs::exists(path / "CMakeCache.txt") || path.parent_path().filename() == "debian";
}

}  // namespace

std::vector<std::string> doc_files(const fs::path& root) {
    std::vector<std::string> files;
    for (const char* name : {"README.md", "CONTRIBUTING.md"})
        if (fs::exists(root / name)) files.emplace_back(name);
    std::vector<std::string> docs;
    for (const auto& entry : fs::directory_iterator(root / "docs"))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            docs.push_back("docs/" + entry.path().filename().string());
    // Directory iteration has no set order; sorting keeps the order of the files, and so of the
    // tests, the same from run to run.
    std::sort(docs.begin(), docs.end());
    files.insert(files.end(), docs.begin(), docs.end());
    for (const char* name : {"ha-addon/ombrelay/DOCS.md", "tools/emulator/README.md"})
        if (fs::exists(root / name)) files.emplace_back(name);

    std::vector<std::string> pages;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_directory() && skipped_folder(it->path())) {
            // Keeps the iterator from entering the folder. It must come before the increment,
            // which is what would descend.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && is_man_page(it->path()))
            pages.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(pages.begin(), pages.end());
    files.insert(files.end(), pages.begin(), pages.end());
    if (fs::exists(root / "examples/ombrelay.cfg")) files.emplace_back("examples/ombrelay.cfg");
    return files;
}

// The name alone decides. Whatever is neither .md nor .cfg is read as a manual page, so a new kind
// of file in doc_files needs its branch here.
std::vector<DocBlock> blocks_of(const std::string& file, std::string_view text) {
    if (is_markdown(file)) return markdown_blocks(file, text);
    if (file.ends_with(".cfg")) {
        // The example configuration is one block: the whole file is pasted.
        DocBlock block;
        block.file = file;
        block.line = 1;
        block.info = "cfg";
        block.lines = split_lines(text);
        return {block};
    }
    return man_blocks(file, text);
}

std::vector<DocBlock> all_blocks(const fs::path& root) {
    std::vector<DocBlock> blocks;
    for (const std::string& file : doc_files(root)) {
        std::vector<DocBlock> found = blocks_of(file, testing_support::read_file(root / file));
        blocks.insert(blocks.end(), found.begin(), found.end());
    }
    return blocks;
}

}  // namespace doc_test
