#pragma once
// The system's folder chooser. It blocks until the user answers, so callers
// run it off the interface thread.
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

// True when the system has a folder chooser to show.
bool folder_dialog_available();

// Shows the chooser, opened in `start` when that is not empty. Gives the
// chosen folder's path with the bytes the system gave, nothing when the
// user cancelled, or a failure when no chooser could be shown.
Result<std::optional<std::string>> choose_folder(const std::string& start, const std::string& title);

// A file dialog: for saving (asking before it replaces a file) or opening,
// with a title, one filter (its name and its pattern such as "*.vnsnap")
// and a suggested name.
struct FileDialog {
    bool save = false;
    std::string title;
    std::string filter_name;
    std::string pattern;
    std::string suggested;
};

// The dialog's command line (zenity's, as an argument list).
std::vector<std::string> file_dialog_arguments(const FileDialog& dialog);

// Shows the file dialog (folder_dialog_available tells whether one exists):
// the chosen file's path, nothing when cancelled, or why it could not open.
Result<std::optional<std::string>> choose_file(const FileDialog& dialog);

}  // namespace quill::platform
