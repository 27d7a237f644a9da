#pragma once
// Network shares from the Connect to Server dialog: the typed share read
// and mounted through GVfs (the share's password asked through the usual
// sign-in question), in a job of its own; and the shares mounted again at
// every start ("Reconnect when I sign in").
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/job_results.hpp"
#include "app/remote/share_mount.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"
#include "platform/network.hpp"

namespace quill {

struct FilesEnv;
namespace gui {
struct Frame;
}

// The folder to open for a typed share, or the text to show.
std::expected<std::string, std::string> map_network_share(std::string_view typed);

// The mounter given, or GVfs when none is.
ShareMounter or_gvfs(ShareMounter mount);
// Mounts on a thread of its own and sends its one result.
void map_share_job(std::string typed, ShareMounter mount, Sender<ConnectResult> result);

// The share a typed or listed address names, as it is kept in the list of
// shares to reconnect: "smb://server/share" (anything below the share
// left out); none when the text names no share.
std::optional<std::string> share_root_uri(std::string_view address);
// Adds the share to the list unless the same share is there already.
void remember_share(std::vector<std::string>& shares, std::string_view address);
// Takes the share out of the list; true when it was there.
bool forget_share(std::vector<std::string>& shares, std::string_view address);

// The listed network connections, then each share to reconnect that none
// of them is, as a remembered (not connected) one at its address.
std::vector<platform::NetConnection> with_shares_to_reconnect(std::vector<platform::NetConnection> listed,
                                                              const std::vector<std::string>& shares);
// True for a remembered entry that is a share to reconnect: it is mounted
// by its address, and disconnecting it only takes it off the list.
bool is_share_to_reconnect(std::string_view path);

// Mounts every share of the list in turn. Each failure is logged; the one
// text to show is the first failure's, with the number of others after
// it. Nothing when every share is mounted.
std::optional<std::string> reconnect_shares(const std::vector<std::string>& shares, const ShareMounter& mount);

// Starts mounting the saved shares to reconnect with the Remote windows'
// mounter, the first time it is called in a run, on a thread of its own; then takes its outcome without
// waiting: a failure goes to the status line, and the network places are
// listed again once every share has been tried.
void share_reconnect_upkeep(FilesEnv& app, const gui::Frame& frame);

// Runs a mount change on the network listing's thread, then lists the
// network connections again; a failure's text reaches the status line.
void mount_change_then_list(FilesEnv& app, std::function<Result<void>()> change);

}  // namespace quill
