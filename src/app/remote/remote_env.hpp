#pragma once
// What the Remote workspace's windows reach of the window around them:
// their own state and the saved record of the panes, which holds the saved
// servers. The App holds one for the whole run.
#include "app/remote/remote_state.hpp"
#include "saved/files.hpp"

namespace quill {

struct RemoteEnv {
    RemoteWindows& remote;
    FilesPrefs& files_prefs;
};

}  // namespace quill
