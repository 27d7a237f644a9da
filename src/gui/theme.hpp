#pragma once
// The dark and light palettes of the interface and their hand-over to the
// toolkit's style.
#include <cstdint>

#include "base/colour.hpp"

#include "settings/settings.hpp"

struct ImGuiContext;

namespace quill {

// One widget state of a palette.
struct WidgetLook {
    float border_width = 0;
    Rgba border{0, 0, 0, 0};
    float fg_width = 1;
    Rgba fg;
    Rgba fill;
    Rgba weak_fill;
    float radius = 5;
    float expansion = 0;
};

struct Palette {
    bool dark = true;
    WidgetLook noninteractive, inactive, hovered, active, open;
    Rgba weak_text, selection_fill;
    float selection_outline_width = 1;
    Rgba selection_outline, hyperlink, faint_bg, extreme_bg, code_bg;
    float window_border_width = 1;
    Rgba window_border;
    float window_radius = 8;
    Rgba window_fill;
    float menu_radius = 6;
    Rgba panel_fill;
    float menu_margin = 6;
    // The two fixed colours beside the theme's own.
    Rgba muted_title, accent;
    // Text that warns (an item that couldn't be read).
    Rgba warning_text;
    // The mix behind a group box: panel end and raised end.
    Rgba mix_panel, mix_raised;
};

const Palette& dark_palette();
const Palette& light_palette();

// The palette in force for a theme choice (System follows the desktop's
// preference; without one it is dark).
const Palette& palette_for(Theme theme);
// True while the desktop is still being asked for its preference.
bool desktop_theme_pending();
// The palette handed to the toolkit last (dark before the first hand-over).
const Palette& current_palette();

// Builds the toolkit styles of both palettes once; later hand-overs copy
// the one in force into the context.
void install_theme_styles(ImGuiContext* context);
// Makes the theme's palette the toolkit's style.
void apply_theme(ImGuiContext* context, Theme theme);

// Draws what follows in the dark palette's colours whatever the theme, for
// a surface that is dark in both (the player's bars): pushes every toolkit
// colour; end_dark_colours pops them again.
void begin_dark_colours();
void end_dark_colours();

// The group box fill: each channel a + (b − a) × 0.35, rounded.
Rgba section_fill(const Palette& p);

}  // namespace quill
