// Every text that shows a count, at one and at another count: the noun is
// singular for exactly one ("1 file", never "1 files").
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/analysis/filter_bar.hpp"
#include "app/analysis/scanning_view.hpp"
#include "app/files/list_items.hpp"
#include "app/shell/cli.hpp"
#include "base/text.hpp"
#include "fsys/compare.hpp"
#include "fsys/compare_sync.hpp"
#include "media/preview_cache.hpp"
#include "scan/scan.hpp"

namespace quill {
namespace {

// Builds a flat tree whose totals are set by hand to agree with its children: each file has size
// 1, so tree_of(2) holds f0.txt and f1.txt with files = 2 and size = 2. Keep root.files and
// root.size in step with the loop if the file size changes.
ScanNode tree_of(std::uint64_t files) {
    ScanNode root;
    root.name = "t";
    root.is_dir = true;
    for (std::uint64_t i = 0; i < files; ++i) {
        ScanNode f;
        f.name = "f" + std::to_string(i) + ".txt";
        f.size = 1;
        root.children.push_back(f);
    }
    root.files = files;
    root.size = files;
    return root;
}

// Zero takes the plural like any count other than one. 999 and 1000 sit on either side of the
// point where the first comma appears.
TEST(CountTexts, TheNounIsSingularForExactlyOne) {
    EXPECT_EQ(count_text(0, "file", "files"), "0 files");
    EXPECT_EQ(count_text(1, "file", "files"), "1 file");
    EXPECT_EQ(count_text(1234567, "file", "files"), "1,234,567 files");
    EXPECT_EQ(plural(1, "match", "matches"), "match");
    EXPECT_EQ(plural(2, "match", "matches"), "matches");
    EXPECT_EQ(group_thousands(999), "999");
    EXPECT_EQ(group_thousands(1000), "1,000");
}

// One way of producing a counted text. The fragments are searched for inside the whole text, so
// wording around them may change freely.
struct Case {
    const char* name;
    std::function<std::string(std::uint64_t)> text;
    // The fragment must reach past the noun: "in 1 file" would also be found in "in 1 files",
    // while "in 1 file," would not.
    const char* one;   // a part of the text at a count of 1
    const char* two;   // the same part at a count of 2
};

TEST(CountTexts, EveryCountedTextReadsRightAtOneAndAtTwo) {
    const std::vector<Case> cases = {
        {"filter match", [](std::uint64_t n) { return match_count_text(n, 6, 100); }, "1 file matches", "2 files match"},
        {"scan totals", [](std::uint64_t n) { return totals_line("/t", 6, n, 0.1f); }, "in 1 file,", "in 2 files,"},
        {"scan counters",
         [](std::uint64_t n) { return progress_figures(n, n, 6, 0, false, std::nullopt, std::chrono::seconds(1)).counters; },
         "1 file \u00B7 1 folder \u00B7", "2 files \u00B7 2 folders \u00B7"},
        {"folder from the scan", [](std::uint64_t n) { return folder_facts_text("docs", 6, n); }, "in 1 file (from",
         "in 2 files (from"},
        {"console report",
         [](std::uint64_t n) {
             // Folders, tree and extension figures all follow n, so one call checks both nouns of
             // the same line.
             ConsoleReport r;
             r.folder = "t";
             r.folders = n;
             return console_report_text(r, tree_of(n), {ExtStat{"txt", n, n}});
         },
         "in 1 file, 1 folder (", "in 2 files, 2 folders ("},
        {"sync title", [](std::uint64_t n) { return sync_title(std::vector<SyncItem>(n)); }, "Syncing 1 item", "Syncing 2 items"},
        {"folders match",
         [](std::uint64_t n) { return folders_match_text(std::vector<CompareRow>(n)).value_or("?"); }, "(1 item).",
         "(2 items)."},
        {"archive listing",
         [](std::uint64_t n) {
             // The count is the number of entries here, not an argument, so the list is built to
             // length n.
             std::vector<ArchiveListingEntry> entries;
             for (std::uint64_t i = 0; i < n; ++i) entries.push_back({"f" + std::to_string(i), 3, false});
             return archive_listing(entries).text;
         },
         "1 file, ", "2 files, "},
    };
    for (const Case& c : cases) {
        const std::string one = c.text(1), two = c.text(2);
        // A failure prints the case name and the full text, since the loop gives every case the
        // same source line.
        EXPECT_NE(one.find(c.one), std::string::npos) << c.name << ": " << one;
        EXPECT_NE(two.find(c.two), std::string::npos) << c.name << ": " << two;
    }
}

}  // namespace
}  // namespace quill
