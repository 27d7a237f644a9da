/*
 * Reads an item's creation and access times and whether it is write-protected, looking at a
 * symbolic link itself rather than its target.
 */
#include "platform/item_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quill::platform {

std::optional<ItemDiskFacts> item_disk_facts(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_ATIME, &sx) != 0) return std::nullopt;
    ItemDiskFacts facts;
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec >= 0) facts.created = sx.stx_btime.tv_sec;
    facts.accessed = sx.stx_atime.tv_sec;
    // Only EACCES and EROFS mean read-only; any other error yields false.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        facts.read_only = errno == EACCES || errno == EROFS;
    return facts;
}

}  // namespace quill::platform
