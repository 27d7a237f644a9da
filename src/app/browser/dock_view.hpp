#pragma once
// What the analysis dock draws while it is open: its toolbar, its
// information line with the Filtered line under it, and then the map of
// the shown folder with a legend of its file types, a card with the
// progress of a scan that concerns the folder, or a note saying why there
// is no map. The map and the list select each other: a tile clicked
// selects the list item that holds it, a folder opened on the map opens in
// the list (or moves the pin).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/dock.hpp"
#include "base/geometry.hpp"
#include "saved/enums.hpp"

namespace quill {

struct BrowserEnv;
struct DockPrefs;
namespace gui {
struct Frame;
}

// The dock's content in `area` (screen points) of the current window.
// The commands of an item of the Files workspace, drawn inside an open
// popup under the dock's tile menu: (the dock's area, the item's path,
// whether it is a folder).
using DockItemMenu = std::function<void(const Rect& area, const std::string& path, bool folder)>;
void dock_body(BrowserEnv& app, gui::Frame& frame, const Rect& area, const DockItemMenu& item_menu,
               const DockFollowed& followed);

// True when a pointer button went down this frame at a position inside
// `r`, edges included, and no window above took the press.
bool pointer_pressed_in(const Rect& r);

// The names of the follow modes and their menu hover texts.
std::string_view follow_name(Follow follow);
std::string_view follow_hover(Follow follow);

// A follow mode picked on the dock's menu: Pinned pins the folder shown
// now (the dock's, else the focused tab's); the others keep the pin.
// Either way the dock recomputes.
void choose_follow(BrowserEnv& app, Follow chosen);

// The top space of the note that stands instead of a map.
float placeholder_top_space(float available_height);

// The pinned folder's label: "📌 " and its last component, or the whole
// display text of a path without one ("/").
std::string pin_label(std::string_view pinned);

// The legend chip's text: the extension, or "(none)", and its size.
std::string legend_chip_text(std::string_view extension, std::uint64_t bytes);

}  // namespace quill
