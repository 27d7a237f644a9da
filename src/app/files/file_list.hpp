#pragma once
// The body of a Files or Remote pane: the current tab's listing as Details
// (with its header), Icons, Columns or Gallery, the empty state, the status
// line with the layout buttons, and what the list's background does with
// clicks, right-clicks and drops. It only fills the pane's requests; they
// are applied once the pane is drawn.
#include <cstddef>
#include <string>
#include <vector>

#include "app/files/columns_view.hpp"
#include "app/files/filter_box.hpp"
#include "app/files/gallery.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/list_header.hpp"
#include "app/files/list_items.hpp"
#include "app/files/list_status.hpp"
#include "app/commands/pane_requests.hpp"
#include "app/files/view_menu.hpp"
#include "base/geometry.hpp"

namespace quill {

struct FilesEnv;

// Draws pane `pane`'s body into `area` (screen points) of the current
// window; `folder` is its current tab's folder path. The area is taken from
// the layout, so what follows is placed below it.
void file_list(FilesEnv& app, const Rect& area, std::size_t pane, bool focused, const std::string& folder,
               PaneRequests& requests);
// Draws pane `pane`'s body over the room left in the current window.
void file_list(FilesEnv& app, std::size_t pane, bool focused, const std::string& folder, PaneRequests& requests);
// Offers each folder item drawn this frame as a drop target; a drop on one
// of them becomes the frame's drop request (the last one wins).
void take_drops(FilesEnv& app, const std::vector<DropTarget>& drops, PaneRequests& requests);

}  // namespace quill
