#pragma once
// The Remote windows' frame in the Files and Remote workspaces: the windows
// drawn after the workspace's panels and the outcomes of their small jobs.
#include <string>

namespace quill {

struct FilesEnv;
namespace gui {
struct Frame;
}

// The Remote windows for this frame, after the workspace's panels: the
// question over them all, then Site Manager, log and Properties, Connect
// to Server; and the outcomes of their small jobs.
void remote_windows_frame(FilesEnv& app, gui::Frame& frame);

// "Forget Saved Password": removes the site's password from the keychain
// on a worker; its outcome shows in the status line once it answers.
void forget_password_in_background(FilesEnv& app, const std::string& url);
// The outcome text of removing a saved password, from whether one was
// there before and after.
std::string forget_outcome_text(bool was_kept, bool still_kept);

}  // namespace quill
