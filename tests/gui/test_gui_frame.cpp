#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/harness.hpp"

namespace quill::gui {
namespace {

TEST(GuiFonts, WideSymbolsGetStandInsThatTheFontHolds) {
    Harness h;
    // 🗀 (U+1F5C0) and 🖧 (U+1F5A7) go through the helper to private-use glyphs.
    std::string text = label("\xF0\x9F\x97\x80 Files \xF0\x9F\x96\xA7");
    // 0xF0 is the first byte of both symbols in UTF-8, so finding none proves that both were
    // replaced.
    EXPECT_EQ(text.find("\xF0"), std::string::npos);
    for (char32_t c : {char32_t(0x1F5C0), char32_t(0x1F5A7), char32_t(0x1F5D7), char32_t(0x1F6E1)}) {
        char32_t s = wide_glyph_stand_in(c);
        ASSERT_NE(s, 0u) << std::hex << static_cast<unsigned>(c);
        // FindGlyph would return the fallback glyph for a missing character and hide the gap; this
        // variant returns null.
        const ImFontGlyph* g = h.fonts().regular->FindGlyphNoFallback(static_cast<ImWchar>(s));
        ASSERT_NE(g, nullptr) << std::hex << static_cast<unsigned>(c);
        // A glyph can be present yet blank, so both its drawn width and its advance must exceed
        // two points.
        EXPECT_GT(g->X1 - g->X0, 2.0f);
        EXPECT_GT(g->AdvanceX, 2.0f);
    }
    // Symbols below U+FFFF come from the merged symbol font.
    for (ImWchar c : {ImWchar(0x2699), ImWchar(0x27F3), ImWchar(0x229E), ImWchar(0x2753)})
        EXPECT_NE(h.fonts().regular->FindGlyphNoFallback(c), nullptr) << std::hex << c;
}

TEST(GuiFonts, LabelKeepsTextAndReplacesUnknownWideOrBrokenBytes) {
    EXPECT_EQ(label("plain"), "plain");
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it.
    EXPECT_EQ(label("Gr\xC3\xBC\xC3\x9F" "e"), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(label("\xF0\x9F\x98\x80"), "\xEF\xBF\xBD");  // an emoji without a private-use glyph
    EXPECT_EQ(label("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(GuiInput, ConsumedKeysAreGoneForLaterReaders) {
    FrameInput in;
    in.presses.push_back({Key::Num1, kCtrl});
    in.presses.push_back({Key::Num1, Mods{.ctrl = true, .shift = true}});
    in.presses.push_back({Key::F1, kNoMods});
    EXPECT_FALSE(in.pressed(Key::Num1, kNoMods));  // Ctrl must match exactly
    // The result counts the presses removed: Ctrl+1 and Ctrl+Shift+1 both match, and the next call
    // finds none left.
    EXPECT_EQ(in.consume(Key::Num1, kCtrl), 2);    // an unnamed Shift does not matter
    EXPECT_EQ(in.consume(Key::Num1, kCtrl), 0);
    EXPECT_FALSE(in.pressed(Key::F1, kCtrl));
    EXPECT_TRUE(in.pressed(Key::F1, kNoMods));
    EXPECT_EQ(shortcut_text(Key::Num1, kCtrl), "Ctrl+1");
}

// Punctuation keys are spelled as their characters, as the menus and the
// keyboard page write them.
TEST(GuiInput, ShortcutTextsSpellPunctuationAsTheCharacters) {
    const struct {
        Key key;
        Mods mods;
        const char* text;
    } cases[] = {
        {Key::Backslash, kCtrl, "Ctrl+\\"},
        {Key::Period, Mods{.ctrl = true, .shift = true}, "Ctrl+Shift+."},
        {Key::Plus, kCtrl, "Ctrl++"},
        {Key::Minus, kCtrl, "Ctrl+-"},
        {Key::Slash, kNoMods, "/"},
        {Key::Comma, kCtrl, "Ctrl+,"},
        {Key::Delete, Mods{.shift = true}, "Shift+Delete"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortcut_text(c.key, c.mods), c.text);
}

TEST(GuiPanels, PanelsWithoutADefaultFitTheirContents) {
    Harness h(1000, 600);
    Rect top, left;
    struct A final : Application {
        // Must be set before the first frame, since calling an empty std::function throws.
        std::function<void(Frame&)> fn;
        void update(Frame& f) override { fn(f); }
        void save(SettingsStore&) override {}
    } app;
    app.fn = [&](Frame& f) {
        top = f.panels->panel(PanelSide::Top, "top", {.min_size = 20}, [] { ImGui::Dummy(ImVec2(10, 50)); });
        left = f.panels->panel(PanelSide::Left, "left", {.min_size = 20}, [] { ImGui::Dummy(ImVec2(120, 10)); });
        f.panels->central("rest", [] {});
    };
    h.set_app(&app);
    h.frame();
    EXPECT_EQ(top.height(), 20);  // the first frame only knows the minimum
    EXPECT_TRUE(h.repaint_requests() > 0);  // and asks for the frame that fits
    // The contents are measured while drawn, so the 50 point Dummy shapes a later frame: 50 plus
    // the window padding above and below.
    h.frames(2);
    const ImGuiStyle& st = ImGui::GetStyle();
    EXPECT_NEAR(top.height(), 50 + 2 * st.WindowPadding.y, 0.5);
    EXPECT_NEAR(left.width(), 120 + 2 * st.WindowPadding.x, 0.5);
}

TEST(GuiPanels, SidesTakeOuterSpaceAndCentralTheRest) {
    Harness h(1000, 600);
    Rect top, right, bottom, centre;
    struct A final : Application {
        std::function<void(Frame&)> fn;
        void update(Frame& f) override { fn(f); }
        void save(SettingsStore&) override {}
    } app;
    // Call order decides the layout: top takes the full width, right the height left below it,
    // bottom only the width left beside right, and central what remains.
    app.fn = [&](Frame& f) {
        top = f.panels->panel(PanelSide::Top, "top", {.min_size = 20}, [] { ImGui::TextUnformatted("x"); });
        right = f.panels->panel(PanelSide::Right, "side", {.default_size = 330, .min_size = 96, .max_size = 500, .resizable = true},
                                [] {});
        bottom = f.panels->panel(PanelSide::Bottom, "status", {.min_size = 20}, [] {});
        centre = f.panels->central("map", [] {});
    };
    h.set_app(&app);
    h.frames(3);
    EXPECT_EQ(top.min_y, 0);
    EXPECT_GE(top.height(), 20);
    // 1000 wide less the default 330 leaves the edge at 670.
    EXPECT_EQ(right.min_x, 670);
    EXPECT_EQ(right.min_y, top.max_y);
    EXPECT_EQ(right.max_y, 600);
    EXPECT_EQ(bottom.max_x, 670);
    EXPECT_EQ(centre, (Rect{0, top.max_y, 670, bottom.min_y}));

    // Dragging the side panel's edge 100 points left widens it; it stays within its bounds.
    h.drag(670, 300, 570, 300);
    EXPECT_NEAR(right.width(), 430, 1);
    // The edge has moved, so the grab point is read anew; 430 + 300 would be 730, which the
    // maximum cuts to 500.
    h.drag(right.min_x, 300, right.min_x - 300, 300);
    EXPECT_NEAR(right.width(), 500, 1);
    // Dropping the edge at 990 would leave 10 points, so the minimum of 96 holds.
    h.drag(right.min_x, 300, 990, 300);
    EXPECT_NEAR(right.width(), 96, 1);
}

}  // namespace
}  // namespace quill::gui
