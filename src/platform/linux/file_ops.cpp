// The local file actions on Linux: walks by descriptors (openat with
// O_NOFOLLOW, unlinkat), copies with copy_file_range into an O_TMPFILE that
// is linked into place at the end, and renames with RENAME_NOREPLACE.
#include "platform/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "platform/linux/descriptors.hpp"
#include "platform/linux/part_lock.hpp"
#include "platform/part_journal.hpp"

namespace quill::platform {
namespace {

using detail::errno_text;
using detail::Fd;
using detail::folder_of;
using detail::join_path;
using detail::name_of;
using detail::write_all;

// One set of hooks for the whole process, built on first use. No lock guards it, so the hooks must
// be set while no file action runs on another thread.
FileOpTestHooks& test_hooks() {
    static FileOpTestHooks hooks;
    return hooks;
}

void call_hook(const std::function<void(const std::string&)>& hook, const std::string& path) {
    if (hook) hook(path);
}

// Takes the code by value, so errno is read at the call, before the formatting in here can change
// it.
std::unexpected<Error> system_fail(const std::string& path, int code) {
    return fail(fmt::format("{}: {}", utf8_lossy(path), errno_text(code)));
}

std::unexpected<Error> refused_special(const std::string& path) {
    return fail(fmt::format("{} is a link or special file; not copied", utf8_lossy(path)));
}

std::unexpected<Error> already_there(const std::string& path) {
    return fail(fmt::format("There's already something at {}.", utf8_lossy(path)));
}

// What a walk needs to know of an entry, read without following a link.
struct Facts {
    // Holds both the kind and the permission bits: S_ISDIR works on it directly, and `& 07777`
    // leaves what chmod takes.
    mode_t mode = 0;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;
    uid_t owner = 0;
    // True only when the kernel says so. False can also mean that it doesn't report this, so walks
    // compare the device as well.
    bool mount_root = false;
    bool operator==(const Facts&) const = default;
};

// When it gives nothing, errno still holds the reason, and callers build their message from it.
std::optional<Facts> facts_at(int dirfd, const char* name, int flags) {
    struct statx sx {};
    if (::statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_UID, &sx) != 0)
        return std::nullopt;
    Facts f;
    f.mode = sx.stx_mode;
    // Major number in the upper half, minor in the lower: 8:1 becomes 8 * 4294967296 + 1 =
    // 34359738369. Such a number compares only with others made here, not with a raw st_dev.
    f.device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    f.inode = sx.stx_ino;
    f.size = sx.stx_size;
    // One number for the whole time: 1 second and 500'000'000 nanoseconds give 1'500'000'000. The
    // places that set times split it again with / and %.
    f.mtime_ns = std::int64_t(sx.stx_mtime.tv_sec) * 1'000'000'000 + sx.stx_mtime.tv_nsec;
    f.owner = sx.stx_uid;
    // The mask tells whether the attribute is reported at all; without it a clear bit would say
    // nothing.
    f.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return f;
}

// Facts of the entry itself: a link is seen as a link, whatever it points to.
std::optional<Facts> own_facts(int dirfd, const std::string& name) {
    return facts_at(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW);
}
// With an empty name the descriptor itself is asked, so the answer is about what was opened even
// when its name now belongs to something else.
std::optional<Facts> open_facts(int fd) { return facts_at(fd, "", AT_EMPTY_PATH); }

// Follows a link in the last component unless `extra` holds O_NOFOLLOW. Walks pass it for each
// entry they go into; place_of leaves it out, so the folder part of a path may be a link.
Fd open_folder(int dirfd, const std::string& name, int extra = 0) {
    return Fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra));
}

// The names in an open folder ("." and ".." left out), read through a copy
// of its descriptor so that the folder stays open; nothing when it can't be
// listed.
std::optional<std::vector<std::string>> names_in(int fd) {
    // closedir closes the descriptor it works on, hence the copy. Both share one read position, so
    // the rewind below is what lets a second listing of the same folder start from the beginning
    // again.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    // readdir gives null both at the end and on an error; only errno tells them apart, so it has
    // to be zero before the loop.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Taken before closedir, which may set errno itself. A listing cut short by an error is
    // dropped whole, so no caller mistakes it for a complete one.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return std::nullopt;
    return names;
}

// Lets the owner write to (and search) an open folder whose entries must go.
bool allow_changes(int fd) {
    // Gives true only when it really changed the mode. A folder whose owner already has write and
    // search gives false, since the refusal then has another cause and a second try would fail the
    // same way.
    const auto f = open_facts(fd);
    if (!f || (f->mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR)) return false;
    // Only adds the owner's rights and keeps the other bits: 0555 becomes 0755. The mask takes off
    // the kind bits, which are no part of a mode to set.
    return ::fchmod(fd, (f->mode & 07777) | S_IRWXU) == 0;
}

// Removes one name from an open folder; when the folder forbids it and
// `may_change_folder`, adds write permission to the folder and tries once
// more.
int unlink_with_retry(int dirfd, const std::string& name, int flags, bool may_change_folder) {
    // Gives 0 or the error code, so callers needn't read errno. They pass false for
    // `may_change_folder` at the top item, because the folder around it is no part of what is
    // removed and must keep its mode.
    if (::unlinkat(dirfd, name.c_str(), flags) == 0) return 0;
    int error = errno;
    if ((error == EACCES || error == EPERM) && may_change_folder && allow_changes(dirfd)) {
        if (::unlinkat(dirfd, name.c_str(), flags) == 0) return 0;
        error = errno;
    }
    return error;
}

// Declared ahead because it and remove_entry call each other, one level of folders at a time.
Result<void> remove_contents(int fd, const std::string& path, std::uint64_t device);

std::unexpected<Error> mount_refused(const std::string& path) {
    return fail(fmt::format("{} is a mount point; it was not entered", utf8_lossy(path)));
}

// Opens the folder entry `name` of `dirfd` (seen as `f`) for a walk that
// removes what is in it, never through a link; a folder its owner may not
// enter is given the right first. Closed, with errno set, when it can't.
Fd open_to_empty(int dirfd, const std::string& name, const std::string& path, const Facts& f) {
    // Runs between the look at the entry and its opening, the moment in which a test can swap the
    // entry for something else.
    call_hook(test_hooks().before_entering, path);
    // O_NOATIME leaves the folder's access time alone, but the system allows it only to the owner
    // or a privileged process and answers EPERM to others; the second open does without it.
    Fd child = open_folder(dirfd, name, O_NOFOLLOW | O_NOATIME);
    if (!child && errno == EPERM) child = open_folder(dirfd, name, O_NOFOLLOW);
    // Only a folder of this user's own is given more rights. The change is made without following
    // links, so a link swapped in doesn't pass it on to its target.
    if (!child && errno == EACCES && f.owner == ::geteuid() &&
        ::fchmodat(dirfd, name.c_str(), (f.mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
        child = open_folder(dirfd, name, O_NOFOLLOW);
    return child;
}

// Removes the entry `name` of the open folder `dirfd` (whose device is
// `device`) with everything in it.
Result<void> remove_entry(int dirfd, const std::string& name, const std::string& path, std::uint64_t device,
                          bool may_change_folder) {
    // The entry can change kind between the look and the open. Each round starts from fresh facts,
    // and after four rounds without success the entry is reported as busy.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto f = own_facts(dirfd, name);
        if (!f) return system_fail(path, errno);
        if (!S_ISDIR(f->mode)) {
            const int error = unlink_with_retry(dirfd, name, 0, may_change_folder);
            // An entry that someone else removed in the meantime is as good as removed here.
            if (error == 0 || error == ENOENT) return {};
            return system_fail(path, error);
        }
        // A mounted file system shows another device; a bind mount of the same one shows only as a
        // mount root, so both are tested. Without this a removal would run on into another drive.
        if (f->device != device || f->mount_root) return mount_refused(path);
        Fd child = open_to_empty(dirfd, name, path, *f);
        if (!child) {
            // Swapped for a link or a file since it was seen: look again.
            if (errno == ELOOP || errno == ENOTDIR) continue;
            if (errno == ENOENT) return {};
            return system_fail(path, errno);
        }
        // Asked again of the open descriptor, since something may have been mounted or swapped in
        // after the first look. From here on the walk works on this descriptor, not on the name.
        const auto opened = open_facts(child.get());
        if (!opened) return system_fail(path, errno);
        if (opened->device != device || opened->mount_root) return mount_refused(path);
        if (auto inside = remove_contents(child.get(), path, device); !inside) return inside;
        // Works only on an empty folder, so a file saved into it after the listing makes this fail
        // instead of being lost.
        const int error = unlink_with_retry(dirfd, name, AT_REMOVEDIR, may_change_folder);
        if (error == 0 || error == ENOENT) return {};
        return system_fail(path, error);
    }
    return system_fail(path, EBUSY);
}

// Stops at the first entry that can't go; what went before it is gone. Entries are removed with
// leave to change this folder's mode, since the folder is itself being emptied.
Result<void> remove_contents(int fd, const std::string& path, std::uint64_t device) {
    auto names = names_in(fd);
    // A folder opened without trouble can still refuse to be searched, so the owner's rights are
    // added once and the listing is repeated.
    if (!names && errno == EACCES && allow_changes(fd)) names = names_in(fd);
    if (!names) return system_fail(path, errno);
    for (const std::string& name : *names)
        if (auto removed = remove_entry(fd, name, join_path(path, name), device, true); !removed) return removed;
    return {};
}

// A path's folder, open, and its last component; fails for a path that names
// no entry of a folder ("/", ".", "..").
struct Placed {
    // Stays open for the whole action. Later steps name the entry relative to it, so renaming a
    // folder higher up in the path doesn't send them elsewhere.
    Fd folder;
    std::string name;
};
// Turns a path into an open folder and a name, the form in which the walks take their entries. The
// item needn't exist, only its folder must: destinations come through here as well.
Result<Placed> place_of(const std::string& path) {
    const std::string name = name_of(path);
    if (path.empty() || name.empty() || name == "/" || name == "." || name == "..")
        return fail(fmt::format("{}: {}", utf8_lossy(path), errno_text(EINVAL)));
    Fd folder = open_folder(AT_FDCWD, folder_of(path));
    if (!folder) return system_fail(folder_of(path), errno);
    return Placed{std::move(folder), name};
}

// Moves the data of `in` (of `size` bytes when opened) into `out`, in steps
// of kCopyStep from kSteppedCopyFrom up, asking `go_on` before each step.
Result<void> copy_data(int in, int out, std::uint64_t size, const CopyProgress& progress, const std::string& dst_path) {
    std::uint64_t written = 0;
    // The size only picks the way of copying; the loop runs to the real end of the file, so a file
    // that grew is copied with what was added. Below kSteppedCopyFrom it asks for up to 1 GiB at a
    // time and doesn't call `go_on`.
    const bool stepped = size >= kSteppedCopyFrom;
    const std::size_t step = stepped ? kCopyStep : std::size_t(1) << 30;
    // Also tells which way is in use: while it is empty the kernel copies, once it has a size read
    // and write do.
    std::vector<char> buffer;  // only when the system can't copy by itself
    for (;;) {
        if (stepped && progress.go_on && !progress.go_on()) return std::unexpected(Error::stopped());
        ssize_t n;
        if (buffer.empty()) {
            n = ::copy_file_range(in, nullptr, out, nullptr, step, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                // Both ways move the descriptors' own positions, so a switch after some steps goes
                // on where the last one ended. Nothing is copied twice or left out.
                buffer.resize(kCopyStep);
                continue;
            }
        } else {
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0 && !write_all(out, std::string_view(buffer.data(), std::size_t(n))))
                return std::unexpected(Error(errno_text(errno)));
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(Error(errno_text(errno)));
        if (n == 0) return {};
        if (progress.bytes_done) progress.bytes_done->fetch_add(std::uint64_t(n));
        written += std::uint64_t(n);
        if (test_hooks().after_copy_step) test_hooks().after_copy_step(dst_path, written);
    }
}

// Modes are handed over as std::uint32_t, in make_folder_for_copy for one; the build stops where
// mode_t is another type.
static_assert(std::is_same_v<mode_t, std::uint32_t>);

// The order is place, kind, size, inode, time, and the std::get<0> to <4> calls further down rely
// on it. A folder's size is set to 0, because it depends on the file system and would differ
// between a source and its copy.
MadeItems::Item made_item(const std::string& place, const Facts& f) {
    return {place, f.mode & S_IFMT, S_ISDIR(f.mode) ? 0 : f.size, f.inode, f.mtime_ns};
}

// Copies one regular file; gives the facts of the file it named.
Result<Facts> copy_file_at(int src_dir, const std::string& name, const std::string& src_path, int dst_dir,
                           const std::string& dst_name, const std::string& dst_path, const CopyProgress& progress,
                           bool& taken) {
    // The entry may have been swapped since it was looked at, so the open itself must refuse links
    // and must not wait on a pipe. ELOOP stands for a link, ENXIO and ENODEV for special files
    // that can't be opened this way.
    Fd in(::openat(src_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in && (errno == ELOOP || errno == ENXIO || errno == ENODEV)) return refused_special(src_path);
    if (!in) return system_fail(src_path, errno);
    struct stat st {};
    // The kind is checked on the open file, so what passes the check is what is read. O_NONBLOCK
    // has done its work by then and is taken off again.
    if (::fstat(in.get(), &st) != 0) return system_fail(src_path, errno);
    if (!S_ISREG(st.st_mode)) return refused_special(src_path);
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (progress.status) progress.status(name);

    // Only the owner can read the file while it fills; the source's own mode follows once all data
    // is in.
    auto out = PendingFile::make(dst_dir, dst_name, 0600);
    if (!out) return fail(fmt::format("{}: {}", utf8_lossy(dst_path), out.error().message));
    if (auto data = copy_data(in.get(), out->fd(), std::uint64_t(st.st_size), progress, dst_path); !data) {
        if (data.error() == Error::stopped()) return std::unexpected(data.error());
        return fail(fmt::format("{}: {}", utf8_lossy(dst_path), data.error().message));
    }
    ::fchmod(out->fd(), st.st_mode & 07777);
    // Times are set after the data, since writing would move the modification time. Mode and times
    // both come before the name, so whoever finds the file under its name finds it finished.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out->fd(), times);
    call_hook(test_hooks().before_naming, dst_path);
    // Up to here the destination name doesn't exist. On a failure `out` goes out of scope and
    // takes the unfinished file with it.
    const int error = out->give_name(dst_name);
    if (error == EEXIST) {
        // Lets a caller tell a taken name, for which another can be tried as make_from_template
        // does, from a failure that would come back.
        taken = true;
        return already_there(dst_path);
    }
    if (error != 0) return system_fail(dst_path, error);
    // Read from the descriptor, so these are the facts of this copy even if the name has changed
    // hands since. Should that fail, the zero facts match no entry, and a later clean-up leaves
    // the file where it is.
    return open_facts(out->fd()).value_or(Facts{});
}

// Makes the folder `name` in `dirfd` for a copy to fill, never over
// anything (`taken` tells that the name was taken), and opens it.
Result<Fd> make_copy_folder_at(int dirfd, const std::string& name, const std::string& path, mode_t mode, bool& taken) {
    // mkdirat fails on whatever has the name already, a link included, so a copy doesn't merge
    // into a folder that was there before.
    call_hook(test_hooks().before_naming, path);
    if (::mkdirat(dirfd, name.c_str(), mode) != 0) {
        if (errno == EEXIST) {
            taken = true;
            return already_there(path);
        }
        return system_fail(path, errno);
    }
    // mkdirat gives no descriptor, so the folder is opened by its name; O_NOFOLLOW refuses a link
    // put in its place meanwhile.
    Fd made = open_folder(dirfd, name, O_NOFOLLOW);
    if (!made) return system_fail(path, errno);
    return made;
}

// Copies the symbolic link `name` as a link with the same target and
// time, never over anything; gives the facts of the link it made.
Result<Facts> copy_link_at(int src_dir, const std::string& name, const std::string& src_path, int dst_dir,
                           const std::string& dst_name, const std::string& dst_path, const Facts& link,
                           bool& taken) {
    // Some file systems give a link's size as 0, so the buffer has at least 256 bytes. readlinkat
    // cuts a long target without saying so, and only an answer shorter than the buffer is known to
    // be whole. A target of 300 bytes seen as 10 fills the 256, and the second try has 512.
    std::string target(std::max<std::uint64_t>(link.size, 255) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(src_dir, name.c_str(), target.data(), target.size());
        if (n < 0) return system_fail(src_path, errno == EINVAL ? ELOOP : errno);
        if (std::size_t(n) < target.size()) {
            target.resize(std::size_t(n));
            break;
        }
        target.resize(target.size() * 2);  // grew since it was seen
    }
    call_hook(test_hooks().before_naming, dst_path);
    if (::symlinkat(target.c_str(), dst_dir, dst_name.c_str()) != 0) {
        if (errno == EEXIST) {
            taken = true;
            return already_there(dst_path);
        }
        return system_fail(dst_path, errno);
    }
    // The access time is left as it is. The single number is split again: 1'500'000'000 gives 1
    // second and 500'000'000 nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {link.mtime_ns / 1'000'000'000, link.mtime_ns % 1'000'000'000}};
    ::utimensat(dst_dir, dst_name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    // No descriptor of the new link is held, so its facts are read by name, without following it.
    const auto made = own_facts(dst_dir, dst_name);
    if (!made) return system_fail(dst_path, errno);
    return *made;
}

// Copies the entry `name` of `src_dir` to `dst_name` in `dst_dir`, at
// `place` below the copy's top item ("" for the top item), noting in `made`
// each item it makes.
Result<void> copy_tree_at(int src_dir, const std::string& name, const std::string& src_path, int dst_dir,
                          const std::string& dst_name, const std::string& dst_path, const CopyProgress& progress,
                          const std::string& place, MadeItems& made, bool& taken) {
    // The top item has the place "", and everything below starts with a slash, as in "/sub/file".
    // tree_facts builds its relative paths the same way, so lists from either can be compared.
    const bool inside = !place.empty();
    // Asked for each entry, so a tree of many small files can be stopped too, although copy_data
    // doesn't ask for those.
    if (progress.go_on && !progress.go_on()) return std::unexpected(Error::stopped());
    const auto f = own_facts(src_dir, name);
    if (!f) return system_fail(src_path, errno);
    if (S_ISREG(f->mode) || S_ISLNK(f->mode)) {
        // This choice rests on a look by name; both functions find out again for themselves
        // whether the entry still is of that kind.
        auto copied = S_ISREG(f->mode)
                          ? copy_file_at(src_dir, name, src_path, dst_dir, dst_name, dst_path, progress, taken)
                          : copy_link_at(src_dir, name, src_path, dst_dir, dst_name, dst_path, *f, taken);
        if (!copied) return std::unexpected(copied.error());
        // Noted only after success, so that the list holds nothing that was there before the copy.
        made.add(made_item(place, *copied));
        return {};
    }
    if (!S_ISDIR(f->mode)) {
        // A special file as the top item fails the copy. Further down it is skipped and counted if
        // the caller gave a counter, and fails the copy if not.
        if (!inside || !progress.specials_skipped) return refused_special(src_path);
        progress.specials_skipped->fetch_add(1);
        return {};
    }
    // Opened before the target is made, so a folder that can't be read leaves no empty one behind.
    Fd source = open_folder(src_dir, name, O_NOFOLLOW);
    if (!source && (errno == ELOOP || errno == ENOTDIR)) return refused_special(src_path);
    if (!source) return system_fail(src_path, errno);
    auto target = make_copy_folder_at(dst_dir, dst_name, dst_path, 0700, taken);
    if (!target) return std::unexpected(target.error());
    // Noted before it is filled: when an entry inside fails, the clean-up must already know this
    // folder to go into it.
    if (auto opened = open_facts(target->get())) made.add(made_item(place, *opened));
    // Everyone but the owner gets the folder's final mode at once, so that
    // a copy cut off part way leaves no folder more closed to them than its
    // source; the owner keeps the right to fill it until it is complete.
    ::fchmod(target->get(), (f->mode & 0777) | S_IRWXU);
    // Listed once. An entry that turns up later is not copied; move_local_item notices that by
    // comparing the source before and after.
    const auto names = names_in(source.get());
    if (!names) return system_fail(src_path, errno);
    for (const std::string& entry : *names) {
        // Kept apart from `taken`, which speaks of the destination's own name only. If a clash
        // deep inside set that, make_from_template would try one name after another for nothing.
        bool inner_taken = false;
        if (auto copied = copy_tree_at(source.get(), entry, join_path(src_path, entry), target->get(), entry,
                                       join_path(dst_path, entry), progress, place + "/" + entry, made, inner_taken);
            !copied) {
            // What is complete stays on a stop, with the folder's own mode.
            if (copied.error() == Error::stopped()) ::fchmod(target->get(), f->mode & 07777);
            // After a failure other than a stop the folder keeps the owner's full rights, which
            // the clean-up needs to empty it.
            return copied;
        }
    }
    ::fchmod(target->get(), f->mode & 07777);
    // Comes last, since each entry made in the folder moves its modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {f->mtime_ns / 1'000'000'000, f->mtime_ns % 1'000'000'000}};
    ::futimens(target->get(), times);
    return {};
}

// Copies an item and everything in it; on failure removes what it made
// again, and only that. `made` tells what it made.
Result<void> copy_local_tree_impl(const std::string& source, const std::string& destination,
                                  const CopyProgress& progress, bool& taken, MadeItems& made) {
    // Both folders are opened before anything is made, so a bad path on either side leaves no
    // trace.
    auto from = place_of(source);
    if (!from) return std::unexpected(from.error());
    auto to = place_of(destination);
    if (!to) return std::unexpected(to.error());
    auto copied = copy_tree_at(from->folder.get(), from->name, source, to->folder.get(), to->name, destination,
                               progress, "", made, taken);
    // A stop is handed on with the finished part still in place. Callers that don't want that part
    // have to remove it themselves, as move_local_item does.
    if (copied || copied.error() == Error::stopped()) return copied;
    const std::uint64_t stayed = remove_made_items(destination, made);
    return fail(with_items_that_stayed(copied.error().message, stayed, destination));
}

// The kind, relative path and size of everything in a tree, and for the
// source also its identity and time, to tell a tree that changed.
using TreeFacts = std::vector<MadeItems::Item>;

// Doesn't fail: what can't be read becomes a record of kind 0. A folder that can't be listed gets
// a second record whose path ends in "/", an ending no real entry below the top has. `identity`
// off leaves inode and time at 0, for trees whose numbers can't match anyway.
void collect_facts(int dirfd, const std::string& name, const std::string& relative, bool identity, TreeFacts& out) {
    const auto f = own_facts(dirfd, name);
    if (!f) {
        out.emplace_back(relative, 0, 0, 0, 0);
        return;
    }
    out.emplace_back(relative, f->mode & S_IFMT, S_ISDIR(f->mode) ? 0 : f->size, identity ? f->inode : 0,
                     identity ? f->mtime_ns : 0);
    if (!S_ISDIR(f->mode)) return;
    Fd folder = open_folder(dirfd, name, O_NOFOLLOW);
    const auto names = folder ? names_in(folder.get()) : std::nullopt;
    if (!names) {
        out.emplace_back(relative + "/", 0, 0, 0, 0);
        return;
    }
    for (const std::string& entry : *names) collect_facts(folder.get(), entry, relative + "/" + entry, identity, out);
}

// Sorted because folders list their entries in no fixed order: only then does comparing two
// results mean something, and facts_for can search by halves. Gives nothing only when the folder
// around the item can't be opened; a missing item shows as kind 0.
std::optional<TreeFacts> tree_facts(const std::string& path, bool identity) {
    auto place = place_of(path);
    if (!place) return std::nullopt;
    TreeFacts facts;
    collect_facts(place->folder.get(), place->name, "", identity, facts);
    std::sort(facts.begin(), facts.end());
    return facts;
}

// Compares path, kind and size. Inodes and times are left out because a copy has inodes of its
// own, and its tree is read without them.
bool same_shape(const TreeFacts& a, const TreeFacts& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::get<0>(a[i]) != std::get<0>(b[i]) || std::get<1>(a[i]) != std::get<1>(b[i]) ||
            std::get<2>(a[i]) != std::get<2>(b[i]))
            return false;
    return true;
}

// What tree_facts saw at `relative`, if anything.
const TreeFacts::value_type* facts_for(const TreeFacts& facts, const std::string& relative) {
    // Needs `facts` sorted by path. tree_facts sees to that, and remove_made sorts its list for
    // the same reason.
    const auto it = std::lower_bound(facts.begin(), facts.end(), relative,
                                     [](const auto& entry, const std::string& r) { return std::get<0>(entry) < r; });
    return it != facts.end() && std::get<0>(*it) == relative ? &*it : nullptr;
}

// How many items the entry `name` of `dirfd` is, with everything in it.
std::uint64_t items_in(int dirfd, const std::string& name) {
    // A folder with two files in it counts as 3. The records ending in "/" are left out, since
    // they only mark a folder that couldn't be listed and was counted already.
    TreeFacts facts;
    collect_facts(dirfd, name, "", false, facts);
    return std::uint64_t(std::count_if(facts.begin(), facts.end(),
                                       [](const auto& entry) { return !std::get<0>(entry).ends_with('/'); }));
}

// Declared ahead because it and empty_copied_folder call each other on the way down.
Result<bool> remove_copied(int dirfd, const std::string& name, const std::string& path, const std::string& relative,
                           const TreeFacts& copied, std::uint64_t device, bool may_change_folder,
                           std::uint64_t& stayed);

// Takes from the open folder `fd` (the entry `name` of `dirfd`) what was
// copied, then the folder itself when nothing else is left in it. Gives
// whether it went.
Result<bool> empty_copied_folder(int fd, int dirfd, const std::string& name, const std::string& path,
                                 const std::string& relative, const TreeFacts& copied, std::uint64_t device,
                                 bool may_change_folder, std::uint64_t& stayed) {
    // Another round is needed only when the folder turned out not to be empty although everything
    // listed had gone. Four rounds keep it from chasing a program that goes on writing there.
    for (int pass = 0; pass < 4; ++pass) {
        auto names = names_in(fd);
        if (!names && errno == EACCES && allow_changes(fd)) names = names_in(fd);
        if (!names) return system_fail(path, errno);
        bool all_gone = true;
        for (const std::string& entry : *names) {
            auto gone = remove_copied(fd, entry, join_path(path, entry), relative + "/" + entry, copied, device, true,
                                      stayed);
            if (!gone) return gone;
            // An entry that stays doesn't end the loop; the others are still taken, and only the
            // folder itself is kept for it.
            all_gone = all_gone && *gone;
        }
        if (!all_gone) return false;
        const int error = unlink_with_retry(dirfd, name, AT_REMOVEDIR, may_change_folder);
        if (error == 0 || error == ENOENT) return true;
        if (error != ENOTEMPTY && error != EEXIST) return system_fail(path, error);
        // Something turned up after the listing: look again.
    }
    // items_in counts the folder too, so one is taken off: with two late files it gives 3, and
    // `stayed` grows by 2.
    if (const std::uint64_t left = items_in(dirfd, name); left > 1) stayed += left - 1;
    return false;
}

// Removes the entry `name` of `dirfd` (at `relative` in a moved tree whose
// device is `device`) when it is what the move copied: the kind and file
// number, and for a file also the size and time, that `copied` holds for
// it. What turned up or changed since stays, with the folders that hold
// it, and is counted in `stayed`. Gives whether the entry went.
Result<bool> remove_copied(int dirfd, const std::string& name, const std::string& path, const std::string& relative,
                           const TreeFacts& copied, std::uint64_t device, bool may_change_folder,
                           std::uint64_t& stayed) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto f = own_facts(dirfd, name);
        if (!f) {
            if (errno == ENOENT) return true;
            return system_fail(path, errno);
        }
        const auto* was = facts_for(copied, relative);
        const bool folder = S_ISDIR(f->mode);
        // `was` is null for an entry that turned up after the copy. The inode tells a replaced
        // file of the same name and size from the one that was copied. For a folder size and time
        // are not compared, since taking entries out of it changes its time.
        if (!was || std::get<1>(*was) != (f->mode & S_IFMT) || std::get<3>(*was) != f->inode ||
            (!folder && (std::get<2>(*was) != f->size || std::get<4>(*was) != f->mtime_ns))) {
            // What was not copied stays with everything in it, and each item counts. This is no
            // error: the caller gets false and goes on with the rest.
            stayed += items_in(dirfd, name);
            return false;
        }
        if (!folder) {
            const int error = unlink_with_retry(dirfd, name, 0, may_change_folder);
            if (error == 0 || error == ENOENT) return true;
            return system_fail(path, error);
        }
        if (f->device != device || f->mount_root) return mount_refused(path);
        Fd child = open_to_empty(dirfd, name, path, *f);
        if (!child) {
            // Swapped for a link or a file since it was seen: look again.
            if (errno == ELOOP || errno == ENOTDIR) continue;
            if (errno == ENOENT) return true;
            return system_fail(path, errno);
        }
        const auto opened = open_facts(child.get());
        if (!opened) return system_fail(path, errno);
        if (opened->device != device || opened->mount_root) return mount_refused(path);
        // Another folder took the name between the look and the open. The facts compared above
        // don't belong to it, so the check starts over.
        if (opened->inode != f->inode) continue;
        return empty_copied_folder(child.get(), dirfd, name, path, relative, copied, device, may_change_folder,
                                   stayed);
    }
    return system_fail(path, EBUSY);
}

// Removes the source of a move, only what was copied (`copied` is what
// tree_facts saw of it before the copy).
Result<void> remove_copied_source(const std::string& source, const TreeFacts& copied, std::uint64_t& stayed) {
    // Gives an error only when the removal couldn't go on. Items that were left on purpose show in
    // `stayed`, which the caller has to look at as well.
    auto place = place_of(source);
    if (!place) return std::unexpected(place.error());
    const auto folder = open_facts(place->folder.get());
    if (!folder) return system_fail(source, errno);
    // The source's parent folder is no part of the move, so its mode must not change: hence the
    // false.
    auto gone = remove_copied(place->folder.get(), place->name, source, "", copied, folder->device, false, stayed);
    if (!gone) return std::unexpected(gone.error());
    return {};
}

// Works like the removal of a moved source, but with the list of what a copy made as the measure.
// A file that another program put among the copies, or changed since, therefore stays and is
// counted.
Result<std::uint64_t> remove_made(const std::string& path, const MadeItems& made) {
    auto place = place_of(path);
    if (!place) return std::unexpected(place.error());
    const auto folder = open_facts(place->folder.get());
    if (!folder) return system_fail(path, errno);
    TreeFacts items = made.items();
    std::sort(items.begin(), items.end());
    std::uint64_t stayed = 0;
    auto gone = remove_copied(place->folder.get(), place->name, path, "", items, folder->device, false, stayed);
    if (!gone) return std::unexpected(gone.error());
    return stayed;
}

// Identities of a folder and each folder above it, up to the root.
std::vector<std::pair<std::uint64_t, std::uint64_t>> folder_chain(const std::string& target) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chain;
    // O_PATH is enough to read the identity and go up, and asks for no right to list the folder.
    Fd at(::open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (at && chain.size() < 4096) {
        const auto f = open_facts(at.get());
        if (!f) break;
        const std::pair id{f->device, f->inode};
        // The parent of the root is the root itself, so the same identity twice in a row marks the
        // top. The limit in the loop ends the walk should that not come.
        if (!chain.empty() && chain.back() == id) break;
        chain.push_back(id);
        at = Fd(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return chain;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_of(const std::string& path, bool follow) {
    const auto f = facts_at(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (!f) return std::nullopt;
    return std::pair{f->device, f->inode};
}

}  // namespace

void set_file_op_test_hooks(FileOpTestHooks hooks) { test_hooks() = std::move(hooks); }

// An item whose facts can't be read is not noted, and a clean-up then leaves it alone. `place`
// follows copy_tree_at: "" for the top item, "/..." below it.
void MadeItems::note(const std::string& place, int fd) {
    if (const auto f = open_facts(fd)) add(made_item(place, *f));
}

void MadeItems::note_path(const std::string& place, const std::string& path) {
    if (const auto f = facts_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW)) add(made_item(place, *f));
}

// Gives how many foreign or changed items were left. 0 also comes back when the clean-up couldn't
// go on, so it doesn't prove that nothing is there.
std::uint64_t remove_made_items(const std::string& path, const MadeItems& made) {
    if (made.empty()) return 0;
    // A clean-up that can't go on leaves the rest where it is.
    return remove_made(path, made).value_or(0);
}

// With 2 items, "Disk full." and "/tmp/a" give "Disk full; 2 new items stayed in /tmp/a". The full
// stop goes so that the sentence can continue; with nothing left the failure is passed on as it
// is.
std::string with_items_that_stayed(const std::string& failure, std::uint64_t stayed, const std::string& folder) {
    if (stayed == 0) return failure;
    const std::string_view cut = std::string_view(failure).ends_with('.')
                                     ? std::string_view(failure).substr(0, failure.size() - 1)
                                     : std::string_view(failure);
    return fmt::format("{}; {} new {} stayed in {}", cut, stayed, stayed == 1 ? "item" : "items", utf8_lossy(folder));
}

// The descriptor and the hidden name change hands, so the emptied object neither closes nor
// unlinks anything. The folder's descriptor is only borrowed: whoever opened it must keep it open
// as long as the file is pending.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : dirfd_(other.dirfd_), fd_(std::exchange(other.fd_, -1)), hidden_(std::exchange(other.hidden_, {})) {}

PendingFile::~PendingFile() {
    // The hidden name goes while the lock is still held.
    if (!hidden_.empty()) ::unlinkat(dirfd_, hidden_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
}

// Tries a file without a name first, which vanishes by itself if the program dies. Where that
// isn't possible it makes a locked file under a hidden name, which give_name renames later.
Result<PendingFile> PendingFile::make(int dirfd, const std::string& name, unsigned mode) {
    PendingFile file(dirfd);
    if (!test_hooks().without_tmpfile) {
        file.fd_ = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (file.fd_ >= 0) return file;
        // These three codes come from file systems or kernels without O_TMPFILE. Other errors,
        // such as a missing right or a full disk, would meet the second way too and are reported
        // at once.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(Error(errno_text(errno)));
    }
    // A hidden name outlives a killed run: its folder is noted before it is made.
    note_part_folder(dirfd);
    // One generator per thread, so no lock is needed. "a.txt" becomes a dot, "a.txt", the mark and
    // eight hex digits; cutting the name at 200 bytes leaves room for these within the usual limit
    // of 255.
    static thread_local std::mt19937 random{std::random_device{}()};
    auto made = detail::create_locked_part(
        dirfd,
        [&] { return fmt::format(".{}{}{:08x}", name.substr(0, 200), kCopyPartMark, static_cast<std::uint32_t>(random())); },
        mode, 16);
    if (!made) return std::unexpected(Error(errno_text(made.error())));
    // From here `file` owns the descriptor and the name, and its destructor removes both if no
    // final name is given.
    file.fd_ = made->fd.release();
    file.hidden_ = std::move(made->name);
    return file;
}

// Gives 0 or the error code. After a failure such as EEXIST the file is still pending, so the
// caller can try another name without writing the data again.
int PendingFile::give_name(const std::string& name) {
    if (hidden_.empty()) {
        // A file without a name is linked in through its entry under /proc, which needs no special
        // right. ENOENT points to /proc not being there; the second form works without it but may
        // ask for a privilege. Neither replaces an existing name.
        const std::string self = fmt::format("/proc/self/fd/{}", fd_);
        if (::linkat(AT_FDCWD, self.c_str(), dirfd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != ENOENT) return errno;
        return ::linkat(fd_, "", dirfd_, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    }
    if (::renameat2(dirfd_, hidden_.c_str(), dirfd_, name.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the no-replace rename: a second link never
        // replaces either.
        if (errno != EINVAL) return errno;
        if (::linkat(dirfd_, hidden_.c_str(), dirfd_, name.c_str(), 0) != 0) return errno;
        ::unlinkat(dirfd_, hidden_.c_str(), 0);
    }
    // Tells the destructor that there is no hidden name left to remove.
    hidden_.clear();
    return 0;
}

std::string couldnt_delete_text(const Error& error) {
    return fmt::format("Couldn't delete everything: {}", error.message);
}

// Removes the item with everything in it, adding rights to folders inside where needed. The
// measure for the device is the folder around the item, so a path that is itself a mount point is
// refused. A missing item is an error here.
Result<void> remove_tree_forced(const std::string& path) {
    auto place = place_of(path);
    if (!place) return std::unexpected(place.error());
    const auto folder = open_facts(place->folder.get());
    if (!folder) return system_fail(path, errno);
    return remove_entry(place->folder.get(), place->name, path, folder->device, false);
}

// Empties the folder but keeps it. Its own device is the measure, so the folder may be a mount
// point while mounts inside it are still refused.
Result<void> empty_folder(const std::string& folder) {
    Fd fd = open_folder(AT_FDCWD, folder, O_NOFOLLOW);
    if (!fd) return system_fail(folder, errno);
    const auto f = open_facts(fd.get());
    if (!f) return system_fail(folder, errno);
    return remove_contents(fd.get(), folder, f->device);
}

namespace {
// Works from the bottom up: in a/b/c with nothing else inside, c goes first, which leaves b empty,
// and so on. Gives whether the folder `fd` is empty now; removing it is up to the level above.
Result<bool> remove_empty_below(int fd, const std::string& path, std::uint64_t device, std::uint64_t& counter) {
    const auto names = names_in(fd);
    if (!names) return std::unexpected(system_fail(path, errno).error());
    bool empty = true;
    for (const std::string& name : *names) {
        const std::string inner = join_path(path, name);
        const auto f = own_facts(fd, name);
        if (!f) return std::unexpected(system_fail(inner, errno).error());
        // Files, links and mount points all count as content, so the folders holding them stay.
        if (!S_ISDIR(f->mode) || f->device != device || f->mount_root) {
            empty = false;
            continue;
        }
        Fd child = open_folder(fd, name, O_NOFOLLOW);
        // A folder that can't be opened is kept and counts as content, without failing the whole
        // walk.
        if (!child) {
            empty = false;
            continue;
        }
        const auto below = remove_empty_below(child.get(), inner, device, counter);
        if (!below) return below;
        // The system removes only empty folders, so a file saved there since the listing keeps its
        // folder; that folder then keeps those above it.
        if (*below && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) ++counter;
        else empty = false;
    }
    return empty;
}
}  // namespace

// The folder itself stays even when nothing is left in it; the true given back tells the caller
// so. `counter` is added to, not set, and keeps its count when a later folder fails.
Result<bool> remove_empty_folders(const std::string& folder, std::uint64_t& counter) {
    Fd fd = open_folder(AT_FDCWD, folder, O_NOFOLLOW);
    if (!fd) return std::unexpected(system_fail(folder, errno).error());
    const auto f = open_facts(fd.get());
    if (!f) return std::unexpected(system_fail(folder, errno).error());
    return remove_empty_below(fd.get(), folder, f->device, counter);
}

// Needs no list of made items: an unfinished file goes with its PendingFile, and there is nothing
// else to take back.
Result<void> copy_regular_file(const std::string& source, const std::string& destination,
                               const CopyProgress& progress) {
    auto from = place_of(source);
    if (!from) return std::unexpected(from.error());
    auto to = place_of(destination);
    if (!to) return std::unexpected(to.error());
    bool taken = false;
    auto copied = copy_file_at(from->folder.get(), from->name, source, to->folder.get(), to->name, destination,
                               progress, taken);
    if (!copied) return std::unexpected(copied.error());
    return {};
}

Result<void> copy_local_tree(const std::string& source, const std::string& destination,
                             const CopyProgress& progress) {
    bool taken = false;
    MadeItems made;
    return copy_local_tree_impl(source, destination, progress, taken, made);
}

Result<void> copy_tree(const std::string& source, const std::string& target) { return copy_local_tree(source, target); }

// Renames where it can. Across file systems it copies, compares, writes out to disk and only then
// removes the source. That order matters: until the removal each failure leaves the source whole.
Result<void> move_local_item(const std::string& source, const std::string& destination,
                             const CopyProgress& progress) {
    const std::string name = utf8_lossy(name_of(source));
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
    int error = errno;
    if (error == EINVAL) {
        // A file system without the no-replace rename: a hard link never
        // replaces either, for anything but a folder.
        const auto f = identity_of(source, false);
        const auto kind = facts_at(AT_FDCWD, source.c_str(), AT_SYMLINK_NOFOLLOW);
        // Folders can't have hard links, so for them the EINVAL stands and is reported.
        if (f && kind && !S_ISDIR(kind->mode)) {
            if (::link(source.c_str(), destination.c_str()) == 0) {
                ::unlink(source.c_str());
                return {};
            }
            // The link's own error takes over, so a taken name gets its usual message and another
            // file system leads on to the copy below.
            error = errno;
        }
    }
    if (error == EEXIST || error == ENOTEMPTY) return already_there(destination);
    // Only "another file system" can be got round by copying; other errors would not be cured by
    // it.
    if (error != EXDEV) return fail(fmt::format("Couldn't move {}: {}", name, errno_text(error)));

    // Taken before the first byte is copied. It serves twice: to notice changes made during the
    // copy, and as the list of what may be removed from the source.
    const auto before = tree_facts(source, true);
    if (!before) return fail(fmt::format("Couldn't move {}: {}", name, errno_text(errno)));
    bool taken = false;
    MadeItems made;
    // What the move made goes again; what another program saved among it
    // stays, and the failure says so.
    const auto drop_copy = [&](const std::string& failure) {
        return with_items_that_stayed(failure, remove_made_items(destination, made), destination);
    };
    // A move leaves nothing behind: a special file inside fails it.
    CopyProgress whole = progress;
    whole.specials_skipped = nullptr;
    if (auto copied = copy_local_tree_impl(source, destination, whole, taken, made); !copied) {
        // A stopped move leaves the source whole, so its part copy goes.
        if (copied.error() == Error::stopped()) {
            (void)remove_made_items(destination, made);
            return copied;
        }
        if (taken) return already_there(destination);
        return fail(fmt::format("Couldn't move {}: {}", name, copied.error().message));
    }
    // Read only after the copy has ended, so that a change at any time during it shows in size,
    // time or inode. The copy is read without identity, since its inodes are new.
    const auto after = tree_facts(source, true);
    const auto copy = tree_facts(destination, false);
    if (!after || *after != *before)
        return fail(drop_copy(fmt::format("Couldn't move {}: it changed while it was being copied", name)));
    if (!copy || !same_shape(*copy, *before))
        return fail(drop_copy(fmt::format("Couldn't move {}: something else changed {} while it was being copied", name,
                                          utf8_lossy(destination))));
    // Without this the source could be gone while the copy exists only in memory, and a power cut
    // would lose both.
    Fd target_folder = open_folder(AT_FDCWD, folder_of(destination));
    if (!target_folder || ::syncfs(target_folder.get()) != 0) {
        // Kept before drop_copy runs, whose own system calls would overwrite errno.
        const int sync_error = errno;
        return fail(drop_copy(fmt::format("Couldn't move {}: {}", name, errno_text(sync_error))));
    }
    call_hook(test_hooks().before_removing_source, source);
    std::uint64_t stayed = 0;
    // From here on the copy is complete and stays whatever happens, since part of the source may
    // be gone. The messages therefore begin with "Moved".
    if (auto removed = remove_copied_source(source, *before, stayed); !removed)
        return fail(fmt::format("Moved {}, but couldn't remove the original: {}", name, removed.error().message));
    if (stayed > 0) {
        // The list is sorted and the top item's path is "", so front() is the moved item. For a
        // folder the leftovers are inside it; for a file, in the folder that holds it.
        const bool folder = !before->empty() && S_ISDIR(std::get<1>(before->front()));
        return fail(fmt::format("Moved {}, but {} new items stayed in {}", name, stayed,
                                utf8_lossy(folder ? source : folder_of(source))));
    }
    return {};
}

// Fails when the name is taken, even by a folder. The identity comes from the open descriptor, so
// the caller can later tell whether the path still leads to this folder. The process's umask
// applies to `mode`.
Result<ItemIdentity> make_folder_for_copy(const std::string& path, std::uint32_t mode) {
    auto place = place_of(path);
    if (!place) return std::unexpected(place.error());
    bool taken = false;
    auto made = make_copy_folder_at(place->folder.get(), place->name, path, mode_t(mode), taken);
    if (!made) return std::unexpected(made.error());
    const auto f = open_facts(made->get());
    if (!f) return system_fail(path, errno);
    return ItemIdentity{f->device, f->inode};
}

// A link counts even when its target is missing, because its name is taken all the same.
bool item_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string unused_name(const std::string& folder, const std::string& name, const std::string& word) {
    return unused_name(folder, name, word, [](const std::string& path) { return item_exists(path); });
}

// The name is free only at the moment of asking. Callers must create the item in a way that
// doesn't replace, and ask again when the name was taken in between.
std::string unused_name(const std::string& folder, const std::string& name, const std::string& word,
                        const std::function<bool(const std::string&)>& item_exists) {
    const std::string first = join_path(folder, name);
    if (!item_exists(first)) return first;
    const std::string stem = name.substr(0, stem_length(name));
    const std::string extension = name.substr(stem.size());
    for (std::uint64_t i = 1;; ++i) {
        // With the stem "a" and the extension ".txt", an empty word gives "a 2.txt", then "a
        // 3.txt"; the word "copy" gives "a copy.txt", then "a copy 2.txt".
        std::string suffix = word.empty() ? fmt::format(" {}", i + 1)
                             : i == 1     ? fmt::format(" {}", word)
                                          : fmt::format(" {} {}", word, i);
        std::string candidate = join_path(folder, stem + suffix + extension);
        if (!item_exists(candidate)) return candidate;
    }
}

Result<std::string> make_new_folder(const std::string& folder) {
    // Another program can take the name between the search and mkdir, so EEXIST leads to a new
    // search. Attempts 0 to 100 are made before it gives up.
    for (int attempt = 0;; ++attempt) {
        std::string path = unused_name(folder, "New folder", "");
        if (::mkdir(path.c_str(), 0777) == 0) return path;
        if (errno != EEXIST || attempt >= 100)
            return fail(fmt::format("Couldn't make a folder: {}", errno_text(errno)));
    }
}

Result<std::string> make_new_file(const std::string& folder, const std::string& name, const std::string& contents) {
    const std::string shown = utf8_lossy(name);
    Fd dir = open_folder(AT_FDCWD, folder);
    if (!dir) return fail(fmt::format("Couldn't make {}: {}", shown, errno_text(errno)));
    // With 0666 the umask decides the final rights, as for any new file. Copies start at 0600
    // instead, because they get their source's mode later.
    auto file = PendingFile::make(dir.get(), name, 0666);
    if (!file) return fail(fmt::format("Couldn't make {}: {}", shown, file.error().message));
    if (!write_all(file->fd(), contents)) return fail(fmt::format("Couldn't write {}: {}", shown, errno_text(errno)));
    // The contents are written once, before the loop; a taken name costs only another search and
    // another give_name.
    for (int attempt = 0;; ++attempt) {
        std::string path = unused_name(folder, name, "");
        call_hook(test_hooks().before_naming, path);
        const int error = file->give_name(name_of(path));
        if (error == 0) return path;
        if (error != EEXIST || attempt >= 100)
            return fail(fmt::format("Couldn't make {}: {}", shown, errno_text(error)));
    }
}

Result<std::string> make_from_template(const std::string& folder, const std::string& template_path,
                                       const std::string& name) {
    for (int attempt = 0;; ++attempt) {
        std::string target = unused_name(folder, name, "");
        bool taken = false;
        MadeItems made;
        auto copied = copy_local_tree_impl(template_path, target, {}, taken, made);
        if (copied) return target;
        // Goes round again only when the target's own name was taken. In that case nothing had
        // been made, so there is nothing to clean up between attempts.
        if (!taken || attempt >= 100)
            return fail(fmt::format("Couldn't make {}: {}", utf8_lossy(name), copied.error().message));
    }
}

// Works for a path that doesn't exist yet: if only /a of /a/b/c is there, the result holds /a and
// then /, nearest first. Gives an empty list when a relative path runs out of parts.
std::vector<ItemIdentity> folder_identity_chain(const std::string& path) {
    std::string at = path;
    for (;;) {
        Fd opened(::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (opened) {
            std::vector<ItemIdentity> chain;
            for (const auto& [device, inode] : folder_chain(at)) chain.push_back(ItemIdentity{device, inode});
            return chain;
        }
        const std::string up = folder_of(at);
        if (up == at || up == ".") return {};
        at = up;
    }
}

// Describes the item itself, not a link's target. A folder's size is given as 0, so changes inside
// it show through its time alone.
std::optional<ItemStamp> item_stamp(const std::string& path) {
    const auto f = facts_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!f) return std::nullopt;
    return ItemStamp{f->device, f->inode, S_ISDIR(f->mode) ? 0 : f->size, f->mtime_ns};
}

std::optional<ItemIdentity> item_identity(const std::string& path, bool follow) {
    const auto id = identity_of(path, follow);
    if (!id) return std::nullopt;
    return ItemIdentity{id->first, id->second};
}

}  // namespace quill::platform
