#pragma once
// The right-click menu of an item of the loaded scan, as the analysis dock
// beside the Files panes shows it: the same item commands as the lists,
// applied to that one item.
#include <string>
#include <string_view>

#include "app/files/list_items.hpp"
#include "base/geometry.hpp"

namespace quill {

struct FilesEnv;

// The menu's facts for the item at `path`.
ItemMenuFacts scan_item_facts(const FilesEnv& app, const std::string& path, bool folder);

// What Open does with a scanned item.
enum class ScanOpen : std::uint8_t { Browse, OpenFile };
// A folder, or an archive file of this computer, is browsed; any other
// file, and an archive on a server (which can't be browsed inside), is
// opened with its usual program.
ScanOpen scan_open_kind(const ItemMenuFacts& facts);

// Draws the menu body (inside an open popup) and carries out the command
// picked; closes the menu once one was.
void scan_item_menu(FilesEnv& app, const Rect& area, const std::string& path, bool folder);

}  // namespace quill
