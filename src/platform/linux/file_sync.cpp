#include "platform/file_sync.hpp"

#include <cerrno>

#include <unistd.h>

namespace quill::platform {

std::error_code sync_file(std::FILE* file) {
    if (std::fflush(file) != 0) return {errno, std::system_category()};
    const int fd = fileno(file);
    if (fd < 0) return {errno, std::system_category()};
    while (fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems (pipes, a few FUSE mounts) cannot sync at all;
        // the data has still reached the system.
        if (errno == EINVAL || errno == EROFS) break;
        return {errno, std::system_category()};
    }
    return {};
}

}  // namespace quill::platform
