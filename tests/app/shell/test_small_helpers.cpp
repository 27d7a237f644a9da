// The list-text helpers, path text comparison and the scan-settings key.
#include <gtest/gtest.h>

#include "app/shell/small_helpers.hpp"
#include "settings/settings.hpp"

namespace quill {
namespace {

TEST(AddLineOnce, Table) {
    struct Case {
        std::string list, line, after;
        bool taken;
    } cases[] = {
        {"a\r\nb", "b", "a\r\nb", true},        // a CR before the LF belongs to the line end
        {"a\n  b \n", "b", "a\n  b \n", true},  // lines are trimmed
        {"a", " b", "a\n b", true},             // the given line is not
        {"", "x", "x", true},
        {"a\n", "b", "a\nb", true},
        {"a\nb", "B", "a\nb\nB", true},         // compared byte for byte
        // A line holding a line break would add entries of its own.
        {"a", "x\n*", "a", false},
        {"a", "x\r/home", "a", false},
        {"a", "\n", "a", false},
    };
    for (const auto& c : cases) {
        std::string list = c.list;
        EXPECT_EQ(add_line_once(list, c.line), c.taken) << c.line;
        EXPECT_EQ(list, c.after) << c.line;
    }
}

TEST(SplitCommaList, Table) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V items;
    } cases[] = {
        {"#red, Red, , ##blue, red", V{"red", "blue"}},
        {" , ,, ", V{}},
        {"", V{}},
        {"client, final, to review", V{"client", "final", "to review"}},
        {"# spaced , Grüße, GRÜSSE", V{"spaced", "Grüße", "GRÜSSE"}},  // only ASCII letters fold
    };
    for (const auto& c : cases) EXPECT_EQ(split_comma_list(c.text), c.items) << c.text;
}

TEST(SamePathText, TrailingSeparatorsOnlyCaseCounts) {
    EXPECT_TRUE(same_path_text("/mnt/Data/", "/mnt/Data"));
    EXPECT_TRUE(same_path_text("/mnt/Data//", "/mnt/Data"));
    EXPECT_FALSE(same_path_text("/mnt/Data", "/mnt/data"));
    EXPECT_TRUE(same_path_text("/", "/"));
    EXPECT_FALSE(same_path_text("/", ""));
    EXPECT_FALSE(same_path_text("/a/b", "/a//b"));
}

TEST(ScanFilterKey, ThreadsAreNotPartOfIt) {
    Settings a;
    Settings b = a;
    b.threads = 7;
    EXPECT_EQ(scan_filter_settings(a), scan_filter_settings(b));
    b.skip_hidden = !a.skip_hidden;
    EXPECT_NE(scan_filter_settings(a), scan_filter_settings(b));
    Settings c = a;
    c.exclude_files = "*.tmp";
    EXPECT_NE(scan_filter_settings(a), scan_filter_settings(c));
}

TEST(LocalDrives, Table) {
    const Drive root{"/", "System", 100, 40, false};
    const Drive share{"/mnt/share", "", 900, 300, true};
    const Drive data{"/mnt/data", "Data", 50, 5, false};
    struct Case {
        std::vector<Drive> drives, local;
    } cases[] = {
        {{root, share}, {root}},               // a local and a network drive: only the local one
        {{share, data, root}, {data, root}},   // order kept, records copied whole
        {{share}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(local_drives(c.drives), c.local) << c.drives.size();
}

}  // namespace
}  // namespace quill
