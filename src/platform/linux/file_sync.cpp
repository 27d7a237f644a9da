#include "platform/file_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quill::platform {

std::error_code sync_file(std::FILE* file) {
    if (std::fflush(file) != 0) return {errno, std::system_category()};
    const int fd = fileno(file);
    if (fd < 0) return {errno, std::system_category()};
    return sync_descriptor(fd);
}

std::error_code sync_descriptor(int fd) {
    while (fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems (pipes, a few FUSE mounts) cannot sync at all;
        // the data has still reached the system.
        if (errno == EINVAL || errno == EROFS) break;
        return {errno, std::system_category()};
    }
    return {};
}

std::error_code sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {errno, std::system_category()};
    const std::error_code code = sync_descriptor(fd);
    ::close(fd);
    return code;
}

}  // namespace quill::platform
