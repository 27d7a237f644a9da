// The two palettes as the toolkit draws them: resting check boxes and radio
// buttons of the light theme stand out from the window, the dark theme
// keeps its look, and hover texts wrap.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "gui/harness.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "gui/contrast.hpp"

namespace quill {
namespace {

using testing::contrast;

Rgba rgba(const ImVec4& v) {
    auto b = [](float f) { return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return Rgba{b(v.x), b(v.y), b(v.z), b(v.w)};
}
Rgba rgba(ImU32 c) { return testing::rgba_of(c); }

// One window at a fixed place drawing what the test asks.
struct OneWindow final : gui::Application {
    std::function<void()> body;
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("theme-test", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

class Palettes : public ::testing::Test {
protected:
    void SetUp() override { h_.set_app(&app_); }
    gui::Harness h_;
    OneWindow app_;
};

TEST_F(Palettes, LightFramesHaveAnOutlineThatReadsOnWindowAndPanelWhileDarkKeepsItsLook) {
    apply_theme(h_.context(), Theme::Light);
    ImGui::SetCurrentContext(h_.context());
    const ImGuiStyle& light = ImGui::GetStyle();
    EXPECT_GE(light.FrameBorderSize, 1.0f);
    const Rgba border = rgba(light.Colors[ImGuiCol_Border]);
    EXPECT_GE(contrast(border, rgba(light.Colors[ImGuiCol_WindowBg])), 3.0);
    EXPECT_GE(contrast(border, light_palette().panel_fill), 3.0);
    EXPECT_GE(contrast(border, rgba(light.Colors[ImGuiCol_FrameBg])), 3.0);

    apply_theme(h_.context(), Theme::Dark);
    const ImGuiStyle& dark = ImGui::GetStyle();
    EXPECT_EQ(dark.FrameBorderSize, 0.0f);
    EXPECT_EQ(rgba(dark.Colors[ImGuiCol_Border]), hex(0x36383d));
    EXPECT_EQ(rgba(dark.Colors[ImGuiCol_FrameBg]), hex(0x151618));
    EXPECT_EQ(rgba(dark.Colors[ImGuiCol_WindowBg]), hex(0x26272b));
}

// In the light theme an unticked check box and an unchosen radio button
// draw something inside their square that stands out from the window fill.
TEST_F(Palettes, UntickedBoxesAndUnchosenRadioButtonsShowOnTheLightWindow) {
    apply_theme(h_.context(), Theme::Light);
    Rect box, radio;
    app_.body = [&] {
        bool off = false;
        checkbox_with_hover("Striped rows in lists", off);
        box = last_item_rect();
        radio_with_hover("Dark", false);
        radio = last_item_rect();
    };
    h_.frames(2);
    ImGui::SetCurrentContext(h_.context());
    const ImGuiWindow* window = ImGui::FindWindowByName("theme-test");
    ASSERT_TRUE(window);
    const Rgba fill = rgba(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
    const float side = ImGui::GetFrameHeight();
    for (const Rect& item : {box, radio}) {
        // The square at the item's left, where the box or the circle is.
        const Rect square{item.min_x, item.min_y, item.min_x + side, item.min_y + side};
        double best = 1.0;
        for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
            const Rgba c = rgba(v.col);
            if (c.a != 255 || !square.contains(v.pos.x, v.pos.y)) continue;
            best = std::max(best, contrast(c, fill));
        }
        EXPECT_GE(best, 3.0) << "at x " << item.min_x << ", y " << item.min_y;
    }
}

// Every text colour of a palette on every fill it is drawn on reads at
// 4.5:1 or better, in both themes.
TEST(PaletteContrast, TextsReadOnTheirBackgroundsInBothThemes) {
    for (const Palette* p : {&dark_palette(), &light_palette()}) {
        const struct {
            const char* name;
            Rgba text, back;
        } pairs[] = {
            {"text on window", p->inactive.fg, p->window_fill},
            {"text on panel", p->inactive.fg, p->panel_fill},
            {"text in a box", p->inactive.fg, p->inactive.fill},
            {"text on a button", p->inactive.fg, p->inactive.weak_fill},
            {"text on a stripe", p->inactive.fg, p->faint_bg},
            {"text on the selection", p->inactive.fg, p->selection_fill},
            {"selected text", p->selection_outline, p->selection_fill},
            {"text on code", p->inactive.fg, p->code_bg},
            {"hovered text", p->hovered.fg, p->hovered.fill},
            {"weak text on window", p->weak_text, p->window_fill},
            {"weak text on panel", p->weak_text, p->panel_fill},
            {"weak text in a box", p->weak_text, p->inactive.fill},
            {"weak text on a stripe", p->weak_text, p->faint_bg},
            {"link on window", p->hyperlink, p->window_fill},
            {"link on panel", p->hyperlink, p->panel_fill},
            {"link in a box", p->hyperlink, p->inactive.fill},
        };
        for (const auto& pair : pairs)
            EXPECT_GE(contrast(pair.text, pair.back), 4.5) << (p->dark ? "dark: " : "light: ") << pair.name;
    }
}

// The small muted texts (section titles such as QUICK ACCESS, column
// headings, hints) are drawn in thin strokes that cover their pixels only
// in part: at the nine tenths a stem of 10.5 points reaches, they still read
// at 4.5:1 on every fill they stand on, in both themes.
TEST(PaletteContrast, SmallMutedTextsReadAsDrawn) {
    auto drawn = [](Rgba text, Rgba back) {
        auto mix = [](std::uint8_t t, std::uint8_t b) {
            return static_cast<std::uint8_t>(std::lround(t * 0.9 + b * 0.1));
        };
        return Rgba{mix(text.r, back.r), mix(text.g, back.g), mix(text.b, back.b), 255};
    };
    for (const Palette* p : {&dark_palette(), &light_palette()}) {
        for (Rgba text : {p->weak_text, p->muted_title})
            for (Rgba back : {p->window_fill, p->panel_fill, p->faint_bg, p->extreme_bg})
                EXPECT_GE(contrast(drawn(text, back), back), 4.5)
                    << (p->dark ? "dark" : "light") << " text " << int(text.r) << "," << int(text.g) << "," << int(text.b)
                    << " on " << int(back.r) << "," << int(back.g) << "," << int(back.b);
    }
}

TEST_F(Palettes, ALongHoverTextWrapsAtAbout35Em) {
    apply_theme(h_.context(), Theme::Dark);
    const std::string long_text =
        "At start, Quillaton asks the update service for the newest version number and shows a notice when "
        "there is a newer one. Nothing about you or your computer is sent.";
    Rect button;
    app_.body = [&] {
        ImGui::Button("hover me");
        hover_text(long_text);
        ImGui::Button("short");
        hover_text("Back (Alt+Left)");
        button = last_item_rect();
    };
    h_.frame();
    h_.move_mouse(20, 20);  // over "hover me"
    h_.frames(2);
    ImGui::SetCurrentContext(h_.context());
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip && tip->Active);
    const float em = ImGui::GetFontSize();
    EXPECT_LE(tip->Size.x, 35 * em + 2 * ImGui::GetStyle().WindowPadding.x + 1);
    EXPECT_GE(tip->Size.x, 25 * em);                              // wrapped near the limit, not much before
    EXPECT_GE(tip->Size.y, 3 * ImGui::GetTextLineHeight());       // on several lines
    // A short one stays on one line.
    h_.move_mouse((button.min_x + button.max_x) / 2, (button.min_y + button.max_y) / 2);
    h_.frames(2);
    ImGui::SetCurrentContext(h_.context());
    ASSERT_TRUE(tip->Active);
    EXPECT_LT(tip->Size.y, 2 * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().WindowPadding.y);
}

}  // namespace
}  // namespace quill
