#pragma once
// The network connections of this computer: on Linux, the mounted network
// file systems (NFS, SMB, sshfs and other network mounts).
#include <string>
#include <string_view>
#include <vector>

namespace quill::platform {

// One network connection.
struct NetConnection {
    std::string path;         // the folder to open: the mount point
    std::string remote_name;  // what is mounted there, such as "server:/export"
    bool remembered = false;  // only remembered, not connected (never on Linux)
    bool operator==(const NetConnection&) const = default;
};

// The network mounts listed in mount-table text in the form of
// /proc/self/mountinfo, ordered by mount point, each mount point once.
std::vector<NetConnection> network_connections_in(std::string_view mountinfo);

// The network mounts of this process's mount table. Never fails: a table
// that cannot be read gives an empty list.
std::vector<NetConnection> list_network_connections();

}  // namespace quill::platform
