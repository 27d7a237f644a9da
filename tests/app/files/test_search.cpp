// The subfolder and tag search over real trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/files/listing_support.hpp"
#include "app/files/search.hpp"
#include "base/path.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// One search's messages folded together. Names are a set, so the order of arrival doesn't matter
// and a name reported twice shows once. ended tells that a closing message came; end is its
// sentence, and ended with an empty end is a search that finished with nothing to report.
struct Outcome {
    std::set<std::string> names;
    std::size_t batches = 0;
    std::optional<std::string> end;
    bool ended = false;
};

// Tags left at null let the query decide. Any message that isn't a batch is taken as the closing
// one.
Outcome search_here(const std::string& folder, const std::string& query, bool show_hidden = false, bool descend = true,
                    const TagPathSet* tags = nullptr) {
    // Stays false for the whole call, so these searches run to their own end or to the limit.
    std::atomic<bool> stop{false};
    auto msgs = testing::messages_of([&](const Sender<ListingMsg>& tx) {
        search_folder_job(tx, folder, query, show_hidden, descend, tags, stop);
    });
    Outcome out;
    for (auto& m : msgs) {
        if (m.kind == ListingMsg::Kind::Batch) {
            ++out.batches;
            for (auto& e : m.entries) out.names.insert(e.name);
        } else {
            out.ended = true;
            out.end = m.text;
        }
    }
    return out;
}

// a/b/shot.exr, a/.hidden-dir/shot.exr, a/.shot.exr, link → a/b, other.txt
class SearchTree : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(root.path() / "a" / "b" / "shot.exr", 10);
        testing::write_file(root.path() / "a" / ".hidden-dir" / "shot.exr", 10);
        testing::write_file(root.path() / "a" / ".shot.exr", 10);
        testing::write_file(root.path() / "other.txt", 10);
        // The link leads back into the tree: a search that entered it would also give
        // link/shot.exr, which the exact sets below would catch.
        fs::create_directory_symlink(root.path() / "a" / "b", root.path() / "link");
    }
    TempFolder root;
};

// Each case compares the whole set, so an extra name fails as surely as a missing one.
TEST_F(SearchTree, WhatIsReportedAndWhatIsEntered) {
    const struct {
        const char* what;
        std::string query;
        bool show_hidden, descend;
        std::set<std::string> names;
    } cases[] = {
        // Two levels down the name carries both folders; the hidden folder
        // isn't entered, the hidden file is reported; the link isn't entered.
        {"hidden off", "*.exr", false, true, {"a/b/shot.exr", "a/.shot.exr"}},
        {"hidden on", "*.exr", true, true, {"a/b/shot.exr", "a/.shot.exr", "a/.hidden-dir/shot.exr"}},
        // A link to a folder is reported when it matches, never entered.
        {"link", "li", false, true, {"link"}},
        {"plain text anywhere", "SHOT", false, true, {"a/b/shot.exr", "a/.shot.exr"}},
        {"only the folder itself", "*", false, false, {"a", "other.txt", "link"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = search_here(root.str(), c.query, c.show_hidden, c.descend);
        EXPECT_EQ(o.names, c.names);
        EXPECT_TRUE(o.ended);
        EXPECT_FALSE(o.end);
    }
}

// An empty batch still arrives when nothing matches, unlike for a folder that can't be read, which
// sends none.
TEST_F(SearchTree, NothingMatchingGivesOneEmptyBatchAndDone) {
    Outcome o = search_here(root.str(), "nothing-like-this");
    EXPECT_TRUE(o.names.empty());
    EXPECT_EQ(o.batches, 1u);
    EXPECT_TRUE(o.ended);
    EXPECT_FALSE(o.end);
}

// A pointer to an empty set is not the same as null: it matches nothing. No name in the tree holds
// "#red", so the one result can only come from the tagged path.
TEST_F(SearchTree, TagsDecideInsteadOfTheQuery) {
    const TagPathSet none;
    EXPECT_TRUE(search_here(root.str(), "#red", false, true, &none).names.empty());
    // Paths compare by components: a doubled or trailing "/" is the same path.
    const TagPathSet tagged({root.str() + "//a/b/shot.exr/"});
    EXPECT_EQ(search_here(root.str(), "#red", false, true, &tagged).names, (std::set<std::string>{"a/b/shot.exr"}));
    // The tagged file lies two levels down, out of reach when subfolders aren't entered.
    EXPECT_TRUE(search_here(root.str(), "#red", false, false, &tagged).names.empty());
}

TEST(Search, AMissingFolderEndsWithItsSentenceAndNoBatch) {
    TempFolder dir;
    Outcome o = search_here(dir.str() + "/gone", "x");
    EXPECT_EQ(o.batches, 0u);
    EXPECT_EQ(o.end, "This folder doesn't exist (any more).");
}

// One and two closed folders check both forms of the sentence. The number at its end is the count
// of names found: open/x.txt is reported in spite of the closed folders.
TEST(Search, FoldersThatCantBeOpenedAreCounted) {
    for (int count : {1, 2}) {
        TempFolder dir;
        testing::open_up(dir.path());
        for (int i = 0; i < count; ++i) {
            const fs::path closed = dir.path() / ("closed" + std::to_string(i));
            fs::create_directory(closed);
            ::chmod(closed.c_str(), 0);
        }
        testing::write_file(dir.path() / "open" / "x.txt");
        ::chmod((dir.path() / "open").c_str(), 0755);
        // Root may open a folder whatever its mode, so the search has to run without those rights
        // for mode 0 to count.
        const std::string text = testing::as_unprivileged([&] {
            Outcome o = search_here(dir.str(), "x");
            return o.end.value_or("clean") + " " + std::to_string(o.names.size());
        });
        // A user other than root couldn't list the closed folders for removal while they have mode
        // 0.
        for (int i = 0; i < count; ++i) ::chmod((dir.path() / ("closed" + std::to_string(i))).c_str(), 0755);
        EXPECT_EQ(text, count == 1 ? "1 folder couldn't be searched. 1" : "2 folders couldn't be searched. 1");
    }
}

// All 150000 files share one folder, so the limit of 100000 is crossed in the middle of it.
TEST(Search, TheLimitStopsAfterTheFolderThatReachedIt) {
    TempFolder dir;
    testing::make_files(dir.path() / "many", 150000, "m", ".exr");
    Outcome o = search_here(dir.str(), "*.exr");
    // The whole folder that crossed the limit arrives; the search ends there.
    EXPECT_EQ(o.names.size(), 150000u);
    EXPECT_EQ(o.end, "Stopped at 100000 results: type more to narrow the search.");
}

// Keys drop doubled and trailing slashes but keep "/" itself and the case of letters; joining to
// "/" adds no second slash.
TEST(Search, PathKeysAndJoins) {
    const struct {
        std::string path, key;
    } keys[] = {{"/", "/"}, {"/a/b/", "/a/b"}, {"//a//b", "/a/b"}, {"/A/b", "/A/b"}};
    for (const auto& k : keys) EXPECT_EQ(place_key(k.path), k.key) << k.path;
    EXPECT_EQ(quill::join("/", "x"), "/x");
    EXPECT_EQ(quill::join("/a", "x"), "/a/x");
}

}  // namespace
}  // namespace quill
