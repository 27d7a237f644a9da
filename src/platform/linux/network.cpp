// Network connections on Linux: the network mounts of the mount table, as the
// drive list tells them apart.
#include "platform/network.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/drives.hpp"

namespace quill::platform {

namespace {

void add_once(std::vector<NetConnection>& out, const std::string& path, const std::string& remote_name) {
    const bool listed = std::any_of(out.begin(), out.end(), [&](const NetConnection& c) { return c.path == path; });
    if (!listed) out.push_back(NetConnection{path, remote_name, false});
}

}  // namespace

std::vector<NetConnection> network_connections_in(std::string_view mountinfo) {
    const std::vector<MountEntry> entries = parse_mountinfo(mountinfo);
    std::vector<NetConnection> out;
    for (const DriveMount& mount : drive_mounts(entries))
        if (mount.is_remote) add_once(out, mount.mount_point, mount.source);
    // Shares of a virtual machine's host (9p) are no drives but reach
    // another computer's files all the same.
    for (const MountEntry& entry : entries)
        if (entry.fs_type == "9p") add_once(out, entry.mount_point, entry.source);
    return out;
}

std::vector<NetConnection> list_network_connections() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return network_connections_in(text.str());
}

}  // namespace quill::platform
