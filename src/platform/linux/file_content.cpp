/*
 * Hands out the bytes of regular files, and of nothing else, through a reader that owns one
 * descriptor. Opening refuses links and special files, and takes identity and size from the open
 * descriptor, so they describe the file being read. A move passes the descriptor on and leaves -1
 * behind, so it is closed once.
 */
#include "platform/file_content.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quill::platform {

namespace {

RegularFileInfo info_of(const struct stat& st) {
    return RegularFileInfo{FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                           static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

std::optional<RegularFileInfo> regular_file_info(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return info_of(st);
}

Result<ContentReader> ContentReader::open(const std::string& path, bool sequential) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail("Couldn't open the file.");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("Not a regular file.");
    }
    if (sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return ContentReader(fd, info_of(st));
}

ContentReader::ContentReader(ContentReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), info_(other.info_) {}

ContentReader& ContentReader::operator=(ContentReader&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        info_ = other.info_;
    }
    return *this;
}

ContentReader::~ContentReader() {
    if (fd_ >= 0) ::close(fd_);
}

// May give fewer bytes than the buffer holds; 0 for a buffer with room means the end.
Result<std::size_t> ContentReader::read(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail("Couldn't read the file.");
    }
}

}  // namespace quill::platform
