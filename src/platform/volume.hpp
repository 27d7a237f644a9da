#pragma once
// Which storage device holds a local path, for deciding whether a drop
// copies (another device) or moves (the same one).
#include <cstdint>
#include <optional>
#include <string_view>

namespace quill::platform {

// The device number of the path, or of its nearest ancestor that exists
// (a path being made need not exist yet); none for a relative path with no
// existing ancestor or when nothing can be read.
std::optional<std::uint64_t> device_of(std::string_view path);

// The identity of a folder (device and inode), for telling whether two
// paths reach the same folder through a link or a bind mount; none when
// the path is no folder or cannot be read. A symbolic link is followed
// only when `follow` is set.
struct ItemIdentity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const ItemIdentity&) const = default;
};
std::optional<ItemIdentity> folder_identity(std::string_view path, bool follow);

}  // namespace quill::platform
