/*
 * Tests the directory search made of DosFindFirst(), DosFindNext() and DosFindClose(), and also
 * DosDelete(), on real files in temporary folders. A search that opens is stepped until
 * DosFindNext() gives a non-zero code and is then closed; one that fails to open needs no close.
 * list() wraps this sequence for tests that compare names, while others drive it themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "platform/os.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

std::set<std::string> list(const std::string& pattern, NameFilter wanted = nullptr) {
    // Static, so successive calls reuse one object. That works because each call leaves the search
    // either closed or not opened.
    static DirSearch search;
    std::set<std::string> names;
    FindEntry entry;
    if (DosFindFirst(pattern, search, entry, wanted) != 0) return names;
    do {
        names.insert(entry.achName);
    } while (DosFindNext(search, entry) == 0);
    DosFindClose(search);
    return names;
}

TEST(DirectorySearch, DeliversRegularFilesOnly) {
    TempDir dir;
    write_file(dir / "D3Y", "");
    write_file(dir / "notes.txt", "x");
    write_file(dir / ".D4Y", "");
    std::filesystem::create_directory(dir / "D5N");
    // A link is left out even where, as here, it leads to a regular file.
    std::filesystem::create_symlink(dir / "D3Y", dir / "D6Y");
    std::filesystem::create_symlink(dir / "missing", dir / "D7Y");
    ASSERT_EQ(mkfifo((dir / "D8Y").c_str(), 0600), 0);

    EXPECT_EQ(list(dir.path().string() + "/*"), (std::set<std::string>{"D3Y", "notes.txt"}));
}

TEST(DirectorySearch, FilterSkipsNamesBeforeTheyAreLookedAt) {
    TempDir dir;
    write_file(dir / "D3Y", "");
    write_file(dir / "other", "");
    const NameFilter starts_with_d = [](const char* name) { return name[0] == 'D'; };
    EXPECT_EQ(list(dir.path().string() + "/*", starts_with_d), (std::set<std::string>{"D3Y"}));
}

TEST(DirectorySearch, EmptyOrMissingFolderGivesAnErrorAndNoOpenSearch) {
    TempDir dir;
    DirSearch search;
    FindEntry entry;
    EXPECT_NE(DosFindFirst(dir.path().string() + "/*", search, entry, nullptr), 0u);
    // -1 marks a search that is not open, so the caller has nothing to close.
    EXPECT_EQ(search.fd, -1);
    EXPECT_EQ(DosFindFirst(dir.path().string() + "/missing/*", search, entry, nullptr),
              static_cast<OsCode>(ENOENT));
    EXPECT_EQ(search.fd, -1);
}

TEST(DirectorySearch, EmptyPatternFolderIsTheWorkingDirectory) {
    TempDir dir;
    write_file(dir / "D1N", "");
    testing_support::WorkingDirectory in_dir(dir.path());
    EXPECT_EQ(list("*"), (std::set<std::string>{"D1N"}));
}

TEST(DirectorySearch, DeletingTheCurrentFileDoesNotEndTheSearch) {
    TempDir dir;
    const int count = 2000;  // more than one buffer of entries
    for (int i = 0; i < count; ++i) write_file(dir / ("f" + std::to_string(i)), "");
    DirSearch search;
    FindEntry entry;
    int seen = 0;
    ASSERT_EQ(DosFindFirst(dir.path().string() + "/*", search, entry, nullptr), 0u);
    do {
        ++seen;
        // Each file is deleted as soon as it is delivered, so the folder shrinks under the open
        // search. The count at the end shows that none was skipped.
        ASSERT_EQ(DosDelete((dir / entry.achName).string()), 0u);
    } while (DosFindNext(search, entry) == 0);
    DosFindClose(search);
    EXPECT_EQ(seen, count);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Delete, MissingFileGivesItsErrno) {
    TempDir dir;
    EXPECT_EQ(DosDelete((dir / "gone").string()), static_cast<OsCode>(ENOENT));
}

}  // namespace
