// The scan browser through the headless harness on a real scanned folder:
// history across a rescan, following the map, keys, clicks on rows, paste
// of a cut or a copy, and commands on several selected items.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.hpp"
#include "app/analysis/custom.hpp"
#include "app/analysis/filter_job.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_rows.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "app/browser/browser.hpp"
#include "app/browser/browser_view.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/shell/drop.hpp"
#include "app/path_bar_host.hpp"
#include "app/drawn_items.hpp"
#include "app/frames_until.hpp"
#include "gui/contrast.hpp"
#include "gui/harness.hpp"
#include <fmt/format.h>
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::drawn_in_window;

void write(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

class BrowserFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", (tmp_.path() / "appdata").c_str(), 1);
        root_ = (tmp_.path() / "scan").string();
        write(fs::path(root_) / "docs" / "a.txt", 3000);
        write(fs::path(root_) / "docs" / "b.txt", 2000);
        write(fs::path(root_) / "docs" / "c.txt", 1000);
        write(fs::path(root_) / "render" / "f1.exr", 40000);
        write(fs::path(root_) / "big.iso", 90000);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        app_->switch_workspace(Workspace::Analysis);
        app_->icons.lookup = nullptr;
        h_.set_app(app_.get());
        rescan();
    }
    void TearDown() override { app_.reset(); }
    // A real scan of the fixture, installed as a new analysis.
    void rescan() {
        ScanProgress progress;
        auto live = std::make_shared<LiveNode>(root_);
        auto tree = std::make_shared<const ScanNode>(scan_folder(root_, ScanOptions{}, progress, live));
        install_analysis(*app_, Analysis{.root_path = root_, .tree = tree, .ext_stats = extension_stats(*tree)});
        h_.frames(2);
    }
    NodePath at(const std::string& rel) { return *tree_path_of(*app_, root_ + (rel.empty() ? "" : "/" + rel)); }
    Browser& b() { return app_->browser; }
    // The centre of the List row at display position k, from the list's window.
    std::pair<float, float> row(std::size_t k) {
        ImGui::SetCurrentContext(h_.context());
        for (ImGuiWindow* w : h_.context()->Windows)
            if (std::string_view(w->Name).find("/blist_") != std::string_view::npos && w->WasActive)
                return {w->Pos.x + 100, w->Pos.y + 22 * static_cast<float>(k) + 11};
        ADD_FAILURE() << "no list drawn";
        return {0, 0};
    }
    void click_row(std::size_t k) {
        auto [x, y] = row(k);
        h_.click(x, y);
    }
    // A point of the map over `target`, as the map lays it out now.
    std::optional<std::pair<float, float>> point_over(const NodePath& target) {
        const Rect m = *b().map_rect;
        MapView& view = app_->analysis.map_view;
        for (float y = m.min_y + 3; y < m.max_y; y += 4)
            for (float x = m.min_x + 3; x < m.max_x; x += 4)
                if (auto hit = view.hover_at(*app_->analysis.shown_tree(), m, x, y)) {
                    NodePath p = view.layer->path;
                    p.insert(p.end(), hit->path.begin(), hit->path.end());
                    if (p == target) return std::pair{x, y};
                }
        return std::nullopt;
    }
    void wait_idle() {
        ASSERT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] { return !app_->ops.busy(); }, std::chrono::seconds(10)));
    }
    testing::TempFolder tmp_;
    std::string root_;
    std::unique_ptr<App> app_;
    gui::Harness h_;
};

TEST(BrowserColumns, TheShareTextEndsBeforeTheKindColumn) {
    gui::Harness h;
    h.frame();
    const float text = ImGui::CalcTextSize("100.0%").x;
    for (float width : {700.0f, 1000.0f, 1400.0f}) {
        const BrowserColumns c = browser_list_columns(width);
        if (c.share == 0) continue;
        EXPECT_FLOAT_EQ(c.share, 112.0f) << width;
        // The bar, 6 points, the widest text and the gap before Kind.
        const float bar = share_bar_width(c.share);
        EXPECT_GE(bar, 40.0f) << width;
        EXPECT_LE(bar + 6.0f + text + kShareGap, c.share) << width;
    }
}

TEST_F(BrowserFrames, BackToAFolderARescanRemovedShowsItsNearestAncestor) {
    go_to_node(*app_, at("render"));
    h_.frames(2);
    EXPECT_EQ(b().tab().folder, root_ + "/render");
    go_to_node(*app_, at(""));
    h_.frames(1);
    fs::remove_all(fs::path(root_) / "render");
    rescan();
    // Back (Alt+Left) to render/, which is gone: the scanned folder shows,
    // and the folder we were in goes to Forward.
    go_to_node(*app_, at("docs"));
    h_.frames(1);
    b().tab().back = {root_ + "/render"};
    h_.key(gui::Key::Left, {.alt = true});
    h_.frames(2);
    EXPECT_EQ(b().path, NodePath{});
    EXPECT_EQ(b().tab().forward, std::vector<std::string>{root_ + "/docs"});
    EXPECT_EQ(app_->analysis.view.focus, NodePath{});  // the map shows it too
}

// At 700 × 450 the list shows five rows or more and its toolbar (the
// crumbs, the sort, the layouts, Paste and New Folder) stays inside its
// panel, left of the side panel.
TEST_F(BrowserFrames, AtSevenHundredByFourHundredFiftyTheListShowsFiveRowsAndItsWholeToolbar) {
    h_.resize(700, 450);
    for (int i = 0; i < 6; ++i) h_.frame();
    ImGui::SetCurrentContext(h_.context());
    const ImGuiWindow* panel = ImGui::FindWindowByName("##panel-tree");
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->ContentSize.x, panel->InnerRect.GetWidth() + 0.5f) << "the toolbar runs past the panel";
    const ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : h_.context()->Windows)
        if (std::string_view(w->Name).find("/blist_") != std::string_view::npos && w->WasActive) list = w;
    ASSERT_TRUE(list);
    // A row is 22 high with the spacing under it.
    EXPECT_GE(list->Size.y, 5 * (22.0f + ImGui::GetStyle().ItemSpacing.y)) << "the list shows fewer than five rows";
    EXPECT_LE(list->Pos.y + list->Size.y, panel->Pos.y + panel->Size.y + 0.5f);
}

TEST_F(BrowserFrames, AMapZoomAddsNoBackEntryAMapClickElsewhereDoes) {
    app_->analysis.view.focus = at("docs");  // as the map's zoom does
    h_.frames(2);
    EXPECT_EQ(b().tab().folder, root_ + "/docs");
    EXPECT_TRUE(b().tab().back.empty());
    app_->analysis.expand_to_node(at("render/f1.exr"));  // a click on the map
    h_.frames(2);
    EXPECT_EQ(b().tab().folder, root_ + "/render");
    EXPECT_EQ(b().tab().back, std::vector<std::string>{root_ + "/docs"});
    EXPECT_EQ(app_->analysis.view.focus, at("docs"));  // the map did not move
}

// The place a user leaves Storage Analysis at and comes back to, through
// the whole window: a click on the map, a double-click, Enter in the list
// or an item selected elsewhere, then Ctrl+1 to Files, a step there, and
// back by Ctrl+3, the toolbar's switch or the dock's button. Files opens
// at the folder the list shows; coming back, the list, its crumbs and the
// map show one folder, the Files folder when the analysis holds it.
TEST_F(BrowserFrames, ComingBackFromFilesTheListAndTheMapShowOneFolder) {
    write(fs::path(root_) / "docs" / "deep" / "d.txt", 20000);
    write(fs::path(root_) / "docs" / "deep" / "inner" / "e.txt", 8000);
    rescan();
    auto rel = [&](const std::optional<std::string>& p) -> std::string {
        if (!p) return "(none)";
        return p->size() >= root_.size() && p->starts_with(root_) ? "." + p->substr(root_.size()) : *p;
    };
    auto fs_of = [&](const NodePath& p) { return rel(app_->analysis.node_fs_path(p)); };
    enum class There { MapClick, MapDoubleClick, ListEnter, SelectedElsewhere };
    enum class Step { Nothing, OpenRender, Up, NewTabDeeper, Outside };
    enum class Back { CtrlThree, ToolbarSwitch, DockButton };
    const char* there_names[] = {"a click on a tile in docs/deep", "a double-click on a tile in docs",
                                 "Enter on docs in the list", "an item of docs/deep/inner selected elsewhere"};
    const char* step_names[] = {"nothing", "opens render", "goes up", "opens docs/deep/inner in a new tab",
                                "opens a folder outside the scan"};
    const char* back_names[] = {"Ctrl+3", "the toolbar's switch", "the dock's Open in Storage Analysis"};
    struct Case {
        There there;
        const char* left_at;  // the list's folder, where Files opens
    };
    const Case cases[] = {{There::MapClick, "./docs/deep"},
                          {There::MapDoubleClick, "./docs"},
                          {There::ListEnter, "./docs"},
                          {There::SelectedElsewhere, "./docs/deep/inner"}};
    int round = 0;
    for (const Case& c : cases) {
        for (Step step : {Step::Nothing, Step::OpenRender, Step::Up, Step::NewTabDeeper, Step::Outside}) {
            const Back back = static_cast<Back>(round++ % 3);
            SCOPED_TRACE(fmt::format("{}; Files {}; back by {}", there_names[static_cast<int>(c.there)],
                                     step_names[static_cast<int>(step)], back_names[static_cast<int>(back)]));
            // Storage Analysis at the top of the scan, nothing selected.
            app_->files.prefs.dock.open = back == Back::DockButton;
            while (app_->files.pane().tabs.size() > 1) app_->files.close_tab(app_->files.pane().current);
            ASSERT_EQ(app_->workspace(), Workspace::Analysis);
            go_to_node(*app_, at(""));
            app_->analysis.view.selection.reset();
            b().sort = BrowserSort::Name;
            // The map's way out to the top has ended.
            ASSERT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] {
                const MapView& v = app_->analysis.map_view;
                return !v.anim && !v.camera.fly && v.layer && v.layer->path.empty();
            },
                                              std::chrono::seconds(5)));
            switch (c.there) {
                case There::MapClick: {
                    const auto p = point_over(at("docs/deep/d.txt"));
                    ASSERT_TRUE(p);
                    h_.click(p->first, p->second);
                    h_.frames(2);
                    ASSERT_EQ(app_->analysis.view.selection, at("docs/deep/d.txt"));
                    break;
                }
                case There::MapDoubleClick: {
                    const auto p = point_over(at("docs/a.txt"));
                    ASSERT_TRUE(p);
                    h_.click(p->first, p->second);
                    h_.click(p->first, p->second);
                    h_.frames(2);
                    break;
                }
                case There::ListEnter:
                    select_in_browser(*app_, at("docs"));
                    b().has_keys = true;
                    h_.frames(1);
                    h_.key(gui::Key::Enter);
                    h_.frames(2);
                    break;
                case There::SelectedElsewhere:
                    app_->analysis.expand_to_node(at("docs/deep/inner/e.txt"));  // as the Duplicates list does
                    h_.frames(2);
                    break;
            }
            h_.frames(2);
            ASSERT_EQ(rel(b().tab().folder), c.left_at);
            // To Files: it shows the list's folder.
            h_.key(gui::Key::Num1, {.ctrl = true});
            h_.frames(3);
            ASSERT_EQ(app_->workspace(), Workspace::Files);
            EXPECT_EQ(rel(app_->files.tab().place().dir), c.left_at) << "Files opened elsewhere than the list";
            switch (step) {
                case Step::Nothing: break;
                case Step::OpenRender: app_->files.go_to(Location::folder(root_ + "/render")); break;
                case Step::Up: app_->files.go_up(); break;
                case Step::NewTabDeeper: app_->files.open_in_new_tab(Location::folder(root_ + "/docs/deep/inner")); break;
                case Step::Outside: app_->files.go_to(Location::folder(tmp_.str())); break;
            }
            h_.frames(4);
            const std::string files_at = rel(app_->files.tab().place().dir);
            if (c.there == There::MapClick && step == Step::Nothing)  // the tile's file, selected there once listed
                ASSERT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] { return !app_->files.selected_entries().empty(); },
                                                  std::chrono::seconds(5)));
            switch (back) {
                case Back::CtrlThree: h_.key(gui::Key::Num3, {.ctrl = true}); break;
                case Back::ToolbarSwitch: {
                    const gui::DrawnControl* s = h_.draw_log().find(gui::DrawSource::Toolbar, "\u229E Storage Analysis");
                    ASSERT_TRUE(s);
                    h_.click((s->rect.min_x + s->rect.max_x) / 2, (s->rect.min_y + s->rect.max_y) / 2);
                    break;
                }
                case Back::DockButton: {
                    const gui::DrawnControl* s = h_.draw_log().find(gui::DrawSource::Toolbar, "dock:open-analysis");
                    ASSERT_TRUE(s);
                    h_.click((s->rect.min_x + s->rect.max_x) / 2, (s->rect.min_y + s->rect.max_y) / 2);
                    break;
                }
            }
            h_.frames(4);
            ASSERT_EQ(app_->workspace(), Workspace::Analysis);
            const std::string list = fs_of(b().path), map = fs_of(app_->analysis.view.focus);
            ASSERT_TRUE(app_->analysis.map_view.layer);
            EXPECT_EQ(list, map) << "the list and the map show different folders";
            EXPECT_EQ(fs_of(app_->analysis.map_view.layer->path), list) << "the map draws another folder";
            EXPECT_EQ(rel(b().tab().folder), list);
            if (files_at.starts_with(".")) EXPECT_EQ(list, files_at) << "the place in Files didn't come along";
            // The tile clicked was selected in Files, and is selected again.
            if (c.there == There::MapClick && step == Step::Nothing)
                EXPECT_EQ(app_->analysis.view.selection, at("docs/deep/d.txt"));
        }
    }
}

// The same by way of Remote: a click on a tile deeper down leaves the list
// in that tile's folder and the map above it; Ctrl+2, a local folder of
// the scan opened in Remote's pane, a copy from it into another folder of
// the scan, Ctrl+3: the list and the map show that folder, one and the same.
TEST_F(BrowserFrames, ComingBackFromRemoteTheListAndTheMapShowOneFolder) {
    write(fs::path(root_) / "docs" / "deep" / "d.txt", 20000);
    rescan();
    auto fs_of = [&](const NodePath& p) {
        const std::optional<std::string> f = app_->analysis.node_fs_path(p);
        return f ? *f : std::string("(none)");
    };
    ASSERT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] {
        const MapView& v = app_->analysis.map_view;
        return !v.anim && !v.camera.fly && v.layer && v.layer->path.empty();
    },
                                      std::chrono::seconds(5)));
    const auto p = point_over(at("docs/deep/d.txt"));
    ASSERT_TRUE(p);
    h_.click(p->first, p->second);
    h_.frames(4);
    ASSERT_EQ(fs_of(b().path), root_ + "/docs/deep");
    h_.key(gui::Key::Num2, {.ctrl = true});
    h_.frames(3);
    ASSERT_EQ(app_->workspace(), Workspace::Remote);
    app_->files.go_to(Location::folder(root_ + "/render"));
    h_.frames(4);
    // A copy from there into another folder of the scan, which changes the
    // tree while Remote is shown.
    start_copy_move(*app_, {root_ + "/render/f1.exr"}, root_ + "/docs", true);
    ASSERT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] { return !app_->ops.busy(); }, std::chrono::seconds(10)));
    h_.frames(4);
    ASSERT_TRUE(fs::exists(fs::path(root_) / "docs" / "f1.exr"));
    h_.key(gui::Key::Num3, {.ctrl = true});
    h_.frames(4);
    ASSERT_EQ(app_->workspace(), Workspace::Analysis);
    ASSERT_TRUE(app_->analysis.map_view.layer);
    EXPECT_EQ(fs_of(b().path), fs_of(app_->analysis.view.focus)) << "the list and the map show different folders";
    EXPECT_EQ(fs_of(app_->analysis.map_view.layer->path), fs_of(b().path)) << "the map draws another folder";
    EXPECT_EQ(fs_of(b().path), root_ + "/render") << "the place in Remote didn't come along";
}

// The list's headers and New Folder say what they do when the pointer
// rests on them: the share column what it measures, the others how they
// sort, the button its key.
TEST_F(BrowserFrames, TheHeadersAndNewFolderHoverWithWhatTheyDo) {
    b().sort = BrowserSort::Size;
    b().reversed = false;
    h_.frames(2);
    const struct {
        std::string id;     // the control's ID in the panel
        std::string label;  // its label as drawn
        const char* hover;
        bool wrapped;
    } cases[] = {
        {"% of folder", "% of folder", "Share of this folder's size", false},
        {"Size", "Size \u23F7", "Click to sort; again to reverse", false},
        {"Name", "Name", "Click to sort; again to reverse", false},
        {"Last change", "Last change", "Click to sort; again to reverse", false},
        {"", "\U0001F5C0", "New folder here (Ctrl+Shift+N)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Rect> r = c.id.empty() ? drawn_in_window(h_, "##panel-tree", gui::label(c.label))
                                                   : drawn_in_window(h_, "##panel-tree", c.id, gui::label(c.label));
        ASSERT_TRUE(r);
        h_.move_mouse((r->min_x + r->max_x) / 2, (r->min_y + r->max_y) / 2);
        h_.frames(3);
        EXPECT_TRUE(testing::tooltip_shows(h_, c.hover, c.wrapped));
        h_.mouse_leaves();
        h_.frames(2);
    }
}

// A name of 255 bytes, the longest a file system takes, and one with a
// line break: on the map the long name is shortened in its middle with
// "…" on its tile and on its folder's tag, never cut at the tile's edge;
// selected, the name with the line break shows on the status line's one
// row with the break as its picture "␊".
TEST_F(BrowserFrames, LongNamesGiveWayWithAnEllipsisAndControlCharactersShowAsPictures) {
    const std::string long_name = "long-" + std::string(244, 'x') + "-E.txt";
    ASSERT_EQ(long_name.size(), 255u);
    const std::string long_folder = "folder-" + std::string(200, 'y') + "-end";
    write(fs::path(root_) / long_name, 400000);
    write(fs::path(root_) / long_folder / "inside.bin", 300000);
    write(fs::path(root_) / "two\nlines.txt", 100000);
    rescan();
    ASSERT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] { return !app_->analysis.map_view.anim; },
                                      std::chrono::seconds(5)));
    h_.frames(3);
    ASSERT_TRUE(b().map_rect);
    const Rect map = *b().map_rect;
    ImGuiContext& g = *h_.context();
    EXPECT_TRUE(testing::glyph_drawn(g, 0x2026, map)) << "a long name on the map is cut without \u201C\u2026\u201D";
    // The status line's row, with the pointer over the name holding a line
    // break, and then with it selected.
    const Rect bottom{0, map.max_y, 10000, 10000};
    const auto over = point_over(at("two\nlines.txt"));
    ASSERT_TRUE(over);
    h_.move_mouse(over->first, over->second);
    h_.frames(3);
    EXPECT_TRUE(testing::glyph_drawn(g, 0x240A, bottom)) << "hovered, the line break shows as itself";
    h_.mouse_leaves();
    select_in_browser(*app_, at("two\nlines.txt"));
    h_.frames(3);
    EXPECT_TRUE(testing::glyph_drawn(g, 0x240A, bottom)) << "selected, the line break shows as itself";
}

TEST_F(BrowserFrames, ClicksSelectAndTheStatusLineCounts) {
    go_to_node(*app_, at("docs"));
    b().sort = BrowserSort::Name;
    h_.frames(2);
    click_row(0);
    EXPECT_EQ(app_->analysis.view.selection, at("docs/a.txt"));
    EXPECT_NE(browser_status_text(*app_).find("\u201Ca.txt\u201D selected"), std::string::npos) << browser_status_text(*app_);
    // Keys move from the selected item; End jumps to the last.
    h_.key(gui::Key::Down);
    h_.frames(1);
    EXPECT_EQ(app_->analysis.view.selection, at("docs/b.txt"));
    h_.key(gui::Key::End);
    h_.frames(1);
    EXPECT_EQ(app_->analysis.view.selection, at("docs/c.txt"));
    h_.key(gui::Key::A, {.ctrl = true});
    h_.frames(1);
    EXPECT_EQ(b().multi.size(), 3u);
    EXPECT_NE(browser_status_text(*app_).find("3 selected: "), std::string::npos);
    // Type-ahead.
    h_.type("b");
    h_.frames(1);
    EXPECT_EQ(app_->analysis.view.selection, at("docs/b.txt"));
}

// A press that a question takes, where the question lies over the map,
// leaves the keys with the list: the list goes on taking the keys once the
// question has gone, without a click.
// Alt+Enter on a selected folder opens its Properties, as on a file, and
// leaves the list where it was; Enter alone opens the folder. Escape closes
// the Properties window.
TEST_F(BrowserFrames, AltEnterOnAFolderOpensPropertiesAndEscapeClosesThem) {
    b().sort = BrowserSort::Name;
    h_.frames(2);
    for (std::size_t k = 0; k < 3 && app_->analysis.view.selection != at("docs"); ++k) {
        click_row(k);
        h_.frames(1);
    }
    ASSERT_EQ(app_->analysis.view.selection, at("docs"));
    ASSERT_TRUE(b().has_keys);
    h_.key(gui::Key::Enter, {.alt = true});
    h_.frames(2);
    EXPECT_EQ(b().path, NodePath{});
    ASSERT_TRUE(app_->item_commands.properties);
    EXPECT_EQ(app_->item_commands.properties->path, root_ + "/docs");
    h_.key(gui::Key::Escape);
    h_.frames(2);
    EXPECT_FALSE(app_->item_commands.properties);
    EXPECT_EQ(b().path, NodePath{});
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_EQ(b().path, at("docs"));
    EXPECT_FALSE(app_->item_commands.properties);
}

TEST_F(BrowserFrames, APressOnAQuestionOverTheMapLeavesTheKeysWithTheList) {
    go_to_node(*app_, at("docs"));
    b().sort = BrowserSort::Name;
    h_.frames(2);
    click_row(0);
    ASSERT_TRUE(b().has_keys);
    ASSERT_EQ(app_->analysis.view.selection, at("docs/a.txt"));
    h_.key(gui::Key::Delete);
    h_.frames(2);
    ASSERT_TRUE(app_->ops.delete_request);
    ImGui::SetCurrentContext(h_.context());
    const ImGuiWindow* question = ImGui::GetTopMostPopupModal();
    ASSERT_TRUE(question);
    ASSERT_TRUE(b().map_rect);
    // A point of the question's own empty space, at its bottom right, that
    // lies over the map (its buttons are at the left).
    const Rect& map = *b().map_rect;
    const float x = std::min(question->Pos.x + question->Size.x, map.max_x) - 4;
    const float y = std::max(question->Pos.y + question->Size.y - 4, map.min_y + 4);
    ASSERT_LT(y, question->Pos.y + question->Size.y) << "the question doesn't reach the map";
    ASSERT_TRUE(map.contains(x, y));
    h_.click(x, y);
    h_.frames(1);
    EXPECT_TRUE(b().has_keys);
    app_->ops.delete_request.reset();
    h_.frames(2);
    h_.key(gui::Key::Down);
    h_.frames(1);
    EXPECT_EQ(app_->analysis.view.selection, at("docs/b.txt"));
}

TEST_F(BrowserFrames, WithThreeSelectedDeleteActsOnAllRenameOnTheClickedOne) {
    go_to_node(*app_, at("docs"));
    h_.frames(1);
    select_in_browser(*app_, at("docs/a.txt"));
    browser_select_all(*app_);
    ASSERT_EQ(b().multi.size(), 3u);
    h_.key(gui::Key::Delete);
    h_.frames(1);
    ASSERT_TRUE(app_->ops.delete_request);
    EXPECT_EQ(app_->ops.delete_request->items.size(), 3u);
    EXPECT_EQ(app_->ops.delete_request->total_bytes, 6000u);
    EXPECT_EQ(app_->ops.delete_request->file_count, 3u);
    app_->ops.delete_request.reset();
    command_on_selection(*app_, at("docs/b.txt"), ItemCommand::Rename);
    ASSERT_TRUE(app_->ops.rename);
    EXPECT_EQ(app_->ops.rename->target, root_ + "/docs/b.txt");
}

TEST_F(BrowserFrames, HighlightGreysFilesLeftOutAndFoldersWithoutAMatch) {
    auto node = [&](const std::string& rel) { return node_at(*app_->analysis.shown_tree(), at(rel)); };
    // No filter: nothing is grey.
    for (const char* rel : {"docs", "render", "big.iso"}) EXPECT_FALSE(is_greyed(*app_, at(rel), *node(rel))) << rel;
    app_->analysis.custom.prefs.mode = FilterMode::Highlight;
    set_custom_filter(app_->analysis.custom, "*.exr");
    ASSERT_TRUE(testing::frames_until(
        [&] { h_.frame(); },
        [&] { return highlight_current(app_->analysis, app_->analysis.custom.filter); }, std::chrono::seconds(10)));
    h_.frames(1);
    const struct {
        const char* rel;
        bool grey;
    } cases[] = {{"docs", true}, {"docs/a.txt", true}, {"render", false}, {"render/f1.exr", false}, {"big.iso", true}};
    for (const auto& c : cases) EXPECT_EQ(is_greyed(*app_, at(c.rel), *node(c.rel)), c.grey) << c.rel;
    // Show matches only shows the matches alone: nothing there is grey.
    app_->analysis.custom.prefs.mode = FilterMode::Only;
    ASSERT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] { return app_->analysis.view.filtered.has_value(); },
                                      std::chrono::seconds(10)));
    EXPECT_FALSE(is_greyed(*app_, at("render"), *node("render")));
}

// The List row's display position of a child of the current folder.
std::size_t display_position(App& app, const std::string& name) {
    const ScanNode* folder = node_at(*app.analysis.shown_tree(), app.browser.path);
    const auto order = browser_order(app, app.browser.path);
    for (std::size_t k = 0; k < order->size(); ++k)
        if (folder->children[(*order)[k]].name == name) return k;
    ADD_FAILURE() << "no row " << name;
    return 0;
}

TEST_F(BrowserFrames, ADragMovesOnOneFileSystemAndCopiesOntoAnother) {
    // One file system: big.iso dragged onto docs/ moves.
    const std::string big = root_ + "/big.iso";
    EXPECT_EQ(drop_hint({big}, root_ + "/docs", drop_copies({big}, root_ + "/docs", {})).text,
              "Move big.iso to " + root_ + "/docs  (hold Ctrl to copy)");
    auto [x0, y0] = row(display_position(*app_, "big.iso"));
    auto [x1, y1] = row(display_position(*app_, "docs"));
    h_.drag(x0, y0, x1, y1);
    h_.frames(1);
    wait_idle();
    EXPECT_TRUE(fs::exists(fs::path(root_) / "docs" / "big.iso"));
    EXPECT_FALSE(fs::exists(big));
    // Another file system mounted inside the scanned folder: a drag there copies.
    const fs::path fast = fs::path(root_) / "fast";
    fs::create_directories(fast);
    if (std::system(("mount -t tmpfs -o size=4m tmpfs '" + fast.string() + "' 2>/dev/null").c_str()) != 0)
        QUILL_SKIP_OR_FAIL() << "no tmpfs can be mounted here (needs root)";
    struct Unmount {
        std::string at;
        ~Unmount() { [[maybe_unused]] int rc = std::system(("umount '" + at + "'").c_str()); }
    } unmount{fast.string()};
    rescan();
    const std::string exr = root_ + "/render";
    EXPECT_TRUE(drop_copies({exr}, fast.string(), {}));
    EXPECT_EQ(drop_hint({exr}, fast.string(), true).text, "Copy render to " + fast.string() + "  (hold Shift to move)");
    auto [a, b] = row(display_position(*app_, "render"));
    auto [c, d] = row(display_position(*app_, "fast"));
    h_.drag(a, b, c, d);
    h_.frames(1);
    wait_idle();
    EXPECT_TRUE(fs::exists(fast / "render" / "f1.exr"));
    EXPECT_TRUE(fs::exists(fs::path(exr) / "f1.exr"));  // copied, not moved
}

// A stand-in for the system's folder chooser: it notes its arguments and
// answers with the folder given.
struct FakeChooser {
    explicit FakeChooser(const fs::path& dir, const std::string& answer) : bin(dir / "bin"), args(dir / "args") {
        fs::create_directories(bin);
        std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string() << "'\necho '" << answer
                                      << "'\n";
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        path.emplace("PATH", bin.string() + ":" + (old ? old : ""));
    }
    std::string arguments() const {
        std::ifstream in(args);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path bin, args;
    std::optional<testing::ScopedEnv> path;
};

TEST_F(BrowserFrames, MoveToTakesEverySelectedItemIntoTheChosenFolder) {
    FakeChooser chooser(tmp_.path(), root_ + "/render");
    go_to_node(*app_, at("docs"));
    h_.frames(1);
    select_in_browser(*app_, at("docs/a.txt"));
    browser_select_all(*app_);
    ASSERT_EQ(b().multi.size(), 3u);
    command_on_selection(*app_, at("docs/b.txt"), ItemCommand::MoveTo);
    ASSERT_TRUE(testing::frames_until([&] { h_.frame(); },
                                      [&] { return !app_->item_commands.move_chooser && !app_->ops.busy(); },
                                      std::chrono::seconds(10)));
    wait_idle();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        EXPECT_TRUE(fs::exists(fs::path(root_) / "render" / name)) << name;
        EXPECT_FALSE(fs::exists(fs::path(root_) / "docs" / name)) << name;
    }
    // Titled, and opened in the folder that held the items.
    const std::string args = chooser.arguments();
    EXPECT_NE(args.find("--title=Move to folder\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--filename=" + root_ + "/docs/\n"), std::string::npos) << args;
    // The scan root never moves, and no chooser opens for it.
    fs::remove(chooser.args);
    command_on_selection(*app_, NodePath{}, ItemCommand::MoveTo);
    h_.frames(2);
    EXPECT_FALSE(app_->item_commands.move_chooser);
    EXPECT_FALSE(fs::exists(chooser.args));
}

TEST_F(BrowserFrames, APastedCutIsForgottenEvenWhenRefusedACopyIsKept) {
    // Copy docs/ and paste it into render/: the clipboard keeps it.
    select_in_browser(*app_, at("docs"));
    command_on_selection(*app_, at("docs"), ItemCommand::Copy);
    h_.frames(1);  // the paths reach the system clipboard
    EXPECT_EQ(h_.clipboard(), root_ + "/docs");
    go_to_node(*app_, at("render"));
    h_.frames(1);
    h_.key(gui::Key::V, {.ctrl = true});
    h_.frames(1);
    EXPECT_FALSE(app_->item_commands.clipboard.items.empty());
    wait_idle();
    EXPECT_TRUE(fs::exists(fs::path(root_) / "render" / "docs" / "a.txt"));
    // Cut docs/ and paste it into itself: refused, and the cut is gone.
    go_to_node(*app_, at(""));
    command_on_selection(*app_, at("docs"), ItemCommand::Cut);
    h_.frames(1);
    go_to_node(*app_, at("docs"));
    h_.frames(1);
    h_.key(gui::Key::V, {.ctrl = true});
    h_.frames(1);
    EXPECT_TRUE(app_->item_commands.clipboard.items.empty());
    EXPECT_TRUE(fs::exists(fs::path(root_) / "docs" / "a.txt"));
}

TEST_F(BrowserFrames, CopyCutAndCopyPathSayWhatTheyPutOnTheClipboard) {
    go_to_node(*app_, at(""));
    h_.frames(1);
    const struct {
        std::vector<std::string> items;
        ItemCommand command;
        const char* said;
    } cases[] = {
        {{"docs"}, ItemCommand::Copy, "Copied docs. Open a folder and press Ctrl+V to paste."},
        {{"docs"}, ItemCommand::Cut, "Cut docs. Open a folder and press Ctrl+V to paste."},
        {{"docs"}, ItemCommand::CopyPath, "Copied the paths of 1 item"},
        {{"docs", "big.iso"}, ItemCommand::Copy, "Copied 2 items. Open a folder and press Ctrl+V to paste."},
        {{"docs", "big.iso"}, ItemCommand::CopyPath, "Copied the paths of 2 items"},
    };
    for (const auto& c : cases) {
        browser_clear_multi(*app_);
        select_in_browser(*app_, at(c.items.front()));
        for (std::size_t i = 1; i < c.items.size(); ++i) browser_click(*app_, at(c.items[i]), ClickMods{.ctrl = true});
        app_->ops.status.reset();
        command_on_selection(*app_, at(c.items.front()), c.command);
        ASSERT_TRUE(app_->ops.status) << c.said;
        EXPECT_EQ(app_->ops.status->text, c.said);
        EXPECT_FALSE(app_->ops.status->error);
    }
}

TEST_F(BrowserFrames, PastedTextTakesOnlyWhatItChecks) {
    go_to_node(*app_, at("render"));
    h_.frames(1);
    const std::string odd[] = {"not a path", "/no/such/file\n" + root_ + "/big.iso", "\r\n\"\"\r\n", "\xFF\xFE",
                               std::string(100000, '\n') + "x"};
    for (const std::string& text : odd) {
        app_->ops.status.reset();
        paste_from_text(*app_, text);
        EXPECT_FALSE(app_->ops.busy()) << text.substr(0, 40);
        ASSERT_TRUE(app_->ops.status) << text.substr(0, 40);
        EXPECT_EQ(app_->ops.status->text, "The clipboard holds no paths to paste");
    }
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

using testing::BarHost;

TEST(TypedPathBox, RelativeTextOpensInThePanesFolderAndBadAddressesSaySo) {
    gui::Harness h;
    auto app = App::create(AppStart{});
    app->files.go_to(Location::folder("/usr"));
    BarHost host;
    host.app = app.get();
    h.set_app(&host);
    h.frames(2);
    const struct {
        std::string typed;
        std::optional<Location> place;
        std::string error;
    } cases[] = {
        {"share", Location::folder("/usr/share"), ""},
        {"\"/usr//lib/\"", Location::folder("/usr/lib"), ""},
        {"file:///usr/share", Location::folder("/usr/share"), ""},
        {"gopher://host", std::nullopt,
         "Quillaton opens sftp://, ftp://, ftps://, dav:// and davs:// (or https://) addresses, smb:// shares and "
         "file:// paths."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        app->files.go_to(Location::folder("/usr"));
        app->ops.status.reset();
        begin_path_typing(*app);
        app->files.typed_path = std::string();
        h.frames(2);
        h.type(c.typed);
        h.frames(1);
        ASSERT_EQ(app->files.typed_path, c.typed);
        h.key(gui::Key::Enter);
        h.frames(2);
        EXPECT_EQ(app->files.tab().place(), c.place.value_or(Location::folder("/usr")));
        if (c.error.empty()) EXPECT_FALSE(app->ops.status && app->ops.status->error);
        else {
            ASSERT_TRUE(app->ops.status);
            EXPECT_EQ(app->ops.status->text, c.error);
        }
    }
}

}  // namespace
}  // namespace quill
