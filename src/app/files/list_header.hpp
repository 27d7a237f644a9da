#pragma once
// The column header of a Details list: the headings with the sort triangle,
// a click asking to sort, and the dividers that resize Size, Type and Date
// modified.
#include <array>
#include <vector>

#include "app/files/files_palette.hpp"
#include "app/commands/pane_requests.hpp"
#include "base/geometry.hpp"

namespace quill {

struct Pane;

// Draws the 26-pixel strip at the top of `list` in the current window; a
// heading click sets `requests.sort_by`, a dragged or double-clicked divider
// changes `col_widths` (only the rightmost changed in a frame counts).
void list_header(const Rect& list, const std::vector<ListColumn>& columns, const Pane& pane,
                 const FilesPalette& palette, PaneRequests& requests, std::array<float, 3>& col_widths);

}  // namespace quill
