#pragma once
// "Show More Options": our own menu at the pointer listing the desktop's
// applications for the selected items' type, each starting with the items
// as its arguments, then "Rename".
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/desktop_apps.hpp"

namespace quill {

// What came of the menu.
struct ShellMenuResult {
    enum class Kind : std::uint8_t { Dismissed, Rename, Ran, Failed };
    Kind kind = Kind::Dismissed;
    std::string error;  // Failed: the sentence to show
};

// The menu while it is open: the items (full paths) and their applications.
struct MoreOptionsMenu {
    std::vector<std::string> items;
    std::vector<platform::DesktopApp> apps;
    bool opened = false;  // the popup was opened at the pointer
};

// The menu for the items; with `extended` (Shift held) also the
// applications of the types theirs are kinds of. "Couldn't show the menu
// ({}: {})." for an item that isn't there.
Result<MoreOptionsMenu> make_more_options(std::vector<std::string> items, bool extended);

// Draws the menu; its result once an entry was chosen or the menu closed.
std::optional<ShellMenuResult> more_options_popup(MoreOptionsMenu& menu);

}  // namespace quill
