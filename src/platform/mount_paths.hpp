#pragma once
// The address other computers reach an item on a network mount by: the
// mount's source from the mount table turned into an smb:// or nfs:// URL.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.hpp"

namespace quill::platform {

// The network address of `path` given the mount table: a cifs or smb3
// mount of "//srv/share" gives "smb://srv/share/rest", an nfs mount of
// "srv:/exp" gives "nfs://srv/exp/rest", a GVfs folder
// ".../gvfs/smb-share:server=S,share=SH/rest" gives "smb://S/SH/rest".
// None for a path on no network mount (the deepest mount holding it counts).
std::optional<std::string> network_path_in(std::string_view path, const std::vector<MountEntry>& mounts);
// The same with this process's mount table, read once a second at most.
std::optional<std::string> network_path(std::string_view path);

}  // namespace quill::platform
