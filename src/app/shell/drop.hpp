#pragma once
// Dragging items onto folders: the payload a list sets when a drag starts,
// the shared rules that decide copy or move, refuse a drop and word the
// label by the pointer, and the drop target that every widget standing for
// a folder calls right after it is drawn.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/widgets.hpp"

struct ImGuiContext;

namespace quill {

// The dragged items' paths. The toolkit copies payload bytes, so the list
// is kept here and the payload only names it.
struct DragPaths {
    std::vector<std::string> paths;
};

// What a successful drop asks for.
struct DropRequest {
    std::vector<std::string> paths;
    std::string target;
    bool copy = true;
    bool operator==(const DropRequest&) const = default;
};

// Modifier keys as they count for a drop.
struct DropMods {
    bool ctrl = false, shift = false, alt = false;
};

// Inside a drag source (between the toolkit's begin and end of the source):
// makes these paths the drag's payload.
void set_drag_paths(std::vector<std::string> paths);
// The paths of the drag under way, when it carries paths.
const DragPaths* current_drag_paths();

// The volume of a path: a server path's scheme, user, host and port; a
// local path's device (of it or its nearest existing ancestor).
std::string path_volume(std::string_view path);
// The path's text for a label (invalid bytes shown as U+FFFD).
std::string path_string(std::string_view path);
// One path: its last component (or the whole path for a root); else
// "{} items".
std::string items_label(const std::vector<std::string>& paths);
// The paths one a line, the clipboard text of copied items.
std::string paths_text(const std::vector<std::string>& paths);

// Copy (true) or move: Ctrl or Alt copies, else Shift moves, else copy
// when some item lies on another volume than the target.
bool drop_copies(const std::vector<std::string>& paths, std::string_view target, DropMods mods);
inline bool drop_changes_anything(const std::vector<std::string>& paths, std::string_view target, DropMods mods) {
    return drop_copies(paths, target, mods);
}
// A drop is refused by the rules every copy and move follows
// (refuses_copy_or_move in fsys/location): the target is a dragged item or
// inside one, or a move would change nothing.

struct DropHint {
    std::string text;
    bool refused = false;
    bool operator==(const DropHint&) const = default;
};
DropHint drop_hint(const std::vector<std::string>& paths, std::string_view target, bool copy);

// The label beside the pointer, on a foreground layer.
void drag_label(std::string_view text, bool refused);

// Outlines the widget of `response` while a drag of paths is over it, shows
// the hint, claims the pointer for this frame, and on release over it gives
// the request (none when refused).
std::optional<DropRequest> drop_target(bool& drop_claimed, const Response& response, std::string_view target);

}  // namespace quill
