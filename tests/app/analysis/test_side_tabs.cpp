// The side panel's tabs through the headless harness and on their own: File
// types (highlight, the row menu, exclusions), Sizes (range clicks, the
// histogram of a large folder counted off the interface thread), Changes
// (snapshot names, counts, saves, loads and their failures), Duplicates
// (real files with copies and a hard link, Cancel, server analyses),
// Sequences (gaps, patterns that match exactly the frames, a click), the
// entry description under the pointer and the icon cache.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/scoped_env.hpp"
#include "app/frames_until.hpp"
#include "app/analysis/custom.hpp"
#include "app/analysis/filter_job.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/tree_rows.hpp"
#include "app/analysis/type_files_window.hpp"
#include "app/app.hpp"
#include "app/drawn_items.hpp"
#include "app/shell/format.hpp"
#include "base/units.hpp"
#include "gui/harness.hpp"
#include "gui/icon_cache.hpp"
#include "scan/pattern.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the side panel's tabs of a whole App in a headless window, and calls the functions behind
// their texts directly where no window is needed. Most tests install a hand-built tree, draw
// frames, look up an item's rectangle by its ids, click its middle and read the result from the
// analysis page. Rectangles come from what was drawn, so frames must run between a change of state
// and the next lookup. Searches, loads and saves are awaited by drawing frames until their result
// appears, with a time limit.
ScanNode file(std::string name, std::uint64_t size, std::int64_t newest = 1'700'000'000) {
    return ScanNode{{}, std::move(name), size, 1, newest, false};
}
// Unlike the literal trees elsewhere, the totals are summed from the children, so these must be
// complete when passed in. Sorting can change their order, so a child's index needn't be its place
// in the call. An empty folder keeps size, count and date at 0.
ScanNode folder(std::string name, std::vector<ScanNode> children) {
    ScanNode n{std::move(children), std::move(name), 0, 0, 0, true};
    // The loop reads n.children because the parameter has been moved from by now.
    for (const ScanNode& c : n.children) {
        n.size += c.size;
        n.files += c.files;
        n.newest = std::max(n.newest, c.newest);
    }
    sort_children(n.children);
    return n;
}

// A window drawn in the last frame whose name holds `part` (and `also`).
ImGuiWindow* window_named(gui::Harness& h, std::string_view part, std::string_view also = {}) {
    // Dear ImGui works on one global current context, so the harness's own is made current before
    // anything is read.
    ImGui::SetCurrentContext(h.context());
    for (ImGuiWindow* w : h.context()->Windows) {
        const std::string_view name = w->Name;
        // An empty `also` is found at position 0 of any name and so filters nothing. Dear ImGui
        // fills WasActive from Active when the next frame starts, so a window that has just
        // appeared is found only once a further frame has begun.
        if (name.find(part) != std::string_view::npos && name.find(also) != std::string_view::npos && w->WasActive)
            return w;
    }
    return nullptr;
}

// Child windows carry a generated suffix in their names, so the window is looked up by a part of
// its name and the ids are then resolved under its full one.
template <class... Ids>
std::optional<Rect> item_in(gui::Harness& h, std::string_view part, const Ids&... ids) {
    ImGuiWindow* w = window_named(h, part);
    if (!w) return std::nullopt;
    return testing::drawn_in_window(h, w->Name, ids...);
}

class SideTabs : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts count in steps of 1024: 5000 bytes must read as 4.9 KB.
        set_active_size_units(SizeUnits::Binary);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        app_->switch_workspace(Workspace::Analysis);
        app_->icons.lookup = nullptr;  // the drawn icons: no system lookups
        h_.set_app(app_.get());
    }
    // The App goes here rather than with the members, as the members of a derived fixture, such as
    // the temporary folder of Duplicates, are destroyed before those of this class.
    void TearDown() override { app_.reset(); }

    void install(ScanNode root, std::string path = "/data/My Files (old)") {
        auto tree = std::make_shared<const ScanNode>(std::move(root));
        // The tree pointer is copied, not moved, since extension_stats still reads through it in
        // the same expression.
        install_analysis(*app_, Analysis{.root_path = std::move(path), .tree = tree, .ext_stats = extension_stats(*tree)});
        h_.frames(2);
    }
    void install_small() {
        // By size the stored order is big.bin, photos (5000), README. IMG.JPG and b.jpg count as
        // one type, jpg, and README has the empty extension.
        install(folder("My Files (old)", {folder("photos", {file("IMG.JPG", 2000), file("b.jpg", 3000)}),
                                          file("README", 100), file("big.bin", 2 * 1'048'576)}));
    }
    void open_tab(SideTab tab) {
        // Sets the tab directly instead of clicking it, then draws it so that its rows can be
        // found.
        app_->analysis.side_tab = tab;
        h_.frames(2);
    }
    void click(const Rect& r, int button = 0) { h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2, button); }
    // The row of a list in the side panel.
    std::optional<Rect> row(std::size_t i) {
        // Both name parts are needed: several lists have a "/rows_" child, and only the side
        // panel's lies under "side-body_".
        ImGuiWindow* w = window_named(h_, "side-body_", "/rows_");
        if (!w) return std::nullopt;
        return testing::drawn_in_window(h_, w->Name, static_cast<int>(i), "row");
    }
    std::size_t ext_row(std::string_view ext) {
        // The index in ext_stats serves as the row number, so the list must be drawn in this
        // order.
        const auto& exts = app_->analysis.current.ext_stats;
        for (std::size_t i = 0; i < exts.size(); ++i)
            if (exts[i].extension == ext) return i;
        // A function that returns a value can't use ASSERT, so the failure is recorded and row 0
        // stands in for the missing one.
        ADD_FAILURE() << "no row for " << ext;
        return 0;
    }
    // Right-clicks a File types row and clicks an item of its menu.
    void menu_item(std::string_view ext, const char* item) {
        auto r = row(ext_row(ext));
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(r);
        click(*r, 1);
        // The menu is drawn in a frame after the click, and its items have no rectangle before
        // that.
        h_.frame();
        auto it = item_in(h_, "##Popup", item);
        ASSERT_TRUE(it) << item;
        click(*it);
        h_.frames(2);
    }
    // Runs frames until `done` holds (the workers run on their own threads).
    template <class F>
    bool frames_until(F done) {
        // Returns false when five seconds pass first, so callers wrap it in ASSERT_TRUE.
        return testing::frames_until([&] { h_.frame(); }, done, 5s);
    }
    // A click on the empty part of the side panel closes an open menu.
    void close_menu() {
        // The point is fixed, so it must lie on an empty part of the panel at the harness's
        // default window size.
        h_.click(1200, 780);
        h_.frames(2);
        ASSERT_FALSE(window_named(h_, "##Popup"));
    }
    AnalysisPage& page() { return app_->analysis; }
    SidePanelState& side() { return app_->analysis.side; }

    gui::Harness h_;
    std::unique_ptr<App> app_;
};

// --- File types -----------------------------------------------------------------

TEST_F(SideTabs, ARowClickAndTheMenuToggleTheHighlight) {
    install_small();
    open_tab(SideTab::FileTypes);
    auto r = row(ext_row("jpg"));
    ASSERT_TRUE(r);
    click(*r);
    EXPECT_EQ(page().view.highlight_ext, std::optional<std::string>("jpg"));
    // The row is looked up again instead of reusing r, as the list has been redrawn since the
    // first click.
    click(*row(ext_row("jpg")));
    EXPECT_FALSE(page().view.highlight_ext);
    menu_item("bin", "Highlight in Map");
    EXPECT_EQ(page().view.highlight_ext, std::optional<std::string>("bin"));
    // The item's label depends on the state: with bin highlighted the same menu offers Clear
    // Highlight, and asking for a label that isn't there fails in menu_item.
    menu_item("bin", "Clear Highlight");
    EXPECT_FALSE(page().view.highlight_ext);
}

TEST_F(SideTabs, AddTwiceLeavesOneLineAndCopyPutsTheDottedExtension) {
    install_small();
    open_tab(SideTab::FileTypes);
    app_->settings.exclude_files = "*.tmp";
    menu_item("bin", "Add to Exclusion Filter");
    menu_item("bin", "Add to Exclusion Filter");
    // The first click appends "*.bin" on its own line after "*.tmp"; the second finds that line
    // and adds nothing.
    EXPECT_EQ(app_->settings.exclude_files, "*.tmp\n*.bin");
    ASSERT_TRUE(side().status_message);
    EXPECT_EQ(side().status_message->first, "Added *.bin to the exclusion filter. Rescan to apply it.");
    EXPECT_FALSE(side().status_message->second);
    // Extensions are held without their dot, as in "jpg", so copying has to put it in front.
    menu_item("jpg", "Copy Extension");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), ".jpg");
}

TEST_F(SideTabs, TheRowWithoutAnExtensionOffersNeitherCopyNorAdd) {
    install_small();
    open_tab(SideTab::FileTypes);
    // A known text in the clipboard shows at the end whether a click copied anything.
    ImGui::SetClipboardText("before");
    app_->settings.exclude_files.clear();
    // Where the two items stand in the menu of a row with an extension…
    auto r = row(ext_row("bin"));
    ASSERT_TRUE(r);
    click(*r, 1);
    h_.frame();
    ImGuiWindow* popup = window_named(h_, "##Popup");
    ASSERT_TRUE(popup);
    // The menu opens at a different place for another row, so its corner is kept and the item
    // rectangles are later moved by the difference.
    const ImVec2 at = popup->Pos;
    auto copy = item_in(h_, "##Popup", "Copy Extension");
    auto add = item_in(h_, "##Popup", "Add to Exclusion Filter");
    ASSERT_TRUE(copy && add);
    close_menu();
    // …clicked in the menu of the "(none)" row do nothing.
    for (const Rect* item : {&*copy, &*add}) {
        click(*row(ext_row("")), 1);
        h_.frame();
        ImGuiWindow* none_popup = window_named(h_, "##Popup");
        ASSERT_TRUE(none_popup);
        // The shifted rectangles hit the right items as long as both menus have the same layout.
        // Should the "(none)" menu leave lines out or reorder them, these clicks would land on
        // something else.
        const float dx = none_popup->Pos.x - at.x, dy = none_popup->Pos.y - at.y;
        click(Rect{item->min_x + dx, item->min_y + dy, item->max_x + dx, item->max_y + dy});
        close_menu();
    }
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "before");
    EXPECT_EQ(app_->settings.exclude_files, "");
    // A missing status line shows that the exclusion action wasn't run at all, not merely that it
    // changed nothing.
    EXPECT_FALSE(side().status_message);
}

TEST(ExtensionTexts, ExclusionsOnlyForPlainExtensions) {
    struct Case {
        std::string_view ext;
        bool allowed;
    } cases[] = {{"bin", true}, {"tar.gz", true}, {"", false}, {"tmp\n*", false}, {"a\rb", false},
                 {"x*", false}, {"x?", false}};
    // The exclusion filter holds one pattern per line, so a line break in an extension would add a
    // second pattern, and a * or ? in it would act as a wildcard instead of itself.
    for (const Case& c : cases) EXPECT_EQ(exclusion_allowed(c.ext), c.allowed) << c.ext;
    EXPECT_EQ(extension_label(""), "(none)");
    EXPECT_EQ(extension_label("jpg"), ".jpg");
}

TEST_F(SideTabs, FindAllListsTheFullTreesFilesLargestFirst) {
    install_small();
    run_extension_action(*app_, ExtensionAction::FindAll, "jpg");
    ASSERT_TRUE(side().find_all);
    // 2000 + 3000 bytes: IMG.JPG counts as jpg in spite of its capitals. The larger b.jpg comes
    // first, so files[1] is IMG.JPG.
    EXPECT_EQ(side().find_all->total, 5000u);
    ASSERT_EQ(side().find_all->files.size(), 2u);
    EXPECT_EQ(side().find_all->files[0].second, 3000u);
    EXPECT_EQ(type_files_summary(*side().find_all), "2 files \u00b7 4.9 KB. Click one to select it.");
    EXPECT_EQ(relative_node_path(*page().current.tree, side().find_all->files[1].first), "photos/IMG.JPG");
    // A node path that no longer fits the tree stops at its last valid step.
    NodePath stale = side().find_all->files[1].first;
    // IMG.JPG is a file without children, so step 7 leads nowhere and the text ends at the file.
    stale.push_back(7);
    EXPECT_EQ(relative_node_path(*page().current.tree, stale), "photos/IMG.JPG");
}

// The menu's Find All opens the window; a click on a row selects that file
// in the tree, and the close button drops the list.
TEST_F(SideTabs, FindAllShowsItsWindowAndAClickSelectsTheFile) {
    // Dear ImGui takes a window's identity from the part after "###", so the title before it can
    // change while the window stays the same. Comparing the end of the name also leaves out the
    // child windows, whose names go on after it.
    const auto type_files = [&]() -> ImGuiWindow* {
        ImGui::SetCurrentContext(h_.context());
        for (ImGuiWindow* w : h_.context()->Windows)
            if (std::string_view(w->Name).ends_with("###type-files") && w->WasActive) return w;
        return nullptr;
    };
    install_small();
    open_tab(SideTab::FileTypes);
    menu_item("jpg", "Find All .jpg files");
    ASSERT_TRUE(side().find_all);
    ImGuiWindow* w = type_files();
    ASSERT_TRUE(w) << "no files-of-a-type window";
    EXPECT_EQ(std::string_view(w->Name), ".jpg files###type-files");
    EXPECT_NEAR(w->Size.x, 520, 1);
    EXPECT_NEAR(w->Size.y, 420, 1);
    // Row 1 is the smaller picture, IMG.JPG; choosing the second row shows that the click goes by
    // row and not just to the first file.
    auto second = item_in(h_, "###type-files/rows_", 1, "row");
    ASSERT_TRUE(second);
    click(*second);
    h_.frames(2);
    ASSERT_TRUE(page().view.selection);
    EXPECT_EQ(*page().view.selection, side().find_all->files[1].first);
    EXPECT_EQ(relative_node_path(*page().current.tree, *page().view.selection), "photos/IMG.JPG");

    // Another type's list takes the same window (its title is drawn from
    // the list; the toolkit keeps the name it was made with).
    run_extension_action(*app_, ExtensionAction::FindAll, "");
    h_.frames(2);
    w = type_files();
    ASSERT_TRUE(w);
    // README is the only file here without an extension.
    ASSERT_EQ(side().find_all->files.size(), 1u);
    EXPECT_EQ(relative_node_path(*page().current.tree, side().find_all->files[0].first), "README");
    EXPECT_EQ(type_files_title(""), "Files without an extension");
    EXPECT_EQ(type_files_title("bin"), ".bin files");
    // The title bar's close button.
    ImGui::SetCurrentContext(h_.context());
    const ImRect bar = w->TitleBarRect();
    // The close button is a square of the font's size, set in from the right edge by the frame
    // padding, so half a font size further left is its middle.
    h_.click(bar.Max.x - ImGui::GetStyle().FramePadding.x - w->CalcFontSize() * 0.5f, (bar.Min.y + bar.Max.y) * 0.5f);
    h_.frames(2);
    // The list held in find_all is what keeps the window open, so closing the window must drop it.
    EXPECT_FALSE(side().find_all);
    EXPECT_FALSE(type_files());
}

// --- Sizes -------------------------------------------------------------------------

TEST_F(SideTabs, ARangeClickSetsTheSizeFilterAndASecondClearsIt) {
    install_small();
    open_tab(SideTab::Sizes);
    auto r = item_in(h_, "/size-rows_", 4, "row");
    ASSERT_TRUE(r);
    click(*r);
    // Row 4 covers 1 MB up to 10 MB, that is 1,048,576 to 10,485,760 bytes.
    EXPECT_EQ(page().custom.filter.min_size, 1'048'576u);
    EXPECT_EQ(page().custom.filter.max_size, 10'485'760u);
    click(*item_in(h_, "/size-rows_", 4, "row"));
    // A limit of 0 means no limit, so two zeros are the cleared filter.
    EXPECT_EQ(page().custom.filter.min_size, 0u);
    EXPECT_EQ(page().custom.filter.max_size, 0u);
    // Row 8 is open at the top: it sets a lower limit of 10 GB and leaves the upper one at 0.
    // Passing those same limits in as the current ones clears them.
    EXPECT_EQ(size_range_click(8, 0, 0), (std::pair<std::uint64_t, std::uint64_t>{10'737'418'240ull, 0}));
    EXPECT_EQ(size_range_click(8, 10'737'418'240ull, 0), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(size_range_label(4), "1 \u2013 10 MB");
    ASSERT_TRUE(side().size_hist && side().size_hist->buckets);
    EXPECT_EQ((*side().size_hist->buckets)[4].files, 1u);  // big.bin
    // The pictures' 2000 and 3000 bytes fall in bucket 1; README with 100 bytes belongs to a
    // smaller one.
    EXPECT_EQ((*side().size_hist->buckets)[1].files, 2u);  // the two pictures
}

TEST_F(SideTabs, ALargeFoldersHistogramIsCountedOffTheInterfaceThread) {
    std::vector<ScanNode> files;
    for (int i = 0; i < 120'000; ++i) files.push_back(file("f" + std::to_string(i) + ".dat", 2048));
    install(folder("many", std::move(files)), "/many");
    // The tab is set by hand and a single frame drawn, where open_tab would draw two, to look at
    // the histogram as early as possible.
    app_->analysis.side_tab = SideTab::Sizes;
    h_.frame();
    ASSERT_TRUE(side().size_hist);
    // The count may already be over after this one frame, so either a running job or finished
    // buckets will do. The test doesn't depend on the worker's speed.
    EXPECT_TRUE(side().size_hist->job || side().size_hist->buckets);
    ASSERT_TRUE(frames_until([&] { return side().size_hist && side().size_hist->buckets; }));
    EXPECT_EQ((*side().size_hist->buckets)[1].files, 120'000u);
}

// --- the entry under the pointer -----------------------------------------------

TEST_F(SideTabs, TheDescriptionNamesFilesCountsDatesAndChanges) {
    install(folder("root", {folder("one", {file("a.txt", 10)}), folder("empty", {}), file("new.bin", 5),
                            file("shrunk.bin", 1'572'864, 1'700'000'000), file("same.bin", 7)}),
            "/r");
    const ScanNode& t = *page().current.tree;
    // Indexes are looked up by name because folder() sorts the children by size. An unknown name
    // gives the root's path, whose description wouldn't match the expected one.
    auto path_of_name = [&](std::string_view n) {
        for (std::uint32_t i = 0; i < t.children.size(); ++i)
            if (t.children[i].name == n) return NodePath{i};
        return NodePath{};
    };
    // A folder's description ends with its file count, in the singular for one file; a file's ends
    // with its date instead.
    EXPECT_EQ(node_tooltip(*app_, path_of_name("one")), "/r/one  \u00b7  10 B  \u00b7  1 file");
    EXPECT_EQ(node_tooltip(*app_, path_of_name("empty")), "/r/empty  \u00b7  0 B  \u00b7  0 files");
    // The expected date comes from the same formatter, so the test holds in any time zone.
    EXPECT_EQ(node_tooltip(*app_, path_of_name("same.bin")),
              "/r/same.bin  \u00b7  7 B  \u00b7  " + format_local_time(1'700'000'000));
    // With a snapshot in which new.bin did not exist and shrunk.bin was 2 MB.
    side().snapshot = Snapshot{"/r", 0,
                               folder("root", {folder("one", {file("a.txt", 10)}), folder("empty", {}),
                                               file("shrunk.bin", 2 * 1'048'576), file("same.bin", 7)})};
    // Assigning the snapshot compares nothing yet; this call works out the differences that the
    // descriptions then read. The snapshot's root has to name the installed folder, "/r", for
    // that.
    apply_snapshot_compare(*app_);
    EXPECT_TRUE(node_tooltip(*app_, path_of_name("new.bin")).ends_with("  \u00b7  new since the snapshot"));
    // 2 MB less 1,572,864 bytes is 524,288, or 512.0 KB. The change stands on a second line and
    // its sign is the typographic minus, not a hyphen.
    EXPECT_TRUE(node_tooltip(*app_, path_of_name("shrunk.bin"))
                    .ends_with("\n  \u00b7  was 2.0 MB (\u2212512.0 KB)"));
    EXPECT_EQ(node_tooltip(*app_, path_of_name("same.bin")).find('\n'), std::string::npos);
}

// What the status bar drew reaches no lower than the bar's own bottom.
void expect_status_bar_holds_its_row(gui::Harness& h, const char* what) {
    ImGui::SetCurrentContext(h.context());
    ImGuiWindow* bar = ImGui::FindWindowByName("##panel-status");
    ASSERT_TRUE(bar && bar->Active) << what;
    // CursorMaxPos is the furthest point that the drawn items reached, so a second line of text or
    // a button too tall for the bar shows up here even though it is clipped on screen.
    EXPECT_LE(bar->DC.CursorMaxPos.y, bar->Pos.y + bar->Size.y) << what;
}

TEST_F(SideTabs, TheStatusBarKeepsAChangedFilesHoverAndItsButtonsInside) {
    // As the only file, part2.dat fills the map, so the middle of the map panel is sure to point
    // at it.
    install(folder("root", {file("part2.dat", 8 * 1'048'576)}), "/r");
    side().snapshot = Snapshot{"/r", 0, folder("root", {file("part2.dat", 5 * 1'048'576)})};
    apply_snapshot_compare(*app_);
    h_.frames(2);
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* map = ImGui::FindWindowByName("##panel-map");
    ASSERT_TRUE(map);
    h_.move_mouse(map->Pos.x + map->Size.x / 2, map->Pos.y + map->Size.y / 2);
    h_.frames(3);
    ASSERT_TRUE(page().treemap.hover_text);
    // A changed file's description is the hard case for the bar, as it has a line break before the
    // change.
    ASSERT_NE(page().treemap.hover_text->find("was 5.0 MB"), std::string::npos) << *page().treemap.hover_text;
    expect_status_bar_holds_its_row(h_, "hover");
    // A finished file operation with Undo and the dismiss button.
    h_.mouse_leaves();
    // The status and the undo record are put in by hand, so the bar draws its buttons without a
    // file operation having run.
    app_->ops.status = StatusMessage{"Deleted part2.dat", false, true};
    app_->ops.undo_list.push_back(UndoRecord{"Delete part2.dat", {}});
    h_.frames(3);
    expect_status_bar_holds_its_row(h_, "buttons");
}

TEST_F(SideTabs, InShowMatchesOnlyAFolderIsComparedByItsFullSize) {
    install(folder("root", {folder("docs", {file("a.txt", 10), file("b.bin", 1000)}), file("c.bin", 2000)}), "/r");
    // The snapshot is a copy of the full tree, in which docs holds 1010 bytes. The filter leaves
    // only b.bin's 1000, so comparing the filtered size with the snapshot would wrongly report a
    // loss of 10 B.
    side().snapshot = Snapshot{"/r", 0, *page().current.tree};  // nothing changed since
    apply_snapshot_compare(*app_);
    page().custom.filter.min_size = 500;
    page().custom.prefs.mode = FilterMode::Only;
    // The filtered tree isn't there at once after the change of filter, so frames are drawn until
    // it has been installed.
    ASSERT_TRUE(frames_until([&] { return page().view.filtered && page().view.filtered->tree; }));
    NodePath docs;
    for (std::uint32_t i = 0; i < page().current.tree->children.size(); ++i)
        if (page().current.tree->children[i].name == "docs") docs = {i};
    // docs is a path in the full tree; node_tooltip takes one in the tree shown, so it is
    // translated first.
    auto shown = reduced_path_of(*page().view.filtered->index, docs);
    ASSERT_TRUE(shown);
    // The size shown is the matching files'; no change is claimed.
    EXPECT_EQ(node_tooltip(*app_, *shown), "/r/docs  \u00b7  1000 B  \u00b7  1 file");
}

// --- Changes -----------------------------------------------------------------------

TEST(SnapshotNames, TheSuggestedNameKeepsLettersAndDigitsOfAnyScript) {
    // The name holds the local time, so the zone is fixed; otherwise 0930 would depend on the
    // machine.
    const testing::ScopedZone utc("UTC");
    std::tm when{};
    when.tm_year = 2026 - 1900;
    // Months count from 0, so 10 is November, and years count from 1900.
    when.tm_mon = 10;
    when.tm_mday = 12;
    when.tm_hour = 9;
    when.tm_min = 30;
    const std::time_t t = timegm(&when);
    // The space and the "(" each become "_", which gives the double one in the middle, while the
    // one for the final ")" is dropped. A name made only of such characters, as "()!" below,
    // leaves nothing between the two spaces.
    EXPECT_EQ(snapshot_file_name("My Files (old)", t), "Quillaton My_Files__old 2026-11-12 0930.vnsnap");
    EXPECT_EQ(snapshot_file_name("()!", t), "Quillaton  2026-11-12 0930.vnsnap");
    // Cyrillic letters are kept as they are, so the replacement goes by letters and digits of any
    // script and not by ASCII.
    EXPECT_EQ(snapshot_file_name("\u0424\u043e\u0442\u043e 2024", t),
              "Quillaton \u0424\u043e\u0442\u043e_2024 2026-11-12 0930.vnsnap");
    EXPECT_EQ(snapshot_file_name("/", t), "Quillaton  2026-11-12 0930.vnsnap");
}

TEST_F(SideTabs, TheCountsGoByWhatExistedInTheSnapshot) {
    install(folder("root", {file("new.txt", 5), file("grown.txt", 50), file("shrunk.txt", 5), file("was_empty.txt", 9),
                            file("same.txt", 3)}),
            "/r");
    side().snapshot = Snapshot{"/r", 0,
                               folder("root", {file("grown.txt", 10), file("shrunk.txt", 50), file("was_empty.txt", 0),
                                               file("same.txt", 3), file("deleted.txt", 4)})};
    apply_snapshot_compare(*app_);
    ASSERT_TRUE(side().comparison);
    // A file that existed empty and grew is grown, not new.
    EXPECT_EQ(side().comparison->counts, (ChangeCounts{1, 1, 2, 1}));
    open_tab(SideTab::Changes);
    for (const ChangeItem& item : side().comparison->list)
        if (item.path == "was_empty.txt") {
            // An old size of 0 is the same for an empty file as for one that wasn't there, so
            // existence is looked up in the comparison's tree instead of being told from the size.
            EXPECT_TRUE(existed_before(*side().comparison->tree, item));
        }
}

// A snapshot of another folder is compared with nothing: the Changes tab
// says so and lists no change, and the map isn't coloured by change. The
// same folder named another way (a trailing "/", "..", a relative root saved
// by an earlier version) is the same folder.
TEST_F(SideTabs, ASnapshotOfAnotherFolderShowsNoChanges) {
    std::error_code ec;
    // A relative root is resolved against the current folder, so the installed root is built from
    // it: "t/big" can then mean the same folder. Nothing is created on disk for either path.
    const std::string here = fs::current_path(ec).string();
    const ScanNode now = folder("big", {file("kept.bin", 3 * 1'048'576), file("new.bin", 5)});
    const ScanNode then = folder("big", {file("kept.bin", 5 * 1'048'576), file("gone.bin", 7)});
    // The first case shares only the last name with the folder shown, and the second's last name
    // merely begins with it; neither is enough for a match.
    const struct {
        std::string saved_root;
        bool compared;
    } cases[] = {
        {"/elsewhere/big", false},
        {"/t/bigger", false},
        {here + "/t/big", true},
        {here + "/t/x/../big/", true},
        {"t/big", true},  // as an earlier version saved it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved_root);
        install(now, here + "/t/big");
        side().snapshot = Snapshot{c.saved_root, 0, then};
        apply_snapshot_compare(*app_);
        EXPECT_EQ(side().comparison != nullptr, c.compared);
        // The map's colours come from page().changes, so that has to stay empty together with the
        // comparison.
        EXPECT_EQ(page().changes != nullptr, c.compared);
        open_tab(SideTab::Changes);
        h_.frames(2);
        // The change list is drawn only for a snapshot of this folder.
        EXPECT_EQ(window_named(h_, "side-body_", "/rows_") != nullptr, c.compared);
    }
}

TEST_F(SideTabs, TheSnapshotButtonsWrapInsideThePanelAtItsDefaultWidth) {
    install_small();
    // The root "/r" isn't the folder installed, so nothing is compared; the button to stop must be
    // offered all the same while a snapshot is held.
    side().snapshot = Snapshot{"/r", 0, *page().current.tree};
    apply_snapshot_compare(*app_);
    open_tab(SideTab::Changes);
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* panel = ImGui::FindWindowByName("##panel-exts");
    ASSERT_TRUE(panel && panel->Active);
    const float right = panel->Pos.x + panel->Size.x;
    std::optional<Rect> stop;
    // The list of windows is copied, so the loop doesn't depend on the live one staying unchanged
    // during the lookups. The button may sit in a child window, hence the test on the root window.
    for (ImGuiWindow* w : std::vector<ImGuiWindow*>(h_.context()->Windows.begin(), h_.context()->Windows.end()))
        if (!stop && w->RootWindow == panel && w->WasActive)
            stop = testing::drawn_in_window(h_, w->Name, "Stop comparing");
    ASSERT_TRUE(stop);
    EXPECT_LE(stop->max_x, right);
    EXPECT_GE(stop->min_x, panel->Pos.x);
}

TEST_F(SideTabs, SavingIntoAFolderThatCantTakeItSaysWhy) {
    install_small();
    quill::testing::TempFolder dir;
    // A "folder" that is a file, and (when not root) a read-only folder.
    std::ofstream(dir.path() / "plain") << "x";
    // This path runs through a regular file, so the system can't create anything under it, whoever
    // runs the test.
    std::vector<std::string> targets{(dir.path() / "plain" / "s.vnsnap").string()};
    // Root may write into a folder in spite of its mode, so the read-only case would succeed there
    // and is left out.
    if (::geteuid() != 0) {
        fs::create_directory(dir.path() / "ro");
        ::chmod((dir.path() / "ro").c_str(), 0555);
        targets.push_back((dir.path() / "ro" / "s.vnsnap").string());
    }
    for (const std::string& target : targets) {
        // Without the reset the message of the previous target would end the wait at once.
        side().snapshot_message.reset();
        save_snapshot_to(*app_, target);
        ASSERT_TRUE(frames_until([&] { return side().snapshot_message.has_value(); }));
        EXPECT_TRUE(side().snapshot_message->starts_with("Couldn't save the snapshot: ")) << *side().snapshot_message;
        // A failed save mustn't leave a partial file under the target's name.
        EXPECT_FALSE(fs::exists(target));
    }
    const std::string good = (dir.path() / "s.vnsnap").string();
    save_snapshot_to(*app_, good);
    // The last failure's message may still stand when this save starts, so the wait is for the
    // text of a success and not for just any message.
    ASSERT_TRUE(frames_until([&] { return side().snapshot_message && side().snapshot_message->starts_with("Saved "); }));
    EXPECT_TRUE(fs::exists(good));
}

TEST_F(SideTabs, OfTwoLoadsOnlyTheSecondIsTakenAndBadFilesKeepTheComparison) {
    install_small();
    quill::testing::TempFolder dir;
    const std::string a = (dir.path() / "a.vnsnap").string(), b = (dir.path() / "b.vnsnap").string();
    ASSERT_TRUE(write_snapshot(a, "/first", *page().current.tree));
    // The second is of the folder shown, so it is compared.
    const std::string second = page().current.root_path;
    ASSERT_TRUE(write_snapshot(b, second, *page().current.tree));
    // Starts on another tab, so that the check below shows the load itself switching to Changes.
    open_tab(SideTab::FileTypes);
    open_snapshot(*app_, a);
    // No frame is drawn between the two calls, so the page hasn't taken the first load's result
    // when the second one replaces it.
    open_snapshot(*app_, b);
    ASSERT_TRUE(frames_until([&] { return !side().snapshot_job; }));
    ASSERT_TRUE(side().snapshot);
    EXPECT_EQ(side().snapshot->root, second);
    EXPECT_EQ(page().side_tab, SideTab::Changes);
    EXPECT_TRUE(side().comparison);
    // Truncated and foreign files: their line, and the comparison stays.
    const std::string cut = (dir.path() / "cut.vnsnap").string(), foreign = (dir.path() / "foreign.vnsnap").string();
    {
        // The streams live in a block of their own, so both files are flushed and closed before
        // they are opened as snapshots.
        std::ifstream in(b, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The first half of a valid snapshot begins correctly and then ends early, which a check
        // of its beginning alone wouldn't notice.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::ofstream(foreign, std::ios::binary) << "PK\x03\x04 not a snapshot at all";
    }
    for (const std::string& bad : {cut, foreign}) {
        open_snapshot(*app_, bad);
        ASSERT_TRUE(frames_until([&] { return !side().snapshot_job; }));
        ASSERT_TRUE(side().snapshot_message);
        EXPECT_TRUE(side().snapshot_message->starts_with("Couldn't open " + bad + ": ")) << *side().snapshot_message;
        ASSERT_TRUE(side().snapshot);
        // The root is still that of b.vnsnap: a failed load leaves both the snapshot and its
        // comparison in place.
        EXPECT_EQ(side().snapshot->root, second);
        EXPECT_TRUE(side().comparison);
    }
}

TEST_F(SideTabs, ALoadThatEndsWithoutAWordSaysSo) {
    install_small();
    // The channel is made by hand to stand for a load whose worker went away: the sender is
    // destroyed before it has sent anything.
    auto [tx, rx] = make_channel<SnapshotLoad>();
    side().snapshot_job = std::move(rx);
    side().snapshot_job_path = "/x/s.vnsnap";
    { auto gone = std::move(tx); }
    open_tab(SideTab::Changes);
    // Drawing the tab's frames is enough to notice the closed channel, drop the job and name the
    // waiting path in the message.
    EXPECT_FALSE(side().snapshot_job);
    EXPECT_EQ(side().snapshot_message, std::optional<std::string>("Couldn't open /x/s.vnsnap: the load ended unexpectedly"));
}

// --- Duplicates ----------------------------------------------------------------------

class Duplicates : public SideTabs {
protected:
    // Three copies of a 1.5 MB file, one of them with a second name (a hard
    // link), and a different file of the same size.
    void SetUp() override {
        // The base fixture comes first, as install() needs its App and harness.
        SideTabs::SetUp();
        const std::string same(1'572'864, 'a');
        std::string other = same;
        // Only the last byte differs, so neither the size nor the beginning tells this file from
        // the copies; a search has to compare up to the end.
        other.back() = 'b';
        std::ofstream(dir_.path() / "a1.bin", std::ios::binary) << same;
        std::ofstream(dir_.path() / "a2.bin", std::ios::binary) << same;
        std::ofstream(dir_.path() / "a3.bin", std::ios::binary) << same;
        std::ofstream(dir_.path() / "other.bin", std::ios::binary) << other;
        // Both names lead to the same data on disk, so deleting one of them frees no space.
        fs::create_hard_link(dir_.path() / "a1.bin", dir_.path() / "link.bin");
        std::vector<ScanNode> files;
        for (const char* n : {"a1.bin", "a2.bin", "a3.bin", "other.bin", "link.bin"}) files.push_back(file(n, same.size()));
        install(folder(dir_.path().filename().string(), std::move(files)), dir_.path().string());
        // With a minimum of 1 byte no file in this folder is too small for the search.
        page().dupe_min_size = 1;
    }
    quill::testing::TempFolder dir_;
};

TEST(SizeRanges, FiguresUseTheSingularForOneFile) {
    const struct {
        std::uint64_t files, bytes;
        const char* text;
    } cases[] = {
        {0, 0, "0 files \u00b7 0 B"},
        {1, 60723, "1 file \u00b7 59.3 KB"},
        {2, 2048, "2 files \u00b7 2.0 KB"},
        {12345, 1024, "12,345 files \u00b7 1.0 KB"},
    };
    // 60,723 / 1024 is 59.3, and counts from a thousand up get a comma. Only exactly 1 takes the
    // singular; 0 reads "0 files".
    for (const auto& c : cases) EXPECT_EQ(size_bucket_text(c.files, c.bytes), c.text) << c.files;
}

TEST_F(Duplicates, ThreeCopiesMakeOneSetAndAHardLinkFreesNothing) {
    open_tab(SideTab::Duplicates);
    start_duplicates(*app_);
    ASSERT_TRUE(frames_until([&] { return side().dupes_searched; }));
    ASSERT_EQ(side().dupe_groups.size(), 1u);
    // Five names give three copies: a1.bin and link.bin are one file, and other.bin differs.
    // Keeping one copy frees two times 1.5 MB, the 3.0 MB in the texts.
    EXPECT_EQ(side().dupe_groups[0].files.size(), 3u);
    EXPECT_EQ(duplicates_summary(side().dupe_groups), "1 set of duplicates \u00b7 3.0 MB could be freed");
    EXPECT_EQ(duplicate_header(side().dupe_groups[0]), "3 copies \u00b7 1.5 MB each \u00b7 3.0 MB extra");
    EXPECT_EQ(side().dupe_rows.size(), 4u);  // the heading and three copies
    EXPECT_EQ(side().dupes_unreadable, 0u);
    ASSERT_TRUE(side().spotlight);
}

TEST_F(Duplicates, CancelReturnsToTheExplanation) {
    open_tab(SideTab::Duplicates);
    start_duplicates(*app_);
    // Checked before any frame is drawn, so the job is still there to be stopped however fast the
    // worker is.
    ASSERT_TRUE(side().dupe_job);
    // Sets the flag that the job's progress carries. The worker sees it in its own time, hence the
    // wait for the job to go.
    side().dupe_job->progress->stop = true;
    ASSERT_TRUE(frames_until([&] { return !side().dupe_job; }));
    EXPECT_TRUE(side().dupe_groups.empty());
    // Must stay false, or the tab would present the cancelled search as one that found nothing.
    EXPECT_FALSE(side().dupes_searched);
}

TEST_F(Duplicates, UnreadableFilesAreCounted) {
    // Root can read a file whatever its mode, so a3.bin wouldn't be unreadable. The test is then
    // run again as an ordinary user, and this run only passes on the outcome.
    if (::geteuid() == 0) {
        EXPECT_EQ(quill::testing::rerun_this_test_unprivileged(), 0) << "the run as an unprivileged user failed";
        return;
    }
    ::chmod((dir_.path() / "a3.bin").c_str(), 0);
    start_duplicates(*app_);
    ASSERT_TRUE(frames_until([&] { return side().dupes_searched; }));
    EXPECT_EQ(side().dupes_unreadable, 1u);
}

TEST_F(SideTabs, AServerAnalysisOffersNoSearch) {
    // The two files have the same size and are above the minimum, so only the server address in
    // the root path keeps the search from starting.
    install(folder("site", {file("a.bin", 5'000'000), file("b.bin", 5'000'000)}), "sftp://host/site");
    page().dupe_min_size = 1;
    EXPECT_TRUE(analysis_is_remote(*app_));
    start_duplicates(*app_);
    EXPECT_FALSE(side().dupe_job);
}

// --- Sequences -----------------------------------------------------------------------

std::vector<Sequence> frames_named(const std::string& prefix, const std::string& suffix, std::vector<int> numbers,
                                   std::vector<std::string>& storage) {
    // The names are kept in the caller's vector, which outlasts the returned sequences. It is
    // emptied first because callers use it again for the next set.
    storage.clear();
    for (int n : numbers) storage.push_back(prefix + std::to_string(n) + suffix);
    std::vector<SizedName> names;
    for (const std::string& s : storage) names.push_back(SizedName{s, 10});
    return find_sequences(names, 3);
}

TEST(SequenceTexts, GapsReadAsFramesAndRangesWithAnEllipsisOnlyWhenMoreAreMissing) {
    std::vector<std::string> storage;
    auto found = frames_named("render.", ".exr", {1001, 1002, 1003, 1005, 1006, 1007, 1008, 1009}, storage);
    storage.push_back("render.1013.exr");  // keeps 1010–1012 a gap
    // The list of names is built again after the push_back, as growing the vector may have moved
    // its strings.
    std::vector<SizedName> names;
    for (const std::string& s : storage) names.push_back(SizedName{s, 10});
    found = find_sequences(names, 3);
    ASSERT_EQ(found.size(), 1u);
    // One missing frame is written as a number, several in a row as a range. 1013 has to exist, as
    // frames missing after the last one aren't a gap.
    EXPECT_EQ(sequence_missing_text(found[0]), "1004, 1010\u20131012");
    EXPECT_EQ(sequence_pattern(found[0]), "render.####.exr");
    // 20 stored gaps of two frames that are all there is (40 missing): no
    // "…"; 25 gaps: "…".
    for (int gaps : {20, 25}) {
        std::vector<int> n;
        // The loop runs to gaps inclusive, as n gaps lie between n + 1 pairs: 1000, 1001, then
        // 1004, 1005, with 1002 and 1003 missing between them.
        for (int i = 0; i <= gaps; ++i) {
            n.push_back(1000 + 4 * i);  // two frames missing after each pair
            n.push_back(1001 + 4 * i);
        }
        auto q = frames_named("g.", ".png", n, storage);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].missing, static_cast<std::uint64_t>(2 * gaps));
        // Up to 20 gaps are listed in full, so 20 gaps get no ellipsis; with 25 some are left out
        // and the text must say so.
        EXPECT_EQ(sequence_missing_text(q[0]).ends_with("\u2026"), gaps > 20) << gaps;
    }
}

TEST(SequenceTexts, PatternsMatchEveryFrameAndNothingBeside) {
    for (std::string prefix : {"a,b.", "shot#1.", "x[1-2].", "y{frame}.", "st*r.", "q?.", "!bang.", " lead.",
                               "back\\slash."}) {
        std::vector<std::string> storage;
        auto q = frames_named(prefix, ".exr", {1001, 1002, 1003}, storage);
        ASSERT_EQ(q.size(), 1u) << prefix;
        // The prefixes hold characters that a pattern could read as syntax, such as a comma, #,
        // brackets, * and ?, so the text must make them stand for themselves.
        const std::string text = sequence_pattern(q[0]);
        auto p = Pattern::compile(text, true, false);
        ASSERT_TRUE(p) << text;
        for (const std::string& name : storage) EXPECT_TRUE(p->matches(name)) << text << " " << name;
        // An extra character in front, one behind and a different name: a pattern that isn't tied
        // to both ends or keeps a wildcard would match one of them.
        for (const std::string& other : {"Z" + prefix + "1001.exr", prefix + "1001.exrs", std::string("plain.1001.exr")})
            EXPECT_FALSE(p->matches(other)) << text << " " << other;
    }
}

TEST_F(SideTabs, ClickingASequenceFiltersToItAndRevealsItsFolder) {
    std::vector<ScanNode> frames;
    for (int n = 1001; n <= 1012; ++n)
        if (n != 1004 && (n < 1010 || n == 1012)) frames.push_back(file("render." + std::to_string(n) + ".exr", 100));
    // The frames are 1001 to 1003, 1005 to 1009 and 1012, which leaves 1004 and 1010 to 1011
    // missing.
    install(folder("root", {folder("shots", std::move(frames)), file("notes.txt", 1)}), "/r");
    open_tab(SideTab::Sequences);
    EXPECT_EQ(side().min_frames, 3u);
    start_sequences(*app_);
    ASSERT_TRUE(frames_until([&] { return side().sequences.has_value(); }));
    ASSERT_EQ(side().sequences->size(), 1u);
    // The result is in, but its rows exist only after further frames have drawn them.
    h_.frames(2);
    auto r = row(0);
    ASSERT_TRUE(r);
    click(*r);
    EXPECT_EQ(page().custom.text, "render.####.exr");
    ASSERT_TRUE(page().view.selection);
    // The folder shots is selected, not a frame in it.
    EXPECT_EQ(*page().view.selection, side().sequences->front().folder);
    const auto lines = sequence_card_lines(*app_, side().sequences->front());
    EXPECT_EQ(lines[0], "/r/shots");
    EXPECT_EQ(lines[1], ".exr \u00b7 4 digits");
    EXPECT_EQ(lines[2], "Missing: 1004, 1010\u20131011");
}

// Two shots whose frames have the same names: a row's click matches its own
// shot's frames, and the two rows say which folder they are of.
TEST_F(SideTabs, ASequenceRowMatchesOnlyItsOwnFolderAndEqualNamesShowTheirFolder) {
    // The frame counts and sizes differ between the shots, so a total tells which files matched:
    // 40 times 100 is 4000 bytes for shotA.
    auto frames = [](int count, std::uint64_t size) {
        std::vector<ScanNode> out;
        for (int n = 1001; n < 1001 + count; ++n) out.push_back(file("shot_" + std::to_string(n) + ".dpx", size));
        return out;
    };
    install(folder("job", {folder("shotA", frames(40, 100)), folder("shotB", frames(56, 300))}), "/r/job");
    open_tab(SideTab::Sequences);
    start_sequences(*app_);
    ASSERT_TRUE(frames_until([&] { return side().sequences.has_value(); }));
    ASSERT_EQ(side().sequences->size(), 2u);
    const auto names = sequence_row_names(*app_, *side().sequences);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    std::optional<std::size_t> a_row;
    for (std::size_t i = 0; i < 2; ++i) {
        const Sequence& q = (*side().sequences)[i];
        const std::string folder_name = page().current.tree->children[q.folder.at(0)].name;
        EXPECT_EQ(names[i], "shot_####.dpx \u2014 " + folder_name);
        // The row is found by its folder's name, so the test doesn't rely on the order in which
        // the search returns the two shots.
        if (folder_name == "shotA") a_row = i;
    }
    ASSERT_TRUE(a_row);
    h_.frames(2);
    auto r = row(*a_row);
    ASSERT_TRUE(r);
    // The files the filter in force matches, once they are counted.
    auto counted = [&]() -> std::optional<MatchCount> {
        // A count from the previous filter can still be there after a click, so count_current is
        // asked as well before the number is used.
        if (!frames_until([&] { return page().filter_work.match_count && count_current(page(), page().custom.filter); }))
            return std::nullopt;
        return page().filter_work.match_count;
    };
    click(*r);
    EXPECT_EQ(page().custom.text, "shot_####.dpx");
    auto only_a = counted();
    ASSERT_TRUE(only_a);
    EXPECT_EQ(only_a->files, 40u);
    EXPECT_EQ(only_a->bytes, 4000u);
    // The bar shows the folder; its button lets the pattern match in both.
    h_.frames(2);
    auto bound = testing::drawn_in_window(h_, "##panel-filters", "filter-folder", "in shotA \u2716");
    ASSERT_TRUE(bound);
    click(*bound);
    EXPECT_EQ(page().custom.text, "shot_####.dpx");
    auto both = counted();
    ASSERT_TRUE(both);
    // 40 + 56: the text is unchanged, but without the folder it matches the frames of both shots.
    EXPECT_EQ(both->files, 96u);
    // Clearing the pattern clears the folder with it.
    click(*row(*a_row));
    // The second click on the row binds the folder again, so there is something for the clearing
    // below to remove.
    EXPECT_TRUE(page().custom.filter.folder);
    clear_custom_text(page().custom);
    EXPECT_FALSE(page().custom.filter.folder);
    EXPECT_FALSE(filter_spec_active(page().custom.filter));
}

// --- the tree rows ----------------------------------------------------------------

TEST_F(SideTabs, TheArrowAndFourPointsBesideItOpenAFolderWithoutSelectingIt) {
    app_->browser.tab().layout = BrowserLayout::Tree;  // the folder tree above the map
    install_small();
    ASSERT_TRUE(page().view.tree_rows);
    const auto& rows = *page().view.tree_rows;
    const NodePath photos{1};  // big.bin, photos, README by size
    ASSERT_EQ(page().current.tree->children[1].name, "photos");
    // The row number is the path's position among the visible rows. The root comes first, then
    // big.bin, so photos is row 2 although its index in the tree is 1.
    const auto at = std::find(rows.begin(), rows.end(), photos) - rows.begin();
    ImGuiWindow* w = window_named(h_, "##panel-tree", "/rows_");
    ASSERT_TRUE(w);
    auto r = testing::drawn_in_window(h_, w->Name, static_cast<int>(at), "row");
    ASSERT_TRUE(r);
    const float yc = (r->min_y + r->max_y) / 2;
    // The arrow of a row at depth 1 is centred 26 points in, 14 wide.
    h_.click(r->min_x + 26 - 7 - 3, yc);
    EXPECT_TRUE(page().view.expanded.contains(photos));
    EXPECT_FALSE(page().view.selection);
    h_.click(r->min_x + 26 + 7 + 3, yc);
    EXPECT_FALSE(page().view.expanded.contains(photos));
    EXPECT_FALSE(page().view.selection);
    // Well to the right of the arrow the same row selects instead, and the folder stays closed.
    h_.click(r->min_x + 120, yc);
    EXPECT_EQ(page().view.selection, std::optional<NodePath>(photos));
    EXPECT_FALSE(page().view.expanded.contains(photos));
}

TEST_F(SideTabs, ASelectionMadeElsewhereIsScrolledIntoView) {
    app_->browser.tab().layout = BrowserLayout::Tree;  // the folder tree above the map
    std::vector<ScanNode> files;
    // The sizes differ, so the stored order is fixed: the largest, f299, gets index 0 and f49
    // index 250.
    for (int i = 0; i < 300; ++i) files.push_back(file("f" + std::to_string(i), 1000 + i));
    install(folder("many", std::move(files)), "/many");
    ImGuiWindow* w = window_named(h_, "##panel-tree", "/rows_");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Scroll.y, 0.0f);
    page().expand_to_node(NodePath{250});  // as the map's click does
    // Dear ImGui applies a scroll request in a later frame than the one that made it, so one frame
    // wouldn't be enough.
    h_.frames(2);
    w = window_named(h_, "##panel-tree", "/rows_");
    ASSERT_TRUE(w);
    const float row_top = 251 * kTreeRowHeight;  // the root row comes first
    EXPECT_GT(w->Scroll.y, 0.0f);
    EXPECT_LE(w->Scroll.y, row_top);
    // Together with the check above, this asks for the whole row to be in view, from its top edge
    // to its bottom.
    EXPECT_GE(w->Scroll.y + w->Size.y, row_top + kTreeRowHeight);
}

TEST(TreeRows, HighlightGreysWhatDoesntMatch) {
    TreeFilter filter;
    const ScanNode small = file("a.txt", 10), big = file("b.bin", 5000);
    const NodePath at{1, 0};
    EXPECT_FALSE(tree_file_faint(filter, small, at));  // no filter: nothing faint
    filter.min_size = 1000;
    EXPECT_TRUE(tree_file_faint(filter, small, at));
    EXPECT_FALSE(tree_file_faint(filter, big, at));
    // Bound to a folder: only its own files stay bright.
    filter.folder = NodePath{1};
    EXPECT_FALSE(tree_file_faint(filter, big, at));
    // The node's parent must be the bound folder itself: {2, 0} lies elsewhere and {1, 0, 0} one
    // level too deep.
    EXPECT_TRUE(tree_file_faint(filter, big, NodePath{2, 0}));
    EXPECT_TRUE(tree_file_faint(filter, big, NodePath{1, 0, 0}));
    filter.folder.reset();
    filter.max_size = 5000;  // fewer than 5000 bytes
    // The upper limit is exclusive, so a file of exactly 5000 bytes no longer matches.
    EXPECT_TRUE(tree_file_faint(filter, big, at));
    // Folders by the match counts: none known, none found, zero, some.
    MatchNode counts;
    counts.count = 3;
    // Each entry is keyed by a child index: folder 2 has 3 matching files of 30 bytes, and folder
    // 4 is listed with none.
    counts.children.push_back(MatchChild{2, MatchNode{{}, 3, 30, 0}});
    counts.children.push_back(MatchChild{4, MatchNode{{}, 0, 0, 0}});
    EXPECT_FALSE(tree_folder_faint(nullptr, NodePath{1}));
    // With counts at hand, a folder that isn't listed has no match and turns faint; with no counts
    // at all, as above, nothing does.
    EXPECT_TRUE(tree_folder_faint(&counts, NodePath{1}));
    EXPECT_FALSE(tree_folder_faint(&counts, NodePath{2}));
    EXPECT_TRUE(tree_folder_faint(&counts, NodePath{4}));
    EXPECT_FALSE(tree_folder_faint(&counts, NodePath{}));
}

// --- icons -----------------------------------------------------------------------------

TEST(IconCache, OneTexturePerKeyWhateverTheCase) {
    gui::IconCache cache;
    // The counter is atomic because the lookup may run on another thread than the test.
    std::atomic<int> asked{0};
    cache.lookup = [&](bool, const std::string&) -> std::optional<gui::IconImage> {
        ++asked;
        return gui::IconImage{1, 1, {1, 2, 3, 4}};
    };
    std::vector<std::string> names;
    cache.upload = [&](const std::string& name, const gui::IconImage&) -> std::uint64_t {
        names.push_back(name);
        // The handles are 1 and 2; they must not be 0, which would read as no texture in the
        // checks below.
        return names.size();
    };
    // The first request has nothing to return yet; it starts the lookup, and poll() takes the
    // result in later.
    EXPECT_FALSE(cache.texture(false, "JPG"));
    // Waits at most 300 times 5 ms, about 1.5 seconds, so a lookup that doesn't finish fails the
    // checks instead of hanging the test.
    for (int i = 0; i < 300 && !cache.settled(false, "jpg"); ++i) {
        std::this_thread::sleep_for(5ms);
        cache.poll();
    }
    cache.texture(false, "IMG");  // a second key starts its own lookup
    EXPECT_EQ(cache.texture(false, "img"), cache.texture(false, "IMG"));
    EXPECT_EQ(cache.texture(false, "jpg"), cache.texture(false, "JPG"));
    EXPECT_TRUE(cache.texture(false, "jpg"));
    // A folder's key ignores the extension passed with it, so folders share one icon.
    EXPECT_EQ(gui::IconCache::key_of(true, "jpg"), "<dir>");
    for (int i = 0; i < 300 && !cache.settled(false, "img"); ++i) {
        std::this_thread::sleep_for(5ms);
        cache.poll();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"icon:jpg", "icon:img"}));
    // Several requests in two spellings led to one lookup and one upload for each of the two keys.
    EXPECT_EQ(asked.load(), 2);
}

TEST(IconCache, TheDrawnPageShowsItsExtensionFrom32Points) {
    EXPECT_EQ(gui::generic_icon_text(32, "png"), "PNG");
    EXPECT_EQ(gui::generic_icon_text(24, "png"), "");
    // The extension is put in capitals and cut after five letters. Below 32 points, as with 24
    // above, the page stays blank.
    EXPECT_EQ(gui::generic_icon_text(32, "abcdef"), "ABCDE");
    EXPECT_EQ(gui::generic_icon_text(32, ""), "");
}

}  // namespace
}  // namespace quill
