// The rows, cells, menus and states of the Files lists: the item menu's
// entries by the facts of the clicked item, the pointer's actions on the
// rows of a real folder through the headless harness, the row texts and the
// row-to-heading mapping, the network addresses of mounts, and the states
// of an empty, slow or failed list.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>

#include "app/app.hpp"
#include "app/files/files_commands.hpp"
#include "app/files/list_items.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/units.hpp"
#include "gui/harness.hpp"
#include "gui/icon_cache.hpp"
#include "platform/drives.hpp"
#include "platform/mount_paths.hpp"
#include "app/files/test_list_items_fixture.hpp"

namespace quill {
namespace {

using testing::ListFixture;

// --- the item menu -------------------------------------------------------------

std::vector<std::string> labels(const ItemMenuFacts& f) {
    // Separators carry no text to test, so they are left out here. That makes index 0 the first
    // entry a user can choose, which a later test relies on.
    std::vector<std::string> out;
    for (const FilesMenuEntry& e : item_menu_entries(f))
        if (e.kind != FilesMenuEntry::Kind::Separator) out.push_back(e.label);
    return out;
}
// The whole label must match: "Open 3 Items" doesn't count as "Open", so a case can show the one
// and rule out the other.
bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }
// Returns a copy of the first entry with this label, since the list it came from ends with the
// loop. Nullopt means the menu has no such entry, which differs from an entry that is there but
// greyed.
std::optional<FilesMenuEntry> entry(const ItemMenuFacts& f, std::string_view label) {
    for (const FilesMenuEntry& e : item_menu_entries(f))
        if (e.label == label) return e;
    return std::nullopt;
}

TEST(ItemMenu, EntriesFollowTheFactsOfTheClickedItems) {
    // Each set of facts starts from the defaults and changes only what its case is about, so the
    // defaults stand for one ordinary file in a single pane.
    ItemMenuFacts three;
    three.count = 3;
    ItemMenuFacts zip;
    zip.is_archive = true;
    ItemMenuFacts inside;
    inside.in_archive = true;
    ItemMenuFacts ftp;
    ftp.is_folder = true;
    ftp.on_server = true;
    // Copied from the FTP facts, so it is still a folder on a server and adds only the SFTP part.
    ItemMenuFacts sftp = ftp;
    sftp.on_sftp = true;
    ItemMenuFacts one_pane_folder;
    one_pane_folder.is_folder = true;
    ItemMenuFacts two_sequences;
    two_sequences.is_sequence = true;
    two_sequences.count = 2;
    ItemMenuFacts sequence;
    sequence.is_sequence = true;
    ItemMenuFacts on_share;
    on_share.network_mount = true;

    // The two lists are samples, not the whole menu: an entry named in neither isn't checked.
    struct Case {
        const char* what;
        ItemMenuFacts facts;
        std::vector<std::string> shown, absent;
    };
    const Case cases[] = {
        {"three files", three,
         {"Open 3 Items", "Rename 3 Items…", "Copy Paths", "Copy Names", "Cut", "Copy", "Move to Trash…"},
         {"Quick Look", "Properties", "Show in File Manager", "Open in Terminal…", "Open", "Show More Options"}},
        {"a zip", zip,
         {"Open", "Open with Its App", "Extract Here", "Extract To…", "Colour", "Quick Look", "Properties"},
         {"Copy Network Path"}},
        {"a file inside the zip", inside, {"Extract To…", "Cut", "Rename…", "Move to Trash…", "Delete Permanently…"},
         {"Extract Here", "Open with Its App", "Colour", "Tags and Note…", "Show More Options"}},
        {"an FTP folder", ftp, {"Open", "Open in New Tab", "Properties", "Delete Permanently…"},
         {"Move to Trash…", "Copy Network Path", "Show in File Manager", "Open in Terminal…", "Open SSH Terminal Here…"}},
        {"an SFTP folder", sftp, {"Open SSH Terminal Here…", "Properties"}, {"Move to Trash…", "Show in File Manager"}},
        {"one pane", one_pane_folder, {"Open in Other Pane", "Paste Into Folder", "Add to Favourites", "Analyse This Folder"},
         {"Copy to Other Pane", "Move to Other Pane", "Quick Look"}},
        {"two sequences", two_sequences, {"Play and Compare (A/B)", "Rename 2 Items…"}, {"Open With", "Play", "Open 2 Items"}},
        {"one sequence", sequence, {"Play", "Rename Frames…"}, {"Open With", "Open"}},
        {"a file on a share", on_share, {"Copy Network Path"}, {}},
    };
    for (const Case& c : cases) {
        const auto l = labels(c.facts);
        for (const auto& s : c.shown) EXPECT_TRUE(has(l, s)) << c.what << ": " << s;
        for (const auto& s : c.absent) EXPECT_FALSE(has(l, s)) << c.what << ": " << s;
    }

    // Inside an archive the changing entries stay visible but greyed.
    for (const char* greyed : {"Cut", "Rename…", "Move to Trash…", "Delete Permanently…"})
        EXPECT_FALSE(entry(inside, greyed)->enabled) << greyed;
    // Copying only reads the archive, so it stays enabled where Cut doesn't.
    EXPECT_TRUE(entry(inside, "Copy")->enabled);
    // The entries for the other pane exist only with two panes, so the facts need this flag before
    // their greying can be looked at.
    ItemMenuFacts two_panes_inside = inside;
    two_panes_inside.two_panes = true;
    EXPECT_FALSE(entry(two_panes_inside, "Move to Other Pane")->enabled);
    EXPECT_TRUE(entry(two_panes_inside, "Copy to Other Pane")->enabled);
    // Paste Into Folder is greyed while nothing is copied.
    EXPECT_FALSE(entry(one_pane_folder, "Paste Into Folder")->enabled);
    // Differs from the greyed case in this one fact, so the change in the entry can come from
    // nothing else.
    ItemMenuFacts pasteable = one_pane_folder;
    pasteable.can_paste = true;
    EXPECT_TRUE(entry(pasteable, "Paste Into Folder")->enabled);
    // SFTP: the terminal entry comes before Properties.
    const auto l = labels(sftp);
    // A missing terminal entry would be end(), which is less than nothing, and fail here. That
    // Properties is present was checked in the table above.
    EXPECT_LT(std::find(l.begin(), l.end(), "Open SSH Terminal Here…"), std::find(l.begin(), l.end(), "Properties"));
    // The terminal row carries its argument, the shortcuts their text.
    ItemMenuFacts file;
    EXPECT_EQ(entry(file, "Open in Terminal…")->command, (FilesCommand{FilesCode::OpenTerminal, 1}));
    EXPECT_EQ(entry(three, "Copy Paths")->shortcut, "Ctrl+Shift+C");
    EXPECT_EQ(entry(file, "Delete Permanently…")->shortcut, "Shift+Delete");
}

// --- the row texts ------------------------------------------------------------------

TEST(RowSlots, HeadingsInterleaveWithItemsAndEmptyGroupsKeepTheirHeading) {
    // The number is the position in the order where the group's items begin. "Empty" and "C" both
    // begin at 2, which leaves "Empty" without items.
    const std::vector<GroupHeading> groups{{"A", 0}, {"Empty", 2}, {"C", 2}};
    // Rows: A, item0, item1, Empty, C, item2, item3.
    const RowSlot expected[] = {{true, 0, 0},  {false, 0, 0}, {false, 0, 1}, {true, 1, 0},
                                {true, 2, 0},  {false, 2, 2}, {false, 2, 3}};
    // A slot holds whether the row is a heading, its group, and the item's position in the order,
    // which is 0 for headings. Row 5 has three headings before it, so it shows item 5 - 3 = 2.
    for (std::size_t r = 0; r < std::size(expected); ++r) EXPECT_EQ(row_slot(groups, r), expected[r]) << r;
    // A count is the next group's start less the group's own: 2 - 0 = 2 for "A", 2 - 2 = 0 for
    // "Empty". The last group has no next one and uses the total passed in, 4 - 2 = 2.
    EXPECT_EQ(group_item_count(groups, 0, 4), 2u);
    EXPECT_EQ(group_item_count(groups, 1, 4), 0u);
    EXPECT_EQ(group_item_count(groups, 2, 4), 2u);  // the last group counts to the order's end
    // Without groups there are no headings to skip, so the row number is the item's position.
    EXPECT_EQ(row_slot({}, 5), (RowSlot{false, 0, 5}));
}

TEST(RowTexts, TheFixtureRowsReadAsTheyShould) {
    ListFixture fx;
    const auto& e = fx.entries();
    // An index into the listing as it was read, which is what the entries and the sequence rows
    // are keyed by. It isn't the row on screen; position_of gives that.
    const std::uint32_t shot = fx.index_of("shot.1001.exr");
    ASSERT_TRUE(fx.tab->seq_rows.contains(shot));
    const SequenceRow& seq = fx.tab->seq_rows.at(shot);
    // 1001 to 1240 is 240 numbers; with 3 missing, 237 frames remain, the count the type cell
    // shows.
    EXPECT_EQ(sequence_suffix_text(seq), "  1001–1240  ⚠ 3 missing");
    EXPECT_EQ(type_cell_text(e[shot], &seq), "EXR sequence, 237 frames");
    EXPECT_EQ(type_cell_text(e[fx.index_of("docs_link")], nullptr), "Link to folder");
    EXPECT_EQ(type_cell_text(e[fx.index_of("notes_link")], nullptr), "Link to file");
    EXPECT_EQ(type_cell_text(e[fx.index_of("docs")], nullptr), "Folder");
    // The cell shows the size of the whole sequence: 23700 bytes over 237 frames is 100 a frame.
    EXPECT_EQ(size_cell_text(e[shot], &seq, nullptr), format_size(23700));
    // Folders show the scan's size, files their own (0 bytes included).
    EXPECT_EQ(size_cell_text(e[fx.index_of("big")], nullptr, &fx.sizes), format_size(5 * testing::kGiB));
    // Without a scan the folder's size is unknown, so the cell stays blank instead of claiming 0
    // B.
    EXPECT_EQ(size_cell_text(e[fx.index_of("big")], nullptr, nullptr), "");
    FolderEntry empty_file{"zero", 0, 0, false, false, false};
    EXPECT_EQ(size_cell_text(empty_file, nullptr, nullptr), "0 B");
    EXPECT_EQ(date_cell_text(empty_file, nullptr), "");  // no time, no date
    // A negative time leaves the cell blank just as 0 does.
    FolderEntry before_1970{"old", 1, -5, false, false, false};
    EXPECT_EQ(date_cell_text(before_1970, nullptr), "");
    // Hidden entries are out of the order, the sequence's frames folded.
    EXPECT_FALSE(fx.tab->position_of(".hidden_notes"));
    EXPECT_FALSE(fx.tab->position_of("shot.1002.exr"));
}

TEST(RowTexts, BadNamesDrawReadablyAndKeepTheirBytes) {
    // Control characters are drawn as their visible symbols, so a name with a line break still
    // takes one line.
    EXPECT_EQ(drawn_name("a\nb\tc"), "a\u240Ab\u2409c");
    // A real line break and a typed backslash with an n are different names and must not look the
    // same.
    EXPECT_NE(drawn_name("a\nb"), drawn_name("a\\nb"));
    EXPECT_EQ(drawn_name("esc\x1b!"), "esc\u241B!");
    // The byte 0xFF can't occur in UTF-8; it is drawn as the replacement character U+FFFD, whose
    // three bytes are EF BF BD.
    EXPECT_EQ(drawn_name("bad\xff.txt"), "bad\xEF\xBF\xBD.txt");
    FolderEntry e{"x\xff.png", 1, 1, false, false, false};
    // A bad byte earlier in the name doesn't keep the extension from being found.
    EXPECT_EQ(item_extension(e), "png");
    FolderEntry dot_only{".bashrc", 1, 1, false, false, true};
    FolderEntry trailing{"name.", 1, 1, false, false, false};
    // A dot at the very start begins a hidden name, and a dot at the very end has nothing after
    // it; neither gives an extension.
    EXPECT_EQ(item_extension(dot_only), "");
    EXPECT_EQ(item_extension(trailing), "");
}

TEST(IconCells, PicturesScaleAtMostTwiceAndSmallIconsAreTheSystems) {
    // The picture could grow 96 / 30 = 3.2 times by its width and 4.8 times by its height. The
    // smaller factor is taken and then capped at 2.
    EXPECT_FLOAT_EQ(thumbnail_scale(30, 20, 96), 2.0f);
    // 100 / 400 = 0.25 is smaller than 100 / 100 = 1, so the width decides and the cap plays no
    // part.
    EXPECT_FLOAT_EQ(thumbnail_scale(400, 100, 100), 0.25f);  // a wide picture fits by its width
    EXPECT_TRUE(system_icon_fits(48));
    // 60 is the last size that fits and 61 the first that doesn't, so these two lines pin the
    // limit from both sides.
    EXPECT_TRUE(system_icon_fits(60));
    EXPECT_FALSE(system_icon_fits(61));
    Mark note_only{std::nullopt, {}, "call back"};
    // The tags have the first line and the note follows after a line break; without tags that
    // first line is empty.
    EXPECT_EQ(mark_hover_text(note_only), "\ncall back");
    // A note of blanks counts as no note, so no line break follows the tags. The colour number
    // doesn't show in the text.
    Mark tags{2, {"red", "final"}, "  "};
    EXPECT_EQ(mark_hover_text(tags), "#red #final");
}

TEST(IconCells, LongNamesBreakInsideWordsIntoTwoLinesWithAnEllipsis) {
    gui::Harness h;
    // Wrapping measures text with the toolkit's font, so it is done inside a frame, which EndFrame
    // has to close again.
    ImGui::NewFrame();
    // The first 80 points offer no space to break at, so the line has to end inside a word. What
    // doesn't fit on the second line is cut and marked with the ellipsis.
    const auto lines = wrap_two_lines("averyveryveryverylongfilenamewithoutanyspaces_and_more_of_it.png", 80, 12.5f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("…"));
    EXPECT_LE(text_width(12.5f, lines[0]), 80.0f);
    EXPECT_LE(text_width(12.5f, lines[1]), 80.0f);
    // A line break in the text is kept as the break between the lines. Both parts fit into 200, so
    // nothing is cut.
    const auto seq = wrap_two_lines("shot.####.exr\n237 frames", 200, 12.5f);
    EXPECT_EQ(seq, (std::vector<std::string>{"shot.####.exr", "237 frames"}));
    ImGui::EndFrame();
}

// --- network addresses ---------------------------------------------------------------

TEST(NetworkPaths, MountSourcesBecomeAddresses) {
    // Lines in the form of Linux's mountinfo: the fifth field is the mount point, and after the
    // lone dash come the file system type and the source. The ext4 line is a local disk and gives
    // no address.
    const std::string table =
        "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 20 0:40 / /mnt/share rw - cifs //srv/share rw\n"
        "31 20 0:41 / /mnt/exp rw - nfs4 srv:/exp rw\n"
        "32 20 0:42 / /mnt/sub/deeper rw - nfs nas:/vol/x rw\n";
    const auto mounts = platform::parse_mountinfo(table);
    struct Case {
        const char* path;
        std::optional<std::string> address;
    };
    // The mount point is taken off the path and the rest is put behind the source:
    // /mnt/share/a/b.txt leaves /a/b.txt, which follows //srv/share. The gvfs path needs no line
    // in the table, as it names server and share itself.
    const Case cases[] = {
        {"/mnt/share/a/b.txt", "smb://srv/share/a/b.txt"},
        {"/mnt/share", "smb://srv/share"},
        {"/mnt/exp/rest", "nfs://srv/exp/rest"},
        {"/mnt/sub/deeper/f", "nfs://nas/vol/x/f"},
        {"/mnt/shared/x", std::nullopt},  // not below /mnt/share
        {"/home/me/a", std::nullopt},
        {"/run/user/1000/gvfs/smb-share:server=S,share=SH/rest/f", "smb://S/SH/rest/f"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::network_path_in(c.path, mounts), c.address) << c.path;
}

// --- the states -------------------------------------------------------------------

TEST(ListStates, TheStateFollowsTheReadAndTheFilter) {
    // The searching flag comes last and has a default, so only the case that needs it has to name
    // it.
    struct Case {
        bool done, slow;
        std::optional<std::string> error;
        std::size_t count;
        std::string filter;
        std::uint16_t kinds;
        ListState state;
        bool searching = false;
    };
    // With items read, no filter and no error, being hidden is the only reason left for an empty
    // list. A folder with no items is Empty even under a filter, since there was nothing to filter
    // out, unless a search is on.
    const Case cases[] = {
        {false, false, {}, 0, "", 0, ListState::Reading},
        {false, true, {}, 0, "", 0, ListState::Waiting},
        {true, false, "Permission denied.", 0, "", 0, ListState::Failed},
        {true, false, {}, 0, "x", 0, ListState::Empty},
        {true, false, {}, 3, "", 0, ListState::OnlyHidden},
        {true, false, {}, 3, "   ", 0, ListState::OnlyHidden},  // blanks are no filter
        {true, false, {}, 3, "zzz", 0, ListState::NoMatch},
        {true, false, {}, 3, "", 4, ListState::NoMatch},  // kinds alone filter
        {true, false, {}, 0, "zzz", 0, ListState::NoMatch, true},  // a subfolder search that found nothing
    };
    for (const Case& c : cases) {
        EmptyListContext ctx;
        ctx.done = c.done;
        ctx.slow = c.slow;
        ctx.error = c.error;
        ctx.listing_count = c.count;
        ctx.filter_text = c.filter;
        ctx.kinds = c.kinds;
        ctx.searching = c.searching;
        EXPECT_EQ(list_state(ctx), c.state) << c.count << " '" << c.filter << "'";
    }
    EXPECT_EQ(list_state_message(ListState::OnlyHidden), "Only hidden items here. Choose View > Hidden Items to show them.");
    // The colour lies 45% of the way from the first to the second: 38 + 0.45 × (150 - 38) = 88.4,
    // so 88. The light pair runs downwards: 255 - 0.45 × 160 = 183.
    EXPECT_EQ(empty_glyph_colour({38, 39, 43}, {150, 153, 161}), (Rgba{88, 90, 96}));
    EXPECT_EQ(empty_glyph_colour({255, 255, 255}, {95, 100, 109}), (Rgba{183, 185, 189}));
}

// A reader whose thread never answers, as a hung network folder's.
struct HungReader {
    // Held only to keep the channel open. If it were dropped, the next poll would find the sender
    // gone and mark the reader done.
    Sender<ListingMsg> tx;
    FolderReader reader;
    std::shared_ptr<std::atomic<bool>> stop;
    // The channel's two ends come as one pair but go to two members, so this hands the pair to the
    // constructor below.
    HungReader() : HungReader(make_channel<ListingMsg>()) {}
    explicit HungReader(std::pair<Sender<ListingMsg>, Receiver<ListingMsg>> ch)
        : tx(std::move(ch.first)), stop(std::make_shared<std::atomic<bool>>(false)) {
        // Set here and not in the initialiser list: stop is declared after reader, so it wouldn't
        // exist yet when reader is initialised.
        reader = FolderReader(std::move(ch.second), stop);
    }
};

TEST(ListStates, CancelOnAReaderThatNeverEndsGoesBackElseUpElseToTheDrives) {
    struct Case {
        std::vector<std::string> back;
        std::string folder;
        Location expected;
    };
    // The first case has a parent folder too, /mnt, yet the history wins over it. The root has no
    // parent, which leaves the list of drives.
    const Case cases[] = {
        {{"/home"}, "/mnt/slow", Location::folder("/home")},
        {{}, "/mnt/slow", Location::folder("/mnt")},
        {{}, "/", Location::computer()},
    };
    for (const Case& c : cases) {
        FilesPanes files{FilesPrefs{}};
        Tab& tab = files.tab();
        for (const auto& b : c.back) tab.history.back.push_back(Location::folder(b));
        tab.history.current = Location::folder(c.folder);
        HungReader hung;
        // The flag is shared, so it can still be read once the tab has let go of its reader.
        auto stop = hung.stop;
        // Only the reader moves into the tab; the sending end stays in hung, so the read can't end
        // by itself.
        tab.reader = std::move(hung.reader);
        dismiss_reading(files, 0);
        EXPECT_EQ(files.tab().place(), c.expected) << c.folder;
        EXPECT_TRUE(stop->load()) << "the reader is dropped, its thread told to stop";
    }
}

TEST(ListStates, TheSlowNoteWaitsForTwoSecondsOfTheTabsRead) {
    // The variable has to point at this folder before the app is created, so that the app works
    // with this folder and not the user's own.
    testing::TempFolder home;
    ::setenv("APPDATA", home.str().c_str(), 1);
    auto app = App::create(AppStart{});
    Tab& tab = app->files.tab();
    tab.history.current = Location::folder("/mnt/slow");
    HungReader hung;
    tab.reader = std::move(hung.reader);
    struct Case {
        double waited;
        bool slow;
    };
    for (const Case& c : {Case{1.5, false}, Case{2.5, true}, Case{10, true}}) {
        // The start is moved back instead of waiting, so the test takes no real seconds. The cast
        // is needed because a time in fractions of a second doesn't convert by itself to the
        // clock's whole ticks.
        tab.reader->started = std::chrono::steady_clock::now() -
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(c.waited));
        const EmptyListContext ctx = empty_list_context(*app, 0);
        EXPECT_EQ(ctx.slow, c.slow) << c.waited;
        // A long wait alone never counts as the end of the read: the sending end is still open.
        EXPECT_FALSE(ctx.done);
        EXPECT_EQ(ctx.folder, "/mnt/slow");
        EXPECT_EQ(list_state(ctx), c.slow ? ListState::Waiting : ListState::Reading);
    }
}

// A window over a list for the harness frames.
struct ListWindow final : gui::Application {
    // Runs once in each frame, inside the window. Tests put what they draw here and may replace it
    // between frames.
    std::function<void()> body;
    float top = 0;  // screen y of the first row
    void update(gui::Frame&) override {
        // Place and size are fixed so that tests can click at plain screen coordinates.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 760));
        ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // Without spacing the rows follow each other at exactly their height, which the tests
        // count on when they work out a row's y. The push must be undone before the window ends.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        top = ImGui::GetCursorScreenPos().y;
        if (body) body();
        ImGui::PopStyleVar();
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

TEST(LayoutGlyphs, EachFitsTwelveByTenAndIsSymmetric) {
    gui::Harness h;
    ListWindow w;
    h.set_app(&w);
    for (FView v : {FView::Details, FView::Icons, FView::Columns, FView::Gallery}) {
        // The limits start beyond anything that can be drawn, so the first vertex replaces all
        // four.
        float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
        int vertices = 0;
        w.body = [&] {
            ImDrawList& draw = *ImGui::GetWindowDrawList();
            // The window may have put vertices of its own into this list already; only those added
            // after this point belong to the glyph.
            const int before = draw.VtxBuffer.Size;
            layout_glyph(v, draw, Rect{100, 100, 122, 118}, Rgba{255, 255, 255});
            for (int i = before; i < draw.VtxBuffer.Size; ++i) {
                const ImVec2 p = draw.VtxBuffer[i].pos;
                min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
                min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
                ++vertices;
            }
        };
        h.frame();
        // With nothing drawn the limits would still hold their starting values and the checks
        // below would mean nothing.
        ASSERT_GT(vertices, 0);
        // Centre (111, 109); strokes are 1.2 wide and anti-aliased by a point.
        EXPECT_GE(min_x, 111 - 6 - 1.6f) << static_cast<int>(v);
        EXPECT_LE(max_x, 111 + 6 + 2.1f) << static_cast<int>(v);
        EXPECT_GE(min_y, 109 - 5 - 1.6f) << static_cast<int>(v);
        EXPECT_LE(max_y, 109 + 5 + 2.1f) << static_cast<int>(v);
        // Lines sit on pixel centres (the toolkit moves them half a point right
        // and down), so the two sides may differ by up to a point.
        EXPECT_NEAR(111 - min_x, max_x - 111, 1.01f) << static_cast<int>(v);
    }
}

TEST(ListStates, ASlowReadShowsOnlyTheSpinnerBeforeTwoSecondsThenTheNoteAndCancel) {
    gui::Harness h;
    ListWindow w;
    h.set_app(&w);
    EmptyListContext ctx;
    ctx.folder = "/mnt/slow";
    PaneRequests out;
    // The context is taken by reference, so setting slow further down changes what the next frame
    // draws.
    w.body = [&] { empty_list_message(ctx, out); };
    h.frame();
    ImGuiWindow* win = ImGui::FindWindowByName("list");
    ASSERT_NE(win, nullptr);
    // The lowest point the window's content reached in the last frame, kept as the measure for
    // what the note and the button add.
    const float spinner_only = win->DC.CursorMaxPos.y;
    ctx.slow = true;  // more than 2 s since the read started
    h.frame();
    EXPECT_GT(win->DC.CursorMaxPos.y, spinner_only + 40) << "the note and the button follow the spinner";
    // Cancel sits at the bottom of the column: a click there asks to leave.
    const float y = win->DC.CursorMaxPos.y - ImGui::GetFrameHeight() / 2;
    // Emptied so that a request can only come from the clicks below.
    out = {};
    // The button's place across the window depends on its text, so clicks go from left to right in
    // steps of 20 until one hits it.
    for (float x = 300; x <= 600 && !out.dismiss; x += 20) h.click(x, y);
    EXPECT_TRUE(out.dismiss);
}

// --- the pointer on the rows of the real folder ----------------------------------------

class Rows : public ::testing::Test {
protected:
    Rows() {
        // The order counts: the context and the body must be filled in before the frame at the end
        // draws the rows for the first time.
        h.set_app(&w);
        ctx.rows.folder = fx.folder;
        // The context only points at the fixture's tab, entries and sizes; it owns none of them.
        ctx.rows.tab = fx.tab.get();
        ctx.rows.listing = &fx.entries();
        ctx.rows.scan_sizes = &fx.sizes;
        ctx.columns = {{ColumnKind::Name, 400}, {ColumnKind::Size, 92}, {ColumnKind::Type, 150}, {ColumnKind::Date, 150}};
        ctx.colours = list_colours(true);
        w.body = [this] {
            // Requests, drop targets and the hovered row describe one frame, so each frame starts
            // without those of the last.
            out = {};
            drops.clear();
            hovered.reset();
            details_rows(ctx, 0, fx.tab->order.size(), out, drops, hovered);
            // Kept in a member because the drag is over once the button is let go, and the test
            // looks only after that.
            if (const DragPaths* d = current_drag_paths()) dragged = d->paths;
            // One click takes several frames and a request may show in just one of them, so the
            // requests of every frame are kept.
            frames.push_back(out);
        };
        // This first frame also sets the window's top, without which row_y would give wrong
        // places.
        h.frame();
    }
    // The middle of the row: position 2 at a row height of 20 would give the top plus 50.
    float row_y(std::string_view name) { return w.top + (fx.position_of(name) + 0.5f) * ctx.row_height; }
    // Every request of the frames since the last call.
    std::vector<PaneRequests> taken() {
        // A vector that was moved from may hold anything, so it is cleared before the next frames
        // add to it.
        auto f = std::move(frames);
        frames.clear();
        return f;
    }
    void select(std::initializer_list<const char*> names) {
        // Sets the selection directly, without clicks, so no requests are recorded for it.
        fx.tab->selection.clear();
        for (const char* n : names) fx.tab->selection.insert(n);
    }

    // Declared first and so destroyed last, because the drawing context points into it.
    ListFixture fx;
    gui::Harness h{1000, 800};
    ListWindow w;
    ListDrawContext ctx;
    PaneRequests out;
    std::vector<DropTarget> drops;
    std::optional<std::uint32_t> hovered;
    std::vector<std::string> dragged;
    std::vector<PaneRequests> frames;
};

TEST_F(Rows, ADoubleClickWritesOnlyTheOpenRequest) {
    const float y = row_y("notes.txt");
    h.click(200, y);
    // The first click asks for a selection of its own; it is thrown away so that only the second
    // click's frames are looked at.
    taken();
    h.click(200, y);
    int opens = 0;
    for (const PaneRequests& r : taken()) {
        if (!r.open_entry) continue;
        ++opens;
        // The request names the item by its index in the listing, not by its row.
        EXPECT_EQ(*r.open_entry, fx.index_of("notes.txt"));
        EXPECT_FALSE(r.click) << "the double-click's frame writes no selection";
        EXPECT_FALSE(r.command);
    }
    EXPECT_EQ(opens, 1);
}

TEST_F(Rows, RightClickSelectsAnUnselectedItemAloneAndKeepsASelection) {
    select({"docs", "big", "small"});
    h.click(200, row_y("notes.txt"), 1);
    std::optional<RowClick> click;
    for (const auto& r : taken())
        if (r.click) click = r.click;
    ASSERT_TRUE(click);
    EXPECT_EQ(*click, (RowClick{fx.index_of("notes.txt"), false, false}));
    // The open menu would take the next click instead of the row, so it is closed and a frame is
    // drawn without it. Requests are only recorded here, never carried out, so the three items are
    // still selected.
    ImGui::ClosePopupsOverWindow(nullptr, false);
    h.frame();
    taken();
    h.click(200, row_y("big"), 1);
    for (const auto& r : taken()) EXPECT_FALSE(r.click) << "one of the three: the selection stays";
    // Its menu counts the three.
    const ItemMenuFacts f = item_facts(ctx.rows, fx.index_of("big"), true, false);
    // The clicked item is part of the selection, so the facts count all of it.
    EXPECT_EQ(f.count, 3u);
    EXPECT_EQ(labels(f)[0], "Open 3 Items");
}

TEST_F(Rows, TheMenusFirstEntryActsOnTheWholeSelectionInDisplayOrder) {
    select({"small", "docs", "notes.txt"});
    h.click(200, row_y("docs"), 1);
    // One more frame, so that the menu has its window and place before the test reads them.
    h.frame();
    const ImGuiContext& g = *h.context();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    // Drops the requests of the right click, so the command found below comes from the menu.
    taken();
    // The first entry, "Open 3 Items".
    h.click(menu->Pos.x + 30, menu->Pos.y + menu->WindowPadding.y + ImGui::GetTextLineHeight() / 2 + 1);
    std::optional<std::pair<FilesCommand, std::vector<std::string>>> command;
    for (const auto& r : taken())
        if (r.command) command = r.command;
    ASSERT_TRUE(command);
    EXPECT_EQ(command->first.code, FilesCode::Open);
    // Neither the order of selecting nor the alphabet gives this order; it is that of the rows.
    EXPECT_EQ(command->second, (std::vector<std::string>{fx.folder + "/docs", fx.folder + "/small", fx.folder + "/notes.txt"}));
}

TEST_F(Rows, MiddleClickOpensAFolderInANewTabAndAFileNowhere) {
    // Button 2 is the middle one, as 1 is the right one in the tests above.
    h.click(200, row_y("docs"), 2);
    std::optional<Location> tab;
    for (const auto& r : taken())
        if (r.open_in_new_tab) tab = r.open_in_new_tab;
    EXPECT_EQ(tab, Location::folder(fx.folder + "/docs"));
    h.click(200, row_y("notes.txt"), 2);
    for (const auto& r : taken()) EXPECT_FALSE(r.open_in_new_tab);
}

TEST_F(Rows, DraggingAnUnselectedSequenceRowCarriesEveryFrame) {
    select({"notes.txt"});
    const float y = row_y("shot.1001.exr");
    h.drag(200, y, 600, y + 200);
    // The one row stands for its 237 files; the three missing frames aren't made up to fill the
    // range.
    ASSERT_EQ(dragged.size(), 237u);
    EXPECT_EQ(dragged.front(), fx.folder + "/shot.1001.exr");
    EXPECT_EQ(dragged.back(), fx.folder + "/shot.1240.exr");
    // The dragged row wasn't selected, so the selection stays behind.
    EXPECT_EQ(std::count(dragged.begin(), dragged.end(), fx.folder + "/notes.txt"), 0);
}

TEST_F(Rows, AScannedFolderHoversWithItsFactsAndFoldersAreDropTargets) {
    h.move_mouse(200, row_y("big"));
    // The tooltip needs more than the frame in which the pointer arrives.
    h.frames(3);
    EXPECT_EQ(hovered, fx.index_of("big"));
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    // A window once made can still be found by name after it is gone from the screen; Active tells
    // that it was drawn just now.
    EXPECT_TRUE(tip->Active);
    EXPECT_EQ(folder_facts_text("big", 5 * testing::kGiB, 1), "big: 5.0 GB in 1 file (from the last scan)");
    EXPECT_EQ(fx.sizes.at("big"), (std::pair<std::uint64_t, std::uint64_t>{5 * testing::kGiB, 1}));
    // The targets are emptied in each frame, so the folder must appear exactly once however many
    // frames were drawn.
    const auto n = std::count_if(drops.begin(), drops.end(), [&](const DropTarget& d) { return d.path == fx.folder + "/docs"; });
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(std::any_of(drops.begin(), drops.end(), [&](const DropTarget& d) { return d.path == fx.folder + "/notes.txt"; }));
}

TEST(FolderFacts, SizesFollowTheUnitChoiceAndOutsideTheScanThereAreNone) {
    // The unit choice is shared by the whole program, so each part of the test sets the one it
    // needs.
    set_active_size_units(SizeUnits::Binary);
    EXPECT_EQ(folder_facts_text("a", 2048, 1234), "a: 2.0 KB in 1,234 files (from the last scan)");
    // 1023 is one short of 1024 and stays in bytes; a single file also drops the plural.
    EXPECT_EQ(folder_facts_text("a", 1023, 1), "a: 1023 B in 1 file (from the last scan)");
    set_active_size_units(SizeUnits::Decimal);
    // The same 2048 bytes are divided by 1000 here: 2.048, shown as 2.0 with a small k.
    EXPECT_EQ(folder_facts_text("a", 2048, 1), "a: 2.0 kB in 1 file (from the last scan)");
    // Put back so that later tests don't get decimal units.
    set_active_size_units(SizeUnits::Binary);
    // A tree of three levels: root holds b, and b holds c.
    ScanNode root{{ScanNode{{ScanNode{{}, "c", 5, 1, 0, true}}, "b", 5, 1, 0, true}}, "root", 5, 1, 0, true};
    // The second argument is the folder that was scanned, the third the one on show; the result
    // has the direct children of the latter by name.
    EXPECT_EQ(scan_sizes(root, "/r", "/r").at("b").first, 5u);
    EXPECT_EQ(scan_sizes(root, "/r", "/r/b").at("c").first, 5u);
    EXPECT_TRUE(scan_sizes(root, "/r", "/r/x").empty());
    // "/rb" begins with the letters of "/r" but isn't below it, so whole path parts must be
    // compared.
    EXPECT_TRUE(scan_sizes(root, "/r", "/rb").empty());
    EXPECT_TRUE(scan_sizes(root, "/r", "/elsewhere/b").empty());
}

// Only what is read out of an archive file is read-only. A real folder
// named like an archive lists ordinary items: Cut, Rename and the deletes
// are there, no Extract unless the item is an archive file itself.
TEST(RowInteraction, OnlyItemsOfAnArchiveFileAreReadOnly) {
    // Needed before the first read: a.zip and link.zip can be listed only once the archive reader
    // is in place.
    install_archive_listing();
    testing::TempFolder temp{"quill-archive-rows"};
    const std::filesystem::path root = temp.path();
    testing::put(root / "work.zip" / "notes.txt", "n");
    testing::put(root / "work.zip" / "inner.zip", testing::zip_of({{"x.txt", "x"}}));
    std::filesystem::create_directories(root / "work.zip" / "old.zip");
    // A relative target is looked up from the folder the link is in, so this reaches
    // work.zip/old.zip.
    std::filesystem::create_directory_symlink("old.zip", root / "work.zip" / "to-folder.zip");
    testing::put(root / "a.zip", testing::zip_of({{"readme.txt", "r"}}));
    std::filesystem::create_symlink("a.zip", root / "link.zip");
    const struct {
        std::string folder, name;
        bool in_archive, is_archive;
    } cases[] = {
        {"work.zip", "notes.txt", false, false},
        {"work.zip", "inner.zip", false, true},
        {"work.zip", "old.zip", false, false},
        {"work.zip", "to-folder.zip", false, false},  // a link to a folder
        {"a.zip", "readme.txt", true, false},
        {"link.zip", "readme.txt", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + "/" + c.name);
        const std::string folder = (root / c.folder).string();
        const auto tab = ListFixture::read_tab(folder);
        // The text after the check is evaluated only when it fails, that is, when there is an
        // error to show.
        ASSERT_FALSE(tab->reader->error) << *tab->reader->error;
        RowContext ctx;
        ctx.folder = folder;
        ctx.tab = tab.get();
        ctx.listing = &tab->reader->entries();
        // Items come in whatever order the folder was read, so the item is looked for by name. An
        // index equal to the size means it wasn't found.
        std::uint32_t index = 0;
        while (index < ctx.listing->size() && (*ctx.listing)[index].name != c.name) ++index;
        ASSERT_LT(index, ctx.listing->size());
        const ItemMenuFacts facts = item_facts(ctx, index, false, false);
        EXPECT_EQ(facts.in_archive, c.in_archive);
        EXPECT_EQ(facts.is_archive, c.is_archive);
        for (const char* change : {"Cut", "Rename…", "Move to Trash…", "Delete Permanently…"}) {
            const auto e = entry(facts, change);
            ASSERT_TRUE(e) << change;
            // The entries are there in every case; only inside an archive file are they greyed.
            EXPECT_EQ(e->enabled, !c.in_archive) << change;
        }
        // Extracting makes sense for an item in an archive file and for an archive file itself, so
        // a folder named old.zip doesn't get it.
        EXPECT_EQ(has(labels(facts), "Extract To…"), c.in_archive || c.is_archive);
        // The answer from the path must agree with the one from the listing: true for
        // a.zip/readme.txt, false for work.zip/inner.zip, whose parent is a real folder.
        EXPECT_EQ(lies_inside_archive(folder + "/" + c.name), c.in_archive);
    }
}

TEST(RowInteraction, AStaleIndexDoesNothing) {
    gui::Harness h;
    ListWindow w;
    h.set_app(&w);
    Tab tab(Location::folder("/x"));
    // An empty listing makes index 7 stale, as when a row is still drawn after its folder's items
    // have changed.
    EntryList none;
    RowContext c;
    c.tab = &tab;
    c.listing = &none;
    PaneRequests out;
    std::vector<DropTarget> drops;
    w.body = [&] {
        // Stands in for the row, so that the click below lands on a real item and the index alone
        // is the reason nothing happens.
        ImGui::InvisibleButton("r", ImVec2(100, 20));
        row_interaction(c, 7, false, out, drops);
    };
    h.click(10, 10);
    EXPECT_FALSE(out.click);
    EXPECT_TRUE(drops.empty());
}

}  // namespace
}  // namespace quill
