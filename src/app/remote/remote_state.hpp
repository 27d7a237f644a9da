#pragma once
// The Remote workspace's windows as the App keeps them: each is
// present exactly while it is open.
#include <optional>
#include <string>
#include <vector>

#include "app/remote/choosers.hpp"
#include "app/remote/questions.hpp"
#include "app/remote/server_windows.hpp"
#include "app/remote/share_mount.hpp"
#include "app/remote/site_form.hpp"

namespace quill {

struct RemoteWindows {
    // The Site Manager's form.
    std::optional<SiteForm> site_manager;
    // The Connect to Server dialog's form (its job's share of the results
    // is the Files jobs' `connect_dialog`).
    std::optional<ConnectForm> connect;
    // The questions of the remote layer.
    QuestionState questions;
    // The root text of the server whose connection log shows.
    std::string log_root;
    // The Properties window of a server item.
    std::optional<RemotePropsState> props;
    // Keychain removals asked from the sidebar: their outcome texts.
    std::vector<Receiver<std::string>> forget_jobs;
    // The file or folder chooser open for one of their boxes.
    std::optional<ChooserJob> chooser;
    // What mounts a network share (none: GVfs), and the saved shares
    // mounted again at start.
    ShareMounter mount_share;
    ShareReconnect reconnect;
};

}  // namespace quill
