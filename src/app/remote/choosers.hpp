#pragma once
// The system's file and folder choosers for the remote windows' boxes: the
// chooser runs on a thread of its own and a chosen path lands in its box.
#include <optional>
#include <string>

#include "base/channel.hpp"

namespace quill {

struct RemoteWindows;

enum class ChooserTarget { SiteKey, SiteLocalFolder, ConnectKey };

struct ChooserJob {
    ChooserTarget target;
    Receiver<std::optional<std::string>> chosen;
};

// "$HOME/.ssh/" when that folder exists, else "".
std::string ssh_folder_start();
// Starts the chooser for the target's box (one at a time).
void start_chooser(RemoteWindows& windows, ChooserTarget target);
// Puts a chosen path into its box; true while a chooser is open.
bool chooser_upkeep(RemoteWindows& windows);

}  // namespace quill
