#pragma once
// The status line at the bottom of the Files and Remote workspaces: the
// latest message (an error in the error colour) with Undo while it is
// offered and "✖" to dismiss it; without a message, the focused folder's
// path; at the right end the work going on in the background.
#include <optional>
#include <string>

#include "base/colour.hpp"

namespace quill {

struct FilesEnv;

// What the line shows this frame.
struct StatusLineLook {
    std::optional<std::string> message;  // with "✖" after it
    bool error = false;
    std::optional<std::string> undo_hover;  // the Undo button and its hover text
    std::optional<std::string> path;        // the focused folder, when there is no message
    bool operator==(const StatusLineLook&) const = default;
};
StatusLineLook status_line_look(const FilesEnv& app);

namespace gui {
struct Frame;
}

// Draws the line in the current row with `muted` for the path; with the
// frame, the chip of background work goes before the operation's progress.
void files_status_line(FilesEnv& app, Rgba muted, const gui::Frame* frame = nullptr);

}  // namespace quill
