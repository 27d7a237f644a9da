// Drives on Linux: the mount table from /proc/self/mountinfo, the space of
// each mount from statvfs (asked on helper threads with a time limit, since
// a dead network mount never answers), labels from udev's by-label links.
#include "platform/drives.hpp"
#include "base/text.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace quill::platform {

namespace {

namespace fs = std::filesystem;

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Undoes the mount table's escapes: a backslash and three octal digits.
std::string unescape_octal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) && is_octal(text[i + 3])) {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

std::optional<unsigned> parse_unsigned(std::string_view text) {
    if (text.size() > 9) return std::nullopt;
    return parse_decimal(text).transform([](std::uint64_t v) { return static_cast<unsigned>(v); });
}

// File systems that hold no user files of their own, or that are read-only
// images and discs rather than drives.
constexpr std::string_view kNotDrives[] = {
    "proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs",
    "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
    "ramfs", "rpc_pipefs", "nsfs", "selinuxfs", "nfsd", "devfs", "zram", "overlay", "squashfs", "erofs",
    "iso9660", "udf", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse"};

constexpr std::string_view kNetworkTypes[] = {"nfs",   "nfs4",  "cifs",      "smb3",  "smbfs",   "ncpfs",
                                              "afs",   "ceph",  "glusterfs", "davfs", "lustre",  "beegfs",
                                              "orangefs", "coda", "gpfs"};

// FUSE file systems (type "fuse.NAME") that reach a server.
constexpr std::string_view kNetworkFuse[] = {"sshfs",     "rclone",   "s3fs",      "gcsfuse", "davfs2",
                                             "curlftpfs", "smbnetfs", "glusterfs", "ceph-fuse", "afpfs",
                                             "goofys",    "juicefs",  "blobfuse",  "blobfuse2"};

// File systems whose source is no device path but that are local disks.
constexpr std::string_view kPoolTypes[] = {"zfs", "btrfs", "bcachefs"};

bool contains(std::span<const std::string_view> set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// True for file systems reached over the network (NFS, SMB, sshfs and other
// network FUSE mounts, ...).
bool is_network_mount(const MountEntry& entry) {
    const std::string_view type = entry.fs_type;
    if (contains(kNetworkTypes, type)) return true;
    if (type.starts_with("fuse.")) {
        const std::string_view subtype = type.substr(5);
        if (contains(kNetworkFuse, subtype)) return true;
        if (contains(kNotDrives, type)) return false;
        // Other FUSE mounts of "host:path" or "user@host" sources reach a server.
        return !entry.source.starts_with("/") &&
               (entry.source.find(':') != std::string::npos || entry.source.find('@') != std::string::npos);
    }
    return false;
}

bool is_drive(const MountEntry& entry) {
    if (entry.mount_point == "/") return true;
    if (is_network_mount(entry)) return true;
    if (contains(kNotDrives, entry.fs_type)) return false;
    if (contains(kPoolTypes, entry.fs_type)) return true;
    return entry.source.starts_with("/dev/");
}

// Udev writes unusual characters of a label as "\x" and two hex digits.
std::string decode_udev_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex_value(name[i + 2]) >= 0 && hex_value(name[i + 3]) >= 0) {
            out += static_cast<char>(hex_value(name[i + 2]) * 16 + hex_value(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string resolved(const std::string& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : real.string();
}

// How long mounted_volumes waits for the space of all drives together.
constexpr std::chrono::milliseconds kSpaceTimeLimit{2000};

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = split_fields(text.substr(pos, end - pos));
        pos = end + 1;

        // id parent major:minor root mount-point options [optional...] - type source super-options
        if (fields.size() < 10) continue;
        const auto separator = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
        if (separator == fields.end() || fields.end() - separator < 3) continue;
        const std::string_view device = fields[2];
        const std::size_t colon = device.find(':');
        if (colon == std::string_view::npos) continue;
        const auto major = parse_unsigned(device.substr(0, colon));
        const auto minor = parse_unsigned(device.substr(colon + 1));
        if (!major || !minor) continue;

        MountEntry entry;
        entry.major = *major;
        entry.minor = *minor;
        entry.fs_root = unescape_octal(fields[3]);
        entry.mount_point = unescape_octal(fields[4]);
        entry.fs_type = unescape_octal(separator[1]);
        entry.source = unescape_octal(separator[2]);
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<DriveMount> drive_mounts(std::span<const MountEntry> entries) {
    // A later mount at the same place hides the earlier one.
    std::map<std::string, const MountEntry*> visible;
    for (const MountEntry& entry : entries) visible[entry.mount_point] = &entry;

    // One drive per device: the mount of the whole file system first, then
    // the shortest mount point, then the first in mount-point order.
    std::map<std::pair<unsigned, unsigned>, const MountEntry*> by_device;
    for (const auto& [point, entry] : visible) {
        if (!is_drive(*entry)) continue;
        auto [it, inserted] = by_device.try_emplace({entry->major, entry->minor}, entry);
        if (inserted) continue;
        const MountEntry* kept = it->second;
        const bool whole = entry->fs_root == "/", kept_whole = kept->fs_root == "/";
        const bool better = entry->mount_point == "/" ||
                            (kept->mount_point != "/" &&
                             (whole != kept_whole ? whole : entry->mount_point.size() < kept->mount_point.size()));
        if (better) it->second = entry;
    }

    std::vector<DriveMount> out;
    for (const auto& [device, entry] : by_device)
        out.push_back(DriveMount{entry->mount_point, entry->source, entry->major, entry->minor, is_network_mount(*entry)});
    std::sort(out.begin(), out.end(),
              [](const DriveMount& a, const DriveMount& b) { return a.mount_point < b.mount_point; });
    return out;
}

VolumeSpace space_from_blocks(std::uint64_t blocks, std::uint64_t free_blocks, std::uint64_t available_blocks,
                              std::uint64_t unit) {
    // As `df` gives them: the size is every block, free what a user can take.
    const std::uint64_t available = std::min({available_blocks, free_blocks, blocks});
    return VolumeSpace{blocks * unit, available * unit};
}

std::optional<VolumeSpace> volume_space(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    return space_from_blocks(st.f_blocks, st.f_bfree, st.f_bavail, unit);
}

std::vector<std::optional<VolumeSpace>> volume_spaces(const std::vector<std::string>& paths,
                                                      std::chrono::milliseconds limit, SpaceProbe probe) {
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::optional<VolumeSpace>> answers;
        std::size_t pending = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->answers.resize(paths.size());
    auto shared_probe = std::make_shared<SpaceProbe>(std::move(probe));
    const auto deadline = std::chrono::steady_clock::now() + limit;

    for (std::size_t i = 0; i < paths.size(); ++i) {
        {
            std::lock_guard guard(shared->lock);
            ++shared->pending;
        }
        try {
            std::thread([shared, shared_probe, i, path = paths[i]] {
                auto answer = (*shared_probe)(path);
                std::lock_guard guard(shared->lock);
                shared->answers[i] = answer;
                --shared->pending;
                shared->changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            std::lock_guard guard(shared->lock);
            --shared->pending;  // no thread: this path gives nothing
        }
    }

    std::unique_lock guard(shared->lock);
    shared->changed.wait_until(guard, deadline, [&] { return shared->pending == 0; });
    // Answers arriving after this copy go nowhere.
    return shared->answers;
}

VolumeLabels::VolumeLabels(const std::string& by_label_folder) {
    std::error_code ec;
    for (fs::directory_iterator it(by_label_folder, ec), end; !ec && it != end; it.increment(ec)) {
        Known known;
        known.label = decode_udev_name(it->path().filename().string());
        known.device_path = resolved(it->path().string());
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            known.device_number = std::make_pair(major(st.st_rdev), minor(st.st_rdev));
        known_.push_back(std::move(known));
    }
}

std::string VolumeLabels::label_of(const DriveMount& mount) const {
    if (mount.is_remote) return {};
    const std::pair<unsigned, unsigned> number{mount.major, mount.minor};
    for (const Known& known : known_) {
        if (known.device_number && *known.device_number == number) return known.label;
    }
    if (!mount.source.starts_with("/")) return {};
    const std::string source = resolved(mount.source);
    for (const Known& known : known_) {
        if (known.device_path == source) return known.label;
    }
    return {};
}

std::vector<MountedVolume> mounted_volumes() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const auto mounts = drive_mounts(parse_mountinfo(text.str()));

    std::vector<std::string> points;
    for (const DriveMount& mount : mounts) points.push_back(mount.mount_point);
    const auto spaces = volume_spaces(points, kSpaceTimeLimit);
    const VolumeLabels labels;

    std::vector<MountedVolume> out;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        if (!spaces[i]) continue;  // no answer in time, or no answer at all
        out.push_back(MountedVolume{mounts[i].mount_point, labels.label_of(mounts[i]), spaces[i]->total,
                                    spaces[i]->free, mounts[i].is_remote});
    }
    return out;
}

std::vector<std::string> linux_distributions() { return {}; }

}  // namespace quill::platform
