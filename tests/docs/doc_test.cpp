// The docs are tested: every block of README.md, docs/*.md, the add-on's and
// the emulator's docs, the manual pages and the example configuration that
// shows a configuration, a command a user types or a reply is run or checked
// here, one test a block; a block that is only an illustration says so, with
// its reason, and is skipped by name.

#include <iostream>
#include <map>

#include "docs/block_kinds.h"
#include "docs/live_checks.h"
#include "docs/shell_check.h"

namespace doc_test {
namespace {

const std::vector<DocBlock>& blocks() {
    // The tree is searched once, at the first call. The parameterised tests and the count below
    // therefore work from the same list.
    static const std::vector<DocBlock> found = all_blocks(doc_context().root);
    return found;
}

// Runs once for each block. A check returns its faults as text, and an empty list means that the
// block does what it shows. GTEST_SKIP leaves the body, so an illustration is never given a kind
// or a check.
TEST_P(DocBlockTest, DoesWhatItShows) {
    const DocBlock& block = GetParam();
    if (block.illustration)
        GTEST_SKIP() << block.name() << " is only an illustration: " << *block.illustration;
    const Kind kind = kind_of(block);
    Faults faults;
    // There is no default label, so that a compiler that warns about unhandled enumerators can
    // point at a kind added without a check.
    switch (kind) {
        case Kind::configuration:
            faults = check_configuration(block);
            break;
        case Kind::session:
            faults = check_session(block);
            break;
        case Kind::request_table:
            faults = check_request_table(block);
            break;
        case Kind::monitor:
            faults = check_monitor(block);
            break;
        case Kind::line_forms:
            faults = check_line_forms(block);
            break;
        case Kind::status_answer:
            faults = check_status_answer(block);
            break;
        case Kind::log:
            faults = check_log(block);
            break;
        case Kind::systemd:
            faults = check_systemd(block);
            break;
        case Kind::yaml:
            faults = check_yaml(block);
            break;
        case Kind::json:
            faults = check_json(block);
            break;
        case Kind::bytes:
            faults = check_bytes(block);
            break;
        case Kind::cpp:
            faults = check_cpp(block);
            break;
        // The braces are needed: verdict is initialised here, and C++ does not let the jump to a
        // later case label pass an initialisation in the same scope.
        case Kind::shell: {
            ShellVerdict verdict = check_shell(block);
            faults = std::move(verdict.faults);
            // The shell check also tells what it could not try on this machine. Those notes join
            // the ones that loading a configuration leaves in unchecked; they are printed at the
            // end and do not fail the test.
            unchecked.insert(unchecked.end(), verdict.unchecked.begin(), verdict.unchecked.end());
            break;
        }
        // A block that nobody can classify fails with an explanation instead of passing unseen.
        // Its writer has to give it a recognisable form or mark it as an illustration.
        case Kind::unknown:
            faults.push_back(why_no_kind(block));
            break;
    }
    // ADD_FAILURE does not end the test, so one run shows all the faults of a block.
    for (const std::string& fault : faults)
        ADD_FAILURE() << block.name() << ", checked as " << kind_name(kind) << ": " << fault;
    for (const std::string& note : unchecked)
        std::cout << block.name() << ": not checked here: " << note << "\n";
}

INSTANTIATE_TEST_SUITE_P(Docs, DocBlockTest, ::testing::ValuesIn(blocks()),
                         [](const ::testing::TestParamInfo<DocBlock>& info) {
                             return info.param.identifier();
                         });

// The count of blocks checked, by kind, and each skip with the reason its
// doc gives.
TEST(DocBlocks, EveryBlockIsCheckedOrSkippedWithTheReasonItsDocGives) {
    std::map<std::string, int> checked;
    std::map<std::string, int> per_file;
    std::vector<std::string> skipped;
    // Files are entered with 0 first, so that a file in which no block was found still shows up in
    // the listing.
    for (const std::string& file : doc_files(doc_context().root)) per_file[file] = 0;
    for (const DocBlock& block : blocks()) {
        ++per_file[block.file];
        if (block.illustration) {
            EXPECT_FALSE(block.illustration->empty())
                << block.name() << " is marked as an illustration without a reason";
            skipped.push_back(block.name() + ": " + *block.illustration);
            continue;
        }
        // kind_of is asked again here, with no check run. A block of unknown kind is counted too;
        // its failure comes from its own test.
        ++checked[std::string(kind_name(kind_of(block)))];
    }
    int total_checked = 0;
    for (const auto& [kind, count] : checked) total_checked += count;
    std::cout << blocks().size() << " blocks in " << per_file.size() << " files: " << total_checked
              << " checked, " << skipped.size() << " skipped\n";
    for (const auto& [kind, count] : checked)
        std::cout << "  checked as " << kind << ": " << count << "\n";
    for (const auto& [file, count] : per_file) std::cout << "  " << file << ": " << count << "\n";
    for (const std::string& skip : skipped) std::cout << "  skipped " << skip << "\n";
    // Guards the finder: if it came back with nothing, or if each block were marked as an
    // illustration, no block would be checked and this fails.
    EXPECT_GT(total_checked, 0);
}

// Every manual page found reads without a warning from the formatter.
TEST(DocBlocks, EveryManualPageRendersWithoutWarnings) {
    if (output_of("command -v man").empty())
        GTEST_SKIP() << "man is not installed (Debian: man-db)";
    int pages = 0;
    for (const std::string& file : doc_files(doc_context().root)) {
        // doc_files returns Markdown files, manual pages and the example configuration, so what is
        // left after these two endings is a manual page.
        if (file.ends_with(".md") || file.ends_with(".cfg")) continue;
        ++pages;
        const std::string path = (doc_context().root / file).string();
        // The order of the redirections matters. Standard error is first pointed at the output
        // that is captured, then standard output alone is thrown away; the other way round both
        // would be lost and no warning could ever be seen. The -l option makes man read the path
        // given instead of searching for a page by name.
        EXPECT_EQ(output_of("man --warnings -l '" + path + "' 2>&1 >/dev/null"), "")
            << file << " renders with warnings";
    }
    EXPECT_GT(pages, 0);
}

// The checks that run no program, each on a block it must take and one it
// must refuse, so that a check that passes everything cannot hide.
TEST(DocBlocks, EachCheckTakesAGoodBlockAndRefusesABadOne) {
    struct Case {
        const char* what;
        // A plain function pointer, so a check listed here cannot need the fixture with its daemon
        // and emulator.
        Faults (*check)(const DocBlock&);
        std::vector<std::string> good;
        std::vector<std::string> bad;
    };
    // check_shell returns a verdict with two lists. This wrapper keeps the faults, and because it
    // captures nothing it converts to the pointer type above.
    const auto shell = [](const DocBlock& block) { return check_shell(block).faults; };
    // A bad block is mostly its good one with a single thing changed, so that a refusal points at
    // the rule named in front. In the first case 04 + 96 is 9A in hexadecimal, and 9B is one too
    // many. In the second the sum 04 + 92 = 96 holds in both blocks and only the unit beside it
    // differs. In the upload, 03 is followed by three bytes, and 04 by three as well. The monitor
    // pair differs only in the blanks before "On".
    const std::vector<Case> cases = {
        {"checksums", check_bytes, {"PC> 04 96  IF> 9A        F1"}, {"PC> 04 96  IF> 9B"}},
        {"an address's unit", check_bytes, {"PC> 04 92  IF> 96   F3"}, {"PC> 04 92  IF> 96   F2"}},
        {"radio frames", check_bytes, {"RF> 60 9F 00 FF   A1 On"}, {"RF> 60 9F 00 FE   A1 On"}},
        {"an upload's length",
         check_bytes,
         {"PC> C3", "IF> 03 02 66 62"},
         {"PC> C3", "IF> 04 02 66 62"}},
        {"line forms", check_line_forms, {"<ts>State: A3 on 45   a unit"}, {"<ts>State: A3 up 45"}},
        {"monitor lines", check_monitor,
         {"01/05 14:25:09  rcvi addr unit       3 : hu A3  (_no_alias_)",
          "01/05 14:25:09  rcvi func           On : hc A"},
         {"01/05 14:25:09  rcvi addr unit       3 : hu A3  (_no_alias_)",
          "01/05 14:25:09  rcvi func      On : hc A"}},
        {"the answer to st",
         check_status_answer,
         {"<ts>Device selected", "<ts>House A: 1,3", "<ts>Device status", "<ts>House A: 1=1,3=0",
          "<ts>Security sensor status", "<ts>End status"},
         {"<ts>Device selected", "<ts>Device status", "<ts>House A: 1=1", "<ts>House A: 2=1",
          "<ts>End status"}},
        {"log lines", check_log, {"12/16/2026 11:30:02p-Found file: D3Y"}, {"Found a file: D3Y"}},
        {"drop-ins",
         check_systemd,
         {"[Service]", "ReadWritePaths=/srv/lights"},
         {"ReadWritePaths=/srv/lights"}},
        {"YAML",
         check_yaml,
         {"light:", "  - platform: mochad", "    devices:", "      - address: a3"},
         {"light:", "  - platform: mochad", "      devices:"}},
        {"a unit in YAML", check_yaml, {"address: p16"}, {"address: q3"}},
        {"JSON",
         check_json,
         {"{\"event_type\": \"dim\", \"amount\": 105}"},
         {"{\"event_type\": }"}},
        {"our options",
         shell,
         {"x10-emulator --rf w800 --group ombrelay"},
         {"x10-emulator --radio"}},
        {"requests into nc",
         shell,
         {"echo \"pl a3 on\" | nc -N -U /run/ombrelay/ombrelay.sock"},
         {"echo \"pl a3 on  # A3\" | nc -N -U /run/ombrelay/ombrelay.sock"}},
        {"units and packages",
         shell,
         {"systemctl enable --now ombrelay", "apt install ./dist/ombrelay_*.deb"},
         {"systemctl enable --now ombrelayd"}},
        {"programs", shell, {"./scripts/demo"}, {"./scripts/demonstrate"}},
    };
    for (const Case& c : cases) {
        // The check is called directly, without kind_of, so the empty info string and the made-up
        // file name play no part in choosing it. The values follow the order of DocBlock's fields:
        // file, line, info, lines, illustration.
        DocBlock good{"x.md", 1, "", c.good, std::nullopt};
        DocBlock bad{"x.md", 1, "", c.bad, std::nullopt};
        EXPECT_EQ(c.check(good), Faults{}) << c.what;
        // Any fault will do; the wording is not compared, so messages can be changed freely.
        EXPECT_NE(c.check(bad), Faults{}) << c.what;
    }
}

// The finder itself: blocks of each form are found where they are, named by
// file and first line, the marker read with its reason.
TEST(DocBlocks, FencesManualBlocksAndMarkersAreFoundAsWritten) {
    const std::vector<DocBlock> markdown =
        blocks_of("x.md",
                  "text\n\n<!-- illustration: a sketch -->\n```\nPC> 8B\n```\n\n  ```sh\n  "
                  "./scripts/demo\n  ```\n~~~yaml\na: 1\n~~~\n");
    // ASSERT, not EXPECT: the lines below index the vector and must not run when blocks are
    // lacking.
    ASSERT_EQ(markdown.size(), 3u);
    EXPECT_EQ(markdown[0].illustration, "a sketch");
    EXPECT_EQ(markdown[0].line, 5);
    EXPECT_EQ(markdown[1].lines, std::vector<std::string>{"./scripts/demo"});
    EXPECT_EQ(markdown[1].info, "sh");
    // Looking back from the second fence, the nearest line that is not blank is the first block's
    // closing fence, so the first marker does not carry over.
    EXPECT_FALSE(markdown[1].illustration);
    EXPECT_EQ(markdown[2].name(), "x.md:12 (a: 1)");

    // The .RS between marker and .nf must be stepped over, and the text must come out as a reader
    // sees it: the .B macro gone, \- as a hyphen and \(aq as an apostrophe.
    const std::vector<DocBlock> man =
        blocks_of("x.1",
                  ".TH X 1\n.PP\n.\\\" illustration: bytes in words\n.RS\n.nf\n.B x10\\-emulator "
                  "\\-\\-rf w800\nSOCKET = \\(aqa\\(aq\n.fi\n.RE\n");
    ASSERT_EQ(man.size(), 1u);
    EXPECT_EQ(man[0].illustration, "bytes in words");
    EXPECT_EQ(man[0].lines, (std::vector<std::string>{"x10-emulator --rf w800", "SOCKET = 'a'"}));
}

}  // namespace
}  // namespace doc_test
