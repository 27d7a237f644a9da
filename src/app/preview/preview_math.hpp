#pragma once
// The arithmetic of the preview views, apart from their drawing: fitting
// and zooming a picture, the checkerboard behind it, the Quick Look size,
// and the pane's picture height.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/colour.hpp"

namespace quill {

// Screen points per picture pixel that fit w × h into the area, never
// above 1; a ratio that is not a number leaves the other.
float fit_scale(float area_w, float area_h, float w, float h);

struct ZoomStep {
    float scale = 1;
    float pan_x = 0, pan_y = 0;
};
// A wheel step of dy points over the picture: the scale times e^(dy/200),
// within 0.02 … 32; with the pointer known, the picture point under it
// stays put.
ZoomStep zoom_about_pointer(float scale, float pan_x, float pan_y, float dy, std::optional<std::pair<float, float>> pointer,
                            float centre_x, float centre_y);

struct CheckerColours {
    Rgba light, dark;
};
CheckerColours checker_colours(bool dark_theme);
// Whether an area of w × h points gets its cells (at most 40,000 of 10 × 10).
bool checker_cells_fit(float w, float h);

// The Quick Look window: 72 % × 78 % of the screen, at least 420 × 320.
std::pair<float, float> quick_look_size(float screen_w, float screen_h);

// The pane's picture height for the width and height left: 0.55 × H raised
// to 120, then cut to 1.2 × W.
float preview_picture_height(float w, float h);

// "1:05", "59:59", "1:00:00": whole seconds, negative as 0.
std::string sound_time_text(double seconds);

}  // namespace quill
