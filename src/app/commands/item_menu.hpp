#pragma once
// The right-click menu of an item of Storage Analysis: its entries worked
// out from what the caller states about the clicked item, and the menu body
// drawn inside a popup the caller opened.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/fileops.hpp"

namespace quill {

// What the caller of the menu states about the clicked item.
struct ItemMenuContext {
    std::uint64_t count = 1;     // the items the command will act on
    bool is_folder = false;
    bool expanded = false;       // open in the Tree layout
    bool is_root = false;        // the scan's top item
    bool is_drive_root = false;  // the top item of a scan of a whole drive ("/")
    bool busy = false;           // a local file operation runs
    bool folder_layout = true;   // List, Icons or Columns (false: Tree)
    bool can_paste = false;      // copied or cut items wait
    bool pwsh = false;           // PowerShell is on the PATH
};

// One line of the menu; a separator has no label.
struct ItemMenuEntry {
    std::string label;
    std::string shortcut;
    bool enabled = true;
    ItemCommand command = ItemCommand::Open;
    bool separator = false;
    bool operator==(const ItemMenuEntry&) const = default;
};

// The menu's lines, top to bottom.
std::vector<ItemMenuEntry> item_menu_entries(const ItemMenuContext& context);

// Draws the menu body inside an open popup; the command clicked in this
// frame, or none.
std::optional<ItemCommand> analysis_item_menu(const ItemMenuContext& context);

}  // namespace quill
