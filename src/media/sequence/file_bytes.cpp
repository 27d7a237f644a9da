#include "media/sequence/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quill {
namespace {

std::string system_text(int code) { return std::system_category().message(code != 0 ? code : EIO); }

}  // namespace

std::expected<std::size_t, FileBytesError> read_regular_file_into(const std::string& path, std::uint64_t limit,
                                                                   std::vector<std::uint8_t>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(FileBytesError{false, system_text(errno)});
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(FileBytesError{false, system_text(errno)});
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileBytesError{false, "not a regular file"});
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > limit) return std::unexpected(FileBytesError{true, {}});
    // The buffer only grows: a file no larger than the last costs no
    // allocation and no clearing.
    if (buffer.size() < size) buffer.resize(size);
    std::size_t got = 0;
    while (got < limit) {
        // The file may have grown since it was measured: read on within the limit.
        if (got == buffer.size()) buffer.resize(std::min<std::uint64_t>(limit, got + 65536));
        const std::size_t room = std::min<std::uint64_t>(buffer.size(), limit) - got;
        const ssize_t n = ::read(fd, buffer.data() + got, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileBytesError{false, system_text(errno)});
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::expected<std::vector<std::uint8_t>, FileBytesError> read_regular_file(const std::string& path,
                                                                           std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    auto got = read_regular_file_into(path, limit, bytes);
    if (!got) return std::unexpected(std::move(got.error()));
    bytes.resize(*got);
    return bytes;
}

}  // namespace quill
