// The toolbar row of Storage Analysis in windows of every width: the plan
// that decides what fits, and the real row drawn through the headless
// harness with an analysis open (nothing overlaps or is cut, Help and
// Settings stay at the right end, the map keeps half of the page); the
// filter bar under it at 700 points, whose rows stay single and move what
// has no room into their "…" menus; the folder list's splitter in a small
// window that grows again.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <cstdlib>
#include <thread>

#include "app/app.hpp"
#include "app/browser/browser_view.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/map_toolbar.hpp"
#include "app/analysis/state.hpp"
#include "app/shell/toolbar.hpp"
#include "app/analysis/custom_panel.hpp"
#include "app/analysis/filter_bar.hpp"
#include "app/analysis/custom.hpp"
#include "app/analysis/filter_job.hpp"
#include "app/frames_until.hpp"
#include "app/drawn_items.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "scan/synthetic.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using B = ScanBarButton;

std::size_t at(B b) { return static_cast<std::size_t>(b); }

// Every button 50 points, the rule 1, the ends 100, 8 points apart: with
// every button the row takes 8 × 58 + 9 + 8 + 100 + 8 = 589 besides the box.
ScanBarWidths even_widths() {
    ScanBarWidths w;
    w.buttons.fill(50);
    w.separator = 1;
    w.ends = 100;
    w.spacing = 8;
    return w;
}

TEST(ScanBarPlan, TheBoxShrinksFirstThenButtonsGoWholeInTheirOrderAndTheBoxTakesWhatIsLeft) {
    const ScanBarWidths w = even_widths();
    struct Case {
        float room;
        std::vector<B> gone;
        float box;
    };
    const Case cases[] = {
        {589 + 380, {}, 380},                       // room for everything
        {589 + 500, {}, 380},                       // the box stays at its full width
        {589 + 200, {}, 200},                       // the box shrinks, nothing goes
        {589 + kFolderBoxMinWidth, {}, kFolderBoxMinWidth},
        {589 + kFolderBoxMinWidth - 1, {B::ZoomToSelection}, kFolderBoxMinWidth - 1 + 58},
        {589 + kFolderBoxMinWidth - 58 - 1, {B::ZoomToSelection, B::WholeMap}, kFolderBoxMinWidth - 1 + 58},
        // The last map button takes the rule with it.
        {589 - 5 * 58 - 9 + kFolderBoxMinWidth, {B::ZoomToSelection, B::WholeMap, B::ZoomOut, B::Forward, B::Back},
         kFolderBoxMinWidth},
        {589 - 6 * 58 - 9 + kFolderBoxMinWidth,
         {B::ZoomToSelection, B::WholeMap, B::ZoomOut, B::Forward, B::Back, B::Browse}, kFolderBoxMinWidth},
        // Nothing left to drop: the box goes below its least width, down to a sliver.
        {100, {B::ZoomToSelection, B::WholeMap, B::ZoomOut, B::Forward, B::Back, B::Browse, B::Drives, B::Scan}, 40},
    };
    for (const Case& c : cases) {
        const ScanBarPlan plan = plan_scan_bar(w, c.room);
        for (std::size_t i = 0; i < kScanBarButtons; ++i) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), static_cast<B>(i)) != c.gone.end();
            EXPECT_EQ(plan.shown[i], !gone) << "room " << c.room << ", button " << i;
        }
        EXPECT_FLOAT_EQ(plan.folder_box, c.box) << "room " << c.room;
    }
}

TEST(ScanBarPlan, OnceAMapButtonGoesTheMoreButtonTakesItsRoomAndKeepsTheRule) {
    ScanBarWidths w = even_widths();
    w.more = 20;
    struct Case {
        float room;
        std::vector<B> gone;
        bool menu;
    };
    const Case cases[] = {
        {589 + kFolderBoxMinWidth, {}, false},  // all fit: no "…"
        // One goes, and the "…" (20 and its gap) with it: 58 − 28 = 30 won back.
        {589 + kFolderBoxMinWidth - 1, {B::ZoomToSelection}, true},
        {589 + kFolderBoxMinWidth - 31, {B::ZoomToSelection, B::WholeMap}, true},
        // Every map button in the menu: the rule and the "…" stay.
        {589 - 5 * 58 + 28 + kFolderBoxMinWidth, {B::ZoomToSelection, B::WholeMap, B::ZoomOut, B::Forward, B::Back}, true},
        // A button of the scan itself has no menu; the map's stays.
        {589 - 5 * 58 + 28 - 1 + kFolderBoxMinWidth,
         {B::ZoomToSelection, B::WholeMap, B::ZoomOut, B::Forward, B::Back, B::Browse}, true},
    };
    for (const Case& c : cases) {
        const ScanBarPlan plan = plan_scan_bar(w, c.room);
        for (std::size_t i = 0; i < kScanBarButtons; ++i) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), static_cast<B>(i)) != c.gone.end();
            EXPECT_EQ(plan.shown[i], !gone) << "room " << c.room << ", button " << i;
        }
        EXPECT_EQ(plan.map_menu, c.menu) << "room " << c.room;
        EXPECT_GE(plan.folder_box, kFolderBoxMinWidth - 0.5f) << "room " << c.room;
    }
}

TEST(ScanBarPlan, AButtonNotOfferedIsNeitherShownNorCounted) {
    ScanBarWidths w = even_widths();
    w.buttons[at(B::Browse)] = 0;  // no folder chooser on this machine
    const ScanBarPlan plan = plan_scan_bar(w, 589 - 58 + 380);
    EXPECT_FALSE(plan.shows(B::Browse));
    EXPECT_TRUE(plan.shows(B::ZoomToSelection));
    EXPECT_FLOAT_EQ(plan.folder_box, 380);
}

TEST(RowFit, GroupsLeaveInTheirOrderAndTheMoreButtonTakesItsRoomOnlyWhenOneLeft) {
    const float widths[] = {100, 50, 60, 70};  // 280 in all
    const std::size_t drop[] = {1, 3, 2};
    struct Case {
        float room;
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {280, {true, true, true, true}},     // all fit: no button
        {279, {true, false, true, true}},    // 230 + 20 for the button
        {249, {true, false, true, false}},   // 160 + 20
        {179, {true, false, false, false}},  // 100 + 20
        {50, {true, false, false, false}},   // the first never leaves
    };
    for (const Case& c : cases) EXPECT_EQ(groups_on_row(widths, drop, c.room, 20), c.kept) << c.room;
}

// The application with an analysis open, drawn at a window size.
class ScanBarRow : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", appdata_.str().c_str(), 1);
        for (const char* v : {"VORNIK_SYNTHETIC", "VORNIK_FILTER", "VORNIK_FILTER_ONLY"}) ::unsetenv(v);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        app_->settings.theme = Theme::Dark;
        app_->switch_workspace(Workspace::Analysis);
        install_analysis(*app_, Analysis{.root_path = "/x", .tree = std::make_shared<const ScanNode>(synthetic_tree(300))});
        analysis_page(*app_).chooser_available = true;  // "Browse…" is offered, as with zenity installed
        h_.set_app(app_.get());
    }
    void TearDown() override {
        app_.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the map's tile builds end
    }

    // Draws the window at a size until its panels have settled; keeps the
    // controls of the last frame.
    void draw_at(float width, float height) {
        h_.resize(width, height);
        h_.frames(4);
        controls_ = h_.draw_log().from(gui::DrawSource::Toolbar);
    }
    const gui::DrawnControl* find(std::string_view name) const {
        for (const auto& c : controls_)
            if (c.text == name) return &c;
        return nullptr;
    }
    // The rectangle the frame registered for a help page (the first one).
    Rect region(std::string_view page) const {
        for (const auto& r : app_->help_regions)
            if (r.page == page) return r.rect;
        ADD_FAILURE() << "no region for " << page;
        return {};
    }
    Rect toolbar() const { return app_->help_regions.front().rect; }
    ImGuiWindow* window(const char* name) {
        ImGui::SetCurrentContext(h_.context());
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active ? w : nullptr;
    }
    // Whether a control of the filter bar is drawn inside `window` (within
    // `area`), or else in the menu of one of its rows' "…" buttons there,
    // opened with a click; menus are closed again.
    template <class Control>
    bool reach(const Control& c, const std::string& window, const Rect& area, int depth) {
        if (auto r = c.find(h_, window)) {
            EXPECT_TRUE(inside(*r, area)) << r->min_x << ".." << r->max_x << " outside " << area.min_x << ".." << area.max_x;
            return true;
        }
        for (const char* row : {"view-row", "kinds-row", "mode-row"}) {
            const auto more = testing::drawn_in_window(h_, window, std::string(row), gui::label(kMoreLabel));
            if (!more || depth > 2) continue;
            EXPECT_TRUE(inside(*more, area)) << row;
            h_.click((more->min_x + more->max_x) / 2, (more->min_y + more->max_y) / 2);
            h_.frames(2);
            const ImGuiContext& g = *h_.context();
            if (g.OpenPopupStack.Size <= depth) continue;
            const std::string menu = g.OpenPopupStack[depth].Window->Name;
            const bool found = reach(c, menu, Rect{0, 0, area.max_x, area.max_y}, depth + 1);
            ImGui::SetCurrentContext(h_.context());
            ImGui::ClosePopupToLevel(depth, false);
            h_.frames(2);
            if (found) return true;
        }
        return false;
    }
    static Rect rect_of(const ImGuiWindow& w) { return Rect{w.Pos.x, w.Pos.y, w.Pos.x + w.Size.x, w.Pos.y + w.Size.y}; }
    static bool inside(const Rect& r, const Rect& in) {
        return r.min_x >= in.min_x - 0.5f && r.max_x <= in.max_x + 0.5f && r.min_y >= in.min_y - 0.5f &&
               r.max_y <= in.max_y + 0.5f;
    }

    testing::TempFolder appdata_{"quill-toolbar"};
    gui::Harness h_;
    std::unique_ptr<App> app_;
    std::vector<gui::DrawnControl> controls_;
};

constexpr std::string_view kHelp = "\u2753 Help", kSettings = "\u2699 Settings", kBox = "Folder to scan";

TEST_F(ScanBarRow, AtEveryWidthNothingOverlapsOrIsCutAndHelpAndSettingsEndTheRow) {
    const std::pair<float, float> sizes[] = {{640, 420}, {700, 450}, {800, 600}, {999, 700},
                                             {1000, 700}, {1100, 700}, {1280, 820}, {1600, 900}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        draw_at(width, height);
        const Rect bar = toolbar();
        const float pad = ImGui::GetStyle().WindowPadding.x;
        ASSERT_GE(controls_.size(), 7u);
        for (const auto& c : controls_) {
            EXPECT_GE(c.rect.min_x, bar.min_x + pad - 0.5f) << c.text;
            EXPECT_LE(c.rect.max_x, bar.max_x - pad + 0.5f) << c.text;
            EXPECT_GT(c.rect.width(), 0.0f) << c.text;
        }
        // Left to right in the order drawn, each after the one before.
        for (std::size_t i = 1; i < controls_.size(); ++i)
            EXPECT_LE(controls_[i - 1].rect.max_x, controls_[i].rect.min_x + 0.5f)
                << controls_[i - 1].text << " runs into " << controls_[i].text;
        const gui::DrawnControl* settings = find(kSettings);
        const gui::DrawnControl* help = find(kHelp);
        ASSERT_TRUE(settings && help);
        EXPECT_EQ(&controls_.back(), settings);
        EXPECT_NEAR(settings->rect.max_x, bar.max_x - pad, 1.0f);
        EXPECT_EQ(settings - 1, help);
        const gui::DrawnControl* box = find(kBox);
        ASSERT_TRUE(box);
        EXPECT_GE(box->rect.width(), kFolderBoxMinWidth - 0.5f);
        EXPECT_LE(box->rect.width(), kFolderBoxWidth + 0.5f);
        EXPECT_TRUE(find("\u27F3 Scan"));
        EXPECT_TRUE(find("\U0001F5B4 Drives\u2026"));
    }
}

TEST_F(ScanBarRow, AWideWindowShowsEveryButtonAndTheFullBoxAndANarrowOneMovesMapButtonsWholeIntoItsMenu) {
    const std::string_view group[] = {kBackLabel, kForwardLabel, kZoomSelectionLabel, kZoomOutLabel, kWholeMapLabel};
    draw_at(1600, 900);
    for (std::string_view label : group) EXPECT_TRUE(find(label)) << label;
    EXPECT_FALSE(find(kMoreLabel));
    ASSERT_TRUE(find(kBox));
    EXPECT_NEAR(find(kBox)->rect.width(), kFolderBoxWidth, 0.5f);
    // Each button left out of the row is in the menu of the "…" at the end
    // of the map's group, under it and inside the window.
    auto left_out_are_in_the_menu = [&](float width, float height) {
        std::vector<std::string_view> left_out;
        for (std::string_view label : group)
            if (!find(label)) left_out.push_back(label);
        const gui::DrawnControl* more = find(kMoreLabel);
        ASSERT_EQ(more != nullptr, !left_out.empty());
        if (!more) return;
        for (std::string_view label : group)
            if (const gui::DrawnControl* c = find(label)) EXPECT_LE(c->rect.max_x, more->rect.min_x) << label;
        const Rect at = more->rect;
        h_.click((at.min_x + at.max_x) / 2, (at.min_y + at.max_y) / 2);
        h_.frames(2);
        controls_ = h_.draw_log().from(gui::DrawSource::Toolbar);
        for (std::string_view label : left_out) {
            const gui::DrawnControl* c = find(label);
            ASSERT_TRUE(c) << label << " is not in the menu";
            EXPECT_TRUE(inside(c->rect, Rect{0, 0, width, height})) << label;
        }
        // A button of the menu does its work and closes the menu.
        const gui::DrawnControl* last = find(left_out.back());
        h_.click((last->rect.min_x + last->rect.max_x) / 2, (last->rect.min_y + last->rect.max_y) / 2);
        h_.frames(2);
        ImGui::SetCurrentContext(h_.context());
        EXPECT_EQ(h_.context()->OpenPopupStack.Size, 0);
        draw_at(width, height);
    };
    // At 1,000 points the full switcher labels leave no room for the whole
    // group: the widest button goes first, and the "…" takes room too.
    draw_at(1000, 700);
    EXPECT_FALSE(find(kZoomSelectionLabel));
    for (std::string_view label : {kBackLabel, kForwardLabel, kZoomOutLabel}) EXPECT_TRUE(find(label)) << label;
    left_out_are_in_the_menu(1000, 700);
    // At 700 the box is at its least width and Back stays on the row.
    draw_at(700, 450);
    EXPECT_NEAR(find(kBox)->rect.width(), kFolderBoxMinWidth, 10.0f);
    EXPECT_TRUE(find(kBackLabel));
    left_out_are_in_the_menu(700, 450);
    // The window grows again: every button back on the row, no "…".
    draw_at(1600, 900);
    for (std::string_view label : group) EXPECT_TRUE(find(label)) << label;
    EXPECT_FALSE(find(kMoreLabel));
}

// The map keeps at least half the page, unless that would leave the list
// fewer than five rows: then the list keeps its five (at 700 × 450 too) and
// the map what is left, at least a strip of 60.
TEST_F(ScanBarRow, TheMapKeepsAtLeastHalfThePageInASmallWindow) {
    for (auto [width, height] : {std::pair{640.0f, 420.0f}, {700.0f, 450.0f}, {1000.0f, 700.0f}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        draw_at(width, height);
        const Rect map = region("views/treemap-navigation.md");
        const Rect status = region("getting-started/results.md");
        const bool tree = app_->browser.layout() == BrowserLayout::Tree;
        const Rect list = region(tree ? "views/directory-tree.md" : "views/file-browser.md");
        const float page = status.min_y - toolbar().max_y;
        const float five_rows = browser_height_for_rows(app_->browser, 5);
        ASSERT_GT(five_rows, 0.0f);
        // Lower still, the map keeps its strip of 60 and the list what is left.
        EXPECT_GE(map.height(), 60.0f - 0.5f);
        if (height >= 450) EXPECT_GE(list.height(), five_rows - 1.0f);
        else if (map.height() < page / 2 - 0.5f) EXPECT_GT(list.height(), page / 2);
    }
    // A tall window keeps the folder list at its default height (the filter
    // bar's rows above the map take their share of the page too).
    draw_at(1280, 960);
    const bool tree = app_->browser.layout() == BrowserLayout::Tree;
    EXPECT_NEAR(region(tree ? "views/directory-tree.md" : "views/file-browser.md").height(), 340, 0.5f);
}

// A control of the filter bar, found by its ID path in a window (the bar's
// panel or a menu).
struct BarControl {
    std::string what;
    std::function<std::optional<Rect>(gui::Harness&, const std::string&)> find;
};
template <class... Ids>
BarControl bar_control(const Ids&... ids) {
    return BarControl{((std::string("/") + fmt::format("{}", ids)) + ...),
                      [=](gui::Harness& h, const std::string& window) { return testing::drawn_in_window(h, window, ids...); }};
}

TEST_F(ScanBarRow, AtSevenHundredPointsEveryControlOfTheFilterBarIsOnTheBarOrInItsRowsMenu) {
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
        app_->settings.theme = theme;
        const std::string custom = gui::label(custom_toggle_label(app_->analysis.custom));
        std::vector<BarControl> controls = {
            bar_control(std::string("dock-map-style"), std::string("Treemap")),
            bar_control(std::string("dock-map-style"), std::string("Sunburst")),
            bar_control(std::string("Type")),
            bar_control(std::string("Age")),
            bar_control(std::string("kinds"), std::string("All")),
            bar_control(std::string("custom-toggle"), custom),
        };
        for (unsigned i = 0; i < kKindRows.size(); ++i)
            controls.push_back(bar_control(std::string("kinds"), static_cast<int>(i), gui::label(kKindRows[i].label)));
        draw_at(700, 450);
        ImGuiWindow* bar = window("##panel-filters");
        ASSERT_TRUE(bar);
        const Rect panel = rect_of(*bar);
        EXPECT_LE(bar->DC.CursorMaxPos.x, panel.max_x) << "a row runs past the panel";
        for (const BarControl& c : controls) {
            SCOPED_TRACE(c.what);
            EXPECT_TRUE(reach(c, "##panel-filters", Rect{0, 0, 700, 450}, 0)) << "neither on the bar nor in a \u2026 menu";
        }
    }
}

TEST_F(ScanBarRow, AtSevenHundredPointsTheOpenFiltersRowKeepsEachControlOnTheBarOrInItsMenu) {
    set_custom_filter(app_->analysis.custom, "*a*");
    ASSERT_TRUE(testing::frames_until(
        [&] { h_.frame(); }, [&] { return count_current(app_->analysis, app_->analysis.custom.filter); },
        std::chrono::seconds(10)));
    const std::vector<BarControl> controls = {
        bar_control(std::string("Clear filters")),
        bar_control(gui::label("Highlight")),
        bar_control(gui::label("Show matches only")),
        bar_control(std::string("File names on tiles")),
    };
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
        app_->settings.theme = theme;
        // Short, the rows below the first are in its menu; tall, on the bar.
        for (float height : {450.0f, 900.0f}) {
            SCOPED_TRACE(height);
            draw_at(700, height);
            ImGuiWindow* bar = window("##panel-filters");
            ASSERT_TRUE(bar);
            EXPECT_LE(bar->DC.CursorMaxPos.x, rect_of(*bar).max_x) << "a row runs past the panel";
            for (const BarControl& c : controls) {
                SCOPED_TRACE(c.what);
                EXPECT_TRUE(reach(c, "##panel-filters", Rect{0, 0, 700, height}, 0))
                    << "neither on the bar nor in a \u2026 menu";
            }
        }
    }
}

TEST_F(ScanBarRow, TheFolderListShowsRowsInASmallWindowAndItsHeightComesBackWhenTheWindowGrows) {
    auto list_height = [&] {
        ImGui::SetCurrentContext(h_.context());
        for (ImGuiWindow* w : h_.context()->Windows)
            if (w->Active && std::string_view(w->Name).starts_with("##panel-tree/blist")) return w->Size.y;
        return 0.0f;
    };
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
        app_->settings.theme = theme;
        draw_at(1400, 900);
        const float wide = list_height();
        ASSERT_GT(wide, 100.0f);
        for (auto [width, height] : {std::pair{640.0f, 420.0f}, {700.0f, 450.0f}}) {
            SCOPED_TRACE(::testing::Message() << width << " x " << height);
            draw_at(width, height);
            EXPECT_GE(list_height(), 22.0f - 0.5f) << "not a row of the list";
        }
        draw_at(1400, 900);
        EXPECT_NEAR(list_height(), wide, 0.5f);
    }
}

TEST_F(ScanBarRow, TheFolderListDraggedInASmallWindowTakesItsHeightBackWhenTheWindowGrows) {
    auto tree_height = [&] {
        ImGuiWindow* w = window("##panel-tree");
        return w ? w->Size.y : 0.0f;
    };
    auto drag_splitter = [&](float dy) {
        ImGuiWindow* grip = window("##grip-tree");
        ASSERT_TRUE(grip);
        const float x = grip->Pos.x + grip->Size.x / 2, y = grip->Pos.y + grip->Size.y / 2;
        h_.drag(x, y, x, y + dy);
        h_.frames(3);
    };
    draw_at(1400, 900);
    const float wide = tree_height();
    ASSERT_GT(wide, 200.0f);
    // In the small window the splitter is pulled down, against the most the
    // map leaves it: the list stays as high as it may be there.
    draw_at(700, 450);
    const float small = tree_height();
    EXPECT_LT(small, wide);
    drag_splitter(120);
    EXPECT_NEAR(tree_height(), small, 0.5f);
    draw_at(1400, 900);
    EXPECT_NEAR(tree_height(), wide, 0.5f) << "the list stays as small as the small window made it";
    // A size dragged smaller stays the user's.
    drag_splitter(-60);
    const float chosen = tree_height();
    EXPECT_NEAR(chosen, wide - 60, 2.0f);
    draw_at(700, 450);
    draw_at(1400, 900);
    EXPECT_NEAR(tree_height(), chosen, 0.5f);
}

}  // namespace
}  // namespace quill
