#pragma once
// The user's way to mark items: the Colour submenu and "Tags and Note…" of
// the item menus, and the colour dot on a marked item's icon.
#include <cstdint>
#include <optional>

#include "app/commands/pane_requests.hpp"

namespace quill {

// The radius of a mark's dot on an icon this wide: 0.22 of it, kept
// between 3.5 and 9.
float mark_dot_radius(float icon_width);

// The Colour submenu's body: the seven colours (the current one ticked),
// then "No Colour", enabled only with a current colour. Gives the choice
// (the inner none: no colour) and closes the menu on a click.
std::optional<std::optional<std::uint8_t>> colour_menu(std::optional<std::uint8_t> current);

// The submenu "Colour" and the entry "Tags and Note…": the SetColour or
// TagsAndNote command chosen, if any.
std::optional<FilesCommand> marks_menu_items(std::optional<std::uint8_t> current);

}  // namespace quill
