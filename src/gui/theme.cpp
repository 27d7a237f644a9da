/*
 * Holds the two palettes, turns each into a toolkit style and copies the chosen one into a
 * context. Palettes and styles are built once and shared by the process; apply_theme picks between
 * them and remembers the palette for current_palette. For the System theme the desktop is asked on
 * a worker thread, which reports back through one atomic, so drawing never waits for it. The
 * answer takes effect when the theme is next applied.
 */
#include "gui/theme.hpp"
#include "base/thread.hpp"
#include "platform/appearance.hpp"

#include <imgui.h>

#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace quill {
namespace {

// Bytes become the toolkit's 0 to 1 floats: 255 gives 1 and 51 gives 0.2.
ImVec4 v4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// With a border width of 0 the border colour is ignored and becomes transparent, which is why
// callers can pass 0 for it. Radius and expansion keep their defaults.
WidgetLook look(float bw, std::uint32_t border, float fw, std::uint32_t fg, std::uint32_t fill,
                std::uint32_t weak) {
    WidgetLook w;
    w.border_width = bw;
    w.border = bw > 0 ? hex(border) : Rgba{0, 0, 0, 0};
    w.fg_width = fw;
    w.fg = hex(fg);
    w.fill = hex(fill);
    w.weak_fill = hex(weak);
    return w;
}

Palette make_dark() {
    Palette p;
    p.dark = true;
    p.noninteractive = look(1, 0x36383d, 1, 0xdcdde0, 0x26272b, 0x26272b);
    // Resting widgets have no outline here, unlike in the light palette. The darker fill goes to
    // frames such as text boxes, the weak fill to buttons and tabs.
    p.inactive = look(0, 0, 1, 0xdcdde0, 0x151618, 0x292b30);
    p.hovered = look(1, 0x36383d, 1.5, 0xf4f5f7, 0x313339, 0x313339);
    p.active = look(1, 0x4d8ef7, 1.5, 0xf4f5f7, 0x2c456e, 0x2c456e);
    p.open = look(1, 0x36383d, 1, 0xf4f5f7, 0x313339, 0x313339);
    p.weak_text = hex(0x9c9fa7);
    p.selection_fill = hex(0x2c456e);
    p.selection_outline = hex(0xf4f5f7);
    p.hyperlink = hex(0x4d8ef7);
    p.faint_bg = hex(0x292a2f);
    p.extreme_bg = hex(0x151618);
    p.code_bg = hex(0x3a3d44);
    p.window_border = hex(0x36383d);
    p.window_fill = hex(0x26272b);
    p.panel_fill = hex(0x1b1c1f);
    p.muted_title = hex(0x9c9fa7);
    // These repeat colours used above in decimal: the accent is the hyperlink's 0x4d8ef7,
    // mix_panel the panel fill and mix_raised the hovered fill. A change to one has to be made in
    // both places to keep them equal.
    p.accent = Rgba{77, 142, 247, 255};
    p.warning_text = Rgba{230, 160, 40, 255};
    p.mix_panel = Rgba{27, 28, 31, 255};
    p.mix_raised = Rgba{49, 51, 57, 255};
    return p;
}

Palette make_light() {
    Palette p;
    p.dark = false;
    p.noninteractive = look(1, 0xd6d8dd, 1, 0x1f2227, 0xffffff, 0xffffff);
    // Resting frames get a mid grey outline: a white check box, radio button
    // or text box would vanish on the white window fill without one, and it
    // stays at least 3:1 against the panel fill too.
    p.inactive = look(1, 0x80848c, 1, 0x1f2227, 0xffffff, 0xebedf0);
    // The hover outline is paler than the resting one, but the toolkit has a single border colour
    // and style_of gives it the resting one.
    p.hovered = look(1, 0xd6d8dd, 1.5, 0x0b0c0e, 0xeceef2, 0xeceef2);
    p.active = look(1, 0x1f63d6, 1.5, 0x0b0c0e, 0xd3e2fb, 0xd3e2fb);
    p.open = look(1, 0xd6d8dd, 1, 0x0b0c0e, 0xeceef2, 0xeceef2);
    // Dark enough that small text's thin strokes, drawn part-covered, still
    // read at 4.5:1.
    p.weak_text = hex(0x4d5159);
    p.selection_fill = hex(0xd3e2fb);
    p.selection_outline = hex(0x0b0c0e);
    p.hyperlink = hex(0x1f63d6);
    p.faint_bg = hex(0xf7f8fa);
    p.extreme_bg = hex(0xffffff);
    p.code_bg = hex(0xe2e4e9);
    p.window_border = hex(0xd6d8dd);
    p.window_fill = hex(0xffffff);
    p.panel_fill = hex(0xe9eaed);
    p.muted_title = hex(0x4d5159);
    // As in the dark palette, the accent equals the hyperlink colour and the two mix ends equal
    // the panel and hovered fills.
    p.accent = Rgba{31, 99, 214, 255};
    p.warning_text = Rgba{150, 86, 0, 255};
    p.mix_panel = Rgba{233, 234, 237, 255};
    p.mix_raised = Rgba{236, 238, 242, 255};
    return p;
}

// Points at one of the two static palettes, so it never dangles; null until the first apply_theme.
const Palette* g_current = nullptr;

// The desktop's preference, asked once on a worker thread: until it has
// answered (or when it says nothing) System means dark.
enum : int { kUnknown = 0, kAsking = 1, kDark = 2, kLight = 3 };
// Moves from kUnknown to kAsking and then to kDark or kLight, where it stays. It is atomic because
// the worker writes it while the interface reads it.
std::atomic<int> g_desktop{kUnknown};

// Never blocks. The first call starts the question and returns false unless the answer is already
// in, so the interface begins dark.
bool desktop_prefers_light() {
    int expected = kUnknown;
    // Only the caller that swaps kUnknown for kAsking starts a worker; later calls fail the
    // exchange and just read the state.
    if (g_desktop.compare_exchange_strong(expected, kAsking)) {
        spawn_detached("", [] {
            auto dark = platform::desktop_prefers_dark();
            g_desktop.store(dark.value_or(true) ? kDark : kLight);
        });
    }
    return g_desktop.load() == kLight;
}

}  // namespace

// Also false before anyone has asked, so false alone doesn't mean that an answer is there.
bool desktop_theme_pending() { return g_desktop.load() == kAsking; }

// Built on the first call and kept until the process ends, so callers may hold on to the
// reference.
const Palette& dark_palette() {
    static const Palette p = make_dark();
    return p;
}

const Palette& light_palette() {
    static const Palette p = make_light();
    return p;
}

// Only System puts the question to the desktop. Its result can differ between two calls, once the
// answer has come in.
const Palette& palette_for(Theme theme) {
    switch (theme) {
        case Theme::Dark: return dark_palette();
        case Theme::Light: return light_palette();
        case Theme::System: break;
    }
    return desktop_prefers_light() ? light_palette() : dark_palette();
}

const Palette& current_palette() { return g_current ? *g_current : dark_palette(); }

// For the dark palette red is 27 + (49 − 27) × 0.35 = 34.7, rounded to 35; green 36.05 gives 36
// and blue 40.1 gives 40. The sum is done in floats, so the raised end may also be darker than the
// panel end. The result is opaque.
Rgba section_fill(const Palette& p) {
    auto mix = [](std::uint8_t a, std::uint8_t b) {
        float v = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * 0.35f;
        return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
    };
    return Rgba{mix(p.mix_panel.r, p.mix_raised.r), mix(p.mix_panel.g, p.mix_raised.g),
                  mix(p.mix_panel.b, p.mix_raised.b), 255};
}

namespace {

// A palette's toolkit style.
ImGuiStyle style_of(const Palette& p) {
    ImGuiStyle s;
    // The stock colours come first, so entries not set below, such as the scrollbar's, still suit
    // a dark or light surface.
    if (p.dark) ImGui::StyleColorsDark(&s);
    else ImGui::StyleColorsLight(&s);
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = v4(p.inactive.fg);
    c[ImGuiCol_TextDisabled] = v4(p.weak_text);
    c[ImGuiCol_WindowBg] = v4(p.window_fill);
    // Transparent, so a child area shows whatever lies behind it.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = v4(p.window_fill);
    // The toolkit draws frames' and windows' outlines in one colour: where
    // resting frames have an outline of their own, it takes that.
    c[ImGuiCol_Border] = v4(p.inactive.border_width > 0 ? p.inactive.border : p.window_border);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    // Frames take the full fills and buttons the weak ones below. In the light palette a text box
    // is thus white while a button is 0xebedf0.
    c[ImGuiCol_FrameBg] = v4(p.inactive.fill);
    c[ImGuiCol_FrameBgHovered] = v4(p.hovered.fill);
    c[ImGuiCol_FrameBgActive] = v4(p.active.fill);
    c[ImGuiCol_TitleBg] = v4(p.noninteractive.fill);
    c[ImGuiCol_TitleBgActive] = v4(p.noninteractive.fill);
    c[ImGuiCol_TitleBgCollapsed] = v4(p.noninteractive.fill);
    c[ImGuiCol_MenuBarBg] = v4(p.panel_fill);
    c[ImGuiCol_CheckMark] = v4(p.active.border);
    c[ImGuiCol_SliderGrab] = v4(p.active.border);
    c[ImGuiCol_SliderGrabActive] = v4(p.hyperlink);
    c[ImGuiCol_Button] = v4(p.inactive.weak_fill);
    c[ImGuiCol_ButtonHovered] = v4(p.hovered.weak_fill);
    c[ImGuiCol_ButtonActive] = v4(p.active.weak_fill);
    c[ImGuiCol_Header] = v4(p.selection_fill);
    c[ImGuiCol_HeaderHovered] = v4(p.hovered.weak_fill);
    c[ImGuiCol_HeaderActive] = v4(p.active.weak_fill);
    c[ImGuiCol_Separator] = v4(p.noninteractive.border);
    c[ImGuiCol_SeparatorHovered] = v4(p.hovered.border);
    c[ImGuiCol_SeparatorActive] = v4(p.active.border);
    c[ImGuiCol_Tab] = v4(p.inactive.weak_fill);
    c[ImGuiCol_TabHovered] = v4(p.hovered.weak_fill);
    c[ImGuiCol_TabActive] = v4(p.active.weak_fill);
    c[ImGuiCol_TabUnfocused] = v4(p.inactive.weak_fill);
    c[ImGuiCol_TabUnfocusedActive] = v4(p.open.weak_fill);
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = v4(p.faint_bg);
    c[ImGuiCol_TextSelectedBg] = v4(p.selection_fill);
    c[ImGuiCol_NavHighlight] = v4(p.active.border);
    s.FrameRounding = p.inactive.radius;
    s.GrabRounding = p.inactive.radius;
    s.TabRounding = p.inactive.radius;
    s.ChildRounding = p.inactive.radius;
    s.ScrollbarRounding = p.inactive.radius;
    // One width for every frame whatever its state: 0 in the dark style and 1 in the light. The
    // 1.5 and 1 of the other looks are fg and border widths that don't reach the toolkit.
    s.FrameBorderSize = p.inactive.border_width;
    s.WindowRounding = p.window_radius;
    s.WindowBorderSize = p.window_border_width;
    s.PopupRounding = p.menu_radius;
    s.PopupBorderSize = p.window_border_width;
    s.WindowPadding = ImVec2(p.menu_margin, p.menu_margin);
    return s;
}

struct Installed {
    ImGuiStyle dark, light;
};
// Empty until the first install; both users below fill it when needed, so an explicit install
// beforehand is optional.
std::optional<Installed> g_styles;
}  // namespace

void install_theme_styles(ImGuiContext* context) {
    (void)context;  // the styles are the process's; each frame's hand-over copies one in
    g_styles = Installed{style_of(dark_palette()), style_of(light_palette())};
}

// A null context means the current one. The whole style is replaced, so changes made directly to
// the context's style are lost with each call.
void apply_theme(ImGuiContext* context, Theme theme) {
    // GetStyle works on the current context only, so the target is made current for the copy and
    // the caller's context is put back at the end.
    ImGuiContext* prev = ImGui::GetCurrentContext();
    if (context) ImGui::SetCurrentContext(context);
    const Palette& p = palette_for(theme);
    if (!g_styles) install_theme_styles(context);
    ImGui::GetStyle() = p.dark ? g_styles->dark : g_styles->light;
    // Kept for current_palette, so that custom drawing uses the same colours as the toolkit's
    // widgets.
    g_current = &p;
    if (context) ImGui::SetCurrentContext(prev);
}

// Only colours are pushed: border widths and rounding stay those of the theme, and current_palette
// still returns the theme's palette. The theme shouldn't be applied before the matching end, since
// popping puts back the colours saved here.
void begin_dark_colours() {
    if (!g_styles) install_theme_styles(ImGui::GetCurrentContext());
    for (int i = 0; i < ImGuiCol_COUNT; ++i) ImGui::PushStyleColor(i, g_styles->dark.Colors[i]);
}

// Pops exactly as many colours as were pushed, so colours pushed in between must already be
// popped.
void end_dark_colours() { ImGui::PopStyleColor(ImGuiCol_COUNT); }

}  // namespace quill
