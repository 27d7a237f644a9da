#pragma once
// The dialogs of the file operations: the Delete and Empty Folder
// confirmation ("confirm-delete"), the name-clash question ("clash"), the
// progress panel of a running copy or move, and the file-operation group
// of the Storage Analysis status bar. Each draws from the Ops state and
// hands back what the user chose; starting jobs is fileop_start.hpp's.
#include <optional>
#include <string>
#include <vector>

#include "app/commands/fileops.hpp"
#include "base/geometry.hpp"
#include "gui/input.hpp"

namespace quill {

// The dialogs note their texts and buttons, with where they lie, in the
// frame's draw log (gui/draw_log.hpp) for tests to read and click.

enum class DeleteChoice : std::uint8_t { None, Cancel, Confirm };
// The modal "confirm-delete" for the request; Escape cancels.
// Tab moves between its buttons, Enter presses the focused one (the input
// may be null).
DeleteChoice delete_dialog(const DeleteRequest& request, bool escape, gui::FrameInput* input = nullptr);

// The modal "clash" for a question; a choice made in this frame, Escape
// being Stop. The tick is the "Do the same for other …s" box.
std::optional<ClashChoice> clash_dialog(const ClashFacts& facts, bool copying, bool& same_for_others, bool escape,
                                        gui::FrameInput* input = nullptr);

// The texts of the clash dialog's two rows of facts.
struct ClashRowTexts {
    std::string what, size, time;
};
std::vector<ClashRowTexts> clash_grid_texts(const ClashFacts& facts, bool copying);

// The progress panel of a running copy or move (nothing for other jobs).
// Gives whether it drew anything.
bool file_ops_panel(Ops& ops);
// The width the panel takes in the current font (0 when it draws nothing).
float file_ops_panel_width(const Ops& ops);

// The file-operation group of the Storage Analysis status bar: the running
// operation with Pause and Stop, else the last notice with its Dismiss
// button, and the Undo button while Undo is offered (a click sets
// `undo_clicked`). Gives whether it drew anything.
bool file_op_status_group(Ops& ops, bool* undo_clicked = nullptr);

// The Undo button's hover text: "Undo {} (Ctrl+Z)" with the newest record.
std::string undo_button_hover(const Ops& ops);

}  // namespace quill
