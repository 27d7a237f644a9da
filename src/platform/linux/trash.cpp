// The freedesktop Trash on Linux: trash folders checked through descriptors,
// info files made with O_EXCL before the item is renamed (never replacing)
// into files/.
#include "platform/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "platform/file_ops.hpp"
#include "platform/linux/descriptors.hpp"

namespace quill::platform {
namespace {

using detail::errno_text;
using detail::Fd;
using detail::folder_of;
using detail::join_path;
using detail::name_of;
using detail::write_all;

constexpr std::string_view kInfoEnding = ".trashinfo";
// Info files longer than this are not ours to read.
constexpr std::size_t kInfoLimit = 64 * 1024;

std::unexpected<Error> refusal(const std::string& why) {
    return fail(fmt::format("Couldn't move it to the {}: {}", kBinName, why));
}

std::string home_trash() {
    // A relative XDG_DATA_HOME counts as unset. An unset or empty HOME gives /.local/share/Trash.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return join_path(data, "Trash");
    const char* home = std::getenv("HOME");
    return join_path(join_path(home && home[0] ? home : "/", ".local/share"), "Trash");
}

// A folder that is ours to keep a trash in: opened without following a link,
// made 0700 first when missing and `make` is set.
Fd own_folder(int dirfd, const std::string& name, bool make) {
    // The result is not looked at: an existing folder fails with EEXIST, and the open below
    // decides either way. The owner is then read from the descriptor, so the folder tested is the
    // one the caller gets.
    if (make) ::mkdirat(dirfd, name.c_str(), 0700);
    Fd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) return Fd();
    return fd;
}

// The trash folder at `root` with files/ and info/ in it, each a real folder
// of ours; made where missing when `make`.
bool usable_trash(const std::string& root, bool make) {
    if (make) {
        std::error_code ignored;
        std::filesystem::create_directories(folder_of(root), ignored);
    }
    // Links are followed on the way to the parent; only the trash folder itself and the two
    // folders in it must be real ones.
    Fd parent(::open(folder_of(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return false;
    Fd trash = own_folder(parent.get(), name_of(root), make);
    return trash && own_folder(trash.get(), "files", make) && own_folder(trash.get(), "info", make);
}

std::uint64_t device_of(const std::string& path) {
    struct stat st {};
    // All bits set stands for a failed lookup. Two failed lookups compare as equal, so topdir_of
    // goes on climbing then, and stops at "/" at the latest.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_dev : ~std::uint64_t(0);
}

// The top folder of the mount holding `folder` (a resolved path): the
// nearest folder above that is a mount's root or whose parent lies on
// another device.
std::string topdir_of(std::string folder) {
    for (;;) {
        if (folder == "/") return folder;
        struct statx sx {};
        // The mask says whether the system reports the mount-root attribute at all; where it
        // doesn't, the device comparison below decides. The attribute also finds a bind mount,
        // whose parent can lie on the same device.
        if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0 &&
            (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return folder;
        const std::string parent = folder_of(folder);
        if (device_of(parent) != device_of(folder)) return folder;
        folder = parent;
    }
}

// The trashes at a mount's top folder, in the order they are tried.
std::vector<TrashFolder> topdir_trashes(const std::string& topdir, bool make) {
    std::vector<TrashFolder> out;
    const std::string uid = std::to_string(::geteuid());
    const std::string shared = join_path(topdir, ".Trash");
    struct stat st {};
    // The shared folder counts only as a real directory (lstat, so not a link) with the sticky
    // bit, which keeps users from removing or renaming each other's entries. For user 1000 and the
    // top folder /mnt/disk, the order is /mnt/disk/.Trash/1000, then /mnt/disk/.Trash-1000.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = join_path(shared, uid);
        if (usable_trash(mine, make)) out.push_back({mine, topdir});
    }
    const std::string own = join_path(topdir, ".Trash-" + uid);
    if (usable_trash(own, make)) out.push_back({own, topdir});
    return out;
}

// The trashes to try for a resolved item path, in order. With `make` set they are places to move
// the item to, and missing folders are created; without it they are places to search, and nothing
// is created. An empty `topdir` in a result marks the home trash, for which move_to_trash records
// the full path.
std::vector<TrashFolder> trashes_for(const std::string& item, bool make) {
    std::vector<TrashFolder> out;
    const std::string home = home_trash();
    const std::uint64_t device = device_of(item);
    const bool home_usable = usable_trash(home, make);
    // A rename can't cross devices, so for a move the home trash is offered only when it lies on
    // the item's own device.
    if (home_usable && device_of(home) == device) out.push_back({home, ""});
    const std::string topdir = topdir_of(folder_of(item));
    for (TrashFolder& trash : topdir_trashes(topdir, make))
        if (std::none_of(out.begin(), out.end(), [&](const TrashFolder& t) { return t.root == trash.root; }))
            out.push_back(std::move(trash));
    // The lookup also reads the home trash of an item on another device
    // (another program may have copied it there).
    if (!make && home_usable && (out.empty() || out.front().root != home)) out.push_back({home, ""});
    return out;
}

// The name in files/ for the n-th try: the item's name, then "stem.2.ext",
// "stem.3.ext", …, cut so that the info file's name still fits.
std::string trash_name(const std::string& name, int n) {
    std::string stem = name.substr(0, stem_length(name));
    const std::string extension = name.substr(stem.size());
    const std::string number = n > 1 ? fmt::format(".{}", n) : std::string();
    // The info file's name is the longer of the two, so it sets the limit: 255 - 10 = 245 bytes
    // for the stored name. A 250-byte stem with ".txt" on the second try has 2 + 4 fixed bytes, so
    // the stem is cut to 239.
    const std::size_t room = NAME_MAX - kInfoEnding.size();
    const std::size_t fixed = number.size() + extension.size();
    if (stem.size() + fixed > room) {
        // The cut steps back while it would fall on a UTF-8 continuation byte (10xxxxxx), so no
        // character is split. At least one byte of the stem stays.
        std::size_t keep = room > fixed ? room - fixed : 1;
        while (keep > 1 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + number + extension;
}

std::string local_time_text(std::time_t when) {
    std::tm local {};
    ::localtime_r(&when, &local);
    // Local time in whole seconds with no zone, the form parse_trashinfo reads back through
    // mktime.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

// Reads a small regular file without following a link or waiting.
std::optional<std::string> read_small_file(int dirfd, const std::string& name) {
    // O_NONBLOCK keeps a FIFO of this name from holding up the open. Type and size are then taken
    // from the descriptor, so they belong to the file that is read.
    Fd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > kInfoLimit)
        return std::nullopt;
    std::string text(std::size_t(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A file that shrank since fstat, or a read error, ends the loop, and the text is cut to
        // what was read. Growth after fstat is not read.
        if (n <= 0) break;
        got += std::size_t(n);
    }
    text.resize(got);
    return text;
}

}  // namespace

// Resolves the links in the folder part but leaves the last name alone, so a symbolic link is
// itself the item, not what it points to. Trailing slashes are dropped first because lstat would
// follow a link written as "link/". Moving and finding both go through here, so their paths
// compare as plain strings.
std::string trash_item_path(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code ec;
        absolute = join_path(std::filesystem::current_path(ec).string(), path);
    }
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    std::string name = name_of(absolute);
    // "." and ".." are no names of an item, so the path is tidied as text: "/a/b/.." becomes
    // "/a/", then "/a", with the name "a".
    if (name == "." || name == "..") {
        absolute = std::filesystem::path(absolute).lexically_normal().string();
        while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
        name = name_of(absolute);
    }
    if (absolute == "/") return absolute;
    // realpath fails when the folder no longer exists, as can happen when looking up an item
    // deleted along with it. The path is then normalised as text only.
    char* resolved = ::realpath(folder_of(absolute).c_str(), nullptr);
    std::string folder = resolved ? resolved : std::filesystem::path(folder_of(absolute)).lexically_normal().string();
    std::free(resolved);
    return join_path(folder, name);
}

// Not a plain query: it creates missing trash folders, as a move would.
std::vector<TrashFolder> trash_folders_for(const std::string& path) { return trashes_for(trash_item_path(path), true); }

// Reads the text of an info file strictly: nothing is returned unless the first group is [Trash
// Info] and holds exactly one valid Path and one valid DeletionDate. Other keys, comments and
// blank lines are passed over.
std::optional<TrashInfo> parse_trashinfo(std::string_view text) {
    std::optional<std::string> path;
    std::optional<std::chrono::system_clock::time_point> deleted;
    bool in_group = false, seen_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            if (!seen_group && line != "[Trash Info]") return std::nullopt;
            // Only the first group is read; a later one turns reading off, even with the same
            // name.
            in_group = line == "[Trash Info]" && !seen_group;
            seen_group = true;
            continue;
        }
        if (!seen_group) return std::nullopt;
        if (!in_group) continue;
        if (line.starts_with("Path=")) {
            if (path) return std::nullopt;
            path = percent_decode_strict(line.substr(5));
            if (!path || path->empty()) return std::nullopt;
        } else if (line.starts_with("DeletionDate=")) {
            if (deleted) return std::nullopt;
            const std::string date(line.substr(13));
            std::tm local {};
            int consumed = 0;
            // "2024-03-05T10:20:30" is 19 characters, and %n must report just as many, so fields
            // with fewer digits are refused. Whatever follows the first 19 characters is ignored.
            if (date.size() < 19 ||
                std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &local.tm_year, &local.tm_mon, &local.tm_mday,
                            &local.tm_hour, &local.tm_min, &local.tm_sec, &consumed) != 6 ||
                consumed != 19 || local.tm_mon < 1 || local.tm_mon > 12 || local.tm_mday < 1 || local.tm_mday > 31 ||
                local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 60 || local.tm_year < 1970)
                return std::nullopt;
            local.tm_year -= 1900;
            local.tm_mon -= 1;
            // -1 lets mktime work out whether daylight saving time applied on that date.
            local.tm_isdst = -1;
            const std::time_t when = std::mktime(&local);
            if (when == std::time_t(-1)) return std::nullopt;
            deleted = std::chrono::system_clock::from_time_t(when);
        }
    }
    if (!path || !deleted) return std::nullopt;
    return TrashInfo{std::move(*path), *deleted};
}

// Tries each trash in turn. Creating the info file exclusively claims a stored name, and the item
// is renamed in only after that; when the rename fails, the info file is taken back. A clash of
// names leads to the next number, a trash on another device to the next trash, and other errors
// end the attempt.
Result<BinEntry> move_to_trash(const std::string& path) {
    const std::string item = trash_item_path(path);
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return refusal(errno_text(errno));
    const std::string name = name_of(item);
    if (item == "/" || name.empty()) return refusal(errno_text(EINVAL));
    // The rename below starts from this descriptor, so it acts in the folder opened here even if
    // that folder's path changes meanwhile.
    Fd folder(::open(folder_of(item).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return refusal(errno_text(errno));
    // Stands until another error replaces it, so having no usable trash gives the same message as
    // having them all on other devices.
    int last_error = EXDEV;
    for (const TrashFolder& trash : trashes_for(item, true)) {
        Fd root(::open(trash.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Fd info(root ? ::openat(root.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
        Fd files(root ? ::openat(root.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
        if (!info || !files) continue;
        std::string recorded = item;
        // A mount's trash records paths relative to its top folder, so they still hold when the
        // drive is mounted elsewhere: /mnt/disk/docs/a.txt under /mnt/disk is recorded as
        // docs/a.txt. For the top folder "/" the prefix is a single slash, not two.
        if (!trash.topdir.empty()) {
            const std::string prefix = trash.topdir == "/" ? "/" : trash.topdir + "/";
            if (item.starts_with(prefix)) recorded = item.substr(prefix.size());
        }
        const std::string text = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", percent_encode(recorded),
                                             local_time_text(std::time(nullptr)));
        for (int n = 1; n < 10000; ++n) {
            const std::string stored = trash_name(name, n);
            const std::string info_name = stored + std::string(kInfoEnding);
            Fd out(::openat(info.get(), info_name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out && errno == EEXIST) continue;
            if (!out) return refusal(errno_text(errno));
            // The record is synced before the item moves, so that a crash does not leave a moved
            // item whose origin was never written.
            if (!write_all(out.get(), text) || ::fsync(out.get()) != 0) {
                const int error = errno;
                ::unlinkat(info.get(), info_name.c_str(), 0);
                return refusal(errno_text(error));
            }
            out.reset();
            if (::renameat2(folder.get(), name.c_str(), files.get(), stored.c_str(), RENAME_NOREPLACE) == 0)
                return BinEntry{join_path(join_path(trash.root, "files"), stored),
                                join_path(join_path(trash.root, "info"), info_name)};
            // Kept before unlinkat can change errno. EEXIST here means files/ holds the name
            // although info/ did not, so the next number is tried.
            const int error = errno;
            ::unlinkat(info.get(), info_name.c_str(), 0);
            if (error == EEXIST || error == ENOTEMPTY) continue;
            last_error = error;
            if (error == EXDEV) break;
            return refusal(errno_text(error));
        }
    }
    if (last_error == EXDEV) return refusal("there's no Trash on its drive that it can go to");
    return refusal(errno_text(last_error));
}

Result<std::optional<BinEntry>> delete_to_recycle_bin(const std::string& path) {
    auto entry = move_to_trash(path);
    if (!entry) return std::unexpected(entry.error());
    // On success the entry is always filled in here.
    return std::optional<BinEntry>(std::move(*entry));
}

Result<void> restore_from_trash(const BinEntry& entry, const std::string& path) {
    struct stat st {};
    if (::lstat(entry.data_file.c_str(), &st) != 0)
        return fail(fmt::format("{} isn't in the {} any more.", utf8_lossy(path), kBinName));
    std::error_code ignored;
    std::filesystem::create_directories(folder_of(path), ignored);
    // The info file goes only after the move has succeeded, so a failed restore leaves the entry
    // in the trash complete and still to be found.
    if (auto moved = move_local_item(entry.data_file, path); !moved) return moved;
    ::unlink(entry.info_file.c_str());
    return {};
}

// Finds the entry recorded for `path` whose info file was last written at or after `since`. The
// newest DeletionDate wins. As that holds whole seconds only, a tie goes to the later file time:
// of two entries dated 10:20:30 and written at .2 and .7 of that second, the second is chosen.
std::optional<BinEntry> find_in_recycle_bin(const std::string& path, std::chrono::system_clock::time_point since) {
    const std::string item = trash_item_path(path);
    std::optional<BinEntry> chosen;
    std::chrono::system_clock::time_point chosen_time;
    std::int64_t chosen_written = 0;
    const std::int64_t since_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
    for (const TrashFolder& trash : trashes_for(item, false)) {
        const std::string info_folder = join_path(trash.root, "info");
        Fd info(::open(info_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!info) continue;
        // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and
        // `info` stays open for the lookups by name.
        const int listing = ::fcntl(info.get(), F_DUPFD_CLOEXEC, 0);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            // A failed fdopendir does not take the descriptor over, so it is closed here.
            if (listing >= 0) ::close(listing);
            continue;
        }
        // Relative paths in a record start from here: the mount's top folder, or for the home
        // trash the folder that holds it.
        const std::string base = trash.topdir.empty() ? folder_of(trash.root) : trash.topdir;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // A file named just ".trashinfo" would leave an empty stored name.
            if (name.size() <= kInfoEnding.size() || !name.ends_with(kInfoEnding)) continue;
            struct stat st {};
            if (::fstatat(info.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            const std::int64_t written = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            // Tested before the file is opened, so older entries cost no read.
            if (written < since_ns) continue;
            const auto text = read_small_file(info.get(), name);
            const auto parsed = text ? parse_trashinfo(*text) : std::nullopt;
            if (!parsed) continue;
            // The first character can be read without a check, as parse_trashinfo refuses an empty
            // path.
            const std::string recorded = parsed->path[0] == '/' ? parsed->path : join_path(base, parsed->path);
            if (recorded != item) continue;
            if (chosen && (parsed->deleted < chosen_time || (parsed->deleted == chosen_time && written <= chosen_written)))
                continue;
            // "a.txt.trashinfo" belongs to files/a.txt. Whether that item is still there is not
            // looked at here; restore_from_trash does so.
            const std::string stored = name.substr(0, name.size() - kInfoEnding.size());
            chosen = BinEntry{join_path(join_path(trash.root, "files"), stored), join_path(info_folder, name)};
            chosen_time = parsed->deleted;
            chosen_written = written;
        }
        ::closedir(dir);
    }
    return chosen;
}

}  // namespace quill::platform
