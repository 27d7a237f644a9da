#pragma once
// The drives of this computer: the mounted file systems that hold files a
// user may scan (pseudo file systems, optical discs, snap images and extra
// mounts of one device left out), with their labels and space, and whether
// each is a network mount.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::platform {

// One line of the system's mount table, escapes (such as "\040" for a
// space) undone.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string fs_root;      // the folder of the file system seen here; not "/" for a bind mount
    std::string mount_point;
    std::string fs_type;      // "ext4", "nfs4", "fuse.sshfs", ...
    std::string source;       // "/dev/sda1", "server:/export", ...
};

// Parses mount-table text in the form of /proc/self/mountinfo; lines that do
// not have that form are left out.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

struct DriveMount {
    std::string mount_point;
    std::string source;
    unsigned major = 0;
    unsigned minor = 0;
    bool is_remote = false;
};

// The mounts that are drives, ordered by mount point: local disks and
// network mounts, each device once (at its shortest mount point, preferring
// the mount of its whole file system); a mount hidden under a later one at
// the same place is left out. The root "/" is always a drive.
std::vector<DriveMount> drive_mounts(std::span<const MountEntry> entries);

// The space of a file system as its user has it: `free` is what the user
// can still write (the blocks reserved for the administrator left out) and
// `total` what the user's files can fill, used + free, so that total − free
// is what is used and used / total the share used as `df` shows it.
struct VolumeSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

// The space from a file system's block counts: all blocks, the free ones,
// those of them a user may take, and the block size. The total is every
// block and free the blocks a user may take, as `df` shows Size and Avail.
VolumeSpace space_from_blocks(std::uint64_t blocks, std::uint64_t free_blocks, std::uint64_t available_blocks,
                              std::uint64_t unit);

// Total and free bytes of the file system holding `path`; waits as long as
// the system does (a dead network mount may never answer).
std::optional<VolumeSpace> volume_space(const std::string& path);

using SpaceProbe = std::function<std::optional<VolumeSpace>(const std::string& path)>;

// Asks the space of every path at once, each on a thread of its own, and
// waits at most `limit` in all: a path whose answer has not come by then
// (or that failed) gives nothing. Threads still waiting are left behind.
std::vector<std::optional<VolumeSpace>> volume_spaces(const std::vector<std::string>& paths,
                                                      std::chrono::milliseconds limit, SpaceProbe probe = volume_space);

// Labels by device, read from a folder of links named by label (udev's
// /dev/disk/by-label); the label of a mount, or "" when it has none.
class VolumeLabels {
public:
    explicit VolumeLabels(const std::string& by_label_folder = "/dev/disk/by-label");
    std::string label_of(const DriveMount& mount) const;

private:
    struct Known {
        std::string label;
        std::string device_path;  // where the link leads, resolved
        std::optional<std::pair<unsigned, unsigned>> device_number;
    };
    std::vector<Known> known_;
};

// A drive as the rest of the program sees it.
struct MountedVolume {
    std::string root;  // the mount point
    std::string label;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    bool is_remote = false;
};

// The drives of this computer, ordered by mount point. A drive whose space
// cannot be told within two seconds (for all drives together) is left out.
std::vector<MountedVolume> mounted_volumes();

// Linux distributions installed beside the system: none here.
std::vector<std::string> linux_distributions();

}  // namespace quill::platform
