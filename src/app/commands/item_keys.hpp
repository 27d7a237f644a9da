#pragma once
// The keyboard side of the Storage Analysis item commands: which command a
// frame's key presses ask for, and which of them the selected item refuses.
#include <optional>

#include "app/commands/fileops.hpp"

namespace quill {

namespace gui {
struct FrameInput;
}

// The command this frame's presses ask for, or none. A press it matches
// is consumed, so no other panel sees it.
std::optional<ItemCommand> analysis_item_keys(gui::FrameInput& input);

// True when a command from the keys is dropped without a word: the
// commands that delete, move, rename or cut on the top item or while a
// local operation runs, Refresh while one runs, SHA-256 of a folder.
bool item_key_refused(ItemCommand command, bool busy, bool is_root, bool is_folder);

// Ctrl+Z gives false (Undo), Ctrl+Y and Ctrl+Shift+Z give true (Redo);
// the press is consumed.
std::optional<bool> undo_redo_keys(gui::FrameInput& input);

}  // namespace quill
