#pragma once
// The system's folder chooser. It blocks until the user answers, so callers
// run it off the interface thread.
#include <optional>
#include <string>

#include "base/error.hpp"

namespace quill::platform {

// True when the system has a folder chooser to show.
bool folder_dialog_available();

// Shows the chooser, opened in `start` when that is not empty. Gives the
// chosen folder's path with the bytes the system gave, nothing when the
// user cancelled, or a failure when no chooser could be shown.
Result<std::optional<std::string>> choose_folder(const std::string& start, const std::string& title);

}  // namespace quill::platform
