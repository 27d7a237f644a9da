#pragma once
// Part files that their writer holds locked while it writes them, so that a
// later start can tell those of a writer that died (a kill) from those still
// being written: the lock, the check that a name still leads to an open
// file, and the making of a new locked part file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <functional>
#include <string>

#include "platform/linux/descriptors.hpp"

namespace quill::platform::detail {

// Takes an exclusive lock on an open file (flock: it lasts as long as the
// file's open description, so a killed writer's lock goes with it). 0, or
// the system's error: EWOULDBLOCK when another holds it and `wait` is off.
inline int lock_exclusive(int fd, bool wait) {
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// True when `name` in the folder open as `dirfd` (AT_FDCWD for a path)
// still names the file open as `fd`.
inline bool names_open_file(int dirfd, const char* name, int fd) {
    struct stat by_name {}, open {};
    return ::fstatat(dirfd, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           by_name.st_dev == open.st_dev && by_name.st_ino == open.st_ino;
}

struct LockedPart {
    Fd fd;
    std::string name;
};

// Makes a new file for writing under the first free name of those
// `next_name` gives (at most `attempts` of them) in the folder open as
// `dirfd`, and locks it. The lock is taken only once the file has its name,
// so the name is checked again while the lock is held: a start-up clean-up
// may have removed the unlocked file in between. On a file system without
// locks the file is given unlocked. The system's error when none is made.
inline std::expected<LockedPart, int> create_locked_part(int dirfd, const std::function<std::string()>& next_name,
                                                         mode_t mode, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        LockedPart part{Fd(), next_name()};
        part.fd = Fd(::openat(dirfd, part.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!part.fd) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        if (lock_exclusive(part.fd.get(), true) != 0 || names_open_file(dirfd, part.name.c_str(), part.fd.get()))
            return part;
    }
    return std::unexpected(EEXIST);
}

}  // namespace quill::platform::detail
