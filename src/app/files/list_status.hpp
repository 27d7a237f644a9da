#pragma once
// The status line under every list: counts, reading state, the selection's
// size, the folder with two panes, and the four layout buttons.
#include <cstddef>
#include <string>

#include "app/files/files_palette.hpp"
#include "base/geometry.hpp"
#include "saved/enums.hpp"

namespace quill {

struct Pane;

// The name a layout button shows as its hover text: "Details", "Icons"…
const char* layout_name(FView view);

// Draws the 22-pixel band along the bottom of `pane_rect`; a layout button
// clicked sets the pane's view.
void list_status(const Rect& pane_rect, std::size_t pane_index, Pane& pane, std::size_t pane_count,
                 const FilesPalette& palette);

}  // namespace quill
