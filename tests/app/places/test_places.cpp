// The places of the sidebar worked out apart from drawing: Back and Forward
// of a tab, path equality, favourite groups and where a drag lands, Quick
// access from a user-dirs.dirs text, drive titles and the network rows, and
// the saved sites in their groups.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "app/files/history.hpp"
#include "base/path_key.hpp"
#include "app/files/favourites.hpp"
#include "app/places/quick_access.hpp"
#include "app/files/sidebar.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {
namespace {

Location dir(std::string p) { return Location::folder(std::move(p)); }

// --- history and path equality ----------------------------------------------------

TEST(TabHistory, BackKeepsTwoHundredAndARepushKeepsForward) {
    // Each push moves the place shown onto back and makes the new one current. After 250 pushes
    // /f249 is shown, and back was offered Computer plus /f0 to /f248, 250 entries. The cap drops
    // from the front, which leaves /f49 to /f248.
    History h;
    h.current = Location::computer();
    for (int i = 0; i < 250; ++i) h.push(dir("/f" + std::to_string(i)));
    ASSERT_EQ(h.back.size(), 200u);
    EXPECT_EQ(h.back.front(), dir("/f49"));   // the 50 oldest (Computer, f0…f48) are gone
    EXPECT_EQ(h.back.back(), dir("/f248"));   // the place shown before the last move
    // Two steps back, then the place shown again written another way.
    for (int i = 0; i < 2; ++i) {
        // A step back done by hand on the three fields: the place shown goes onto forward before
        // it is overwritten, then back gives up its last entry. Twice over, forward holds /f249
        // and /f248, and back shrinks from 200 to 198.
        h.forward.push_back(h.current);
        h.current = h.back.back();
        h.back.pop_back();
    }
    ASSERT_EQ(h.current, dir("/f247"));
    for (const char* same : {"/f247/", "//f247", "/./f247", "/f247/."}) {
        // Pushing the place already shown must change neither list, however it is spelt. Counting
        // the push as a move would empty forward and add a second /f247 to back.
        h.push(dir(same));
        EXPECT_EQ(h.forward.size(), 2u) << same;
        EXPECT_EQ(h.back.size(), 198u) << same;
    }
    // A real move gives up the way forward, since /f248 and /f249 no longer follow from the place
    // shown.
    h.push(dir("/elsewhere"));
    EXPECT_TRUE(h.forward.empty());
}

// Computer has to differ from the root folder "/" in both directions, or one of the two moves here
// would be swallowed as a repeat. The third push is such a repeat, so back stays at two entries:
// Computer and "/".
TEST(TabHistory, ComputerPageIsAPlaceOfItsOwn) {
    History h;
    h.current = Location::computer();
    h.push(dir("/"));
    ASSERT_EQ(h.back.size(), 1u);
    EXPECT_TRUE(h.back.front().is_computer());
    h.push(Location::computer());
    h.push(Location::computer());
    EXPECT_EQ(h.back.size(), 2u);
}

// Repeated slashes, "." components and a trailing slash don't count towards equality; letter case
// does. The comparison works on the text alone, which is why "/a/b/.." stays different from "/a".
TEST(PathEquality, ComponentsCompareAsBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/a/b\\c", "/a/b/c", false},  // "\" is part of a name here
        {"/a/b/", "/a/b", true},
        {"/a//b", "/a/b", true},
        {"/a/./b", "/a/b", true},
        {"/a/b/.", "/a/b", true},
        {"/A/b", "/a/b", false},
        {"/a/b/..", "/a", false},  // ".." is not resolved: it may be a link's parent
        {"/", "//", true},
        {"/a/bc", "/a/b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// A folder counts as inside itself, and "/" holds every absolute path tried here. "/a/bc" begins
// with the text "/a/b" yet is not inside it, so a plain prefix test would give the wrong answer.
// An empty root holds nothing.
TEST(PathEquality, InsideByWholeComponents) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    } cases[] = {
        {"/a/b/c", "/a/b", true},  {"/a/bc", "/a/b", false},    {"/a//b/./c", "/a/b/", true},
        {"/a/b", "/a/b/.", true},  {"/x", "/", true},           {"/", "/", true},
        {"/a", "/a/b", false},     {"/a/b\\c", "/a/b", false}, {"/a/b", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_inside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

// --- favourite groups -------------------------------------------------------------

std::vector<std::string> paths_of(const FavGroup& g) {
    // Keeps group order and the exact spelling stored, and leaves labels out. Comparing against
    // "/A" therefore also shows that "/A" was kept and not a later "/A/".
    std::vector<std::string> out;
    for (const Fav& f : g.items) out.push_back(f.path);
    return out;
}

// Builds the items directly, without the functions under test, so no duplicate is filtered out
// here. Labels start empty, which makes a favourite show its folder's own name.
FavGroup group(std::string name, std::vector<std::string> paths) {
    FavGroup g{std::move(name), {}, false};
    for (auto& p : paths) g.items.push_back(Fav{"", std::move(p)});
    return g;
}

using Paths = std::vector<std::string>;

TEST(FavouriteGroups, StartRepairMovesPinnedFoldersIn) {
    FilesPrefs record;
    // "/A/" is the same folder as "/A", so three pinned entries become two favourites, in pinned
    // order. With no group to put them in, one named Favourites is made.
    record.pinned = {"/A", "/B", "/A/"};
    ensure_favourite_groups(record);
    ASSERT_EQ(record.favourites.size(), 1u);
    EXPECT_EQ(record.favourites[0].name, "Favourites");
    EXPECT_EQ(paths_of(record.favourites[0]), (Paths{"/A", "/B"}));
    // The pinned list is emptied once its folders have moved, so a second run finds nothing left
    // to move.
    EXPECT_TRUE(record.pinned.empty());

    FilesPrefs two;
    two.favourites = {group("Work", {}), group("Other", {"/B"})};
    // The repair looks through all groups before adding, unlike add_to_favourites, which asks only
    // the first. "/B/" is therefore dropped and only "/C" lands in the first group.
    two.pinned = {"/B/", "/C"};
    ensure_favourite_groups(two);
    EXPECT_EQ(paths_of(two.favourites[0]), (Paths{"/C"}));  // /B sits in the second group already
    EXPECT_EQ(paths_of(two.favourites[1]), (Paths{"/B"}));
}

TEST(FavouriteGroups, AddingReportsWhereAndSkipsWhatIsThere) {
    std::vector<FavGroup> groups{group("Work", {"/w"}), group("Other", {"/o"})};
    // "Already in" is reported only when the call added nothing; one new folder among known ones
    // is enough for "Added to", as the next call shows.
    EXPECT_EQ(add_to_favourites(groups, {"/w/"}), "Already in Work");
    EXPECT_EQ(paths_of(groups[0]), (Paths{"/w"}));
    EXPECT_EQ(add_to_favourites(groups, {"/w", "/n"}), "Added to Work");
    EXPECT_EQ(paths_of(groups[0]), (Paths{"/w", "/n"}));
    // Only the first group is asked: a folder of the second goes in too.
    EXPECT_EQ(add_to_favourites(groups, {"/o"}), "Added to Work");
    EXPECT_EQ(paths_of(groups[0]), (Paths{"/w", "/n", "/o"}));
    // At a position, with repeats inside one call collapsed.
    EXPECT_EQ(add_paths_to_group(groups, 1, 0, {"/x", "/y", "/x/"}), 2u);
    // New folders go in before "/o" in the order given. The count returned is of folders really
    // added: three were passed, two went in.
    EXPECT_EQ(paths_of(groups[1]), (Paths{"/x", "/y", "/o"}));
    // A group index past the end adds nothing and reports 0.
    EXPECT_EQ(add_paths_to_group(groups, 7, std::nullopt, {"/z"}), 0u);
    // Remove from Favourites clears the folder from every group.
    remove_from_favourites(groups, {"/o/"});
    // "/o" was in both groups by now, so both lists show the removal.
    EXPECT_EQ(paths_of(groups[0]), (Paths{"/w", "/n"}));
    EXPECT_EQ(paths_of(groups[1]), (Paths{"/x", "/y"}));
}

TEST(FavouriteGroups, RemovingAGroupHandsItsFavouritesOn) {
    std::vector<FavGroup> groups{group("A", {"/1", "/2"}), group("B", {"/2", "/3"}), group("C", {"/4", "/3"})};
    auto first = groups;
    // The favourites of a removed group go to the end of a neighbour, the next one here. B already
    // holds "/2", so only "/1" is appended.
    remove_group(first, 0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].name, "B");
    EXPECT_EQ(paths_of(first[0]), (Paths{"/2", "/3", "/1"}));
    auto last = groups;
    // The last group has no next one, so its favourites go to the one before. B has "/3" already
    // and gains only "/4".
    remove_group(last, 2);
    EXPECT_EQ(paths_of(last[1]), (Paths{"/2", "/3", "/4"}));
    std::vector<FavGroup> one{group("Only", {"/1"})};
    // The only group stays, so there is a first group left for later additions.
    remove_group(one, 0);
    EXPECT_EQ(one.size(), 1u);
    // An index past the end removes nothing.
    remove_group(groups, 9);
    EXPECT_EQ(groups.size(), 3u);
}

// The target position counts places in the list as it stands before the move. Moving item 1 to
// position 3 puts "/b" in front of "/d"; once "/b" is taken out, that place is index 2. A position
// past the end means the end. When the target group already holds the folder, the moved entry
// leaves its old group and the one already there stays.
TEST(FavouriteGroups, MovingTable) {
    struct Case {
        const char* what;
        std::size_t from_g, from_i, to_g, to_pos;
        Paths first, second;
    } cases[] = {
        {"within a group, forward", 0, 1, 0, 3, {"/a", "/c", "/b", "/d", "/e"}, {"/b", "/x"}},
        {"within a group, past the end", 0, 1, 0, 9, {"/a", "/c", "/d", "/e", "/b"}, {"/b", "/x"}},
        {"within a group, backward", 0, 3, 0, 0, {"/d", "/a", "/b", "/c", "/e"}, {"/b", "/x"}},
        {"to a group holding the folder", 0, 1, 1, 0, {"/a", "/c", "/d", "/e"}, {"/b", "/x"}},
        {"to another group", 0, 0, 1, 1, {"/b", "/c", "/d", "/e"}, {"/b", "/a", "/x"}},
        {"a stale index changes nothing", 0, 7, 1, 0, {"/a", "/b", "/c", "/d", "/e"}, {"/b", "/x"}},
    };
    for (const Case& c : cases) {
        std::vector<FavGroup> groups{group("One", {"/a", "/b", "/c", "/d", "/e"}), group("Two", {"/b", "/x"})};
        // Marks the "/b" of the second group, so the case that moves another "/b" there can tell
        // the existing entry from the incoming one. Paths alone would look the same either way.
        groups[1].items[0].label = "kept label";
        move_favourite(groups, c.from_g, c.from_i, c.to_g, c.to_pos);
        EXPECT_EQ(paths_of(groups[0]), c.first) << c.what;
        EXPECT_EQ(paths_of(groups[1]), c.second) << c.what;
        EXPECT_EQ(groups[1].items[0].label, "kept label") << c.what;
    }
}

// The question every folder row asks in every frame ("is it a favourite?")
// looks in a set kept between frames: asked again and again it is worked
// out once, and each change of which folders are favourites shows at once.
TEST(FavouriteGroups, KeptSetFollowsEveryChange) {
    std::vector<FavGroup> groups{group("One", {"/a", "/b/"}), group("Two", {"/c"})};
    FavouriteKeys keys;
    // Two thousand questions, half of them with the answer no, must cost one build. A miss that
    // caused a rebuild would show in builds().
    for (int i = 0; i < 1000; ++i) {
        // The favourite is stored as "/b/", so the set has to compare by path equality and not by
        // the stored text.
        ASSERT_TRUE(keys.holds(groups, "/b"));
        ASSERT_FALSE(keys.holds(groups, "/d"));
    }
    EXPECT_EQ(keys.builds(), 1u);
    // The steps share one groups vector and run in order, each starting from what the last one
    // left. By the move, the first group holds "/b/" and "/d"; removing the second group then
    // hands "/b/", "/e" and "/c" back to the first.
    struct Step {
        const char* what;
        std::function<void()> change;
        Paths in, out;
    } steps[] = {
        {"added", [&] { add_to_favourites(groups, {"/d"}); }, {"/d", "/a//"}, {"/e"}},
        {"added at a position", [&] { add_paths_to_group(groups, 1, 0, {"/e"}); }, {"/e"}, {"/f"}},
        {"removed", [&] { remove_from_favourites(groups, {"/a/"}); }, {"/b", "/c"}, {"/a"}},
        {"moved to another group", [&] { move_favourite(groups, 0, 0, 1, 0); }, {"/b", "/c"}, {"/a"}},
        {"a group removed", [&] { remove_group(groups, 1); }, {"/b", "/c", "/e"}, {"/a"}},
        // Changed behind the functions' back: the count tells.
        {"pushed directly", [&] { groups[0].items.push_back(Fav{"", "/z"}); }, {"/z"}, {"/a"}},
    };
    for (const Step& s : steps) {
        // Nothing tells keys about the change; the next holds() has to notice it by itself.
        s.change();
        for (const std::string& p : s.in) EXPECT_TRUE(keys.holds(groups, p)) << s.what << ": " << p;
        for (const std::string& p : s.out) EXPECT_FALSE(keys.holds(groups, p)) << s.what << ": " << p;
    }
    std::vector<FavGroup> none;
    // A new FavouriteKeys asked about no groups at all must still answer no, even for "/".
    EXPECT_FALSE(FavouriteKeys{}.holds(none, "/"));
}

TEST(FavouriteGroups, LabelsAndRenames) {
    std::vector<FavGroup> groups{group("Work", {"/srv/projects", "/"})};
    // Without a label the last path component is shown. "/" has no such component, so it shows as
    // itself.
    EXPECT_EQ(favourite_label(groups[0].items[0]), "projects");
    EXPECT_EQ(favourite_hover(groups[0].items[0]), "/srv/projects");
    EXPECT_EQ(favourite_label(groups[0].items[1]), "/");
    // The edit says which favourite or group is renamed, by index; the new text is passed apart
    // from it and trimmed before use.
    FavEdit fav{FavEdit::What::Favourite, 0, 0, "", false};
    apply_favourite_rename(groups, fav, "  Jobs  ");
    EXPECT_EQ(groups[0].items[0].label, "Jobs");
    // With a label set, the hover text adds the label above the path, since the row no longer
    // shows the folder's own name.
    EXPECT_EQ(favourite_hover(groups[0].items[0]), "Jobs\n/srv/projects");
    apply_favourite_rename(groups, fav, "   ");  // blank: the folder's own name again
    EXPECT_EQ(favourite_label(groups[0].items[0]), "projects");
    FavEdit grp{FavEdit::What::Group, 0, 0, "", false};
    // A blank name leaves a group as it was: unlike a favourite, it has no folder name to fall
    // back on.
    apply_favourite_rename(groups, grp, " \t ");
    EXPECT_EQ(groups[0].name, "Work");
    apply_favourite_rename(groups, grp, " Clients ");
    EXPECT_EQ(groups[0].name, "Clients");
    // A favourite gone since the rename began is left alone.
    FavEdit gone{FavEdit::What::Favourite, 0, 5, "", false};
    apply_favourite_rename(groups, gone, "x");
    EXPECT_EQ(groups[0].items.size(), 2u);
}

TEST(FavouriteDrops, WhereADragLands) {
    // The rectangles are left, top, right, bottom in points. Each row is 24 high, and one point
    // separates the first from the second.
    const Rect title{0, 0, 200, 16};
    const std::vector<Rect> rows{{0, 20, 200, 44}, {0, 45, 200, 69}};
    using K = FavDrop::Kind;
    // With items set, a row has three bands: the outer parts insert before or after, and the
    // middle, from about 28% to 72% of the height, drops into the folder. At 0.27 y is 26.48 and
    // inserts at 0; at 0.28 it is 26.72 and goes into row 0. Without items there is no middle
    // band, and the halves decide.
    struct Case {
        float y;
        bool items;
        std::optional<FavDrop> expect;
    } cases[] = {
        {20 + 24 * 0.27f, true, FavDrop{K::Insert, 0}},
        {20 + 24 * 0.28f, true, FavDrop{K::Into, 0}},
        {20 + 24 * 0.72f, true, FavDrop{K::Into, 0}},
        {20 + 24 * 0.73f, true, FavDrop{K::Insert, 1}},
        {20 + 24 * 0.5f, false, FavDrop{K::Insert, 1}},  // a favourite dragged: the lower half inserts after
        {20 + 24 * 0.3f, false, FavDrop{K::Insert, 0}},
        {8, true, FavDrop{K::Insert, 2}},   // on the title: the end of the group
        {71, false, FavDrop{K::Insert, 2}},  // in the 3 points under the last row
        {80, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fav_drop_target(100, c.y, title, rows, 2, c.items), c.expect) << c.y;
    // Beside the title by up to 40 points still means the end.
    EXPECT_EQ(fav_drop_target(235, 8, title, rows, 2, true), (FavDrop{K::Insert, 2}));
    // An empty group's placeholder band takes the drop at 0.
    EXPECT_EQ(fav_drop_target(100, 30, title, {{-200, 20, 400, 40}}, 0, true), (FavDrop{K::Insert, 0}));
}

// --- Quick access -------------------------------------------------------------------

TEST(QuickAccess, UserDirsFixture) {
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/\"\n"
        "XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        "XDG_PICTURES_DIR=\"$(rm -rf ~)/pics\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/My\\ Videos\"\n"
        "XDG_TEMPLATES_DIR=not-quoted\n";
    // Only a quoted value is accepted, with $HOME replaced by the home passed in and backslash
    // escapes undone. A command substitution, an unquoted value and a missing key all give no
    // value.
    EXPECT_EQ(user_dir_in(text, "XDG_DOCUMENTS_DIR", "/home/u"), "/data/docs");
    EXPECT_EQ(user_dir_in(text, "XDG_DESKTOP_DIR", "/home/u"), "/home/u/");
    EXPECT_EQ(user_dir_in(text, "XDG_PICTURES_DIR", "/home/u"), std::nullopt);  // nothing evaluated
    EXPECT_EQ(user_dir_in(text, "XDG_VIDEOS_DIR", "/home/u"), "/home/u/My Videos");
    EXPECT_EQ(user_dir_in(text, "XDG_TEMPLATES_DIR", "/home/u"), std::nullopt);
    EXPECT_EQ(user_dir_in(text, "XDG_MUSIC_DIR", "/home/u"), std::nullopt);

    // Stands in for the disk, so the test doesn't depend on real folders. The lookup compares text
    // exactly, so home is listed with and without its trailing slash; Desktop is then left out for
    // being the home folder and not for failing to exist.
    const std::set<std::string> folders{"/home/u", "/home/u/", "/data/docs", "/home/u/Downloads", "/home/u/Pictures",
                                        "/home/u/My Videos"};
    PlacesSource source{"/home/u", text, [&](const std::string& p) { return folders.contains(p); }};
    const auto places = known_places(source);
    // Desktop is the home folder itself, so only Home; no Music folder exists.
    const std::vector<QuickPlace> expect{
        {"Home", "/home/u", PlaceKind::Home},
        {"Documents", "/data/docs", PlaceKind::Documents},
        {"Downloads", "/home/u/Downloads", PlaceKind::Downloads},
        {"Pictures", "/home/u/Pictures", PlaceKind::Pictures},  // an unusable value falls back
        {"Videos", "/home/u/My Videos", PlaceKind::Videos},
    };
    EXPECT_EQ(places, expect);
    // With no home folder the list is empty, although the text still names an absolute documents
    // folder.
    EXPECT_TRUE(known_places(PlacesSource{std::nullopt, text, {}}).empty());
}

// --- drives and network rows ---------------------------------------------------------

TEST(DriveRows, TitlesAndUsage) {
    EXPECT_EQ(drive_title("/mnt/data", "Data"), "Data (/mnt/data)");
    // Without a label the mount path is the title, minus its trailing slash; "/" has to survive
    // that trimming.
    EXPECT_EQ(drive_title("/mnt/data/", ""), "/mnt/data");
    EXPECT_EQ(drive_title("/", ""), "/");
    EXPECT_FLOAT_EQ(used_fraction(100, 10), 0.9f);
    EXPECT_FLOAT_EQ(used_fraction(100, 5), 0.95f);
    // A total of zero must not be divided by.
    EXPECT_FLOAT_EQ(used_fraction(0, 0), 0.0f);
    // 200 free of 100 would make the used part negative, so it is reported as 0.
    EXPECT_FLOAT_EQ(used_fraction(100, 200), 0.0f);  // more free than total
    // 90% used keeps the colour passed in; 95% turns red.
    EXPECT_EQ(usage_colour(used_fraction(100, 10), kUsageBlue), kUsageBlue);
    EXPECT_EQ(usage_colour(used_fraction(100, 5), kUsageBlue), kUsageRed);
}

TEST(NetworkRows, LabelsTooltipsAndOfflineEntries) {
    EXPECT_EQ(network_label("/mnt/media", "", "//nas/media"), "nas/media");
    EXPECT_EQ(network_label("/mnt/media", "", "smb://nas/media"), "nas/media");
    EXPECT_EQ(network_label("/mnt/x", "", "nas:/export"), "nas:/export");
    EXPECT_EQ(network_label("/mnt/x/", "", ""), "/mnt/x/");
    // "/" is not a network drive and gets no row. "/mnt/media" is both a drive and a listed
    // connection, written with a trailing slash there, and the two must join into one row; hence
    // three rows, not four.
    const std::vector<Drive> drives{{"/", "", 1000, 500, false}, {"/mnt/media", "Media", 1000, 50, true}};
    const std::vector<platform::NetConnection> listed{{"/mnt/media/", "//nas/media", false},
                                                      {"/mnt/photos", "//nas/photos", true},
                                                      {"/run/user/0/gvfs/smb-share:server=nas,share=pub", "smb://nas/pub", false}};
    const auto rows = network_rows(drives, listed);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "nas/media");
    EXPECT_TRUE(rows[0].has_size);
    // 50 free of 1000 leaves 950 used. Sizes come from the drive entry, so the offline row has
    // none.
    EXPECT_FLOAT_EQ(rows[0].used, 0.95f);
    // rfind with position 0 matches only at the start, so this checks the opening of the tooltip
    // and leaves the lines after it open.
    EXPECT_EQ(rows[0].tooltip.rfind("/mnt/media (//nas/media)\n", 0), 0u) << rows[0].tooltip;
    EXPECT_FALSE(rows[0].offline);
    EXPECT_EQ(rows[1].label, "nas/photos");
    EXPECT_TRUE(rows[1].offline);
    EXPECT_FALSE(rows[1].has_size);
    EXPECT_EQ(rows[1].tooltip, "/mnt/photos\n//nas/photos\nNot connected: click to reconnect");
    EXPECT_EQ(rows[2].label, "nas/pub");
    // Takes the text after the last line break, the state line of the tooltip.
    EXPECT_EQ(rows[2].tooltip.substr(rows[2].tooltip.rfind('\n') + 1), "Connected");
}

// --- saved sites ---------------------------------------------------------------------

SavedSite site(std::string name, std::string url, std::string group = "", bool fav = false) {
    SavedSite s;
    s.name = std::move(name);
    s.url = std::move(url);
    s.group = std::move(group);
    s.favourite = fav;
    return s;
}

TEST(SavedSites, GroupsFavouritesAndFind) {
    const std::vector<SavedSite> sites{site("zeta", "sftp://z.example/"), site("Acme box", "sftp://acme/", "Clients/Acme"),
                                       site("beta", "ftp://b/", "Clients", true), site("", "sftp://ann@alpha/", "Clients")};
    // The result holds indices into sites, not copies, so it is only meaningful with the same
    // unchanged vector. Ungrouped sites come first, then a group ahead of its subgroup.
    const auto groups = grouped_site_indices(sites, "");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, "");
    EXPECT_EQ(groups[1].first, "Clients");
    // By name "ann@alpha" would precede "beta", so the favourite flag outranks the name. A site
    // without a name goes by its user and host.
    EXPECT_EQ(groups[1].second, (std::vector<std::size_t>{2, 3}));  // the favourite first, then ann@alpha
    EXPECT_EQ(groups[2].first, "Clients/Acme");
    EXPECT_EQ(favourite_site_indices(groups, sites), (std::vector<std::size_t>{2}));
    // Passing false leaves out the favourites, so beta isn't listed a second time under its group.
    EXPECT_EQ(group_site_indices(groups[1].second, sites, false), (std::vector<std::size_t>{3}));
    // One slash in the group name gives one step of 10 points.
    EXPECT_EQ(site_group_indent("Clients/Acme"), 10.0f);
    EXPECT_EQ(site_group_indent("Clients/Acme") + 12, 22.0f);
    // The text is split into words, letter case is ignored, and a site must match each word:
    // "beta" is found in the name and "ftp" in the address. "ftp" alone would also match the sftp
    // sites.
    const auto found = grouped_site_indices(sites, "  BETA ftp ");
    EXPECT_EQ(found[1].second, (std::vector<std::size_t>{2}));
    // Groups without a match stay in the result with an empty list, so the positions found[0] and
    // found[1] still mean the same groups.
    EXPECT_TRUE(found[0].second.empty());
}

TEST(SavedSites, FindFiltersOnlyWhileItsBoxShows) {
    std::vector<SavedSite> sites;
    for (int i = 0; i < 7; ++i) sites.push_back(site("s" + std::to_string(i), "sftp://h" + std::to_string(i) + "/"));
    // Seven sites are enough for the box to show, so the text is used as it is.
    EXPECT_EQ(effective_sites_find(sites, "s3"), "s3");
    sites.pop_back();  // six left: the box is gone, and so is its filter
    EXPECT_EQ(effective_sites_find(sites, "s3"), "");
}

TEST(SavedSites, ADefaultPortRootMatchesItsSite) {
    // Rows are selected and connections matched by root text, which leaves
    // the kind's default port out.
    const auto shown = parse_server_path("sftp://acme:22/srv");
    const auto saved = parse_server_path("sftp://acme/");
    // Both results are optional; the assertion ends the test before an empty one is dereferenced
    // below.
    ASSERT_TRUE(shown && saved);
    // Neither the port 22 nor the folder "/srv" is part of the root text. Port 2222 is not the
    // default for sftp, so it stays and makes a different root.
    EXPECT_EQ(shown->root_text(), saved->root_text());
    EXPECT_NE(parse_server_path("sftp://acme:2222/")->root_text(), saved->root_text());
}

TEST(SavedSites, ServerFolderLabels) {
    // The label is the last folder and the host; user, port and trailing slash are left out. The
    // root folder shows as "/".
    EXPECT_EQ(server_folder_label("sftp://ann@box:22/srv/www/"), "www on box");
    EXPECT_EQ(server_folder_label("sftp://box/"), "/ on box");
}

// Rows that would read the same say what tells them apart, and only that.
TEST(SavedSites, RecentServerRowsThatReadTheSameSayHowTheyDiffer) {
    // Labels are worked out for the whole list at once, because a row needs more words only when
    // another row reads the same.
    struct Case {
        std::vector<std::string> recent;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {{"sftp://root@127.0.0.1:2201/", "ftp://root@127.0.0.1:2121/", "sftp://root@127.0.0.1:2202/"},
         {"/ on 127.0.0.1 (sftp, port 2201)", "/ on 127.0.0.1 (ftp, port 2121)", "/ on 127.0.0.1 (sftp, port 2202)"}},
        {{"sftp://ann@box/srv", "sftp://bob@box/srv"}, {"srv on box (user ann)", "srv on box (user bob)"}},
        // Different labels, or one row alone: as they are.
        {{"sftp://box/a", "sftp://box/b", "davs://other/"}, {"a on box", "b on box", "/ on other"}},
    };
    for (const Case& c : cases) EXPECT_EQ(recent_server_labels(c.recent), c.labels) << c.recent.front();
}

}  // namespace
}  // namespace quill
