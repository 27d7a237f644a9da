// The filter bar and the Custom panel: suggestions and their keys, the
// toggle's label, the count line, breadcrumbs, and through the headless
// harness the Custom box (Enter, Tab, Ctrl+F), the colour modes, the help
// pages' pattern blocks, the kinds menu and the start-up variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <deque>

#include "support/scoped_env.hpp"
#include "app/analysis/custom_panel.hpp"
#include "app/analysis/filter_bar.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "base/units.hpp"
#include "base/utf8.hpp"
#include "scan/categories.hpp"
#include "gui/harness.hpp"
#include "scan/synthetic.hpp"
#include "app/drawn_items.hpp"
#include "gui/contrast.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Keeps the order of the rows, so one comparison against an expected list checks both which rows
// are offered and how they are ranked.
std::vector<std::string> labels(const std::vector<Suggestion>& rows) {
    std::vector<std::string> out;
    for (const Suggestion& r : rows) out.push_back(r.label);
    return out;
}

// Extension, bytes and file count, largest first. "psd", "ps1" and "ps" share a prefix on purpose:
// typing "*.ps" must offer the first two in this order and leave out "ps", which has nothing left
// to complete.
const std::vector<ExtStat> kExts = {
    {"psd", 9000, 3}, {"exr", 8000, 1200}, {"ps1", 700, 2}, {"ps", 600, 1}, {"", 500, 4}, {"txt", 100, 1},
};

TEST(Suggestions, CompleteTheLastTermsExtension) {
    struct Case {
        const char* text;
        std::vector<std::string> labels;
        const char* first_replacement;
    };
    // Matching ignores case and only the last comma-separated term is completed. The replacement
    // is the whole new text of the box, so "render_, " and a leading "!" have to survive in it.
    const Case cases[] = {
        {"*.ps", {".psd", ".ps1"}, "*.psd"},
        {"*.PS", {".psd", ".ps1"}, "*.psd"},
        {"render_, *.e", {".exr"}, "render_, *.exr"},
        {"!*.ex", {".exr"}, "!*.exr"},
        {"*.exr", {}, nullptr},          // equal to the prefix
        {"shot_####", {}, nullptr},      // not an extension being typed
        {"*.ps ", {}, nullptr},          // white space after it
    };
    for (const Case& c : cases) {
        const auto rows = custom_suggestions(kExts, c.text);
        EXPECT_EQ(labels(rows), c.labels) << c.text;
        // A null replacement marks the cases that expect no rows, where rows[0] must not be read.
        if (c.first_replacement) {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows[0].replacement, c.first_replacement) << c.text;
        }
    }
    // The units are shared state outside the test, so they are set before any size text is
    // compared. In binary units 8000 bytes is 8000 / 1024 = 7.81, shown as 7.8 KB.
    set_active_size_units(SizeUnits::Binary);
    EXPECT_EQ(custom_suggestions(kExts, "*.e")[0].description, "7.8 KB \u00b7 1,200 files");
    // A blank box lists the nine examples.
    const auto examples = custom_suggestions(kExts, "  ");
    ASSERT_EQ(examples.size(), 9u);
    // In an example row the label and the replacement are the same pattern, and the description is
    // prose instead of a size and a file count.
    EXPECT_EQ(examples[0], (Suggestion{"*.exr", "all EXR files", "*.exr"}));
    // At most eight.
    std::vector<ExtStat> many;
    // Twelve extensions, "a0" to "a11", all begin with the typed "a", so only the cap can shorten
    // the list.
    for (int i = 0; i < 12; ++i) many.push_back({"a" + std::to_string(i), 100u - i, 1});
    EXPECT_EQ(custom_suggestions(many, "*.a").size(), kMostSuggestions);
}

TEST(Suggestions, KeysWrapTabPicksAndAShrinkingListClamps) {
    // Starts on the last of three rows, so the first Down has to wrap.
    unsigned index = 2;
    EXPECT_EQ(suggestion_keys({.down = true}, index, 3), std::nullopt);
    EXPECT_EQ(index, 0u);  // Down on the last wraps to the first
    suggestion_keys({.up = true}, index, 3);
    EXPECT_EQ(index, 2u);  // Up on the first wraps to the last
    // Tab returns the index of the highlighted row and leaves it to the caller to pick that row.
    EXPECT_EQ(suggestion_keys({.tab = true}, index, 3), std::optional(2u));
    // With no rows Tab picks nothing, although the index still holds 2 from the longer list.
    EXPECT_EQ(suggestion_keys({.tab = true}, index, 0), std::nullopt);
    // Index 3 in a list of two becomes 1, the last row. An empty list gives 0, since count - 1
    // would wrap round in unsigned arithmetic.
    EXPECT_EQ(clamp_suggest_index(3, 2), 1u);
    EXPECT_EQ(clamp_suggest_index(3, 0), 0u);
    // A pick: the text, focus and cursor, the filter applied, recent untouched.
    CustomFilter c;
    c.text = "*.e";
    pick_suggestion(c, Suggestion{".exr", "", "*.exr"});
    EXPECT_EQ(c.text, "*.exr");
    // No box is drawn in this test, so focus and cursor are checked as the requests the pick
    // leaves behind.
    EXPECT_TRUE(c.focus_request && c.cursor_to_end);
    // The pattern is in force as soon as the pick returns, with no frame drawn and no Enter
    // pressed.
    ASSERT_TRUE(c.filter.pattern);
    EXPECT_TRUE(c.prefs.recent.empty());
}

TEST(CustomToggle, ShowsTwentyEightCharactersOfThePatternInForce) {
    struct Case {
        std::string pattern;
        std::string label;
    };
    const std::string forty = "abcdefghij" "abcdefghij" "abcdefghij" "abcdefghij";
    const std::string accented = std::string(28, 'x') + "\u00e9\u00e9";  // 30 characters, 32 bytes
    // Forty characters are cut to 28 plus an ellipsis, exactly 28 stay whole without one, and
    // outer spaces are trimmed. An empty label means that only the UTF-8 check applies to that
    // case.
    const Case cases[] = {
        {forty, "\U0001F50D Custom: " + forty.substr(0, 28) + "\u2026"},
        {forty.substr(0, 28), "\U0001F50D Custom: " + forty.substr(0, 28)},
        {"  *.exr  ", "\U0001F50D Custom: *.exr"},
        {std::string(40, 'x').replace(0, 2, "\u00e9"), ""},
    };
    for (const Case& c : cases) {
        CustomFilter custom;
        set_custom_filter(custom, c.pattern);
        // While show_request is set the label is the bare "Custom", so it is cleared to bring the
        // pattern into the label.
        custom.show_request = false;
        const std::string got = custom_toggle_label(custom);
        if (!c.label.empty()) {
            EXPECT_EQ(got, c.label) << c.pattern;
        }
        // Never a cut inside a character.
        EXPECT_TRUE(is_valid_utf8(got)) << c.pattern;
    }
    CustomFilter custom;
    // The 28th character is the first accented one, which fills bytes 28 and 29. A limit counted
    // in bytes would cut it in half; counted in characters it is kept and only the second one
    // gives way to the ellipsis.
    set_custom_filter(custom, std::string(27, 'y') + "\u00e9\u00e9");
    custom.show_request = false;
    EXPECT_EQ(custom_toggle_label(custom), "\U0001F50D Custom: " + std::string(27, 'y') + "\u00e9\u2026");
    custom.show_request = true;
    EXPECT_EQ(custom_toggle_label(custom), "\U0001F50D Custom");
}

TEST(FilterBarTexts, CountLineBreadcrumbsAndLegends) {
    set_active_size_units(SizeUnits::Binary);
    // With no matches the size and the share are left out altogether.
    EXPECT_EQ(match_count_text(0, 0, 100), "No files match");
    // The arguments are files, matched bytes and total bytes: 1024 of 4096 is 25.0%.
    EXPECT_EQ(match_count_text(1234, 1024, 4096), "1,234 files match \u00b7 1.0 KB (25.0% of the scan)");
    // A total of zero must not divide by zero. The result is that of a total of 1, so 5 bytes come
    // out as 500.0%. One file also takes the singular wording.
    EXPECT_EQ(match_count_text(1, 5, 0), "1 file matches \u00b7 5 B (500.0% of the scan)");
    // A focus deeper than the tree shown stops at the deepest folder it holds.
    ScanNode root{{ScanNode{{ScanNode{{}, "f.txt", 1, 1, 0, false}}, "a", 1, 1, 0, true}}, "root", 1, 1, 0, true};
    // The path holds child indexes from the root down. The first 0 leads to "a", the second to the
    // file "f.txt", which gets no breadcrumb, so the 3 is never followed.
    EXPECT_EQ(breadcrumb_names(&root, {0, 0, 3}), (std::vector<std::string>{"root", "a"}));
    // The root has one child, so index 5 is out of range and the trail ends at the root.
    EXPECT_EQ(breadcrumb_names(&root, {5}), (std::vector<std::string>{"root"}));
    EXPECT_TRUE(breadcrumb_names(nullptr, {0}).empty());
    EXPECT_EQ(legend_title(ColourMode::Age), "Last changed:");
    EXPECT_EQ(legend_entries(ColourMode::Age).size(), 6u);
    EXPECT_EQ(legend_entries(ColourMode::Change).back().word, "unchanged");
    // The Type mode has no legend, and callers must be able to handle the empty list.
    EXPECT_TRUE(legend_entries(ColourMode::Type).empty());
}

TEST(KindsMenu, FlipsOneBitOrClearsAll) {
    const std::uint16_t av = 0b11;
    // The second argument is a bit number, not a mask: 1 flips bit 1, so 0b11 becomes 0b01.
    EXPECT_EQ(kinds_after_click(av, 1u), 0b01);  // Video off, Audio stays
    EXPECT_EQ(kinds_after_click(av, std::nullopt), 0);
    EXPECT_EQ(kinds_after_click(0, 9u), 1 << 9);
}

TEST(Presets, SaveReplacesByExactNameAtTheEnd) {
    CustomFilter c;
    c.text = "  ";
    EXPECT_FALSE(can_save_preset(c));
    c.text = "!";
    // Nothing compiles the text in this test, so the error is set by hand to stand for a pattern
    // that failed.
    c.error = "bad";
    EXPECT_FALSE(can_save_preset(c));
    c.error.reset();
    c.text = " *.exr ";
    // No name was given, so the trimmed text serves as both name and pattern.
    save_preset(c);
    EXPECT_EQ(c.prefs.presets, (std::vector<Preset>{{"*.exr", "*.exr"}}));
    c.text = "*.tif";
    c.preset_name = "Pics";
    save_preset(c);
    c.text = "*.png";
    // Names are compared with their case, so "pics" is added beside "Pics" and does not replace
    // it.
    c.preset_name = "pics";
    save_preset(c);
    c.text = "*.jpg";
    // This name belongs to the first preset. Saving drops the old entry and appends the new one,
    // which is why "*.exr" ends up last with the pattern "*.jpg".
    c.preset_name = "*.exr";
    save_preset(c);
    EXPECT_EQ(c.prefs.presets, (std::vector<Preset>{{"Pics", "*.tif"}, {"pics", "*.png"}, {"*.exr", "*.jpg"}}));
    // Saving empties the name field, so each save above has to set its name again.
    EXPECT_TRUE(c.preset_name.empty());
}

// --- through the harness ------------------------------------------------------

using testing::drawn_in_window;

// Runs the whole app over a small tree, with the filter's background work caught in a queue. A
// test draws a frame to let the app start a walk, calls run_jobs() to carry it out, then draws
// another frame so that the page takes in the result.
class Bar : public ::testing::Test {
protected:
    void SetUp() override {
        // App::create() reads start-up variables, so values inherited from the shell would change
        // the state the tests begin with.
        for (const char* v : {"VORNIK_SYNTHETIC", "VORNIK_FILTER", "VORNIK_FILTER_ONLY"}) ::unsetenv(v);
        set_active_size_units(SizeUnits::Binary);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        app_->switch_workspace(Workspace::Analysis);
        // The small tree: renders/{a.exr, b_tmp.exr, x.psd}, c.exr, notes.txt.
        ScanNode renders{{ScanNode{{}, "a.exr", 4000, 1, 1, false}, ScanNode{{}, "b_tmp.exr", 3000, 1, 1, false},
                          ScanNode{{}, "x.psd", 500, 1, 1, false}},
                         "renders", 7500, 3, 1, true};
        // Folder totals are written by hand and must follow any change to the files: 4000 + 3000 +
        // 500 = 7500, and with 1000 and 10 that makes 8510 bytes in 5 files. The expected match
        // counts in the tests depend on these files too.
        ScanNode root{{renders, ScanNode{{}, "c.exr", 1000, 1, 1, false}, ScanNode{{}, "notes.txt", 10, 1, 1, false}},
                      "root", 8510, 5, 1, true};
        auto tree = std::make_shared<const ScanNode>(std::move(root));
        // The tree is copied into the analysis as a shared pointer, not moved, because the
        // extension statistics read it in the same expression.
        install_analysis(*app_, Analysis{.root_path = "/root", .tree = tree, .ext_stats = extension_stats(*tree)});
        // Replaced before the first frame, so no walk can start on a real thread. The lambda only
        // counts and queues the body; nothing runs until run_jobs().
        page().filter_work.launch = [this](std::function<void()> body) {
            ++launched_;
            jobs_.push_back(std::move(body));
        };
        h_.set_app(app_.get());
        h_.frames(2);
    }
    // Members are destroyed in reverse order, which would end jobs_ before app_. Dropping the app
    // here keeps the queue its launch hook writes to alive for as long as the app.
    void TearDown() override { app_.reset(); }

    AnalysisPage& page() { return app_->analysis; }
    // Each body is taken off the queue before it runs, so a body that launches more work can
    // append to the queue safely and the loop picks that up as well.
    void run_jobs() {
        while (!jobs_.empty()) {
            auto body = std::move(jobs_.front());
            jobs_.pop_front();
            body();
        }
    }
    // Looks an item up by one label, or by two when it is nested under another id. The result is
    // empty if the item was not drawn, so tests assert on it before clicking.
    std::optional<Rect> filters_item(std::string_view a, std::string_view b = {}) {
        if (b.empty()) return drawn_in_window(h_, "##panel-filters", a);
        return drawn_in_window(h_, "##panel-filters", a, b);
    }
    void click(const Rect& r) { h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2); }
    // Opens the Custom box with the keyboard focus in it.
    void focus_box() {
        h_.key(gui::Key::F, gui::kCtrl);
        // The shortcut, the opening of the panel and the move of the focus may each need a frame
        // of their own, so the state is checked only after three.
        h_.frames(3);
        ASSERT_TRUE(page().custom.show_request);
        ASSERT_TRUE(page().custom.focused);
    }

    gui::Harness h_;
    std::unique_ptr<App> app_;
    std::deque<std::function<void()>> jobs_;
    // Counts launches over the whole test; run_jobs() does not reset it.
    int launched_ = 0;
};

TEST_F(Bar, EnterStartsTheWalkAtOnceAndPutsTheTextFirstInRecent) {
    focus_box();
    h_.type("*.exr");
    h_.frame();
    // The edit is only noted with its time here. The walk waits, and Enter is what cuts the wait
    // short.
    EXPECT_TRUE(page().custom.edited_at);
    EXPECT_EQ(launched_, 0);  // only the compile for the error display
    h_.key(gui::Key::Enter);
    h_.frame();
    h_.frame();
    EXPECT_EQ(launched_, 1);
    ASSERT_FALSE(page().custom.prefs.recent.empty());
    EXPECT_EQ(page().custom.prefs.recent.front(), "*.exr");
    // The count can appear only after the queued body has run and a later frame has collected its
    // result.
    run_jobs();
    h_.frames(2);
    ASSERT_TRUE(page().filter_work.match_count);
    // a.exr, b_tmp.exr and c.exr.
    EXPECT_EQ(page().filter_work.match_count->files, 3u);
    // The match set reaches the map's look.
    EXPECT_TRUE(highlight_current(page(), page().custom.filter));
}

TEST_F(Bar, TabCompletesTheExtensionAndAppliesAtOnce) {
    focus_box();
    h_.type("*.e");
    // The suggestions for the typed text have to be drawn before Tab has a row to pick.
    h_.frames(2);
    ASSERT_TRUE(page().custom.focused);
    h_.key(gui::Key::Tab);
    h_.frame();
    EXPECT_EQ(page().custom.text, "*.exr");
    h_.frame();
    // Checked again a frame later, because an active text input keeps its own copy of the text and
    // could write "*.e" back over the completion.
    EXPECT_EQ(page().custom.text, "*.exr");
    ASSERT_TRUE(page().custom.filter.pattern);
    EXPECT_EQ(page().custom.filter.pattern->text, "*.exr");
    // No edit may be left pending, or a second walk would follow the one the pick has already
    // started.
    EXPECT_FALSE(page().custom.edited_at);
    EXPECT_EQ(launched_, 1);
    // A pick, unlike Enter, does not add to the recent patterns.
    EXPECT_TRUE(page().custom.prefs.recent.empty());
    EXPECT_TRUE(page().custom.focused);  // the box keeps the keyboard
}

TEST_F(Bar, AClickOnASuggestionPicksItAndExamplesShowTheirWholePattern) {
    focus_box();
    // The examples: each row draws every character of its pattern and its
    // description (a glyph for each but the spaces).
    h_.frame();
    ImGuiContext& g = *h_.context();
    // Window lookup and style calls act on the current ImGui context, so the harness's own one is
    // selected first.
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* list = ImGui::FindWindowByName("##custom-filter-input/suggest");
    ASSERT_TRUE(list && list->Active);
    // Rows lie one text line plus the item spacing apart. These positions are worked out from the
    // style, so a change to the list's layout has to be repeated here.
    const float line = ImGui::GetTextLineHeight(), step = line + g.Style.ItemSpacing.y;
    const float top = list->Pos.y + g.Style.WindowPadding.y + g.Style.ItemSpacing.y;
    // Blank text gives the examples whatever the extension statistics hold, so an empty list is
    // enough.
    const auto rows = custom_suggestions({}, "");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A label cut at "##" would draw fewer glyphs than this text has, which the count below
        // shows.
        const std::string both = rows[i].label + rows[i].description;
        const auto glyphs = static_cast<std::size_t>(std::count_if(both.begin(), both.end(), [](char c) {
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are skipped, and a space draws no glyph.
            return c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
        const float y = top + step * static_cast<float>(i);
        EXPECT_EQ(testing::glyph_count(*list, Rect{list->Pos.x, y - 2, list->Pos.x + list->Size.x, y + line + 2}), glyphs)
            << rows[i].label;
    }
    // A click on the first row ("*.exr") takes it.
    const float row_y = list->Pos.y + g.Style.WindowPadding.y + g.Style.ItemSpacing.y + ImGui::GetTextLineHeight() / 2;
    h_.click(list->Pos.x + g.Style.WindowPadding.x + 6, row_y);
    h_.frames(2);
    EXPECT_EQ(page().custom.text, "*.exr");
    ASSERT_TRUE(page().custom.filter.pattern);
    EXPECT_EQ(page().custom.filter.pattern->text, "*.exr");
    EXPECT_TRUE(page().custom.focused);  // the keyboard is back in the box
}

TEST_F(Bar, AnErrorShowsAndThePreviousPatternStays) {
    // This also puts "*.exr" into the recent patterns, the single entry that must still be there
    // at the end.
    set_custom_filter(page().custom, "*.exr");
    focus_box();
    // The typed text has to land after the existing pattern to give "*.exr, !". The next frame
    // carries out the request before any key arrives.
    page().custom.cursor_to_end = true;
    h_.frame();
    h_.type(", !");
    h_.frame();
    ASSERT_TRUE(page().custom.error);
    h_.key(gui::Key::Enter);
    h_.frames(2);
    // Enter on a text with an error neither replaces the pattern in force nor adds to the recent
    // ones.
    EXPECT_EQ(page().custom.filter.pattern->text, "*.exr");
    EXPECT_EQ(page().custom.prefs.recent, std::vector<std::string>{"*.exr"});
    EXPECT_NE(page().custom.error->find("needs a pattern after it"), std::string::npos);
}

TEST_F(Bar, AgeRecoloursTheMapsAndChangeWaitsForAComparison) {
    const auto key_before = page().map_view.look_key();
    const auto gen = page().view_generation;
    const auto age = filters_item("Age");
    ASSERT_TRUE(age);
    click(*age);
    h_.frame();
    EXPECT_EQ(page().colour_mode, ColourMode::Age);
    // The generation must rise by exactly one, so a mode change that rebuilds the view twice fails
    // here.
    EXPECT_EQ(page().view_generation, gen + 1);
    EXPECT_NE(page().map_view.look_key(), key_before);
    // The sunburst draws from the same look inputs, in Age.
    page().treemap.sunburst = true;
    h_.frames(2);
    EXPECT_FALSE(page().sunburst.cache.segments.empty());
    // "Change" is disabled while no comparison exists.
    const auto change = filters_item("Change");
    // A disabled item may or may not be reported as drawn. If it is, clicking it must have no
    // effect.
    if (change) {
        click(*change);
        h_.frame();
    }
    EXPECT_EQ(page().colour_mode, ColourMode::Age);
    // With a comparison it can be chosen, and recolours once more.
    page().changes = std::make_shared<const ChangeTree>();
    h_.frame();
    const auto enabled = filters_item("Change");
    ASSERT_TRUE(enabled);
    click(*enabled);
    h_.frame();
    EXPECT_EQ(page().colour_mode, ColourMode::Change);
    // Two steps in all: neither the switch to the sunburst nor the click on the disabled button
    // counted as a recolouring.
    EXPECT_EQ(page().view_generation, gen + 2);
}

TEST_F(Bar, ModesAndCountThroughTheBar) {
    // Set directly on the filter, with no typing involved. The next frame notices the difference
    // and launches the walk at once.
    page().custom.filter.categories = category_bit(FileCategory::Image);
    h_.frame();
    ASSERT_EQ(launched_, 1);
    run_jobs();
    h_.frame();
    ASSERT_TRUE(count_current(page(), page().custom.filter));
    // The three .exr files and x.psd; notes.txt is not an image.
    EXPECT_EQ(page().filter_work.match_count->files, 4u);
    const auto only = filters_item("Show matches only");
    ASSERT_TRUE(only);
    click(*only);
    h_.frame();
    EXPECT_EQ(page().custom.prefs.mode, FilterMode::Only);
    // Showing only the matches needs a second walk, which builds the filtered tree. The count from
    // the first one is not enough.
    EXPECT_EQ(launched_, 2);
    run_jobs();
    h_.frame();
    ASSERT_TRUE(page().view.filtered);
    EXPECT_EQ(page().view.filtered->tree->files, 4u);
    // A changed filter: the count is no longer shown as current.
    page().custom.filter.min_size = 2000;
    // The count is compared with the filter it was made for, so it goes stale the moment the
    // filter changes, before any frame is drawn.
    EXPECT_FALSE(count_current(page(), page().custom.filter));
    // Clear filters clears sizes, kinds and pattern; the view goes.
    h_.frame();
    const auto clear = filters_item("Clear filters");
    ASSERT_TRUE(clear);
    click(*clear);
    h_.frames(2);
    EXPECT_FALSE(filter_spec_active(page().custom.filter));
    // No jobs are run after the click: dropping the filtered view must not wait for a walk.
    EXPECT_FALSE(page().view.filtered);
}

TEST_F(Bar, FindImageSequencesOpensTheTabAndStartsTheSearch) {
    find_image_sequences(page());
    EXPECT_EQ(page().side_tab, SideTab::Sequences);
    ASSERT_TRUE(page().sequence_search);
    // Keeps hold of the first search's stop flag, which must remain readable once the second call
    // has put another search in place.
    auto first = page().sequence_search->stop;
    find_image_sequences(page());
    EXPECT_TRUE(first->load());  // the earlier search is stopped
    // The search thread ends before the process does: a pool still at work
    // while the program exits may call into what exit has torn down.
    page().sequence_search->stop->store(true);
    // The wait is bounded so that a stuck thread cannot hang the test run. The reply channel
    // disconnecting is the sign that the search is done with it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!page().sequence_search->reply.disconnected() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A window drawing one pattern block per frame.
class BlockFrames final : public gui::Application {
public:
    // The block reports Copy through the callback and Use through its return value, which is empty
    // in frames without a click. Storing it only when present keeps the click for the test to read
    // later.
    void update(gui::Frame& frame) override {
        frame.panels->central("blocks", [&] {
            if (auto t = pattern_block(language, text, [this](const std::string& s) { copied = s; })) used = *t;
        });
    }
    void save(SettingsStore&) override {}
    std::string language = "filter";
    // The outer spaces and the line break let the test tell the untouched copy from the trimmed
    // pattern.
    std::string text = "  *.exr, !*preview*\n";
    std::string copied;
    std::optional<std::string> used;
};

TEST(PatternBlock, CopyKeepsTheTextAndUseTrimsItOnlyForFilterBlocks) {
    gui::Harness h;
    BlockFrames blocks;
    h.set_app(&blocks);
    h.frames(2);
    // The block's text is part of the id path, so the lookup must pass the same text the block was
    // drawn with.
    auto find = [&](std::string_view label) { return drawn_in_window(h, "##panel-blocks", blocks.text, label); };
    const auto copy = find("Copy");
    ASSERT_TRUE(copy);
    h.click((copy->min_x + copy->max_x) / 2, (copy->min_y + copy->max_y) / 2);
    EXPECT_EQ(blocks.copied, blocks.text);
    const auto use = find("Use in Custom filter");
    ASSERT_TRUE(use);
    h.click((use->min_x + use->max_x) / 2, (use->min_y + use->max_y) / 2);
    ASSERT_TRUE(blocks.used);
    EXPECT_EQ(*blocks.used, "*.exr, !*preview*");
    // The language is compared with its case: "Filter" gets no Use button.
    blocks.language = "Filter";
    h.frames(2);
    EXPECT_FALSE(find("Use in Custom filter"));
    EXPECT_EQ(pattern_block_code_width("filter", 200), 120);
    EXPECT_EQ(pattern_block_code_width("text", 400), 330);
}

// A window drawing the Custom filter menu's example rows.
class ExampleRows final : public gui::Application {
public:
    void update(gui::Frame& frame) override {
        frame.panels->central("examples", [&] {
            for (std::size_t i = 0; i < kFilterExamples.size(); ++i) {
                // Every example button has the same id of its own, so the index is what keeps them
                // apart. The test looks them up by that same index.
                ImGui::PushID(static_cast<int>(i));
                if (example_row(kFilterExamples[i])) picked = std::string(kFilterExamples[i].pattern);
                ImGui::PopID();
            }
        });
    }
    void save(SettingsStore&) override {}
    std::optional<std::string> picked;
};

// The frame-number examples hold "##", where the toolkit's own buttons end
// their label: each example's button is as wide as its whole pattern and a
// click picks the whole pattern.
TEST(CustomMenu, ExampleButtonsShowTheirWholePattern) {
    gui::Harness h;
    ExampleRows rows;
    h.set_app(&rows);
    h.frames(2);
    const ImGuiStyle& style = ImGui::GetStyle();
    for (std::size_t i = 0; i < kFilterExamples.size(); ++i) {
        const std::string pattern(kFilterExamples[i].pattern);
        const auto button = drawn_in_window(h, "##panel-examples", static_cast<int>(i), "##literal");
        ASSERT_TRUE(button) << pattern;
        // The false tells ImGui to measure past "##", where it would otherwise stop and give too
        // small a width.
        const float text = ImGui::CalcTextSize(pattern.c_str(), nullptr, false).x;
        EXPECT_NEAR(button->width(), text + 2 * style.FramePadding.x, 1.0f) << pattern;
        // All examples are measured, but only those with "##" are clicked, as they are the ones a
        // shortened label could spoil.
        if (pattern.find("##") == std::string::npos) continue;
        h.click((button->min_x + button->max_x) / 2, (button->min_y + button->max_y) / 2);
        ASSERT_TRUE(rows.picked) << pattern;
        // The earlier pick stays stored between clicks, so the comparison with this pattern is
        // what shows that the click was taken.
        EXPECT_EQ(*rows.picked, pattern);
    }
    // Makes sure the click branch above ran at least once; without such an example the loop would
    // pass without testing it.
    EXPECT_TRUE(std::ranges::any_of(kFilterExamples, [](const FilterExample& e) {
        return std::string_view(e.pattern).find("##") != std::string_view::npos;
    }));
}

TEST(StartUp, FilterVariablesOpenWithThePatternInOnlyMode) {
    gui::Harness h;
    std::unique_ptr<App> app;
    {
        // The variables are restored at the end of this block, so the checks after it show what
        // the app took in while it was being created.
        const testing::ScopedEnv synthetic("VORNIK_SYNTHETIC", std::nullopt);
        const testing::ScopedEnv filter("VORNIK_FILTER", "*.exr");
        const testing::ScopedEnv only("VORNIK_FILTER_ONLY", "");
        app = App::create(AppStart{});
    }
    EXPECT_EQ(app->analysis.custom.text, "*.exr");
    ASSERT_FALSE(app->analysis.custom.prefs.recent.empty());
    // A start-up pattern is treated like one confirmed with Enter and goes first in the recent
    // list.
    EXPECT_EQ(app->analysis.custom.prefs.recent.front(), "*.exr");
    EXPECT_EQ(app->analysis.custom.prefs.mode, FilterMode::Only);
    ASSERT_TRUE(app->analysis.custom.filter.pattern);
    EXPECT_TRUE(app->analysis.custom.show_request);
    // A value that is not UTF-8 is ignored.
    ::setenv("VORNIK_FILTER", "\xff*.exr", 1);
    // The byte 0xFF cannot occur in UTF-8. The variable must stay set until the app has been
    // created and is removed straight after, so that later tests do not inherit it.
    auto other = App::create(AppStart{});
    ::unsetenv("VORNIK_FILTER");
    EXPECT_EQ(other->analysis.custom.text, "");
    EXPECT_FALSE(other->analysis.custom.filter.pattern);
}

}  // namespace
}  // namespace quill
