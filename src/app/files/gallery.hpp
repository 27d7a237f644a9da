#pragma once
// The Gallery layout's strip: one cell per row of the display order,
// scrolled sideways, with thumbnails of pictures where they are ready and
// the built-in icon otherwise.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/colour.hpp"
#include "base/geometry.hpp"
#include "media/thumbs.hpp"

namespace quill {

struct FilesEnv;
struct Tab;
struct PaneRequests;

// How a strip cell is drawn: its fill and whether it has the focus outline
// (only the focused cell of an active list that is not selected).
struct StripCellLook {
    enum class Fill : std::uint8_t { None, Selection, Hover };
    Fill fill = Fill::None;
    bool outline = false;
    bool operator==(const StripCellLook&) const = default;
};
StripCellLook strip_cell_look(bool selected, bool hovered, bool focused_row, bool active);

// The tint of a strip icon: grey (120, 120, 120) for a hidden item, else
// the extension's colour in the analysis (as written, then in lower case),
// else (160, 160, 160).
Rgba strip_icon_tint(std::string_view name, bool hidden, const std::map<std::string, std::uint32_t>& ext_colours);

// Whether the thumbnail pool can make a picture of the file: pictures,
// video frames, sound covers and PDF first pages (folders never).
bool has_thumbnail(bool is_dir, std::string_view name);

// Gallery needs a focused item: when the focused name is missing or not
// shown, the first row becomes the one selected, focused item and is
// scrolled to. True when it changed the tab.
bool gallery_first_selection(Tab& tab);

// Draws the strip's cells in view into the current scroll area (strip
// coordinates from `left`, `top`); clicks, drags and drops on folder cells
// go into `requests`.
struct StripArea {
    float left = 0, top = 0;  // screen position of the strip's content
    float x0 = 0, x1 = 0;     // the part in view, strip coordinates
};
void gallery_strip_cells(FilesEnv& app, std::size_t pane, const StripArea& area, bool active, PaneRequests& requests);

}  // namespace quill
