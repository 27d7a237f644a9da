#pragma once
// The pieces the side panel's list rows share: a clickable strip as wide as
// the list, its fill (selected, under the pointer, striped), and texts laid
// in it at a fixed offset, clipped or right-aligned, in the 13-point font.
#include <cstddef>
#include <string_view>

#include <imgui.h>

#include "base/geometry.hpp"
#include "gui/theme.hpp"

namespace quill {

struct RowStrip {
    Rect rect;
    bool hovered = false;
    bool clicked = false;        // primary click
    bool double_clicked = false;
    float click_x = 0;           // where the pointer was on a click
};

// Allocates the row `index` of a list as a strip of `height` points that
// senses clicks.
RowStrip row_strip(std::size_t index, float height);

// Fills the strip: selected, else under the pointer (both rounded by 2),
// else striped when `stripe` (square).
void row_fill(ImDrawList& draw, const Rect& rect, bool selected, bool hovered, bool stripe);

// The toolkit's normal text colour.
Rgba normal_text_colour();
ImVec4 colour_vec(Rgba c);

// A text starting at `x`, centred on `yc`, cut off at `clip_right`.
void row_text(ImDrawList& draw, float x, float yc, std::string_view text, Rgba colour, float clip_right,
              float size = 13.0f);
// A path starting at `x`, centred on `yc`, shortened to end by `clip_right`
// with its last name kept whole where it can be.
void row_path_text(ImDrawList& draw, float x, float yc, std::string_view path, Rgba colour, float clip_right,
                   float size = 13.0f);
// A text whose right end is at `right`, centred on `yc`.
void row_text_right(ImDrawList& draw, float right, float yc, std::string_view text, Rgba colour, float size = 13.0f);

// A text that wraps at the panel's edge, after `space` points of space.
void wrapped_line(std::string_view text, float space = 0);

}  // namespace quill
