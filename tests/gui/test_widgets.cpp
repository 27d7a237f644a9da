// The widget helpers' label rules and the scan-tree navigation helpers.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "app.hpp"
#include "app/widgets.hpp"
#include "base/utf8.hpp"
#include "filter.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "platform/appearance.hpp"

namespace quill {
namespace {

TEST(IconLabels, SplitsALeadingGlyphOrTakesTheTableGlyph) {
    struct Case {
        const char* label;
        const char* glyph;
        const char* text;
    };
    const Case cases[] = {
        {"\u2699 Settings", "\u2699", "Settings"},
        {"\u2699  Settings", "\u2699", " Settings"},
        {"  \u2699 Settings", "\u2699", "Settings"},
        {"Open in New Tab", "\U0001F5D7", "Open in New Tab"},
        {"Open", "\U0001F5C1", "Open"},
        {"Opened", "\U0001F5C1", "Opened"},
        {"Remove from Favourites", "\u2605", "Remove from Favourites"},
        {"Move to Trash", "\U0001F5D1", "Move to Trash"},
        {"Move to Group", "\u27A1", "Move to Group"},
        {"Open With", "\U0001F5D6", "Open With"},
        {"3 files", "", "3 files"},
        {"\"quoted\" name", "", "\"quoted\" name"},
        {"'x' y", "", "'x' y"},
        {"(a) b", "", "(a) b"},
        {"+ Add", "", "+ Add"},
        {". dot", "", ". dot"},
        {"... more", "", "... more"},
        {"- word", "-", "word"},
        {"\u26A0\uFE0F Warning", "\u26A0\uFE0F", "Warning"},
        {"\u00E9t\u00E9 x", "", "\u00E9t\u00E9 x"},
        {"\U0001F5C0", "", "\U0001F5C0"},
        {"Word", "", "Word"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        IconSplit s = split_icon_prefix(c.label);
        EXPECT_EQ(s.glyph, c.glyph) << c.label;
        EXPECT_EQ(s.text, c.text) << c.label;
    }
}

TEST(IconLabels, StyledLabelsWithAGlyphStayWhole) {
    StyledText styled{"\u2699 Settings", nullptr, Colour{255, 0, 0, 255}};
    IconLabel l = icon_label(styled);
    EXPECT_EQ(l.glyph, "");
    EXPECT_EQ(l.text.text, "\u2699 Settings");
    EXPECT_TRUE(l.text.colour);
    IconLabel t = icon_label(StyledText{"Delete"});
    EXPECT_EQ(t.glyph, "\U0001F5D1");
    IconLabel plain = icon_label("\u27F3 Refresh drives");
    EXPECT_EQ(plain.glyph, "\u27F3");
    EXPECT_EQ(plain.text.text, "Refresh drives");
}

TEST(IconLabels, EveryTableGlyphIsInTheFont) {
    gui::Harness h;
    for (char32_t c : menu_table_code_points()) {
        char32_t drawn = c > 0xFFFF ? gui::wide_glyph_stand_in(c) : c;
        ASSERT_NE(drawn, 0u) << std::hex << static_cast<unsigned>(c);
        EXPECT_NE(h.fonts().regular->FindGlyphNoFallback(static_cast<ImWchar>(drawn)), nullptr)
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(SectionHeading, UpperCaseWithAHairSpaceAfterEveryCharacter) {
    std::u32string q = to_u32(section_heading_text("Quick access"));
    ASSERT_EQ(q.size(), 24u);
    EXPECT_EQ(q.back(), U'\u200A');
    EXPECT_EQ(from_u32(q.substr(0, 4)), "Q\u200AU\u200A");
    EXPECT_EQ(section_heading_text("Stra\u00DFe"),
              "S\u200AT\u200AR\u200AA\u200AS\u200AS\u200AE\u200A");
}

// --- navigation ---

ScanNode file(std::string name, std::uint64_t size, std::int64_t newest) {
    return ScanNode{.name = std::move(name), .size = size, .files = 1, .newest = newest};
}

// root: Beta/ (c1 30, sub/ (d 20)), alpha 40, Zed 10 — stored by size.
std::shared_ptr<ScanNode> sample_tree() {
    ScanNode sub{.children = {file("d", 20, 5)}, .name = "sub", .size = 20, .files = 1, .newest = 5, .is_dir = true};
    ScanNode beta{.children = {file("c1", 30, 10), sub}, .name = "Beta", .size = 50, .files = 2, .newest = 10,
                  .is_dir = true};
    ScanNode root{.children = {beta, file("alpha", 40, 30), file("Zed", 10, 20)}, .name = "root", .size = 100,
                  .files = 4, .newest = 30, .is_dir = true};
    return std::make_shared<ScanNode>(std::move(root));
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-nav-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("APPDATA", dir_.c_str(), 1);
        app_ = App::create(AppStart{});
        app_->set_scan_result(sample_tree(), "/data/scan", {});
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::vector<NodePath> rows() {
        std::vector<NodePath> out;
        NodePath p;
        app_->visible_tree_rows(*app_->shown_tree(), p, out);
        return out;
    }
    std::string dir_;
    std::unique_ptr<App> app_;
};

TEST_F(Navigation, NodePathsBecomeFileSystemPaths) {
    EXPECT_EQ(app_->node_fs_path({}), "/data/scan");
    EXPECT_EQ(app_->node_fs_path({0}), "/data/scan/Beta");
    EXPECT_EQ(app_->node_fs_path({0, 1, 0}), "/data/scan/Beta/sub/d");
    EXPECT_EQ(app_->node_fs_path({0, 7}), std::nullopt);  // leaves the tree: callers refuse
}

TEST_F(Navigation, ExpandToNodeOpensTheAncestorsOnly) {
    app_->expanded.clear();
    app_->expand_to_node({0, 1, 0});
    EXPECT_EQ(app_->expanded, (std::set<NodePath>{{}, {0}, {0, 1}}));
    EXPECT_EQ(app_->selection, (NodePath{0, 1, 0}));
    app_->expanded.clear();
    app_->scroll_to_selection = false;
    app_->expand_to_node({});
    EXPECT_TRUE(app_->expanded.empty());
    EXPECT_EQ(app_->selection, NodePath{});
    EXPECT_TRUE(app_->scroll_to_selection);
}

TEST_F(Navigation, TreeRowsFollowTheSortColumnAndDirection) {
    struct Case {
        TreeSort column;
        bool descending;
        std::vector<NodePath> rows;
    };
    const Case cases[] = {
        {TreeSort::Size, true, {{}, {0}, {1}, {2}}},
        {TreeSort::Size, false, {{}, {2}, {1}, {0}}},
        {TreeSort::Name, false, {{}, {1}, {0}, {2}}},  // alpha, Beta, Zed
        {TreeSort::Name, true, {{}, {2}, {0}, {1}}},   // Zed first
        {TreeSort::Files, true, {{}, {0}, {1}, {2}}},  // equal counts keep stored order
        {TreeSort::LastChange, true, {{}, {1}, {2}, {0}}},
    };
    for (const Case& c : cases) {
        app_->sort_column = c.column;
        app_->sort_descending = c.descending;
        EXPECT_EQ(rows(), c.rows) << static_cast<int>(c.column) << c.descending;
    }
    // A closed folder hides its open descendants.
    app_->sort_column = TreeSort::Size;
    app_->sort_descending = true;
    app_->expanded = {{}, {0, 1}};
    EXPECT_EQ(rows(), (std::vector<NodePath>{{}, {0}, {1}, {2}}));
    app_->expanded.insert({0});
    EXPECT_EQ(rows(), (std::vector<NodePath>{{}, {0}, {0, 0}, {0, 1}, {0, 1, 0}, {1}, {2}}));
}

TEST_F(Navigation, FilteredViewCarriesPathsAcrossAndBack) {
    // Files of at least 25 bytes: c1 and alpha stay; sub and Zed go.
    TreeFilter f;
    f.min_size = 25;
    std::atomic<bool> stop{false};
    auto reduced = reduced_tree(*app_->tree, f, stop);
    ASSERT_TRUE(reduced);
    auto beta = reduced_path_of(reduced->index, NodePath{0});
    ASSERT_TRUE(beta);
    ASSERT_FALSE(reduced_path_of(reduced->index, NodePath{0, 1}));

    app_->focus = {0, 1};
    app_->selection = NodePath{2};
    app_->expanded = {{0}, {0, 1}};
    auto gen = app_->view_generation;
    FilteredView view{std::make_shared<ScanNode>(reduced->tree), std::make_shared<FilteredIndex>(reduced->index)};
    app_->install_filtered_view(view);
    EXPECT_EQ(app_->focus, *beta);  // the deepest ancestor still shown
    EXPECT_EQ(app_->selection, std::nullopt);
    EXPECT_EQ(app_->expanded, (std::set<NodePath>{{}, *beta}));
    EXPECT_EQ(app_->view_generation, gen + 1);
    EXPECT_EQ(app_->node_fs_path(*beta), "/data/scan/Beta");

    app_->selection = *beta;
    app_->install_filtered_view(std::nullopt);
    EXPECT_EQ(app_->focus, (NodePath{0}));
    EXPECT_EQ(app_->selection, (NodePath{0}));
    EXPECT_TRUE(app_->expanded.contains(NodePath{}));
    EXPECT_FALSE(app_->filtered);
}

}  // namespace
}  // namespace quill

namespace quill::platform {
namespace {

TEST(DesktopTheme, NamesAndColourSchemes) {
    EXPECT_EQ(theme_name_is_dark("Adwaita:dark"), true);
    EXPECT_EQ(theme_name_is_dark("Arc-Dark"), true);
    EXPECT_EQ(theme_name_is_dark("Adwaita"), false);
    EXPECT_EQ(theme_name_is_dark(""), std::nullopt);
    EXPECT_EQ(color_scheme_is_dark("'prefer-dark'\n"), true);
    EXPECT_EQ(color_scheme_is_dark("'prefer-light'\n"), false);
    EXPECT_EQ(color_scheme_is_dark("'default'\n"), std::nullopt);
    EXPECT_EQ(color_scheme_is_dark(""), std::nullopt);
}

}  // namespace
}  // namespace quill::platform
