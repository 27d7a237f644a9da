#pragma once
// The right-click menus of a folder as a place: the sidebar's folder rows
// and the Computer page's drive cards, and the two entries the list menus
// add for a folder. Each item only fills a request.
#include <optional>
#include <string>

namespace quill {

struct PaneRequests;
struct FilesCommand;

// Open in New Tab, Open in Other Pane (when offered), Add to or Remove
// from Favourites, Copy Path, Analyse This Folder.
void place_menu(const std::string& path, bool is_favourite, bool offer_other_pane, PaneRequests& out);

// "Add to Favourites" (or "Remove from Favourites") and "Analyse This
// Folder"; the command chosen, once an item is clicked.
std::optional<FilesCommand> favourite_menu_items(bool is_favourite);

}  // namespace quill
