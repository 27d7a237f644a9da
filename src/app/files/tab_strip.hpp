#pragma once
// The tabs above a pane's list: drawn from left to right with their close
// buttons, dragged to reorder, middle-clicked to close, right-clicked for
// their menu; the menu of a connected server; and the New submenu of the
// list's background menu. The strip changes nothing itself: it fills the
// pane's requests, applied once the pane is drawn.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/pane_requests.hpp"
#include "base/geometry.hpp"
#include "saved/panes.hpp"

namespace quill {

struct FilesEnv;

// The tab's text: "This PC", "user@host" at a server's root, else the last
// part of its path.
std::string tab_label(const Location& place);

struct TabColours {
    std::uint32_t current_fill = 0;
    std::uint32_t line = 0;
    std::uint32_t hover_fill = 0;
    std::uint32_t accent = 0;
    std::uint32_t current_text = 0;
    std::uint32_t other_text = 0;
    std::uint32_t glyph = 0;
};

// What the page handles itself right after the strip.
struct TabStripOut {
    std::optional<std::size_t> hover;  // a dragged item hovers this background tab
    std::optional<std::pair<std::size_t, std::string>> favourite_dropped;
    std::optional<std::pair<std::size_t, float>> dragging;  // tab, pointer x
};

// The move a drag asks for: tab k past the middle of a neighbour swaps with
// it. `edges` holds each tab's (left, right).
std::optional<std::pair<std::size_t, std::size_t>> tab_drag_move(const std::vector<std::pair<float, float>>& edges,
                                                                 std::size_t dragged, float pointer_x);

// Draws pane `pane`'s tabs in a row of tabs `tab_width` wide.
void tab_strip(FilesEnv& app, std::size_t pane, std::size_t current, float tab_width, const TabColours& colours,
               bool focused, PaneRequests& requests, TabStripOut& out);

// The strip's close buttons ("tab-x {pane} {tab}") and the tab menu's
// entries are noted in the frame's draw log (gui/draw_log.hpp) with their
// place and whether enabled.

// The right-click menu of one tab (drawn inside an open popup).
void tab_menu(const Location& place, std::size_t index, std::size_t tab_count, PaneRequests& requests);

// The menu of a connected server (drawn inside an open popup).
void server_tab_menu(FilesEnv& app, const std::string& address, const std::string& root, bool connected);

// The New submenu of the list's background menu for the folder.
void new_submenu(FilesEnv& app, const std::string& folder, PaneRequests& requests);

}  // namespace quill
