#pragma once
// Network shares (SMB) mounted through GVfs: the mount itself, with the
// share's password asked of the user when GVfs needs one, the texts of its
// errors, and the network form of a local path under a share.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quill::platform {

// What the user gave for a share that needs signing in.
struct ShareLogin {
    std::string password;
    bool remember = false;  // GVfs may keep it in the keyring
};
// Asked when the share needs a password (`again` after a refused one);
// none cancels the mount.
using ShareLoginAsk = std::function<std::optional<ShareLogin>(bool again)>;

// True when GVfs handles smb:// addresses in this session.
bool gvfs_smb_available();
// "smb://server/share" with the server and share names escaped.
std::string share_uri(std::string_view server, std::string_view share);
// Mounts the share (an already mounted one is fine) and gives the local
// folder it is reached at; a failure carries `gio_error_text`.
Result<std::string> mount_share(const std::string& uri, const ShareLoginAsk& ask);

// The user's text for a GIO error code and message.
std::string gio_error_text(int code, std::string_view message);
// GIO's codes the texts above tell apart (GIOErrorEnum's values).
enum class GioCode : int { Failed = 0, NotFound = 1, PermissionDenied = 14, Cancelled = 19, Busy = 26, FailedHandled = 30, HostNotFound = 28, AlreadyMounted = 17 };

// The network form ("smb://server/share/rest") of a path under a cifs or
// smb3 mount of the mount-table text, or under a GVfs smb folder of
// `gvfs_folder`; none for other paths.
std::optional<std::string> unc_path_in(std::string_view path, std::string_view mountinfo, std::string_view gvfs_folder);
// The same against this process's mount table and GVfs folder.
std::optional<std::string> unc_path(std::string_view path);

}  // namespace quill::platform
