// Loading and saving the "files" and "custom_filter" keys through a real
// store file: each key on its own, damaged texts kept aside before the save
// that replaces them, bad input, and paths that are not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "saved/custom.hpp"
#include "saved/files.hpp"
#include "settings/store.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;

// The files beside the store that hold kept-aside texts.
std::vector<std::string> kept_files(const fs::path& folder) {
    // The directory is listed in no particular order, so callers should rely on the count and not
    // on positions.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".unreadable-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// Both tests that store this text read case_sensitive back as the sign that it was loaded.
const std::string kCustom = R"((recent:["*.exr"],presets:[(name:"EXR",pattern:"*.exr")],case_sensitive:true))";
// Neither loader is given this key; it is here to show that saving the others leaves its text
// alone.
const std::string kSettings = "(theme:Light)";

TEST(SavedLoad, APartlyReadTextLosesOnlyTheBadPartAndIsKeptAsideAtTheNextSave) {
    testing::TempFolder dir;
    // One site of three fails as its record; a favourite group and a tab
    // around it are fine.
    const std::string damaged =
        R"((workspace:Remote,tabs:[Dir("/home/ana/Work")],favourites:[(name:"Work",items:[(path:"/srv/a")])],)"
        R"(sites:[(name:"one",url:"sftp://a/"),(name:"two",last_used:"yesterday"),(name:"three",url:"ftp://c/")]))";
    {
        // The raw texts go in through set, which takes them without complaint. The block ends
        // after the flush, so the store opened next has to read them from disk.
        SettingsStore store = SettingsStore::open(dir.str());
        ASSERT_TRUE(store.set("settings", kSettings));
        ASSERT_TRUE(store.set("custom_filter", kCustom));
        ASSERT_TRUE(store.set("files", damaged));
        ASSERT_TRUE(store.flush());
    }
    SettingsStore store = SettingsStore::open(dir.str());
    auto files = load_files_prefs(store, "files");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->workspace, Workspace::Remote);
    EXPECT_EQ(files->tabs, (std::vector<Location>{Location::folder("/home/ana/Work")}));
    ASSERT_EQ(files->favourites.size(), 1u);
    // The stored item has only a path; the name it lacks comes back empty.
    EXPECT_EQ(files->favourites[0].items, (std::vector<Fav>{Fav{"", "/srv/a"}}));
    // The second site is dropped whole, its readable name included, and the ones around it keep
    // their order.
    ASSERT_EQ(files->sites.size(), 2u);
    EXPECT_EQ(files->sites[0].name, "one");
    EXPECT_EQ(files->sites[1].name, "three");
    auto custom = load_custom_prefs(store, "custom_filter");
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->case_sensitive);

    // The saves: only the damaged text is kept aside, once, as it was.
    EXPECT_TRUE(save_custom_prefs(store, "custom_filter", *custom));
    // This text was read in full, so replacing it leaves nothing to keep.
    EXPECT_TRUE(store.kept_aside().empty());
    EXPECT_TRUE(save_files_prefs(store, "files", *files));
    ASSERT_EQ(store.kept_aside().size(), 1u);
    EXPECT_EQ(store.kept_aside()[0].first, "files");
    // The copy must be the text as it was stored, bad site included, and not a rewrite of the
    // parts that could be read.
    EXPECT_EQ(read_file(store.kept_aside()[0].second), damaged);
    EXPECT_EQ(*store.get("settings"), kSettings);
    // The change gives the second save something new to write. What it replaces is the program's
    // own text from the save before, so the count stays at one.
    files->active = 1;
    EXPECT_TRUE(save_files_prefs(store, "files", *files));
    EXPECT_EQ(store.kept_aside().size(), 1u);
    ASSERT_TRUE(store.flush());

    // What was saved reads whole, and nothing more is kept aside.
    SettingsStore after = SettingsStore::open(dir.str());
    auto again = load_files_prefs(after, "files");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *files);
    EXPECT_TRUE(save_files_prefs(after, "files", *again));
    EXPECT_TRUE(after.kept_aside().empty());
    // The one file on disk dates from the first save; reopening and saving again neither added to
    // it nor removed it.
    EXPECT_EQ(kept_files(dir.path()).size(), 1u);
}

TEST(SavedLoad, BadInputGivesTheDefaultsLeavesTheOtherKeysAndKeepsTheText) {
    struct Bad {
        std::string label;
        std::string text;
    };
    // The binary text needs its length of 11 spelled out, since it holds NUL bytes and would
    // otherwise end after the sixth byte. The deep nesting is there for a reader that recurses
    // once per bracket and could run out of stack.
    const std::vector<Bad> bad{
        {"truncated", R"((workspace:Remote,favourites:[(name:"Work",items:[(path:"/srv)"},
        {"binary", std::string("\x7F\x45\x4C\x46\x02\x01\x00\xFF\xFE\x00(", 11)},
        {"huge", "(recent:[\"" + std::string(8u << 20, 'a')},
        {"nested 10,000 deep", "(presets:" + std::string(10'000, '[') + std::string(10'000, ']') + ")"},
    };
    for (const std::string key : {"files", "custom_filter"}) {
        for (const auto& b : bad) {
            SCOPED_TRACE(key + ": " + b.label);
            testing::TempFolder dir;
            const std::string other_key = key == "files" ? "custom_filter" : "files";
            // The healthy key gets a value that can be recognised below, so a load that wrongly
            // fell back to defaults for both keys would show.
            const std::string other_text = key == "files" ? kCustom : "(workspace:Analysis)";
            {
                SettingsStore store = SettingsStore::open(dir.str());
                ASSERT_TRUE(store.set("settings", kSettings));
                ASSERT_TRUE(store.set(other_key, other_text));
                ASSERT_TRUE(store.set(key, b.text));
                ASSERT_TRUE(store.flush());
            }
            SettingsStore store = SettingsStore::open(dir.str());
            // The store file itself is sound. The damage sits inside one key's text and only comes
            // to light when that key is loaded.
            EXPECT_FALSE(store.notice());
            auto files = load_files_prefs(store, "files");
            auto custom = load_custom_prefs(store, "custom_filter");
            if (key == "files") {
                EXPECT_FALSE(files);
                ASSERT_TRUE(custom);
                EXPECT_TRUE(custom->case_sensitive);
            } else {
                EXPECT_FALSE(custom);
                ASSERT_TRUE(files);
                EXPECT_EQ(files->workspace, Workspace::Analysis);
            }
            // The save as the window does it: every key, the defaults for
            // the broken one.
            ASSERT_TRUE(store.set("settings", kSettings));
            // A load that failed has no value, so the defaults are saved over the bad text. That
            // is the moment the text has to be put aside.
            EXPECT_TRUE(save_custom_prefs(store, "custom_filter", custom.value_or(CustomPrefs{})));
            EXPECT_TRUE(save_files_prefs(store, "files", files.value_or(FilesPrefs{})));
            ASSERT_TRUE(store.flush());
            ASSERT_EQ(store.kept_aside().size(), 1u);
            EXPECT_EQ(store.kept_aside()[0].first, key);
            // Compared inside EXPECT_TRUE so that a failure doesn't print both texts, one of which
            // is over 8 MiB.
            EXPECT_TRUE(read_file(store.kept_aside()[0].second) == b.text);
            SettingsStore after = SettingsStore::open(dir.str());
            EXPECT_EQ(*after.get("settings"), kSettings);
            // The key that failed before now loads, because the defaults have taken the bad text's
            // place.
            EXPECT_TRUE(load_files_prefs(after, "files"));
            EXPECT_TRUE(load_custom_prefs(after, "custom_filter"));
        }
    }
}

TEST(SavedLoad, PathsThatAreNotUtf8AreSavedAndComeBackAsTheSameBytes) {
    testing::TempFolder dir;
    const std::string raw = "/home/ana/\xFF\xFE caf\xE9 \xC3";  // Latin-1 and cut UTF-8 bytes
    // The raw path goes into lists, single fields and nested records alike, as any of them could
    // be written by a different route. A new field that holds a path belongs here too, or its
    // bytes go unchecked.
    FilesPrefs p;
    p.tabs = {Location::folder(raw)};
    p.pinned = {raw};
    p.favourites = {FavGroup{"G", {Fav{"", raw}}, false}};
    p.servers = {raw};
    p.sites = {SavedSite{}};
    p.sites[0].key = raw;
    p.sites[0].local_dir = raw;
    p.searches = {SavedSearch{"s", raw, "*"}};
    p.apps = {UserApp{}};
    p.apps[0].exe = raw;
    p.player.lut = raw;
    p.recent = {raw};
    p.recent_servers = {raw};
    p.dock.pinned = raw;
    p.second.tabs = {Location::folder(raw)};
    p.folder_looks = {{raw, FolderLook{}}};
    p.remote_desk.first.tabs = {Location::folder(raw)};
    p.remote_desk.dock.pinned = raw;
    {
        SettingsStore store = SettingsStore::open(dir.str());
        ASSERT_TRUE(save_files_prefs(store, "files", p));
        ASSERT_TRUE(store.flush());
    }
    SettingsStore store = SettingsStore::open(dir.str());
    auto back = load_files_prefs(store, "files");
    ASSERT_TRUE(back);
    // One comparison covers every field set above, so a single altered byte anywhere fails it.
    EXPECT_EQ(*back, p);
    // The stored text must carry the bytes as escapes in lower case. The closing quote in the
    // pattern shows that the lone last byte is written out in full before the string ends.
    EXPECT_NE(store.get("files")->find(R"(\xff\xfe caf\xe9 \xc3")"), std::string::npos);
}

}  // namespace
}  // namespace quill
