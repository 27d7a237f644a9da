/*
 * Drives the settings window headless, with real clicks and keys, and checks what it draws,
 * returns and changes. The window edits a working copy while the host keeps the applied record;
 * the two meet only when a frame returns kSettingsApply and the host applies the copy. Controls
 * are found by name in the draw log of the last frame, so a control must have been drawn before a
 * test can click or read it. Further tests cover the pure conversions behind the boxes, and how
 * the window is placed and sized in main windows that are too small for it.
 */
#include "app/settings/settings_window.hpp"
#include "app/shell/scan_options.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>

#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// An application that holds an applied record and the window, applies the
// working copy on Apply or OK as the program's update does, and notes what a
// reader of the theme sees before and after the window in each frame.
struct Host final : gui::Application {
    // Changes only in update(), on kSettingsApply, or when a test sets it directly. Comparing it
    // with `window.working` shows whether an edit leaked out before Apply.
    Settings applied;
    SettingsWindow window;
    bool is_admin = false;
    int result = 0;
    // Keeps the result of each frame, while `result` holds only the last. A test can thus prove
    // that no frame in between reported a change.
    std::vector<int> results;
    Theme theme_before = Theme::System, theme_after = Theme::System;
    // Does nothing unless a test replaces it, so that no test writes an administrator choice by
    // accident.
    std::function<void(AdminMode)> write_admin = [](AdminMode) {};

    void update(gui::Frame&) override {
        theme_before = effective_settings(applied, window).theme;
        result = window.show(is_admin);
        results.push_back(result);
        // Applying comes before the second theme reading. On OK the window is already closed at
        // that point, and the reading would otherwise fall back to the old record for the rest of
        // the frame.
        if (result == kSettingsApply) apply_working_copy(applied, window.working, write_admin);
        theme_after = effective_settings(applied, window).theme;
    }
    void save(SettingsStore&) override {}
};

class SettingsWindowTest : public ::testing::Test {
protected:
    gui::Harness h;
    Host app;

    void SetUp() override { h.set_app(&app); }

    void open(SettingsTab tab = SettingsTab::General) {
        // The tab is set apart from opening because open_from() keeps whichever tab was last
        // shown.
        app.window.tab = tab;
        app.window.open_from(app.applied);
        h.frames(3);  // the first frame of an auto-sized window only measures it
    }
    // The control as drawn in the last frame.
    const gui::DrawnControl* find(std::string_view name) const {
        return h.draw_log().find(gui::DrawSource::Settings, name);
    }
    const gui::DrawnControl& get(std::string_view name) const {
        const gui::DrawnControl* c = find(name);
        // Throwing with the name makes a missing control fail the test with a clear message, where
        // a null pointer would crash it.
        if (!c) throw std::runtime_error("no control " + std::string(name));
        return *c;
    }
    void click(std::string_view name) {
        // The rectangle is copied first, because the click draws new frames and with them a new
        // log.
        const Rect r = get(name).rect;
        h.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    }
    // Clicks a number or text box and replaces its text.
    void retype(std::string_view name, const std::string& text) {
        click(name);
        // Selecting everything first makes the typed text replace the old value instead of joining
        // it. Each step gets a frame of its own so that Dear ImGui handles the inputs in order,
        // and Enter commits a number box.
        h.key(gui::Key::A, gui::kCtrl);
        h.frame();
        h.type(text);
        h.frame();
        h.key(gui::Key::Enter);
        h.frame();
    }
};

TEST_F(SettingsWindowTest, ThemePreviewsAtOnceAndCancelRestoresItInTheSameFrame) {
    app.applied.theme = Theme::Dark;
    open();
    click("Light");
    // The preview shows in the frame of the click itself, for readers that run after the window;
    // those that ran before it see it one frame later.
    EXPECT_EQ(app.theme_after, Theme::Light);
    EXPECT_EQ(app.result, kSettingsChanged);
    EXPECT_EQ(app.applied.theme, Theme::Dark);
    h.frame();
    EXPECT_EQ(app.theme_before, Theme::Light);  // the next frame's readers still see the preview

    click("Cancel");
    EXPECT_FALSE(app.window.open);
    // Cancel closes the window inside show(), so effective_settings() already falls back to the
    // applied record when the host reads it again.
    EXPECT_EQ(app.theme_after, Theme::Dark);  // readers after the window, in the Cancel frame
    h.frame();
    // The rectangle is cleared by the first frame that finds the window closed, hence the extra
    // frame before this check.
    EXPECT_FALSE(app.window.last_rect);
    EXPECT_EQ(app.theme_before, Theme::Dark);
    EXPECT_EQ(app.applied.theme, Theme::Dark);

    open();
    // Opening copies the applied record again, so the cancelled Light can't come back.
    EXPECT_EQ(app.window.working.theme, Theme::Dark);
    EXPECT_TRUE(get("Dark").selected);
}

TEST_F(SettingsWindowTest, ApplyKeepsTheWindowOpenAndALaterCancelKeepsTheAppliedValues) {
    open();
    click("Dark");
    click("Striped rows in lists");
    click("Apply");
    EXPECT_EQ(app.result, kSettingsApply);
    EXPECT_TRUE(app.window.open);
    EXPECT_EQ(app.applied.theme, Theme::Dark);
    // Stripes are on by default, so one click turns them off.
    EXPECT_FALSE(app.applied.stripes);

    click("Light");
    // Drops only what was picked after Apply: Light goes, while Dark and the stripes stay as
    // applied.
    click("Cancel");
    EXPECT_FALSE(app.window.open);
    EXPECT_EQ(app.applied.theme, Theme::Dark);
    EXPECT_FALSE(app.applied.stripes);

    // OK with nothing changed still applies, and closes.
    open();
    // The spaces are part of the button's label, and the log is searched by the whole label.
    click("  OK  ");
    EXPECT_EQ(app.result, kSettingsApply);
    EXPECT_FALSE(app.window.open);
    EXPECT_EQ(app.applied.theme, Theme::Dark);
}

TEST_F(SettingsWindowTest, ButtonsOfTheBottomRowReadOkCancelApplyFromTheRightEdge) {
    open();
    const auto& ok = get("  OK  ");
    const auto& cancel = get("Cancel");
    const auto& apply = get("Apply");
    EXPECT_LT(get("Reset all").rect.max_x, get("\u2753 Help").rect.min_x);
    EXPECT_LT(get("\u2753 Help").rect.max_x, ok.rect.min_x);
    EXPECT_LT(ok.rect.max_x, cancel.rect.min_x);
    EXPECT_LT(cancel.rect.max_x, apply.rect.min_x);
    ASSERT_TRUE(app.window.last_rect);
    EXPECT_NEAR(app.window.last_rect->width(), 560, 0.5);
    // The row ends one window padding inside the right edge, which shows it is aligned to the
    // right and not merely in the right order.
    EXPECT_NEAR(apply.rect.max_x, app.window.last_rect->max_x - ImGui::GetStyle().WindowPadding.x, 1.0);
}

TEST_F(SettingsWindowTest, ResetAllThenApplyWritesTheAdministratorChoiceOnlyWhenItWasNotAsk) {
    for (AdminMode before : {AdminMode::Always, AdminMode::Never, AdminMode::Ask}) {
        SCOPED_TRACE(admin_mode_word(before));
        // Each round gets a new folder, so the file check below can't see a file from the round
        // before.
        testing::TempFolder folder("quill-setwin");
        const fs::path file = folder.path() / "admin-mode";
        int writes = 0;
        app.write_admin = [&](AdminMode m) {
            ++writes;
            write_admin_mode(folder.str(), m);
        };
        // Starts from the defaults and moves a few fields of different tabs away from them, so
        // that Reset all has something to undo on more than one page.
        app.applied = Settings::defaults();
        app.applied.admin = before;
        app.applied.theme = Theme::Light;
        app.applied.brightness = 0.3f;
        app.applied.exclude_files = "*.bak";
        open();
        click("Reset all");
        // Reset all touches the working copy alone; like other edits it waits for Apply.
        EXPECT_EQ(app.window.working, Settings::defaults());
        EXPECT_EQ(app.applied.theme, Theme::Light);  // nothing applied yet
        click("Apply");
        EXPECT_EQ(app.applied, Settings::defaults());
        // The choice is written only when it differs from the applied one. The default is Ask, so
        // coming from Always or Never gives one write, and coming from Ask gives none and leaves
        // no file.
        EXPECT_EQ(writes, before == AdminMode::Ask ? 0 : 1);
        EXPECT_EQ(fs::exists(file), before != AdminMode::Ask);
        if (fs::exists(file)) {
            EXPECT_EQ(read_admin_mode(folder.str()), AdminMode::Ask);
        }
        // After Apply the window is still open; closing it lets the next round start from a fresh
        // opening.
        click("Cancel");
    }
}

TEST_F(SettingsWindowTest, ResetAllThenClosingChangesNothing) {
    app.applied.theme = Theme::Light;
    app.applied.admin = AdminMode::Always;
    int writes = 0;
    app.write_admin = [&](AdminMode) { ++writes; };
    const Settings before = app.applied;
    open();
    click("Reset all");
    click("Cancel");
    EXPECT_EQ(app.applied, before);
    EXPECT_EQ(writes, 0);
}

TEST_F(SettingsWindowTest, ModernStyleGreysOutTheClassicControlsButNotLabelsAndSelectionBorder) {
    app.applied.tile_style = TileStyle::Modern;
    open(SettingsTab::Treemap);
    // "Classic" here is the preset button; the tile style is called "Classic cushion" and has to
    // stay live, or there would be no way back from Modern.
    const char* classic_only[] = {"Brightness", "Cushion shading", "Height", "Scale factor", "Light x", "Light y",
                                  "Show", "Grid colour", "Presets:", "Classic", "Soft", "Flat", "Block depth effect"};
    for (const char* name : classic_only) EXPECT_FALSE(get(name).enabled) << name;
    EXPECT_TRUE(get("Show file names on tiles with room for them").enabled);
    EXPECT_TRUE(get("Selection border").enabled);
    EXPECT_TRUE(get("Smooth zoom").enabled);
    EXPECT_TRUE(get("Interactive lighting").enabled);

    // Greyed controls ignore clicks.
    const Settings before = app.window.working;
    click("Flat");
    click("Show");
    click("Block depth effect");
    EXPECT_EQ(app.window.working, before);

    // Choosing the Classic style makes them live in the same frame.
    click("Classic cushion");
    EXPECT_EQ(app.window.working.tile_style, TileStyle::Classic);
    for (const char* name : classic_only) EXPECT_TRUE(get(name).enabled) << name;
    click("Flat");
    // Flat did nothing while greyed; now it switches the grid on, which shows the controls work
    // and don't just look enabled.
    EXPECT_TRUE(app.window.working.show_grid);
}

TEST_F(SettingsWindowTest, PresetsSetExactlyTheirValuesAndKeepEveryOtherField) {
    // Brightness, cushion, height and scale get values that no preset uses, so a preset that
    // forgets one of them fails. The light position and the grid start as Soft expects them,
    // because Soft leaves those alone.
    Settings start;
    start.tile_style = TileStyle::Classic;
    start.brightness = 0.1f, start.cushion = 0.2f, start.height = 0.3f, start.scale = 0.4f;
    start.light_x = 0.5f, start.light_y = 1.5f;
    start.show_grid = false;
    start.theme = Theme::Light;
    start.anim_speed = 2.0f;

    struct Case {
        const char* button;
        float brightness, cushion, height, scale, light_x, light_y;
        bool show_grid;
    };
    // The light and grid columns hold what is expected afterwards, not always what the button
    // sets: Soft and Flat show the starting light of 0.5 and 1.5, and Classic shows the starting
    // grid.
    const Case cases[] = {
        {"Classic", 0.88f, 0.87f, 0.38f, 0.91f, -1.0f, -1.0f, false},
        {"Soft", 0.90f, 0.50f, 0.25f, 0.85f, 0.5f, 1.5f, false},
        {"Flat", 0.75f, 0.0f, 0.0f, 0.0f, 0.5f, 1.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        app.applied = start;
        open(SettingsTab::Treemap);
        click(c.button);
        // The expected record is the starting one with only these fields replaced. Comparing whole
        // records also catches a preset that changes the theme or the animation speed.
        Settings want = start;
        want.brightness = c.brightness, want.cushion = c.cushion, want.height = c.height, want.scale = c.scale;
        want.light_x = c.light_x, want.light_y = c.light_y, want.show_grid = c.show_grid;
        EXPECT_EQ(app.window.working, want);
        EXPECT_EQ(app.result, kSettingsChanged);
    }

    // Soft after Classic keeps the Classic light; Flat turns the grid on and
    // a later Classic leaves it on.
    app.applied = start;
    open(SettingsTab::Treemap);
    click("Classic");
    click("Soft");
    // Starting from 0.5 and 1.5, the light can be at -1 only because Classic put it there and Soft
    // left it.
    EXPECT_EQ(app.window.working.light_x, -1.0f);
    EXPECT_EQ(app.window.working.light_y, -1.0f);
    click("Flat");
    click("Classic");
    EXPECT_TRUE(app.window.working.show_grid);
    EXPECT_EQ(app.window.working.brightness, 0.88f);
}

TEST_F(SettingsWindowTest, ShadingSlidersShowWholePercentages) {
    app.applied.tile_style = TileStyle::Classic;
    app.applied.brightness = 0.875f;
    app.applied.cushion = 0.004f;
    open(SettingsTab::Treemap);
    // 0.875 is 87.5 percent and rounds up to 88; 0.004 is 0.4 percent and shows as 0. Height was
    // not set here, so 38 comes from its default.
    EXPECT_EQ(get("Brightness").value, "88");
    EXPECT_EQ(get("Cushion shading").value, "0");
    EXPECT_EQ(get("Height").value, "38");

    struct Case {
        float v;
        const char* text;
    } cases[] = {{0.88f, "88"}, {0.875f, "88"}, {0.5f, "50"}, {0.0f, "0"}, {0.004f, "0"}, {1.0f, "100"}};
    for (const auto& c : cases) EXPECT_EQ(shading_percent_text(c.v), c.text) << c.v;
}

TEST_F(SettingsWindowTest, ANumberTypedIntoAShadingSliderIsReadAsAPercentage) {
    app.applied.tile_style = TileStyle::Classic;
    open(SettingsTab::Treemap);
    const Rect r = get("Brightness").rect;
    h.move_mouse(r.min_x + 20, (r.min_y + r.max_y) / 2);  // a plain click there would drag to about 5
    h.frame();
    // No real key is pressed; the call only tells Dear ImGui that Ctrl is down. A Ctrl+click turns
    // a slider into a text box, where a plain one would drag it.
    h.key(gui::Key::Unknown, gui::kCtrl);  // Ctrl held while pressing: type a value
    // Press and release fall in separate frames, so that the slider sees a press while Ctrl is
    // still held.
    ImGui::GetIO().MouseDown[0] = true;
    h.frame();
    ImGui::GetIO().MouseDown[0] = false;
    h.frame();
    h.key(gui::Key::A, gui::kCtrl);
    h.frame();
    h.type("42");
    h.frame();
    h.key(gui::Key::Enter);
    h.frames(2);
    // The box reads 42 as a percentage and stores 0.42; taken as the raw value it would lie far
    // beyond the slider's range.
    EXPECT_FLOAT_EQ(app.window.working.brightness, 0.42f);
    EXPECT_EQ(get("Brightness").value, "42");
    // Exact equality is meant: a slider that wrote its rounded percentage back each frame could
    // shift a value nobody touched.
    EXPECT_EQ(app.window.working.cushion, 0.87f);  // untouched sliders keep their exact value
}

TEST_F(SettingsWindowTest, SmoothZoomAndLightingGreyOutTheirRowsInTheSameFrameAndKeepTheValues) {
    app.applied.anim_speed = 1.7f;
    app.applied.light_level = LightLevel::Strong;
    open(SettingsTab::Treemap);
    EXPECT_TRUE(get("Animation speed").enabled);
    EXPECT_TRUE(get("Subtle").enabled);

    click("Smooth zoom");
    EXPECT_FALSE(app.window.working.smooth_zoom);
    EXPECT_FALSE(get("Animation speed").enabled);
    click("Interactive lighting");
    for (const char* name : {"Subtle", "Normal", "Strong"}) EXPECT_FALSE(get(name).enabled) << name;
    // The level buttons are greyed now, so this click must leave Strong in place.
    click("Subtle");
    EXPECT_EQ(app.window.working.light_level, LightLevel::Strong);

    click("Interactive lighting");
    // Strong comes back selected because switching the lighting off only greyed the row and never
    // cleared the level.
    EXPECT_TRUE(get("Strong").selected);
    EXPECT_TRUE(get("Strong").enabled);
    EXPECT_EQ(app.window.working.anim_speed, 1.7f);

    // Picking the selected level changes nothing; another one is a change.
    click("Strong");
    // The result tells of a change in value, not of a click, so choosing what is already chosen
    // reports nothing.
    EXPECT_EQ(app.result, kSettingsUnchanged);
    click("Subtle");
    EXPECT_EQ(app.window.working.light_level, LightLevel::Subtle);
    EXPECT_EQ(app.result, kSettingsChanged);
}

TEST_F(SettingsWindowTest, MinimumSizeBoxCountsKilobytesAndKeepsTheStoredBytesUntilEdited) {
    app.applied.min_file_size = 1'500;
    open(SettingsTab::Filtering);
    // 1,500 / 1024 is 1 when cut to whole kilobytes.
    EXPECT_EQ(get("Skip files smaller than").value, "1 KB");
    h.frames(3);
    // Had the box written back what it shows, the stored size would have fallen to 1,024 just by
    // opening the tab.
    EXPECT_EQ(app.window.working.min_file_size, 1'500u);
    for (int r : app.results) EXPECT_EQ(r, kSettingsUnchanged);

    retype("Skip files smaller than", "2");
    // The typed 2 is multiplied by 1024. The applied record keeps its 1,500 until Apply.
    EXPECT_EQ(app.window.working.min_file_size, 2'048u);
    EXPECT_EQ(app.applied.min_file_size, 1'500u);

    // The largest number saturates at the largest byte count; a larger one is held to it.
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    // This is 2^54 KB, or 2^64 bytes: one more than 64 bits can hold. A plain multiplication would
    // wrap round to 0 and switch the filter off.
    retype("Skip files smaller than", "18014398509481984");
    EXPECT_EQ(app.window.working.min_file_size, kLargest);
    h.frame();
    // The largest byte count divided by 1024 and cut is 2^54 - 1, so the box shows one less than
    // was typed.
    EXPECT_EQ(get("Skip files smaller than").value, "18014398509481983 KB");
    // Going through 0 makes the next entry a real change; otherwise the check would pass on the
    // value left from before.
    retype("Skip files smaller than", "0");
    // This number doesn't fit a signed 64-bit integer either, so the reading of the text has to
    // hold it as well as the conversion.
    retype("Skip files smaller than", "99999999999999999999");
    EXPECT_EQ(app.window.working.min_file_size, kLargest);
}

TEST(SettingsWindowSizes, KilobyteBoxConversions) {
    struct Case {
        std::uint64_t bytes;
        std::int64_t shown;
    } shown[] = {{0, 0}, {1'023, 0}, {1'500, 1}, {2'048, 2}, {std::numeric_limits<std::uint64_t>::max(),
                                                              (std::int64_t{1} << 54) - 1}};
    for (const auto& c : shown) EXPECT_EQ(min_size_box_value(c.bytes), c.shown) << c.bytes;
    struct Back {
        std::int64_t kb;
        std::uint64_t bytes;
    } back[] = {{-5, 0},
                {0, 0},
                {2, 2'048},
                {(std::int64_t{1} << 54) - 1, std::numeric_limits<std::uint64_t>::max() - 1'023},
                {std::int64_t{1} << 54, std::numeric_limits<std::uint64_t>::max()}};
    for (const auto& c : back) EXPECT_EQ(min_size_from_box(c.kb), c.bytes) << c.kb;
}

TEST_F(SettingsWindowTest, AgeAndThreadBoxesStopAtTheirLargestValues) {
    open(SettingsTab::Filtering);
    retype("Skip files not changed for", "40000");
    // 40,000 days are held to 36,500, which is a hundred years of 365 days.
    EXPECT_EQ(app.window.working.max_age_days, 36'500u);
    retype("Skip files not changed for", "30");
    EXPECT_EQ(app.window.working.max_age_days, 30u);
    EXPECT_EQ(get("Skip files not changed for").value, "30 days");

    click("Advanced");
    h.frame();
    retype("Scanner threads", "1000");
    EXPECT_EQ(app.window.working.threads, 256u);
    retype("Scanner threads", "-3");
    // Negative thread counts stop at 0; converting -3 to an unsigned number directly would give a
    // huge one.
    EXPECT_EQ(app.window.working.threads, 0u);
}

TEST_F(SettingsWindowTest, ScanFilterBoxesStoreTheTextAsTypedAndNeverTheHint) {
    open(SettingsTab::Filtering);
    EXPECT_EQ(get("File names to skip").value, "");
    h.frames(2);
    EXPECT_EQ(app.window.working.exclude_files, "");  // the hint is only drawn
    click("File names to skip");
    h.type("*.log");
    h.frame();
    // In this box Enter starts a new line instead of ending the edit, so the two patterns are
    // stored with a line break between them.
    h.key(gui::Key::Enter);
    h.frame();
    h.type("~*");
    h.frame();
    EXPECT_EQ(app.window.working.exclude_files, "*.log\n~*");
    // The folder box is on the left with the file name box beside it, and the "only count" box is
    // below on the right. The heights fall in that order.
    const auto& left = get("Folders to skip");
    const auto& right = get("File names to skip");
    const auto& below = get("Only count file names matching");
    EXPECT_LT(left.rect.max_x, right.rect.min_x);
    EXPECT_NEAR(left.rect.min_y, right.rect.min_y, 0.5);  // the row is aligned to the top
    EXPECT_LT(right.rect.max_y, below.rect.min_y);
    EXPECT_NEAR(left.rect.width(), 250, 0.5);
    EXPECT_GT(left.rect.height(), right.rect.height());
    EXPECT_GT(right.rect.height(), below.rect.height());
}

TEST_F(SettingsWindowTest, LookAndMotionReadTheWorkingCopyWhileScanOptionsAndUpdateCheckReadTheAppliedRecord) {
    app.applied.exclude_files = "*.tmp";
    app.applied.min_file_size = 4'096;
    // A fixed time, so that options built from the same record at different points of the test can
    // be compared.
    const std::int64_t now = 1'700'000'000;
    // Taken before any edit, as the yardstick for what a scan must still use while the window is
    // open.
    const ScanOptions applied_scan = scan_options_from_settings(app.applied, false, now);
    open();
    click("Light");
    click("Decimal (1 kB = 1000 bytes)");
    click("Check for a new version when Quillaton starts");
    click("Treemap");
    h.frame();
    click("Classic cushion");
    click("Smooth zoom");
    click("Filtering");
    h.frame();
    retype("Skip files smaller than", "0");
    click("File names to skip");
    h.key(gui::Key::A, gui::kCtrl);
    h.frame();
    h.type("*.bak");
    h.frame();

    // Readers of look and motion: the working copy.
    const Settings& look = effective_settings(app.applied, app.window);
    // Compares addresses: while the window is open, readers get the working copy itself, so a
    // later edit shows through the same reference.
    EXPECT_EQ(&look, &app.window.working);
    EXPECT_EQ(look.theme, Theme::Light);
    EXPECT_EQ(look.units, SizeUnits::Decimal);
    EXPECT_EQ(look.tile_style, TileStyle::Classic);
    EXPECT_FALSE(look.smooth_zoom);
    // The scan and the update check: the applied record.
    EXPECT_TRUE(app.applied.check_updates);
    EXPECT_EQ(app.applied.exclude_files, "*.tmp");
    const ScanOptions scan = scan_options_from_settings(app.applied, false, now);
    EXPECT_EQ(scan.exclude_files, applied_scan.exclude_files);
    EXPECT_EQ(scan.min_size, 4'096u);
    // The same function fed with the working copy gives 0. The edit was really made, and only the
    // choice of record keeps it from the scan.
    EXPECT_EQ(scan_options_from_settings(look, false, now).min_size, 0u);

    click("  OK  ");
    const Settings& after = effective_settings(app.applied, app.window);
    // Once closed, the same call hands out the applied record, which by now holds the edits.
    EXPECT_EQ(&after, &app.applied);
    EXPECT_FALSE(app.applied.check_updates);
    EXPECT_EQ(app.applied.exclude_files, "*.bak");
    EXPECT_EQ(scan_options_from_settings(app.applied, false, now).min_size, 0u);
}

TEST_F(SettingsWindowTest, EveryTabShowsItsPageAtLeast390PointsHighAndKeepsEditsAcrossSwitches) {
    open();
    // Indexed by the tab's enum value below, so the entries must stay in the order of the enum:
    // general, filtering, folder list, treemap, advanced.
    const char* first_control[] = {"Follow system", "Folders to skip", "Percentage of parent (with bar)",
                                   "Modern", "Stay on the scanned drive (don't follow other mounted drives)"};
    for (SettingsTab t : kSettingsTabs) {
        SCOPED_TRACE(std::string(settings_tab_title(t)));
        click(settings_tab_title(t));
        h.frame();
        EXPECT_EQ(app.window.tab, t);
        EXPECT_TRUE(get(settings_tab_title(t)).selected);
        // The half point allows for rounding of positions to whole pixels.
        EXPECT_GE(get("page").rect.height(), 390 - 0.5);
        EXPECT_TRUE(find(first_control[static_cast<int>(t)]));
    }
    click("Folder list");
    click("Files");
    // The column is on by default, so the click turned it off; the switch to another tab and back
    // must not reload it.
    EXPECT_FALSE(app.window.working.col_files);
    click("General");
    click("Folder list");
    EXPECT_FALSE(app.window.working.col_files);
    EXPECT_FALSE(get("Files").selected);

    // The tab stays across closing and opening.
    click("Cancel");
    // Calls open_from() directly because the fixture's open() would set the tab and hide whether
    // the window remembered it.
    app.window.open_from(app.applied);
    h.frames(2);
    EXPECT_EQ(app.window.tab, SettingsTab::FolderList);
    // Cancel threw the edit away, so the column is on again although the tab was kept.
    EXPECT_TRUE(app.window.working.col_files);
}

TEST_F(SettingsWindowTest, OpeningAgainWhileOpenStartsOverFromTheAppliedRecordOnTheSameTab) {
    app.applied.tile_style = TileStyle::Classic;
    open(SettingsTab::Treemap);
    click("Flat");
    click("Modern");
    EXPECT_NE(app.window.working, app.applied);
    // Nothing was closed in between: opening an open window is itself enough to discard the edits.
    app.window.open_from(app.applied);
    h.frame();
    EXPECT_TRUE(app.window.open);
    EXPECT_EQ(app.window.tab, SettingsTab::Treemap);
    EXPECT_EQ(app.window.working, app.applied);
    EXPECT_TRUE(get("Classic cushion").selected);
}

TEST_F(SettingsWindowTest, HelpAsksForTheCurrentTabsPage) {
    open(SettingsTab::FolderList);
    click("\u2753 Help");
    ASSERT_TRUE(app.window.help_request);
    EXPECT_EQ(*app.window.help_request, "settings/reference.md#folder-list");
    // 22 is the length of the common prefix, including the "#" that separates the page from its
    // section.
    for (SettingsTab t : kSettingsTabs) EXPECT_EQ(settings_tab_help(t).substr(0, 22), "settings/reference.md#");
    // 9 lies outside the enum. Such a tab falls back to the general section, so the link still
    // leads to a real page.
    EXPECT_EQ(settings_tab_help(static_cast<SettingsTab>(9)), "settings/reference.md#general");
}

TEST_F(SettingsWindowTest, AdministratorChoiceAndRestartButton) {
    open(SettingsTab::Advanced);
    EXPECT_EQ(get("When Quillaton starts:").value, "Ask if it isn't");
    // The first click only opens the drop-down list; its entries are in the draw log once the list
    // has been drawn.
    click("When Quillaton starts:");
    h.frame();
    const auto& always = get("Always run as administrator");
    const auto& ask = get("Ask if it isn't");
    const auto& never = get("Never (don't ask)");
    EXPECT_LE(always.rect.max_y, ask.rect.min_y);
    EXPECT_LE(ask.rect.max_y, never.rect.min_y);
    EXPECT_TRUE(ask.selected);
    click("Never (don't ask)");
    EXPECT_EQ(app.window.working.admin, AdminMode::Never);
    EXPECT_EQ(app.result, kSettingsChanged);
    EXPECT_EQ(app.applied.admin, AdminMode::Ask);

    click("\U0001F6E1 Restart as administrator now");
    // The window only records the wish in a flag and restarts nothing itself, so a test can press
    // the button without side effects.
    EXPECT_TRUE(app.window.restart_as_admin_request);

    // The host passes this to show() each frame. A program that already runs as administrator has
    // nothing to restart for, so the button is not drawn at all, rather than greyed.
    app.is_admin = true;
    h.frame();
    EXPECT_FALSE(find("\U0001F6E1 Restart as administrator now"));
}

// The window's rectangle and its bottom row lie inside a main window of
// `width` × `height`, with nothing of the row below the window's edge.
void expect_inside_with_bottom_row(const gui::DrawLog& drawn, const SettingsWindow& w, float width, float height) {
    // A failed ASSERT leaves only this helper, not the calling test, so the caller's later checks
    // still run.
    ASSERT_TRUE(w.last_rect);
    const Rect r = *w.last_rect;
    EXPECT_GE(r.min_x, 0.0f);
    EXPECT_GE(r.min_y, 0.0f);
    EXPECT_LE(r.max_x, width);
    EXPECT_LE(r.max_y, height);
    for (const char* name : {"Reset all", "  OK  ", "Cancel", "Apply"}) {
        const gui::DrawnControl* c = drawn.find(gui::DrawSource::Settings, name);
        ASSERT_TRUE(c) << name;
        EXPECT_GE(c->rect.min_y, r.min_y) << name;
        // The row has to end above the window's bottom padding, give or take half a point of
        // rounding. A row cut off by the edge would still be in the draw log, so its position must
        // be checked and not just its presence.
        EXPECT_LE(c->rect.max_y, r.max_y - ImGui::GetStyle().WindowPadding.y + 0.5f) << name;
    }
}

TEST_F(SettingsWindowTest, InASmallMainWindowEveryTabFitsWithItsBottomRowInViewAndThePageScrolls) {
    // 450 points can't hold a page of 390 together with the title, the tabs and the button row, so
    // something has to give way.
    h.resize(700, 450);
    for (SettingsTab tab : kSettingsTabs) {
        SCOPED_TRACE(std::string(settings_tab_title(tab)));
        open(tab);
        expect_inside_with_bottom_row(h.draw_log(), app.window, 700, 450);
        // The page gives up height rather than the row: it scrolls.
        EXPECT_LT(get("page").rect.height(), 390.0f);
        // A lower bound as well, so that a page squeezed to almost nothing doesn't pass as
        // fitting.
        EXPECT_GT(get("page").rect.height(), 200.0f);
    }
    // The row works where it is.
    open(SettingsTab::General);
    click("Dark");
    click("Apply");
    EXPECT_EQ(app.result, kSettingsApply);
    EXPECT_EQ(app.applied.theme, Theme::Dark);
}

TEST_F(SettingsWindowTest, TheTreemapTabShowsItsBottomRowWithEitherTileStyle) {
    h.resize(1400, 900);
    for (TileStyle style : {TileStyle::Modern, TileStyle::Classic}) {
        SCOPED_TRACE(style == TileStyle::Modern ? "Modern" : "Classic");
        app.applied.tile_style = style;
        // Opens on another tab first, so the window has already been sized for that page and must
        // adapt when the treemap page replaces it.
        open(SettingsTab::General);
        app.window.tab = SettingsTab::Treemap;  // switched to, as a click on the tab does
        h.frames(3);
        expect_inside_with_bottom_row(h.draw_log(), app.window, 1400, 900);
        app.window.open = false;
        // This frame draws with the window closed, so the next style starts from a real opening.
        h.frame();
    }
}

TEST_F(SettingsWindowTest, APositionOutsideASmallerMainWindowIsMovedIn) {
    // Saved from an earlier run in a larger window, the window's position
    // lies beyond the right and bottom edges of this one.
    ImGui::SetCurrentContext(h.context());
    // 900 + 560 and 600 + 530 reach far beyond the 800 by 500 main window set below.
    const char* saved = "[Window][Settings]\nPos=900,600\nSize=560,530\nCollapsed=0\n";
    // Must come before the window's first frame, because Dear ImGui looks up a saved position when
    // it creates the window.
    ImGui::LoadIniSettingsFromMemory(saved);
    h.resize(800, 500);
    open();
    expect_inside_with_bottom_row(h.draw_log(), app.window, 800, 500);
    // Moved in only as far as needed: the right edge stops at the safe-area margin instead of the
    // window jumping to a corner or the centre.
    EXPECT_NEAR(app.window.last_rect->max_x, 800 - ImGui::GetStyle().DisplaySafeAreaPadding.x, 1.0f);

    // A window that fitted where it was moves in when the main window
    // shrinks under it, and shrinks to fit.
    h.resize(1280, 820);
    h.frames(2);
    ImGui::SetWindowPos("Settings", ImVec2(600, 250));
    h.frames(2);
    // 600 + 560 is 1160 and fits into 1280, so the window may stay. Without this check the move
    // below could pass for a window that had never been there.
    ASSERT_NEAR(app.window.last_rect->min_x, 600, 0.5f);
    h.resize(700, 450);
    h.frames(2);
    expect_inside_with_bottom_row(h.draw_log(), app.window, 700, 450);
    // The height must shrink too; moving alone can't fit a window that is taller than the main
    // one.
    EXPECT_LE(app.window.last_rect->height(), 450.0f);
}

TEST_F(SettingsWindowTest, TheCloseButtonClosesWithoutApplying) {
    open();
    click("Dark");
    ASSERT_TRUE(app.window.last_rect);
    const Rect r = *app.window.last_rect;
    // Dear ImGui makes a title bar as high as the font plus the vertical frame padding above and
    // below. The close button sits at its right end, and half that height leads to the button's
    // middle.
    const float title = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    h.click(r.max_x - ImGui::GetStyle().FramePadding.x - title / 2, r.min_y + title / 2);
    EXPECT_FALSE(app.window.open);
    // Dark was only a preview. The title bar's button acts like Cancel, so the default theme
    // remains applied.
    EXPECT_EQ(app.applied.theme, Theme::System);
    h.frame();
    EXPECT_FALSE(app.window.last_rect);
    // Showing a closed window is harmless and reports no change, so the host can call show() in
    // each frame without checking first.
    EXPECT_EQ(app.window.show(false), kSettingsUnchanged);
}

}  // namespace
}  // namespace quill
