#pragma once
// The list of this computer's drives, read on a short-lived background thread
// so the interface never waits on a slow volume; the interface keeps the
// newest list it received.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"

namespace quill {

struct Drive {
    std::string root;   // where the drive's files begin (its mount point)
    std::string label;  // "" when the volume has none or cannot tell
    std::uint64_t total = 0;
    std::uint64_t free = 0;  // what the user can still write (see platform::VolumeSpace)
    bool is_remote = false;
    bool operator==(const Drive&) const = default;
};

// The drive-list message: the drives and the installed Linux distributions'
// paths, sent together once.
struct DriveList {
    std::vector<Drive> drives;
    std::vector<std::string> wsl;
};

// This computer's drives, in root order. A drive that cannot tell its size
// in time is left out; one without a label is listed without one.
std::vector<Drive> list_drives();

// The drives that are not network mounts, in the order given; the sidebar's
// Drives section lists these, network drives appear under Network & Remote.
std::vector<Drive> local_drives(const std::vector<Drive>& drives);

// The paths of the Linux distributions installed beside the system, sorted
// with lowercase_text_less. Always empty on Linux.
std::vector<std::string> wsl_distributions();

// The order of the distribution list: both texts fully lower-cased (invalid
// UTF-8 replaced), then compared byte by byte.
bool lowercase_text_less(std::string_view a, std::string_view b);

// Starts a listing on a detached thread and gives the receiving end, which
// the interface keeps as the pending listing (dropping an older one, whose
// result is then lost). When no thread can be started the listing runs on
// the calling thread, so the message is there at once.
Receiver<DriveList> start_drive_listing();

// The byte total a scan of `path` is expected to reach: total − free
// (never below 0) of the drive whose root is that path, compared with
// trailing separators and "." steps removed.
std::optional<std::uint64_t> whole_drive_estimate(std::span<const Drive> drives, std::string_view path);

}  // namespace quill
