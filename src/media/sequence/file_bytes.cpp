#include "media/sequence/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quill {
namespace {

std::string system_text(int code) { return std::system_category().message(code != 0 ? code : EIO); }

}  // namespace

std::expected<std::vector<std::uint8_t>, FileBytesError> read_regular_file(const std::string& path,
                                                                           std::uint64_t limit) {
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
    std::vector<std::uint8_t> bytes;
    bytes.resize(size);
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            // The file may have grown since it was measured: read on within the limit.
            if (bytes.size() >= limit) break;
            bytes.resize(std::min<std::uint64_t>(limit, bytes.size() + 65536));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileBytesError{false, system_text(errno)});
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace quill
