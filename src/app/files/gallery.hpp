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

namespace quill {

struct App;
struct Tab;
struct PaneRequests;

// A finished thumbnail: the toolkit's texture and its size in pixels.
struct ThumbTexture {
    std::uintptr_t texture = 0;
    float width = 0, height = 0;
};

// The thumbnail cache of the lists: ready pictures, pending and failed
// requests by path, and the requests gathered in this frame.
struct Thumbs {
    enum class State : std::uint8_t { Ready, Pending, Failed };
    struct Entry {
        State state = State::Pending;
        std::uint64_t stamp = 0;
        ThumbTexture picture;
        std::uint64_t last_used = 0;
    };
    struct Request {
        std::string path;
        std::uint64_t stamp = 0;
        float size = 0;
        bool operator==(const Request&) const = default;
    };
    std::map<std::string, Entry> entries;
    std::vector<Request> requests;
    std::uint64_t frame = 0;

    // The ready picture for the file as it is now, or none (a request is
    // noted unless the picture failed for this very stamp).
    std::optional<ThumbTexture> request(const std::string& path, std::uint64_t stamp, float size);
};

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
void gallery_strip_cells(App& app, std::size_t pane, const StripArea& area, bool active, PaneRequests& requests);

}  // namespace quill
