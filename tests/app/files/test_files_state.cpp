// The file-manager state: saving and loading it, navigation with its
// history and recent places, folder looks and the frames of a sequence row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scoped_env.hpp"
#include "app/files/files_state.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "settings/store.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using testing::TempFolder;

// Writes the record with one store and reads it back with a second one opened on the same folder,
// so the result comes from what was flushed and not from the first store's memory. The inner scope
// ends the writing store before the reading one opens. A failed load is reported but doesn't stop
// the test: the caller then gets a default record instead of an empty optional being read.
FilesPrefs through_store(const FilesPrefs& p) {
    TempFolder dir;
    {
        SettingsStore store = SettingsStore::open(dir.str());
        EXPECT_TRUE(save_files_prefs(store, "files", p));
        EXPECT_TRUE(store.flush());
    }
    SettingsStore store = SettingsStore::open(dir.str());
    auto read = load_files_prefs(store, "files");
    EXPECT_TRUE(read);
    return read.value_or(FilesPrefs{});
}

// A record whose values differ from the defaults where a lost field would otherwise go unseen. One
// tab has the byte FF, which is never valid in UTF-8, so paths must survive as raw bytes. The
// second pane is filled in while the split is left alone, so a state built from this record shows
// one pane and only remembers the other.
FilesPrefs saved_record() {
    FilesPrefs p;
    p.tabs = {Location::folder("/home/ana"), Location::folder("/srv/\xFFshots"), Location::computer()};
    p.active = 1;
    p.sort = FSort::Size;
    p.reversed = true;
    p.recent = {"/srv"};
    p.second = PaneSave{{Location::folder("/tmp")}, 0, FSort::Modified, false, FView::Icons};
    return p;
}

TEST(FilesStateSaving, SaveLoadSaveIsIdentical) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode == 0 ? "one pane" : mode == 1 ? "two panes" : "the Remote desk live");
        FilesPrefs p = saved_record();
        if (mode == 1) p.split = Split::Horizontal;
        FilesPanes state(p);
        if (mode == 2) {
            // The live desk has to be taken out and parked before the remote one is installed in
            // its place. Saving then finds the Files desk in the parked slot and still writes it
            // to the main fields.
            state.parked = state.take_live_desk();
            Desk remote;
            remote.panes.push_back(Pane::from_saved({Location::folder("sftp://ana@box/data")}, 0, FSort::Name, false,
                                                    FView::Details));
            remote.panes.push_back(Pane::from_saved({Location::computer()}, 0, FSort::Type, true, FView::Details));
            remote.split = Split::Vertical;
            remote.split_ratio = 0.4f;
            state.install_desk(std::move(remote));
            state.remote_live = true;
        }
        const FilesPrefs first = state.to_prefs();
        const FilesPrefs read = through_store(first);
        // Two separate losses are looked for: the first check covers writing and reading the
        // store, the second covers building the panes from a record and turning them back into
        // one.
        EXPECT_EQ(read, first);
        EXPECT_EQ(FilesPanes(read).to_prefs(), first);
        if (mode == 2) {
            EXPECT_EQ(first.tabs, p.tabs);  // the Files desk in the main fields
            EXPECT_TRUE(first.remote_desk.two);
            EXPECT_EQ(first.remote_desk.first.tabs, (std::vector<Location>{Location::folder("sftp://ana@box/data")}));
        }
    }
}

TEST(FilesStateSaving, PanesComeBackFromTheRecord) {
    FilesPrefs p = saved_record();
    p.active = 99;
    FilesPanes one(p);
    ASSERT_EQ(one.panes.size(), 1u);
    EXPECT_EQ(one.pane().current, 2u);  // past the end: the last tab
    // Size and the reversed order come from saved_record, which leaves the view and the grouping
    // alone.
    EXPECT_EQ(one.prefs.base_look, (FolderLook{FView::Details, FSort::Size, true, FGroup::None}));
    // With one pane the remembered second pane is saved as it was.
    EXPECT_EQ(one.to_prefs().second, p.second);
    // Splitting brings back the remembered second pane with its /tmp tab instead of copying the
    // first one.
    one.set_split(Split::Vertical);
    ASSERT_EQ(one.panes.size(), 2u);
    EXPECT_EQ(one.panes[1].tab().place(), Location::folder("/tmp"));
    // The second pane is focused before the split is undone, because focus decides which pane
    // survives. With the first one focused, the computer tab would remain instead of /tmp.
    one.focus_pane(1);
    one.set_split(Split::Single);
    ASSERT_EQ(one.panes.size(), 1u);
    EXPECT_EQ(one.pane().tab().place(), Location::folder("/tmp"));  // the focused pane stays

    // A record without tabs still gives one tab, at the home folder. The variable is set before
    // the state is built because the place is chosen during construction.
    const testing::ScopedEnv home("USERPROFILE", "/home/someone");
    EXPECT_EQ(FilesPanes(FilesPrefs{}).tab().place(), Location::folder("/home/someone"));
}

TEST(Navigation, BackKeepsAtMost200AndFindsTheFolderLeft) {
    FilesPanes state(FilesPrefs{});
    // Each of the 250 moves leaves a different place, so without the limit the back list would
    // hold 250 entries.
    for (int i = 0; i < 250; ++i) state.go_to(Location::folder("/d" + std::to_string(i)));
    EXPECT_EQ(state.tab().history.back.size(), 200u);
    int steps = 0;
    while (!state.tab().history.back.empty()) {
        state.go_back();
        ++steps;
    }
    EXPECT_EQ(steps, 200);
    state.go_forward();
    EXPECT_FALSE(state.tab().pending_focus && *state.tab().pending_focus == "x");

    FilesPanes s2(FilesPrefs{});
    s2.go_to(Location::folder("/srv/shots"));
    // The trailing "/" is deliberate: the name focused after going back must be "sub", not an
    // empty last part.
    s2.go_to(Location::folder("/srv/shots/sub/"));
    s2.go_back();
    EXPECT_EQ(s2.tab().pending_focus, "sub");
    // The same place again, trailing "/" or not, pushes nothing.
    const std::size_t back = s2.tab().history.back.size();
    s2.go_to(Location::folder("/srv/shots/"));
    EXPECT_EQ(s2.tab().history.back.size(), back);
}

TEST(Navigation, UpFromTheRootShowsTheComputerView) {
    FilesPanes state(FilesPrefs{});
    state.go_to(Location::folder("/usr/share"));
    state.go_up();
    EXPECT_EQ(state.tab().place(), Location::folder("/usr"));
    EXPECT_EQ(state.tab().pending_focus, "share");
    // Two steps from /usr: the first reaches "/", the second the computer view, where the root
    // just left gets the focus. A further step up stays there.
    state.go_up();
    state.go_up();
    EXPECT_TRUE(state.tab().place().is_computer());
    EXPECT_EQ(state.tab().pending_focus, "/");
    state.go_up();
    EXPECT_TRUE(state.tab().place().is_computer());
    // A folder whose name isn't UTF-8 is focused by its own bytes.
    state.go_to(Location::folder("/srv/caf\xE9"));
    state.go_up();
    EXPECT_EQ(state.tab().pending_focus, "caf\xE9");
    // A server folder's parent keeps its address whole, up to the server's
    // root, and the root's parent is the computer view.
    state.go_to(Location::folder("sftp://u@h:22/srv/shots"));
    state.go_up();
    EXPECT_EQ(state.tab().place(), Location::folder("sftp://u@h:22/srv"));
    state.go_up();
    EXPECT_EQ(state.tab().place(), Location::folder("sftp://u@h:22/"));
    state.go_up();
    EXPECT_TRUE(state.tab().place().is_computer());
}

// Refresh on a server folder reads it from the server again: the listings
// kept of that server are dropped, so a file made there meanwhile shows.
TEST(Navigation, RefreshOfAServerFolderListsItAgainFromTheServer) {
    TempFolder served;
    std::filesystem::create_directories(served.path() / "srv");
    testing::FakeServer server{served.str()};
    server.install(RemoteKind::Sftp);
    // Listings are kept outside the state, so any left from earlier are dropped first and the next
    // call has to ask the fake server.
    clear_listing_cache();
    const ServerPath srv{"u", testing::test_host(), 22, RemoteKind::Sftp, "/srv"};
    // This first listing, of an empty folder, is the one that gets kept. The file is then made
    // behind its back, and the size of 0 shows that only the refresh can account for the 1 found
    // later.
    ASSERT_TRUE(cached_list(srv, "/srv"));
    std::ofstream(served.path() / "srv/new.txt") << "new";
    ASSERT_EQ(cached_list(srv, "/srv")->size(), 0u);  // still the kept listing

    FilesPanes state(FilesPrefs{});
    // The address is built from the same ServerPath that filled the cache, so the refresh concerns
    // the server whose listing was kept.
    state.go_to(Location::folder(srv.to_path("/srv")));
    state.refresh();
    auto listed = cached_list(srv, "/srv");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "new.txt");
    // The connector and the kept listings are reached through free functions and not owned by this
    // test, so both are reset while the fake server still exists.
    set_connector(RemoteKind::Sftp, nullptr);
    clear_listing_cache();
}

TEST(Navigation, GoingToTheShownFolderAndSelecting) {
    FilesPanes state(FilesPrefs{});
    state.go_to(Location::folder("/x"));
    // The selection and the filter serve as markers: going to the folder already shown must leave
    // both untouched.
    state.tab().selection = {"old"};
    state.pane().filter = "keep";
    const std::size_t back = state.tab().history.back.size();
    state.go_to(Location::folder("/x/"));
    EXPECT_EQ(state.tab().selection, (std::set<std::string>{"old"}));
    EXPECT_EQ(state.pane().filter, "keep");
    // Here the place is the same too, but the selection is replaced and the last name gets the
    // focus, still without a history entry.
    state.go_to_and_select(Location::folder("/x"), {"a", "b"});
    EXPECT_EQ(state.tab().selection, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(state.tab().pending_focus, "b");
    EXPECT_EQ(state.tab().history.back.size(), back);
}

TEST(Navigation, RecentPlacesKeepTheTenNewest) {
    FilesPanes state(FilesPrefs{});
    // Eleven visits for ten slots: the list runs from the newest, /r10, down to /r1, and /r0 has
    // fallen out.
    for (int i = 0; i < 11; ++i) state.go_to(Location::folder("/r" + std::to_string(i)));
    ASSERT_EQ(state.prefs.recent.size(), 10u);
    EXPECT_EQ(state.prefs.recent.front(), "/r10");
    EXPECT_EQ(state.prefs.recent.back(), "/r1");
    // A place visited again moves to the front in its new spelling, and the old "/r5" goes. The
    // count below would find both spellings, and no other folder here starts that way.
    state.go_to(Location::folder("/r5/"));
    EXPECT_EQ(state.prefs.recent.front(), "/r5/");
    EXPECT_EQ(std::count_if(state.prefs.recent.begin(), state.prefs.recent.end(),
                            [](const std::string& r) { return r.starts_with("/r5"); }),
              1);
}

TEST(Navigation, ClosingTabs) {
    FilesPrefs p;
    for (int i = 0; i < 5; ++i) p.tabs.push_back(Location::folder("/t" + std::to_string(i)));
    p.active = 2;
    FilesPanes state(p);
    // Closing index 2 of t0 to t4 leaves t0, t1, t3, t4, so the same index now shows t3. Closing
    // t4 at index 3 has no right neighbour and falls back to t3.
    state.close_tab(2);
    EXPECT_EQ(state.tab().place(), Location::folder("/t3"));  // the right neighbour
    state.pane().current = 3;
    state.close_tab(3);
    EXPECT_EQ(state.tab().place(), Location::folder("/t3"));  // the last: the left neighbour
    state.close_other_tabs(0);
    EXPECT_EQ(state.pane().tabs.size(), 1u);
    state.close_tab(0);
    EXPECT_EQ(state.pane().tabs.size(), 1u);  // the last tab stays
    // Each new tab becomes the current one, so closing the current index closes the tab just
    // opened. The closed list stops at 20 with the newest at the back.
    for (int i = 0; i < 25; ++i) {
        state.open_in_new_tab(Location::folder("/c" + std::to_string(i)));
        state.close_tab(state.pane().current);
    }
    ASSERT_EQ(state.closed_tabs.size(), 20u);
    EXPECT_EQ(state.closed_tabs.back(), Location::folder("/c24"));
}

TEST(FolderLooks, ALookReturnsAndTheBaseLookKeepsNoEntry) {
    FilesPrefs p;
    p.tabs = {Location::folder("/a")};
    FilesPanes state(p);
    // The call follows every move and every change of look. Once it returns after a move, the pane
    // has that folder's look; after a change, the look is recorded for the folder. Changing the
    // sort before the call that follows a move would blur the two cases.
    state.remember_folder_looks();
    state.pane().sort = FSort::Modified;
    state.remember_folder_looks();
    ASSERT_EQ(state.prefs.folder_looks.size(), 1u);
    EXPECT_EQ(state.prefs.folder_looks[0].first, "/a");
    state.go_to(Location::folder("/b"));
    state.remember_folder_looks();
    EXPECT_EQ(state.pane().sort, FSort::Name);  // the base look elsewhere
    // The look was stored under "/a" and must be found with the trailing "/" as well.
    state.go_to(Location::folder("/a/"));
    state.remember_folder_looks();
    EXPECT_EQ(state.pane().sort, FSort::Modified);
    state.pane().sort = FSort::Name;  // back to the base look
    state.remember_folder_looks();
    EXPECT_TRUE(state.prefs.folder_looks.empty());
    // 501 folders keep 500, the oldest dropped.
    for (int i = 0; i < 501; ++i) {
        state.go_to(Location::folder("/l" + std::to_string(i)));
        state.remember_folder_looks();
        // Differing from the base look is what earns a folder an entry, so each one is reversed
        // after its own look has settled. New entries go to the front, which leaves /l1 at the
        // back once /l0 is dropped.
        state.pane().reversed = true;
        state.remember_folder_looks();
    }
    EXPECT_EQ(state.prefs.folder_looks.size(), 500u);
    EXPECT_EQ(state.prefs.folder_looks.back().first, "/l1");
}

TEST(SequenceFramesOfARow, FramesWithAGapGiveEmptySlots) {
    Tab tab(Location::folder("/shots"));
    auto [tx, rx] = make_channel<ListingMsg>();
    tab.reader.emplace(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    std::vector<FolderEntry> frames;
    for (int f = 1001; f <= 1100; ++f)
        if (f != 1050) frames.push_back(FolderEntry{"comp." + std::to_string(f) + ".exr", 10});
    // Both messages are sent before the poll, so a single poll on this thread finds the whole
    // listing waiting.
    tx.send(ListingMsg::batch(frames));
    tx.send(ListingMsg::done());
    tab.reader->poll();
    Arrangement a = group_entries(tab.reader->entries(), nullptr, FSort::Name, false, false, "", FGroup::None, true);
    // The order holds indexes into the reader's entries, and the sequence rows belong to the same
    // arrangement, so both are taken over together.
    tab.order = a.order;
    tab.seq_rows = a.seq_rows;
    ASSERT_EQ(tab.order.size(), 1u);
    auto seq = tab.sequence_frames(tab.order[0]);
    ASSERT_TRUE(seq);
    // A slot's index is its frame number less the first: 1050 - 1001 = 49 is the empty one, and
    // 1100 lands in slot 99. The 99 files thus give 100 slots.
    EXPECT_EQ(seq->frames.size(), 100u);
    EXPECT_EQ(seq->first, 1001u);
    EXPECT_FALSE(seq->frames[49]);
    EXPECT_EQ(seq->frames[0], "/shots/comp.1001.exr");
    EXPECT_EQ(seq->frames[99], "/shots/comp.1100.exr");
    // Selecting the name of the entry that stands for the row selects the whole sequence: the 99
    // files that exist, without the gap, and one sequence.
    tab.selection = {tab.reader->entries()[tab.order[0]].name};
    EXPECT_EQ(tab.selected_entries().size(), 99u);
    EXPECT_EQ(tab.selected_sequences().size(), 1u);
}

}  // namespace
}  // namespace quill
