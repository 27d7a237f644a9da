#pragma once
// The network connections of this computer: on Linux, the mounted network
// file systems (NFS, SMB, sshfs and other network mounts).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

// One network connection.
struct NetConnection {
    std::string path;         // the folder to open: the mount point
    std::string remote_name;  // what is mounted there, such as "server:/export"
    bool remembered = false;  // only remembered (an /etc/fstab entry), not mounted now
    bool operator==(const NetConnection&) const = default;
};

// The network mounts listed in mount-table text in the form of
// /proc/self/mountinfo, ordered by mount point, each mount point once.
std::vector<NetConnection> network_connections_in(std::string_view mountinfo);

// The GVfs mounts named in the runtime folder's "gvfs" folder: each entry
// a connection at that folder; "smb-share:server=S,share=SH" is smb://S/SH,
// "sftp:host=H,user=U" sftp://U@H, and other names are listed raw.
std::vector<NetConnection> gvfs_connections_in(const std::string& gvfs_folder, const std::vector<std::string>& names);
// The remote address a GVfs folder name stands for ("" when not known).
std::string gvfs_remote(std::string_view name);

// The network file systems of fstab text (nfs, cifs, sshfs and the like)
// whose mount point is not among `mounted`, as remembered connections.
// Lines that do not have the form are skipped.
std::vector<NetConnection> remembered_in(std::string_view fstab, const std::vector<std::string>& mounted);

// Where the listing looks, injectable for tests.
struct NetworkSources {
    std::string mountinfo = "/proc/self/mountinfo";
    std::string fstab = "/etc/fstab";
    std::optional<std::string> gvfs_folder;  // none: $XDG_RUNTIME_DIR/gvfs
};

// The network mounts of this process's mount table, then the GVfs mounts,
// then the remembered ones. Never fails: a table that cannot be read gives
// nothing.
std::vector<NetConnection> list_network_connections();
std::vector<NetConnection> list_network_connections(const NetworkSources& sources);

// The argument list that unmounts a connection at `path`: `gio mount -u`
// for a GVfs folder, `fusermount3 -u` for a FUSE mount, else `umount`.
std::vector<std::string> disconnect_command(const std::string& path, std::string_view mountinfo,
                                            const std::optional<std::string>& gvfs_folder);

// Runs an argument list (no shell), waits for it and gives its error text
// (the last lines it wrote to its error stream, or how it ended) when it
// fails.
Result<void> run_and_wait(const std::vector<std::string>& args);

// Unmounts the connection at `path`; failure: "Couldn't disconnect {}: {}".
Result<void> disconnect_network_drive(const std::string& path);
// Mounts a remembered connection's mount point (`mount PATH`); failure:
// "Couldn't mount {}: {}".
Result<void> mount_remembered(const std::string& path);

}  // namespace quill::platform
