// The file list of a pane: its measurements (columns, grid, the Columns
// trail, scrolling to the focused item), the status text, the header's
// sorting and resizing, the Columns listings, the Gallery strip, the filter
// box and the View menu, headless.
#include <gtest/gtest.h>

#include <set>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "app/app.hpp"
#include "app/files/file_list.hpp"
#include "app/files/listing_support.hpp"
#include "base/natural_order.hpp"
#include "app/shell/format.hpp"
#include "scan/categories.hpp"
#include "app/frames_until.hpp"
#include "gui/fonts.hpp"
#include "app/drawn_items.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// --- measurements -------------------------------------------------------------------

TEST(ListGeometry, DetailsColumnsLeaveOutTypeThenDateAsThePaneNarrows) {
    // Widths are the columns' own, left to right; a kind missing from the list must be missing
    // from the result too, since the vectors are compared whole.
    struct Case {
        float width;
        std::vector<ListColumn> columns;
    };
    // Name takes what the other columns leave: 700 − 92 − 150 − 150 = 308. At 500 that would be
    // only 108, so Type goes and Name gets 500 − 92 − 150 = 258. At 300 Date goes as well, leaving
    // 208. At 100 the remainder of 8 is raised to 160, so the columns together are 252 wide, wider
    // than the pane.
    const std::vector<Case> cases{
        {700, {{ColumnKind::Name, 308}, {ColumnKind::Size, 92}, {ColumnKind::Type, 150}, {ColumnKind::Date, 150}}},
        {500, {{ColumnKind::Name, 258}, {ColumnKind::Size, 92}, {ColumnKind::Date, 150}}},
        {300, {{ColumnKind::Name, 208}, {ColumnKind::Size, 92}}},
        {100, {{ColumnKind::Name, 160}, {ColumnKind::Size, 92}}},  // Name never below 160
    };
    for (const Case& c : cases) EXPECT_EQ(details_columns(c.width, kDefaultColumnWidths), c.columns) << c.width;
}

TEST(ListGeometry, IconGridAndZoom) {
    // 120 less the 8 that aren't usable leaves 112, which is narrower than one cell of 124. The
    // grid still has one column, and its cell shrinks to the 112 there is.
    const IconGrid narrow = icon_grid(120, 96);
    EXPECT_EQ(narrow.columns, 1u);
    EXPECT_FLOAT_EQ(narrow.cell_width, 112);
    EXPECT_FLOAT_EQ(narrow.cell_height, 148);
    const IconGrid wide = icon_grid(1008, 96);  // 1000 usable, cells of at least 124
    // 1000 / 124 is a little over 8, so eight columns fit; the remainder is shared out, making
    // each cell 1000 / 8 = 125 wide.
    EXPECT_EQ(wide.columns, 8u);
    EXPECT_FLOAT_EQ(wide.cell_width, 125);
    // 17 items fill two rows of eight and begin a third, so the row count rounds up.
    EXPECT_EQ(wide.rows(17), 3u);

    // The zoomed size keeps its fraction, 96 × 1.1 = 105.6, so small steps can add up. Only the
    // grid rounds it, to an icon of 106.
    const float zoomed = zoom_icon_size(96, 1.1f);
    EXPECT_NEAR(zoomed, 105.6f, 1e-4);
    EXPECT_FLOAT_EQ(icon_grid(1000, zoomed).icon, 106);
    // Sizes are held between 48 and 256: 50 × 0.5 = 25 is raised to 48, and 250 × 1.1 = 275 is
    // lowered to 256.
    EXPECT_FLOAT_EQ(zoom_icon_size(50, 0.5f), 48);
    EXPECT_FLOAT_EQ(zoom_icon_size(250, 1.1f), 256);
}

TEST(ListGeometry, ScrollingToTheFocusedRowCountsTheHeadingsAboveIt) {
    // The number of a heading is the position of its group's first item among the items alone. A
    // heading takes up a row of its own, so an item's row is its position plus the headings that
    // start at or before it.
    const std::vector<GroupHeading> groups{{"Folders", 0}, {"Images", 4}, {"Text", 10}};
    // The first item of the third group: position 10, three headings at or above it.
    EXPECT_FLOAT_EQ(details_row_start(10, groups, 26), (10 + 3) * 26.0f);
    // Position 9 is the last item of the second group. The heading at 10 comes after it, so only
    // two headings are counted, against three for position 10.
    EXPECT_FLOAT_EQ(details_row_start(9, groups, 26), (9 + 2) * 26.0f);
    EXPECT_FLOAT_EQ(details_row_start(3, {}, 22), 3 * 22.0f);

    struct Case {
        // All in points along the scroll axis: the current offset, the length of the view, then
        // the start and size of the item to be shown.
        float offset, extent, start, size, expected;
    };
    // For the item below, the new offset is its end less the view: 338 + 26 − 200 = 164. In the
    // last case the item (26) is longer than the view (10). Lining up its bottom would give 16 and
    // hide its start, so its top wins and the offset is 0.
    for (const Case& c : std::vector<Case>{{100, 200, 50, 26, 50},     // above: its top at the top
                                           {0, 200, 338, 26, 164},     // below: its bottom at the bottom
                                           {0, 200, 100, 26, 0},       // in view: stays
                                           {30, 10, 0, 26, 0}})
        EXPECT_FLOAT_EQ(scroll_to_show(c.offset, c.extent, c.start, c.size), c.expected);
}

TEST(ListGeometry, EmptyStateGap) {
    // The gap is 0.22 of the height, held between 24 and 120: 1000 would give 220 and 50 would
    // give 11. In between it is rounded to a 32nd of a point, so 333 gives 73.26 and then 73.25.
    EXPECT_FLOAT_EQ(empty_state_gap(1000), 120);
    EXPECT_FLOAT_EQ(empty_state_gap(50), 24);
    EXPECT_FLOAT_EQ(empty_state_gap(333), std::round(0.22f * 333 * 32) / 32);
}

TEST(ColumnsTrail, AncestorColumnsAndTheRestByWidth) {
    struct Case {
        float width;
        std::size_t ancestors;
        float column, rest;
        bool usable;
    };
    // A column is 230 wide where there is room. 600 leaves 370 beside the current folder; an
    // ancestor more would leave only 140. 1000 holds three columns and a rest of 310. At 200 the
    // one column shrinks to 120 and the 80 left over is marked as not usable. At 2000 a fourth
    // ancestor would still leave 850, yet the trail stops at three.
    for (const Case& c : std::vector<Case>{{600, 0, 230, 370, true}, {1000, 2, 230, 310, true}, {200, 0, 120, 80, false},
                                           {2000, 3, 230, 1080, true}}) {
        // The area starts at 10, not 0, so that a width mistaken for a right edge shows up in the
        // checks below.
        const auto layout = columns_trail(Rect{10, 0, 10 + c.width, 400}, "/srv/a/b/c/d");
        ASSERT_TRUE(layout) << c.width;
        EXPECT_EQ(layout->ancestors.size(), c.ancestors) << c.width;
        EXPECT_FLOAT_EQ(layout->current.width(), c.column) << c.width;
        EXPECT_FLOAT_EQ(layout->rest.width(), c.rest) << c.width;
        EXPECT_EQ(layout->rest_usable, c.usable) << c.width;
        // Whatever the number of columns, the rest runs to the area's right edge, so no gap is
        // left there.
        EXPECT_FLOAT_EQ(layout->rest.max_x, 10 + c.width);
    }
    // The farthest ancestor first, each highlighting the next folder down.
    const auto two = columns_trail(Rect{0, 0, 1000, 400}, "/srv/a/b");
    // An ASSERT, not an EXPECT: the lines below index both ancestors and must not run if one is
    // absent.
    ASSERT_EQ(two->ancestors.size(), 2u);
    EXPECT_EQ(two->ancestors[0].folder, "/srv");
    EXPECT_EQ(two->ancestors[0].highlight, "a");
    EXPECT_EQ(two->ancestors[1].folder, "/srv/a");
    EXPECT_EQ(two->ancestors[1].highlight, "b");
    // The current folder's column starts after the two ancestor columns, 2 × 230 = 460.
    EXPECT_FLOAT_EQ(two->current.min_x, 460);
    // A root has no ancestors.
    EXPECT_TRUE(columns_trail(Rect{0, 0, 2000, 400}, "/")->ancestors.empty());
}

TEST(ColumnsTrail, ALessThanOnePointWideAreaHasNoColumns) {
    // Zero by zero made the column count NaN before.
    EXPECT_FALSE(columns_trail(Rect{0, 0, 0, 400}, "/a/b/c"));
    // Half a point wide, then an area whose right edge lies left of its left edge (a width of −1).
    // Both must give no layout, and callers have to check for that before using the result.
    EXPECT_FALSE(columns_trail(Rect{5, 0, 5.5f, 400}, "/a/b/c"));
    EXPECT_FALSE(columns_trail(Rect{5, 0, 4, 400}, "/a/b/c"));
    // Exactly one point is enough, so the limit itself counts as wide enough.
    EXPECT_TRUE(columns_trail(Rect{0, 0, 1, 400}, "/a/b/c"));
}

// --- the status text ------------------------------------------------------------------

FolderReader reader_of(EntryList entries, bool done = true) {
    // The messages are queued before the reader looks, so one poll on this thread takes them in.
    // The tests get a filled reader without a disk or a second thread.
    auto [tx, rx] = make_channel<ListingMsg>();
    tx.send(ListingMsg::batch(std::move(entries)));
    // Without the done message the reader counts as still reading, which the status text would
    // show.
    if (done) tx.send(ListingMsg::done());
    FolderReader reader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    reader.poll();
    return reader;
}

// Fields not given here keep their defaults, so a test that depends on a date or on being a folder
// has to set it itself.
FolderEntry file(std::string name, std::uint64_t size = 0, bool hidden = false) {
    FolderEntry e;
    e.name = std::move(name);
    e.size = size;
    e.hidden = hidden;
    return e;
}

FolderEntry folder_entry(std::string name) {
    FolderEntry e;
    e.name = std::move(name);
    e.is_dir = true;
    return e;
}

// A tab over the entries, arranged from the reader's latest batch.
Tab arranged_tab(EntryList entries, bool sequences = true) {
    // Does by hand what the frames do for a live tab: read, arrange, then note what the
    // arrangement was made from. The status and selection functions work from these results and
    // need all three steps.
    Tab tab(Location::folder("/data"));
    tab.reader = reader_of(std::move(entries));
    // The order holds indices into the reader's entries, not names, so it is only valid together
    // with this very batch. Hidden entries get no index, which is how the status text can later
    // tell how many were held back.
    Arrangement a = group_entries(tab.reader->entries(), nullptr, FSort::Name, false, false, "", FGroup::None,
                                  sequences, 0);
    tab.order = std::move(a.order);
    tab.groups = std::move(a.groups);
    tab.seq_rows = std::move(a.seq_rows);
    // The key has to exist before its generation can be written. Copying the reader's generation
    // marks the order as made from the entries the reader holds now.
    tab.arranged = ArrangeKey{};
    tab.arranged->generation = tab.reader->generation;
    return tab;
}

TEST(ListStatus, CountsSequencesAndWhatIsHeldBack) {
    EntryList entries;
    // Names that differ only in the frame number, 1001 to 1600, fold into one row: 600 files here
    // and 600 below become two rows.
    for (int f = 1001; f <= 1600; ++f) entries.push_back(file("shotA." + std::to_string(f) + ".exr", 10));
    for (int f = 1001; f <= 1600; ++f) entries.push_back(file("shotB." + std::to_string(f) + ".exr", 10));
    for (int i = 0; i < 3; ++i) entries.push_back(file(".hidden" + std::to_string(i), 1, true));
    // Two letters make each of the 47 names different without a digit, so that none of them folds
    // into a sequence. For example, i = 30 gives "note-eb.txt": 30 % 26 = 4 is e and 30 / 26 = 1
    // is b.
    for (int i = 0; i < 47; ++i)
        entries.push_back(file(std::string("note-") + char('a' + i % 26) + char('a' + i / 26) + ".txt", 1));
    ASSERT_EQ(entries.size(), 1250u);
    const Tab tab = arranged_tab(entries);
    // 47 notes and 2 sequence rows make 49 items. The rows stand for 47 + 1200 = 1247 of the 1250
    // entries, which leaves 3 held back.
    EXPECT_EQ(status_text(status_facts(tab, "")), "49 items, 1,200 frames in 2 sequences (3 hidden)");
    // The arrangement is the same as before; only the wording depends on the filter. With text in
    // it the 3 are called filtered out, while blanks alone count as no filter.
    EXPECT_EQ(status_text(status_facts(tab, " note ")), "49 items, 1,200 frames in 2 sequences (3 filtered out)");
    EXPECT_EQ(status_text(status_facts(tab, "   ")), "49 items, 1,200 frames in 2 sequences (3 hidden)");
}

TEST(ListStatus, SelectionSizesAndSmallCounts) {
    Tab tab = arranged_tab({file("a.bin", 1536), file("b.bin", 512), folder_entry("docs"), file("c.bin", 7)});
    // The unit is a setting outside the tab, so a test that compares sizes sets it first and
    // doesn't depend on which test ran before.
    set_active_size_units(SizeUnits::Binary);
    tab.selection = {"a.bin", "b.bin"};
    // 1536 + 512 = 2048 bytes, which is 2.0 KB in steps of 1024.
    EXPECT_EQ(status_text(status_facts(tab, "")), "4 items  \u00B7  2 selected (2.0 KB)");
    tab.selection = {"a.bin", "b.bin", "docs"};
    // A folder counts as selected but adds no size, so the text says that the sum is for the files
    // only. With nothing but folders selected, as below, no size is given.
    EXPECT_EQ(status_text(status_facts(tab, "")), "4 items  \u00B7  3 selected (2.0 KB in files)");
    tab.selection = {"docs"};
    EXPECT_EQ(status_text(status_facts(tab, "")), "4 items  \u00B7  1 selected");
    // Names no row shows do not count.
    tab.selection = {"gone.bin", "c.bin"};
    EXPECT_EQ(status_text(status_facts(tab, "")), "4 items  \u00B7  1 selected (7 B)");

    EXPECT_EQ(status_text(status_facts(arranged_tab({file("x")}), "")), "1 item");
    EXPECT_EQ(status_text(status_facts(arranged_tab({}), "")), "0 items");
}

TEST(ListStatus, ReadingSearchingAndEndTexts) {
    // The facts are filled in directly, which reaches states that are awkward to catch in a real
    // listing, such as a search halfway through.
    StatusFacts f;
    f.rows = 3;
    f.done = false;
    EXPECT_EQ(status_text(f), "3 items \u00B7 reading\u2026");
    // Both flags are needed for this wording: one says that the rows are search results, the other
    // that subfolders were looked in as well.
    f.search = f.search_subfolders = true;
    EXPECT_EQ(status_text(f), "3 items found here and in subfolders \u00B7 searching\u2026");
    f.done = true;
    // The end text takes the place of the searching note once done is set. After a search it
    // follows a dot with single spaces, after a plain listing (below) one with double spaces.
    f.end_text = "Stopped at 100,000 results.";
    EXPECT_EQ(status_text(f), "3 items found here and in subfolders \u00B7 Stopped at 100,000 results.");
    f.search = false;
    f.end_text = "2 items couldn't be read.";
    EXPECT_EQ(status_text(f), "3 items  \u00B7  2 items couldn't be read.");
}

TEST(ListStatus, AReadersErrorEndsTheText) {
    Tab tab(Location::folder("/locked"));
    // A reader that failed has no entries, and the tab was never arranged. The text must cope with
    // both, count 0 items and put the error where the end text goes.
    tab.reader = FolderReader::failed("This folder can't be opened: permission denied.");
    EXPECT_EQ(status_text(status_facts(tab, "")), "0 items  \u00B7  This folder can't be opened: permission denied.");
}

TEST(CellTexts, SizeAndKindAndSelectionLookups) {
    set_active_size_units(SizeUnits::Binary);
    FolderEntry a = file("a.png", 1536);
    EXPECT_EQ(size_and_kind_text(a), "1.5 KB \u00B7 " + kind_name("a.png", false));
    // 1023 is the last size still given in bytes in the binary units; the next one up would be a
    // whole KB.
    EXPECT_EQ(size_and_kind_text(file("b", 1023)), "1023 B \u00B7 " + kind_name("b", false));
    set_active_size_units(SizeUnits::Decimal);
    // The same 1536 bytes divided by 1000 is 1.536, shown as 1.5 kB. Only the first six characters
    // are compared, which leaves the kind out.
    EXPECT_EQ(size_and_kind_text(a).substr(0, 6), "1.5 kB");
    // Put back so that the decimal units don't carry over into what runs after this.
    set_active_size_units(SizeUnits::Binary);
    FolderEntry d = folder_entry("docs");
    d.modified = 1700000000;
    // A folder shows its kind and date instead of a size. The expected date goes through the same
    // local-time function, so the result doesn't depend on the machine's time zone.
    EXPECT_EQ(size_and_kind_text(d), kind_name("docs", true) + " \u00B7 " + format_local_time(1700000000));

    Tab tab = arranged_tab({file("c"), file("a"), file("b")});
    tab.selection = {"b", "c", "filtered-out"};
    // The walk follows the shown order, not the selection's. The entries arrive as c, a, b and are
    // shown as a, b, c, so the picked indices are 2 and 0. The name that has no row is dropped
    // without a trace.
    const auto picked = selected_in_order(tab.order, tab);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(tab.reader->entries()[picked[0]].name, "b");  // top to bottom in the shown order
    EXPECT_EQ(entries_of(picked, tab.reader->entries())[1].name, "c");
}

TEST(CellTexts, AFavouriteReleasedOverTheListGoesToItsFolder) {
    // The pair used below is the group's index and then the item's index inside it, so {0, 1}
    // means the second favourite of Work.
    std::vector<FavGroup> groups{{"Work", {{"", "/srv/a"}, {"B", "/srv/b"}}, false}};
    EXPECT_EQ(dropped_favourite(groups, std::pair<std::size_t, std::size_t>{0, 1}, true), "/srv/b");
    EXPECT_FALSE(dropped_favourite(groups, std::pair<std::size_t, std::size_t>{0, 1}, false));  // not released here
    EXPECT_FALSE(dropped_favourite(groups, std::nullopt, true));
    groups.clear();  // its group was removed while it was dragged
    // The drag still carries {0, 1} although there is no group 0 any more. The indices have to be
    // checked against the groups of the current frame, or this would read past the end.
    EXPECT_FALSE(dropped_favourite(groups, std::pair<std::size_t, std::size_t>{0, 1}, true));
}

TEST(CellTexts, LongAndBrokenNamesAreCutAndKeepTheirBytes) {
    // Measures without a font, so the expected cuts can be worked out by hand. In UTF-8 the bytes
    // after the first of a character have the form 10xxxxxx; leaving them out makes the three-byte
    // ellipsis count as one character.
    auto width_of = [](std::string_view t) {
        // Each character 7 wide (bytes that begin a character).
        float w = 0;
        for (char c : t)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) w += 7;
        return w;
    };
    const std::string long_name(255, 'n');
    const std::string cut = end_ellipsis(long_name, 90, width_of);
    EXPECT_LE(width_of(cut), 90);
    // 90 / 7 gives room for 12 characters. One of them is the ellipsis, so 11 letters stay and the
    // result is 84 wide.
    EXPECT_EQ(cut, std::string(11, 'n') + "\u2026");
    EXPECT_EQ(end_ellipsis("short", 90, width_of), "short");
    // Not even the ellipsis (7) fits into 3, yet it is returned rather than an empty text. The
    // result can therefore be wider than the limit in this one case.
    EXPECT_EQ(end_ellipsis("abc", 3, width_of), "\u2026");
    // A name that isn't UTF-8 is drawn with U+FFFD and never cut inside a character.
    const std::string bad = "photo\xff\xfe.jpg";
    const std::string shown = gui::label(bad);
    EXPECT_NE(shown.find("\uFFFD"), std::string::npos);
    // The added letters force a cut. There is room for eight characters in 60, so it falls close
    // to the replaced bytes, where a cut inside a character would be most likely.
    const std::string cut_bad = end_ellipsis(shown + std::string(40, 'x'), 60, width_of);
    EXPECT_LE(width_of(cut_bad), 60);
    // The label is a copy made for drawing. The name itself must keep its bytes, because they are
    // what the file system knows the file by.
    EXPECT_EQ(bad, "photo\xff\xfe.jpg");
}

// --- the header ---------------------------------------------------------------------------

TEST(ListHeader, SortArrowAndWidthChanges) {
    // Name and Type rise by default, Size and Modified fall: up means falling.
    EXPECT_FALSE(sort_arrow_up(FSort::Name, false));
    // The second argument turns the column's own default round, so the same value gives opposite
    // arrows for Name and for Size.
    EXPECT_TRUE(sort_arrow_up(FSort::Name, true));
    EXPECT_TRUE(sort_arrow_up(FSort::Size, false));
    EXPECT_FALSE(sort_arrow_up(FSort::Size, true));
    EXPECT_TRUE(sort_arrow_up(FSort::Modified, false));

    // The widths stand in the order Size, Type, Date. A change names the column, says whether to
    // restore its default, and gives the amount to add.
    std::array<float, 3> widths{92, 150, 150};
    // A width is held between 56 and 600: 92 − 1000 stops at 56, and 56 + 1000 then stops at 600.
    apply_width_change(widths, {ColumnKind::Size, false, -1000});
    EXPECT_FLOAT_EQ(widths[0], 56);
    apply_width_change(widths, {ColumnKind::Size, false, 1000});
    EXPECT_FLOAT_EQ(widths[0], 600);
    apply_width_change(widths, {ColumnKind::Date, false, 20});
    // With the restore flag set, the width goes from 170 back to its default of 150 whatever the
    // amount.
    apply_width_change(widths, {ColumnKind::Date, true, 0});
    EXPECT_FLOAT_EQ(widths[2], 150);
    apply_width_change(widths, {ColumnKind::Name, false, 50});  // Name keeps no width
    EXPECT_EQ(widths, (std::array<float, 3>{600, 150, 150}));
    // Two dividers changed in one frame: only the rightmost counts.
    apply_last_width_change(widths, {{ColumnKind::Size, false, -100}, {ColumnKind::Date, false, 30}});
    // Size would have gone to 500 but stays at 600; only Date moves, from 150 to 180.
    EXPECT_EQ(widths, (std::array<float, 3>{600, 150, 180}));
    apply_last_width_change(widths, {});
    EXPECT_EQ(widths, (std::array<float, 3>{600, 150, 180}));
}

// A window that draws one pane's body over the whole harness each frame.
struct PaneHost final : gui::Application {
    App& app;
    Rect area;
    // The pane asks for actions here and the host only records them; nothing carries them out.
    // Tests clear the list before an action so that they see only the requests it led to.
    std::vector<PaneRequests> requests;  // one per frame
    std::function<void()> before;         // run before the pane each frame
    PaneHost(App& a, Rect r) : app(a), area(r) {}
    // This is what moves a listing forward: the tests wait for the reader to finish and the tab to
    // be arranged simply by running frames through here.
    void update(gui::Frame& frame) override {
        app.files.columns_cache.repaint = frame.repaint;
        // Upkeep comes before the drawing, so that the list is drawn from the state it leaves
        // behind and not from that of the frame before.
        files_listing_upkeep(app.files, app.marks, frame);
        // These two apply to the next Begin only. The window starts at 0, 0 and fills the frame,
        // so the harness's mouse positions can be read directly as positions in the pane's area.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(frame.width, frame.height));
        ImGui::Begin("pane-host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        if (before) before();
        // A fresh object each frame, so a request shows up only in the frame that made it.
        PaneRequests r;
        const Tab& tab = app.files.tab();
        // A place without a folder, such as the drives page, has no directory and passes an empty
        // text.
        file_list(app, area, 0, true, tab.place().dir.value_or(""), r);
        requests.push_back(std::move(r));
        // ImGui wants End after each Begin, whatever Begin returned.
        ImGui::End();
    }
    void save(SettingsStore&) override {}
    template <class F>
    bool any(F f) const {
        // A click is spread over more than one frame and the request turns up in just one of them,
        // so the recorded frames are searched instead of looking at the last.
        return std::any_of(requests.begin(), requests.end(), f);
    }
};

struct PaneFixture : ::testing::Test {
    // Members are destroyed from the last to the first. The host, which refers to the app, goes
    // before it, and the temporary folder goes last, when nothing reads from it any more.
    testing::TempFolder dir;
    gui::Harness harness{1280, 720};
    std::unique_ptr<App> app = App::create(AppStart{});
    std::unique_ptr<PaneHost> host;

    // Tests write their files before calling this, because the folder is listed here. A failing
    // ASSERT only leaves this function, not the test that called it.
    void open(Rect area) {
        app->files.network_listing_started = true;
        app->files.go_to(Location::folder(dir.str()));
        host = std::make_unique<PaneHost>(*app, area);
        harness.set_app(host.get());
        const Tab& tab = app->files.tab();
        // The listing arrives over several frames, so the wait is for a finished reader and an
        // arranged tab, for 5 seconds at most. The frames after it draw the list with all its rows
        // in place, ready for clicks.
        ASSERT_TRUE(testing::frames_until([&] { harness.frame(); },
                                          [&] { return tab.reader && tab.reader->done && tab.arranged; }, 5s));
        harness.frames(2);
    }
    Pane& pane() { return app->files.pane(); }
};

// A tag clicked in the sidebar (or "#plan" typed in the filter) lists the
// items tagged so here and below, whatever the tag's letter case.
TEST_F(PaneFixture, ATagSearchListsTheTaggedItemsHereAndInSubfolders) {
    testing::write_file(dir.path() / "sub" / "plan.txt", 3);
    testing::write_file(dir.path() / "budget.txt", 3);
    testing::write_file(dir.path() / "other.txt", 3);
    // Marks are kept by full path and not in the file, so the paths must be the very ones the
    // search builds from the folder it walks.
    app->marks.set((dir.path() / "sub" / "plan.txt").string(), Mark{std::nullopt, {"plan"}, ""});
    app->marks.set((dir.path() / "budget.txt").string(), Mark{std::nullopt, {"Work", "PLAN"}, ""});
    // A tag that merely begins with the searched one must not match, so this file has to stay out
    // of the results.
    app->marks.set((dir.path() / "other.txt").string(), Mark{std::nullopt, {"planning"}, ""});
    open(Rect{0, 0, 800, 600});
    // The empty text stands for the click in the sidebar, the other for typing the tag. Both have
    // to end in the same list.
    for (const char* typed : {"", "#plan"}) {
        if (*typed) {
            // Leaving the folder and coming back ends the search of the first round, so the second
            // can't pass on results left over from it.
            app->files.go_to(Location::folder(dir.str() + "/sub"));
            harness.frames(2);
            app->files.go_to(Location::folder(dir.str()));
            pane().filter = typed;
            // Typing doesn't turn the subfolder toggle on by itself, unlike show_tagged.
            pane().search_subfolders = true;
        } else {
            app->files.show_tagged(dir.str(), "plan");
        }
        const Tab& tab = app->files.tab();
        // The wait includes tab.search, because the folder's plain listing may be finished and
        // arranged first and would hold the wrong entries.
        ASSERT_TRUE(testing::frames_until([&] { harness.frame(); },
                                          [&] { return tab.search && tab.reader && tab.reader->done && tab.arranged; },
                                          5s));
        std::set<std::string> found;
        for (const auto& entry : tab.reader->entries()) found.insert(entry.name);
        // Results are named relative to the searched folder, so an item from below carries its
        // subfolder. The set makes the order of arrival irrelevant.
        EXPECT_EQ(found, (std::set<std::string>{"budget.txt", "sub/plan.txt"})) << typed;
    }
}

// The subfolder toggle a tag click turned on ends with the tag search: a
// plain filter later looks in the folder shown only; a toggle the user had
// on stays on.
TEST_F(PaneFixture, TheToggleATagSearchTurnedOnEndsWithTheSearch) {
    testing::write_file(dir.path() / "sub" / "plan.txt", 3);
    testing::write_file(dir.path() / "other" / "a.txt", 3);
    app->marks.set((dir.path() / "sub" / "plan.txt").string(), Mark{std::nullopt, {"plan"}, ""});
    open(Rect{0, 0, 800, 600});
    const Tab& tab = app->files.tab();
    for (bool on_before : {false, true}) {
        SCOPED_TRACE(on_before);
        // Set before the tag search starts, since this is the value that has to come back when it
        // ends.
        pane().search_subfolders = on_before;
        app->files.show_tagged(dir.str(), "plan");
        ASSERT_TRUE(testing::frames_until([&] { harness.frame(); },
                                          [&] { return tab.search && tab.reader && tab.reader->done; }, 5s));
        EXPECT_TRUE(pane().search_subfolders);
        // Going to another folder ends the tag search. The filter typed there then shows which
        // value the toggle went back to: only with it on does plain text start a search.
        app->files.go_to(Location::folder(dir.str() + "/other"));
        harness.frames(2);
        pane().filter = "a";
        harness.frames(2);
        EXPECT_EQ(pane().search_subfolders, on_before);
        EXPECT_EQ(tab.search.has_value(), on_before);
        // Emptied so that the second round doesn't begin with a filter search of its own.
        pane().filter.clear();
        app->files.go_to(Location::folder(dir.str()));
        harness.frames(2);
    }
}

TEST_F(PaneFixture, HeaderClicksAskToSortAndDividersResizeWithinLimits) {
    testing::write_file(dir.path() / "a.txt", 3);
    open(Rect{500, 0, 1200, 600});  // 700 wide: Name 308, Size, Type, Date
    const float y = 13;
    // 13 is halfway down the header's 26, and 46 is half of Size's 92, so the click lands in the
    // middle of the cell and well away from a divider.
    harness.click(500 + 308 + 46, y);
    EXPECT_TRUE(host->any([](const PaneRequests& r) { return r.sort_by == FSort::Size; }));
    // Without this the request from the click on Size would still be among those searched.
    host->requests.clear();
    harness.click(500 + 10, y);
    EXPECT_TRUE(host->any([](const PaneRequests& r) { return r.sort_by == FSort::Name; }));

    auto& widths = app->files.prefs.col_widths;
    // A divider is the left edge of its column, so moving it right makes the column narrower: 1275
    // − 808 = 467 is far more than the 92 there is, and the width stops at 56.
    harness.drag(500 + 308, y, 1275, y);  // the Size divider far to the right
    EXPECT_FLOAT_EQ(widths[0], 56);
    widths = kDefaultColumnWidths;
    // The divider has to be drawn at its default place again before the next drag can take hold of
    // it there.
    harness.frames(2);
    // 806 points to the left would make Size 92 + 806 = 898 wide, and it stops at 600. Type keeps
    // its 150, so a drag changes only its own column.
    harness.drag(500 + 308, y, 2, y);  // far to the left
    EXPECT_FLOAT_EQ(widths[0], 600);
    EXPECT_FLOAT_EQ(widths[1], 150);
    widths = kDefaultColumnWidths;
    widths[2] = 250;
    harness.frames(2);
    // Date's divider: 700 − 250 − 150 = Name 208 → Type is left out; Date starts at 208 + 92.
    const float date_edge = 500 + (700 - 92 - 250) + 92;
    // With Type left out, Name gets 700 − 92 − 250 = 358, so Date's left edge lies at 500 + 358 +
    // 92 = 950. Two clicks on the same spot in quick succession make a double-click.
    harness.click(date_edge, y);
    harness.click(date_edge, y);
    EXPECT_FLOAT_EQ(widths[2], 150);  // a double-click restores the default
    // Type is not shown (Name would get less than 220), its width stays.
    EXPECT_FLOAT_EQ(widths[1], 150);
}

TEST_F(PaneFixture, LayoutButtonsSwitchTheViewAndGalleryFocusesTheFirstRow) {
    // Written in the opposite order of their names, so that the first row is the first by name and
    // not the first created.
    testing::write_file(dir.path() / "b.png", 10);
    testing::write_file(dir.path() / "a.png", 10);
    open(Rect{0, 0, 800, 600});
    ASSERT_EQ(pane().view, FView::Details);
    const float band_top = 600 - kStatusHeight;
    // Buttons at right − 104 + 26·i, 22 × 18, 2 below the band's top.
    const char* names[] = {"Details", "Icons", "Columns", "Gallery"};
    // Details is already shown, so it comes last: this way each click has to change the view to
    // pass.
    for (int i : {1, 2, 3, 0}) {
        // 11 is half of a button's width of 22, and downwards it is the gap of 2 plus half of the
        // height of 18.
        harness.click(800 - 104 + 26.0f * i + 11, band_top + 11);
        // The buttons stand in the order of the enum's values, so a button's index can be cast to
        // its view.
        EXPECT_EQ(pane().view, static_cast<FView>(i)) << names[i];
    }
    harness.click(800 - 104 + 26.0f * 3 + 11, band_top + 11);
    ASSERT_EQ(pane().view, FView::Gallery);
    const Tab& tab = app->files.tab();
    EXPECT_EQ(tab.selection, (std::set<std::string>{"a.png"}));
    EXPECT_EQ(tab.focused_name, "a.png");
    EXPECT_FALSE(tab.scroll_to_focus);  // the strip scrolled to it and cleared the flag
}

TEST_F(PaneFixture, CtrlWheelOverTheIconsZoomsByATenthPerStep) {
    testing::write_file(dir.path() / "a.txt", 1);
    open(Rect{0, 0, 800, 600});
    pane().view = FView::Icons;
    // A frame has to run after the move, so that the list knows the mouse is over it before the
    // wheel turns.
    harness.move_mouse(400, 300);
    harness.frame();
    harness.key(gui::Key::Unknown, gui::kCtrl);
    harness.wheel(0, 1);
    harness.frame();
    EXPECT_NEAR(app->files.prefs.icon_size, 105.6f, 1e-3);
    // The pane's column count must follow the new size in the same step, not keep the one for the
    // old icons.
    EXPECT_EQ(pane().icon_columns, icon_grid(800, 105.6f).columns);
    // Without Ctrl the wheel scrolls and leaves the size alone.
    harness.wheel(0, 1);
    harness.frame();
    EXPECT_NEAR(app->files.prefs.icon_size, 105.6f, 1e-3);
    // Outside the list nothing zooms.
    harness.move_mouse(1000, 300);
    // 1000 is still inside the window of 1280 but right of the list, which ends at 800.
    harness.frame();
    harness.key(gui::Key::Unknown, gui::kCtrl);
    harness.wheel(0, 3);
    harness.frame();
    EXPECT_NEAR(app->files.prefs.icon_size, 105.6f, 1e-3);
}

TEST_F(PaneFixture, ABackgroundClickIsOnlyWhereNoRowTookIt) {
    testing::write_file(dir.path() / "a.txt", 1);
    open(Rect{0, 0, 800, 600});
    // Opening the pane has already recorded frames; only those of the click are of interest.
    host->requests.clear();
    harness.click(400, 500);  // below the one row
    EXPECT_TRUE(host->any([](const PaneRequests& r) { return r.background_click; }));
    host->requests.clear();
    // The header takes up the first 26 points, so the only row reaches from 26 to 52 and its
    // middle is at 39.
    harness.click(100, 26 + 13);  // the row
    EXPECT_TRUE(host->any([](const PaneRequests& r) { return r.click.has_value(); }));
    EXPECT_FALSE(host->any([](const PaneRequests& r) { return r.background_click; }));
}

// --- Columns listings -----------------------------------------------------------------------

struct ScriptedColumns {
    ColumnsCache cache;
    // Kept by folder, so that a test can decide when entries arrive and when a listing ends. Until
    // done is sent, the folder counts as being read.
    std::map<std::string, Sender<ListingMsg>> senders;
    std::vector<std::function<void()>> workers;  // started, not yet run
    // Both functions hold on to this object's address, so it must stay where it was made and not
    // be copied or moved.
    ScriptedColumns() {
        cache.starters.read = [this](std::string path) {
            auto [tx, rx] = make_channel<ListingMsg>();
            senders.emplace(path, std::move(tx));
            return FolderReader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
        };
        // The work is only put aside. A test runs it by calling the stored function, which makes
        // the time between the start of a sort and its result something it can look at.
        cache.starters.spawn_worker = [this](std::function<void()> body) { workers.push_back(std::move(body)); };
    }
    // Stands for a pane drawing the folder once. The first call starts the reader; later ones take
    // in what has arrived since, so tests call it again after each message.
    ColumnView get(const std::string& folder, FSort sort = FSort::Name, bool reversed = false) {
        return column_listing(cache, {}, folder, sort, reversed, false);
    }
};

EntryList numbered_files(std::size_t n) {
    // Names fall while sizes rise: with n = 5000 the first entry is f5000 with size 0 and the last
    // f1 with size 4999. The listing order is therefore neither by name nor largest first, and a
    // missing sort can't go unnoticed.
    EntryList entries;
    for (std::size_t i = 0; i < n; ++i) entries.push_back(file("f" + std::to_string(n - i), i));  // falling names
    return entries;
}

// Compares as the list does, with f2 before f10. An empty order would pass as sorted as well, so a
// test that cares about the count checks it separately.
bool sorted_by_name(const ColumnView& v) {
    const EntryList& e = v.listing->reader.entries();
    return std::is_sorted(v.order->begin(), v.order->end(),
                          [&](std::uint32_t a, std::uint32_t b) { return natural_cmp(e[a].name, e[b].name) < 0; });
}

TEST(ColumnListing, ALargeFolderShowsUnsortedWhileReadAndSortedAfter) {
    ScriptedColumns s;
    // Needed for its effect: it starts the reader and with that creates the sender used on the
    // next line.
    s.get("/big");
    s.senders.at("/big").send(ListingMsg::batch(numbered_files(5000)));
    ColumnView v = s.get("/big");
    ASSERT_EQ(v.order->size(), 5000u);
    EXPECT_EQ((*v.order)[0], 0u);  // the listing order
    EXPECT_FALSE(sorted_by_name(v));
    EXPECT_TRUE(s.workers.empty());  // never sorted while read
    s.senders.at("/big").send(ListingMsg::done());
    v = s.get("/big");
    // The end of the listing is what starts the sort, once, for the complete folder.
    ASSERT_EQ(s.workers.size(), 1u);
    EXPECT_FALSE(sorted_by_name(v));  // the worker has not answered yet
    // Running the worker doesn't change the view already held. The next call to get takes in its
    // result.
    s.workers[0]();
    v = s.get("/big");
    EXPECT_TRUE(sorted_by_name(v));
    s.get("/big");
    EXPECT_EQ(s.workers.size(), 1u);  // a current order does no more work
}

TEST(ColumnListing, AResultOfAnOldSortKeyIsNotShownAndPanesKeepTheirOwnOrders) {
    ScriptedColumns s;
    s.get("/big");
    s.senders.at("/big").send(ListingMsg::batch(numbered_files(4000)));
    s.senders.at("/big").send(ListingMsg::done());
    s.get("/big", FSort::Name);  // worker 0, by name
    // The first sort is still waiting. Another sort key makes a listing with a worker of its own
    // and doesn't replace the one by name.
    s.get("/big", FSort::Size);  // worker 1, by size
    ASSERT_EQ(s.workers.size(), 2u);
    s.workers[0]();
    ColumnView by_size = s.get("/big", FSort::Size);
    // By these sizes, largest first is f1, f2 and so on, the same as by name. Had the name result
    // ended up here, this check would find the listing sorted.
    EXPECT_FALSE(sorted_by_name(by_size));  // the name order went to the name listing only
    s.workers[1]();
    by_size = s.get("/big", FSort::Size);
    const EntryList& e = by_size.listing->reader.entries();
    EXPECT_GE(e[by_size.order->front()].size, e[by_size.order->back()].size);  // largest first
    // Two panes sorting the same folder two ways take turns without new workers.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(sorted_by_name(s.get("/big", FSort::Name)));
        s.get("/big", FSort::Size);
    }
    EXPECT_EQ(s.workers.size(), 2u);
}

TEST(ColumnListing, SmallFoldersAreSortedAtOnceAndUsedFramesAreNoted) {
    ScriptedColumns s;
    // The cache's frame number is what a listing gets as its last use, checked at the end; any
    // number other than the default would do.
    s.cache.frame = 7;
    s.get("/small");
    s.senders.at("/small").send(ListingMsg::batch(numbered_files(30)));
    // 30 entries are few enough to be sorted inside the call, even though the folder isn't
    // finished yet.
    const ColumnView v = s.get("/small");
    EXPECT_TRUE(sorted_by_name(v));
    EXPECT_TRUE(s.workers.empty());
    EXPECT_EQ(v.listing->last_used, 7u);
}

// --- Gallery ---------------------------------------------------------------------------------

TEST(GalleryStrip, PicturesFitAndCellsInView) {
    // The longer side becomes 64 and the other keeps the proportion: 640 × 320 is divided by 10.
    // Small pictures are enlarged in the same way. A side of zero has no proportion, so it gives
    // an empty size instead of a division by zero.
    EXPECT_EQ(fit_thumbnail(640, 320), (Size2{64, 32}));
    EXPECT_EQ(fit_thumbnail(16, 16), (Size2{64, 64}));
    EXPECT_EQ(fit_thumbnail(0, 16), (Size2{}));
    EXPECT_EQ(strip_visible_cells(0, 300, 100), (CellRange{0, 4}));
    EXPECT_EQ(strip_visible_cells(210, 500, 100), (CellRange{2, 6}));
    // The view has room for more cells than there are, so the range is cut to the two that exist,
    // and to nothing for an empty strip.
    EXPECT_EQ(strip_visible_cells(0, 300, 2), (CellRange{0, 2}));
    EXPECT_EQ(strip_visible_cells(0, 300, 0), (CellRange{0, 0}));
}

TEST(GalleryStrip, AFailedThumbnailIsAskedForAgainOnlyWhenTheFileChanges) {
    Thumbs thumbs;
    const std::uint64_t stamp = change_stamp(100, 5);
    // Nothing is loaded here: a request without a finished picture returns nothing and leaves a
    // note for the loader.
    EXPECT_FALSE(thumbs.request("/p/a.png", stamp, 64));
    EXPECT_EQ(thumbs.requests.size(), 1u);
    // Plays the loader's part and records a failure under the same stamp. As the strip asks again
    // each time it is drawn, the failure has to be remembered, or the file would be tried over and
    // over.
    thumbs.entries["/p/a.png"] = Thumbs::Entry{Thumbs::State::Failed, stamp, {}, 0};
    thumbs.requests.clear();
    EXPECT_FALSE(thumbs.request("/p/a.png", stamp, 64));
    EXPECT_TRUE(thumbs.requests.empty());
    EXPECT_FALSE(thumbs.request("/p/a.png", change_stamp(101, 5), 64));  // new size
    EXPECT_EQ(thumbs.requests.size(), 1u);
    EXPECT_NE(change_stamp(100, 5), change_stamp(100, 6));

    thumbs.frame = 9;
    thumbs.entries["/p/b.png"] = Thumbs::Entry{Thumbs::State::Ready, 1, ThumbTexture{42, 640, 320}, 0};
    const auto ready = thumbs.request("/p/b.png", 1, 64);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->texture, 42u);
    // Asking for a finished picture also notes the frame as its last use, here 9 instead of 0.
    EXPECT_EQ(thumbs.entries["/p/b.png"].last_used, 9u);
}

TEST(GalleryStrip, CellLooksAndIconTints) {
    using F = StripCellLook::Fill;
    struct Case {
        bool selected, hovered, focused, active;
        StripCellLook look;
    };
    // Selection wins over hover, and a selected cell gets no focus mark. The mark needs an
    // unselected focused cell in the active pane; in the third case the pane isn't active, so only
    // the hover fill is left.
    for (const Case& c : std::vector<Case>{{true, false, true, true, {F::Selection, false}},
                                           {false, false, true, true, {F::None, true}},
                                           {false, true, true, false, {F::Hover, false}},
                                           {true, true, false, true, {F::Selection, false}}})
        EXPECT_EQ(strip_cell_look(c.selected, c.hovered, c.focused, c.active), c.look);

    const std::map<std::string, std::uint32_t> colours{{"png", IM_COL32(10, 20, 30, 255)}};
    // The grey of a hidden file comes before the colour of its extension.
    EXPECT_EQ(strip_icon_tint(".secret.png", true, colours), (Rgba{120, 120, 120, 255}));
    EXPECT_EQ(strip_icon_tint("a.PNG", false, colours), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(strip_icon_tint("a.txt", false, colours), (Rgba{160, 160, 160, 255}));
    // The text after the last dot is empty here, so the name has no extension and must not be
    // taken for one because it reads like it.
    EXPECT_EQ(strip_icon_tint("png.", false, colours), (Rgba{160, 160, 160, 255}));
}

TEST(GalleryStrip, NothingSelectedSelectsAndShowsTheFirstRow) {
    Tab tab = arranged_tab({file("b"), file("a")});
    EXPECT_TRUE(gallery_first_selection(tab));
    EXPECT_EQ(tab.selection, (std::set<std::string>{"a"}));
    EXPECT_EQ(tab.anchor, "a");
    EXPECT_TRUE(tab.scroll_to_focus);
    // Clears the flag as the strip does after scrolling, so that the next call can be seen to
    // leave it alone.
    tab.scroll_to_focus = false;
    EXPECT_FALSE(gallery_first_selection(tab));  // a shown focused item stays
    // "a" is still selected, but the focused name has no row any more, and that alone makes the
    // first row be chosen again.
    tab.focused_name = "gone";
    EXPECT_TRUE(gallery_first_selection(tab));
}

// --- filter box and View menu -------------------------------------------------------------------

TEST(FilterBox, WidthHintLabelAndTheSaveStar) {
    EXPECT_EQ(filter_box_width(100), 92.0f);
    // Too little room gives no width at all, not a very small one, so the caller has to check
    // before drawing the box.
    EXPECT_FALSE(filter_box_width(49));
    EXPECT_EQ(filter_hint(92), "\U0001F50D Filter");
    EXPECT_EQ(filter_hint(200), "\U0001F50D Filter (Ctrl+F)");
    EXPECT_EQ(kinds_label(0), "Show \u23F7");
    EXPECT_EQ(kinds_label(1), "\U0001F3B5 Audio \u23F7");
    // Each kind is one bit. A single one is shown by its name, several only as their number: 0b110
    // has two bits set.
    EXPECT_EQ(kinds_label(0b110), "2 kinds \u23F7");

    FilesPanes files{FilesPrefs{}};
    files.go_to(Location::folder("/data/shots"));
    files.pane().filter = "   ";
    EXPECT_FALSE(star_offer(files, 0, true));  // blank text: no star
    files.pane().filter = " exr ";
    EXPECT_FALSE(star_offer(files, 0, false));  // 🗐 off
    // The blanks round the text are dropped before it is used, so " exr " is saved and named as
    // "exr".
    auto offer = star_offer(files, 0, true);
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->already);
    EXPECT_EQ(offer->name, "exr in shots");
    EXPECT_EQ(offer->query, "exr");
    // A search counts as saved by what it looks for and where, so the offer's own values are
    // stored here. One more letter in the filter below makes it a different search again.
    files.prefs.searches.push_back({offer->name, offer->folder, offer->query});
    EXPECT_TRUE(star_offer(files, 0, true)->already);
    files.pane().filter = "exrs";
    EXPECT_FALSE(star_offer(files, 0, true)->already);
    files.go_to(Location::folder("/"));
    files.pane().filter = "exr";
    EXPECT_EQ(star_offer(files, 0, true)->name, "exr in /");  // a root is named by its displayed path
}

// The filter box of the first pane in a window of its own.
struct FilterHost final : gui::Application {
    App& app;
    explicit FilterHost(App& a) : app(a) {}
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 100));
        ImGui::Begin("filter-host", nullptr, ImGuiWindowFlags_NoDecoration);
        filter_box(app, 0, true, true, 92);
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

TEST(FilterBox, CtrlFFocusesTheBoxAndEscapeEmptiesIt) {
    gui::Harness harness{800, 400};
    auto app = App::create(AppStart{});
    app->files.network_listing_started = true;
    FilterHost host(*app);
    harness.set_app(&host);
    app->files.pane().filter = "old";
    // The box is drawn once with the old text before the focus is asked for, so it already exists
    // when the request comes.
    harness.frame();
    app->files.filter_focus_request = true;
    harness.frames(2);
    // The box has to clear the request itself; left set, it would take the keyboard back on each
    // frame.
    EXPECT_FALSE(app->files.filter_focus_request);
    EXPECT_NE(ImGui::GetActiveID(), 0u);
    harness.type("shot");
    harness.frames(2);
    // Looks for the typed text inside the filter, so it holds whether typing replaces "old" or
    // adds to it.
    EXPECT_NE(app->files.pane().filter.find("shot"), std::string::npos);
    // Escape empties the text (the text box alone would put back "old").
    harness.key(gui::Key::Escape);
    harness.frames(2);
    EXPECT_EQ(app->files.pane().filter, "");
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
    // Escape with the keyboard elsewhere leaves the text alone.
    app->files.pane().filter = "keep";
    harness.key(gui::Key::Escape);
    harness.frames(2);
    EXPECT_EQ(app->files.pane().filter, "keep");
}

// The filter area is laid out right to left: the box at the row's end, 🗐
// left of it, Show left of that, ☆ leftmost once a search can be saved.
TEST(FilterBox, TheBoxEndsTheRowAndItsButtonsStandLeftOfIt) {
    gui::Harness harness{800, 400};
    auto app = App::create(AppStart{});
    app->files.network_listing_started = true;
    app->files.go_to(Location::folder("/tmp"));
    FilterHost host(*app);
    harness.set_app(&host);
    harness.frames(2);
    // Finds an item by its identity among those drawn and gives nothing if it isn't there, which
    // is how the star's absence can be checked.
    auto item = [&](const auto& id) {
        return testing::drawn_in_window(harness, "filter-host", "files-filter-box", 0, std::string(id));
    };
    for (bool saving : {false, true}) {
        SCOPED_TRACE(saving);
        app->files.pane().filter = saving ? "exr" : "";
        // The star needs both text and the subfolder toggle, so the two are switched together.
        app->files.pane().search_subfolders = saving;
        harness.frames(2);
        const auto box = item("##files-filter0");
        const auto toggle = item(gui::label("\U0001F5D0"));
        const auto show = item(gui::label(kinds_label(0)));
        ASSERT_TRUE(box && toggle && show);
        EXPECT_LE(toggle->max_x, box->min_x);
        EXPECT_LE(show->max_x, toggle->min_x);
        // The window is 600 wide and its padding is taken from the style in use, so the check
        // holds under another theme. One point is allowed for rounding.
        EXPECT_NEAR(box->max_x, 600 - ImGui::GetStyle().WindowPadding.x, 1.0f);
        const auto star = item(gui::label("\u2606"));
        EXPECT_EQ(star.has_value(), saving);
        if (star) {
            EXPECT_LE(star->max_x, show->min_x);
        }
    }
}

// Returns a pointer into the list it was given, or null if no entry has the label. It is only good
// while that list exists unchanged, so the tests look entries up again after rebuilding it.
const ViewMenuEntry* find_entry(const std::vector<ViewMenuEntry>& entries, std::string_view label) {
    for (const auto& e : entries)
        if (e.label == label) return &e;
    return nullptr;
}

TEST(ViewMenu, EntriesFollowThePanesAndTheLayout) {
    FilesPanes files{FilesPrefs{}};
    files.go_to(Location::folder("/data"));
    auto entries = view_menu_entries(files);
    EXPECT_TRUE(find_entry(entries, "Layout"));
    // With one pane, default widths and no look of its own for the folder, these entries stay in
    // the menu but can't be chosen. They must be present, as the pointer is used without a check.
    for (const char* disabled : {"Swap Panes", "Same Folder in Other Pane", "Compare Folders\u2026",
                                 "Reset Column Widths", "Reset This Folder's View"})
        EXPECT_FALSE(find_entry(entries, disabled)->enabled) << disabled;
    EXPECT_TRUE(find_entry(entries, "Group By"));
    // In Details the column headers do the sorting, so the menu offers it only for layouts without
    // them.
    EXPECT_FALSE(find_entry(entries, "Sort By"));
    EXPECT_FALSE(find_entry(entries, "Size"));
    EXPECT_EQ(find_entry(entries, "Hidden Items")->hover, "Show hidden files and folders: names starting with a dot");

    files.pane().view = FView::Icons;
    entries = view_menu_entries(files);
    EXPECT_TRUE(find_entry(entries, "Sort By"));
    EXPECT_TRUE(find_entry(entries, "Size"));
    EXPECT_FALSE(find_entry(entries, "Group By"));
    files.pane().view = FView::Gallery;
    EXPECT_FALSE(find_entry(view_menu_entries(files), "Size"));

    files.set_split(Split::Vertical);
    // One point away from the default is enough to make the reset available.
    files.prefs.col_widths[1] = 151;
    entries = view_menu_entries(files);
    EXPECT_TRUE(find_entry(entries, "This pane"));
    EXPECT_FALSE(find_entry(entries, "Layout"));
    EXPECT_TRUE(find_entry(entries, "Swap Panes")->enabled);
    EXPECT_TRUE(find_entry(entries, "Reset Column Widths")->enabled);
    ViewMenuRequests requests;
    view_menu_action(files, ViewAction::ResetWidths, requests);
    EXPECT_EQ(files.prefs.col_widths, kDefaultColumnWidths);
}

TEST(ViewMenu, UseThisViewForAllFoldersThenResetThisFoldersView) {
    FilesPanes files{FilesPrefs{}};
    files.prefs.remember_looks = true;
    files.go_to(Location::folder("/data/a"));
    files.remember_folder_looks();
    // Changes the look between two calls, as a user would between frames; together they leave one
    // entry for this folder.
    files.pane().sort = FSort::Size;
    files.remember_folder_looks();
    ASSERT_EQ(files.prefs.folder_looks.size(), 1u);

    ViewMenuRequests requests;
    files.pane().view = FView::Icons;
    // Takes the pane's whole look as the base, which means the sort by Size from above as well as
    // the Icons view, and drops the looks of single folders.
    view_menu_action(files, ViewAction::UseForAll, requests);
    EXPECT_TRUE(files.prefs.folder_looks.empty());
    ASSERT_TRUE(files.prefs.base_look);
    EXPECT_EQ(files.prefs.base_look->view, FView::Icons);
    // The pane's look now equals the base, so nothing is recorded for the folder and there is
    // nothing to reset.
    files.remember_folder_looks();
    EXPECT_FALSE(can_reset_folder_look(files));

    files.pane().sort = FSort::Type;  // this folder's own look again
    files.remember_folder_looks();
    EXPECT_TRUE(can_reset_folder_look(files));
    view_menu_action(files, ViewAction::ResetFolder, requests);
    EXPECT_TRUE(files.prefs.folder_looks.empty());
    EXPECT_EQ(files.pane().sort, FSort::Size);  // the base look at once
    files.remember_folder_looks();
    EXPECT_TRUE(files.prefs.folder_looks.empty());  // not recorded as the folder's own
}

TEST(ViewMenu, PaneRequestsCompareSwapAndSameFolder) {
    auto app = App::create(AppStart{});
    FilesState& files = app->files;
    files.go_to(Location::folder("/data/a"));
    files.set_split(Split::Vertical);
    ASSERT_EQ(files.panes.size(), 2u);
    // Only the named request is set and the others keep their defaults, so each call tries one
    // action alone.
    apply_view_requests(*app, ViewMenuRequests{.compare = true});
    ASSERT_TRUE(app->ops.status);
    EXPECT_EQ(app->ops.status->text, "Both panes show the same folder: open the other folder in one of them first.");
    // The message is a hint on what to do next and is not marked as an error; no comparison is
    // started either.
    EXPECT_FALSE(app->ops.status->error);
    EXPECT_FALSE(app->compare);

    // go_to acts on the focused pane, so the focus moves first; otherwise the first pane would
    // change.
    files.focused = 1;
    files.go_to(Location::computer());
    // Emptied so that the text read below must come from the second request.
    app->ops.status.reset();
    apply_view_requests(*app, ViewMenuRequests{.compare = true});
    // The drives page has no folder to compare, so the advice is the same as if there were no
    // second pane.
    EXPECT_EQ(app->ops.status->text, "Open a second pane first (View > Side by Side), with the other folder in it.");

    // Same Folder: the drives page goes to the other pane; focus stays.
    apply_view_requests(*app, ViewMenuRequests{.same_folder = true});
    EXPECT_EQ(files.focused, 1u);
    EXPECT_TRUE(files.panes[0].tab().place().is_computer());
    // Swap keeps the focus on the pane that moved.
    files.panes[1].tab().history.current = Location::folder("/data/b");
    // The focused pane moves from place 1 to place 0, and the focus index has to follow it to stay
    // on the same folder.
    apply_view_requests(*app, ViewMenuRequests{.swap = true});
    EXPECT_EQ(files.focused, 0u);
    EXPECT_EQ(files.pane().tab().place(), Location::folder("/data/b"));

    apply_view_requests(*app, ViewMenuRequests{.layout = Split::Horizontal});
    EXPECT_EQ(files.prefs.last_split, Split::Horizontal);
    // Going back to one pane doesn't overwrite the remembered split, so the last two-pane layout
    // is still known.
    apply_view_requests(*app, ViewMenuRequests{.layout = Split::Single});
    EXPECT_EQ(files.prefs.last_split, Split::Horizontal);
    EXPECT_EQ(files.panes.size(), 1u);
}

}  // namespace
}  // namespace quill
