// The widget helpers' label rules and the desktop's theme preference.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "gui/widgets.hpp"
#include "gui/draw_log.hpp"
#include "base/utf8.hpp"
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
    // Leading spaces are skipped and just one space after the glyph is dropped, so a second one
    // stays in the text. A variation selector stays with its glyph, and a symbol with nothing
    // after it counts as text. Digits, quotes, brackets, plus signs, dots and accented letters are
    // not taken for glyphs, but a lone minus is. Without a leading glyph the table decides by how
    // the label begins: "Opened" gets the glyph of "Open", while "Open With" and "Open in New Tab"
    // have their own.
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
    // The label carries its own colour, so the symbol is left inside the text and the glyph comes
    // back empty.
    StyledText styled{"\u2699 Settings", nullptr, Rgba{255, 0, 0, 255}};
    IconLabel l = icon_label(styled);
    EXPECT_EQ(l.glyph, "");
    EXPECT_EQ(l.text.text, "\u2699 Settings");
    EXPECT_TRUE(l.text.colour);
    // With no colour set, a StyledText gets its glyph from the table just as a plain string does.
    IconLabel t = icon_label(StyledText{"Delete"});
    EXPECT_EQ(t.glyph, "\U0001F5D1");
    IconLabel plain = icon_label("\u27F3 Refresh drives");
    EXPECT_EQ(plain.glyph, "\u27F3");
    EXPECT_EQ(plain.text.text, "Refresh drives");
}

// Ties the menu table to the font: a code point added to the table without a glyph to draw it
// fails here.
TEST(IconLabels, EveryTableGlyphIsInTheFont) {
    gui::Harness h;
    for (char32_t c : menu_table_code_points()) {
        char32_t drawn = c > 0xFFFF ? gui::wide_glyph_stand_in(c) : c;
        ASSERT_NE(drawn, 0u) << std::hex << static_cast<unsigned>(c);
        EXPECT_NE(h.fonts().regular->FindGlyphNoFallback(static_cast<ImWchar>(drawn)), nullptr)
            << std::hex << static_cast<unsigned>(c);
    }
}

// A menu entry's shortcut keeps a gap from its label and stays inside the
// menu, also where the list around the menu has set the spacing to nothing.
TEST(MenuItems, TheShortcutKeepsAGapFromItsLabelInsideTheMenu) {
    gui::Harness h;
    struct Menu final : gui::Application {
        float right = 0;
        void update(gui::Frame&) override {
            // Zero item spacing reproduces the list around the menu, so the gap measured below
            // cannot come from the style.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            ImGui::Begin("menu", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            icon_menu_item(true, "Delete Permanently\u2026", "Shift+Delete");
            icon_menu_item(true, "Properties", "Alt+Enter");
            // The limit lies half the window padding inside the right edge, so a shortcut may
            // reach a little into the padding but not up to the border.
            right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x - ImGui::GetStyle().WindowPadding.x / 2;
            ImGui::End();
            ImGui::PopStyleVar();
        }
        void save(SettingsStore&) override {}
    } menu;
    h.set_app(&menu);
    // An auto-resizing window takes its size from contents measured in an earlier frame, so it
    // needs a few frames to settle.
    h.frames(3);
    for (auto [label, shortcut] : {std::pair{"Delete Permanently\u2026", "Shift+Delete"}, std::pair{"Properties", "Alt+Enter"}}) {
        // Entries are found by the text drawn, so these strings must match those passed to
        // icon_menu_item exactly.
        const gui::DrawnControl* l = h.draw_log().find(gui::DrawSource::Menus, label);
        const gui::DrawnControl* s = h.draw_log().find(gui::DrawSource::Menus, shortcut);
        ASSERT_TRUE(l && s) << label;
        EXPECT_GE(s->rect.min_x - l->rect.max_x, 8.0f) << label;
        EXPECT_LE(s->rect.max_x, menu.right) << shortcut;
    }
}

// A long path keeps its last name whole and gives up the folders' middle;
// a name that alone is too wide is cut in its own middle. Measured here a
// character to a point.
TEST(PathEllipsis, TheNameStaysAndTheFoldersGiveWay) {
    // Counts code points rather than bytes, so the ellipsis is one wide although it takes three
    // bytes in UTF-8.
    const auto width = [](std::string_view t) { return static_cast<float>(quill::to_u32(t).size()); };
    const struct {
        const char* path;
        float room;
        const char* shown;
    } cases[] = {
        {"/a/b/report.pdf", 40, "/a/b/report.pdf"},
        {"/home/me/projects/2024/renders/shot_010/report.pdf", 24, "/home/me/pro\u2026/report.pdf"},
        {"/home/me/projects/report.pdf", 12, "\u2026/report.pdf"},
        {"/home/me/a-very-long-file-name.txt", 9, "a-ve\u2026.txt"},
        {"no-slash-at-all-here", 8, "no-s\u2026ere"},
    };
    // With room for 24, "/report.pdf" takes 11 and the ellipsis 1, which leaves 12 for
    // "/home/me/pro". A name cut in its own middle gives the odd character to the front: room 8
    // leaves 7, split into "no-s" and "ere".
    for (const auto& c : cases) {
        const std::string got = quill::path_ellipsis(c.path, c.room, width);
        EXPECT_EQ(got, c.shown) << c.path;
        EXPECT_LE(width(got), c.room) << c.path;
    }
}

TEST(SectionHeading, UpperCaseWithAHairSpaceAfterEveryCharacter) {
    std::u32string q = to_u32(section_heading_text("Quick access"));
    // Twelve characters, the space among them, each followed by a hair space, make 24 code points;
    // the last one gets its hair space too.
    ASSERT_EQ(q.size(), 24u);
    EXPECT_EQ(q.back(), U'\u200A');
    EXPECT_EQ(from_u32(q.substr(0, 4)), "Q\u200AU\u200A");
    // The sharp s becomes two capitals, each with its own hair space, so six letters turn into
    // seven pairs.
    EXPECT_EQ(section_heading_text("Stra\u00DFe"),
              "S\u200AT\u200AR\u200AA\u200AS\u200AS\u200AE\u200A");
}

}  // namespace
}  // namespace quill

namespace quill::platform {
namespace {

// Both functions have three answers: dark, not dark, or nullopt when the setting tells nothing. A
// theme name counts as dark by the word in any of the spellings here, and another non-empty name
// is a plain false.
TEST(DesktopTheme, NamesAndColourSchemes) {
    EXPECT_EQ(theme_name_is_dark("Adwaita:dark"), true);
    EXPECT_EQ(theme_name_is_dark("Arc-Dark"), true);
    EXPECT_EQ(theme_name_is_dark("Adwaita"), false);
    EXPECT_EQ(theme_name_is_dark(""), std::nullopt);
    // The value arrives with its quotes and line end still on; 'default' states no preference, so
    // it gives nullopt rather than light.
    EXPECT_EQ(color_scheme_is_dark("'prefer-dark'\n"), true);
    EXPECT_EQ(color_scheme_is_dark("'prefer-light'\n"), false);
    EXPECT_EQ(color_scheme_is_dark("'default'\n"), std::nullopt);
    EXPECT_EQ(color_scheme_is_dark(""), std::nullopt);
}

}  // namespace
}  // namespace quill::platform
