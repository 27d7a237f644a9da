#pragma once
// The strip across the top of the window that says a newer release exists,
// with "Download", "What's new" (when the release names vetted notes) and
// "✖", which hides it until the program starts again.
#include "app/shell/update_check.hpp"
#include "gui/frame.hpp"

namespace quill {

// Draws the strip while a newer release is kept and not hidden; true when drawn.
bool update_notice_panel(UpdateCheck& check, gui::Frame& frame);

// The strip's row for this copy of the release.
void update_notice(const ReleaseManifest& release, UpdateCheck& check, gui::Host* host);

}  // namespace quill
