/*
 * Opens a path, checks through the open descriptor that it is a regular file within a size limit,
 * and reads it by offset with pread, so threads share no file position. The whole-file readers are
 * layered: the one returning a vector calls the one filling a buffer, which opens a RegularFile
 * and reads from it until the end or the limit. One RegularFile owns a descriptor at a time, and
 * its destructor closes it on every return path.
 */
#include "media/sequence/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace quill {
namespace {

// A code of 0 would read as success, so EIO's words stand in for it.
std::string system_text(int code) { return std::system_category().message(code != 0 ? code : EIO); }

}  // namespace

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> RegularFile::read_at(std::uint64_t offset,
                                                             std::span<std::uint8_t> into) const {
    std::size_t got = 0;
    while (got < into.size()) {
        // pread may give fewer bytes than asked for, so each round goes on from what has already
        // arrived.
        const ssize_t n = ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::expected<RegularFile, FileBytesError> open_regular_file(const std::string& path, std::uint64_t limit) {
    RegularFile file;
    // O_NONBLOCK lets the open of a FIFO with no writer return at once, so the type check below is
    // reached; O_NOCTTY keeps a terminal from becoming the process's controlling one.
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd_ < 0) return std::unexpected(FileBytesError{false, system_text(errno)});
    struct stat st {};
    // Asked of the descriptor, not the path, so the file measured is the one read even if the path
    // is replaced meanwhile.
    if (::fstat(file.fd_, &st) != 0) return std::unexpected(FileBytesError{false, system_text(errno)});
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileBytesError{false, "not a regular file"});
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    if (file.size_ > limit) return std::unexpected(FileBytesError{true, {}});
    return file;
}

std::expected<std::size_t, FileBytesError> read_regular_file_into(const std::string& path, std::uint64_t limit,
                                                                   std::vector<std::uint8_t>& buffer) {
    auto file = open_regular_file(path, limit);
    if (!file) return std::unexpected(std::move(file.error()));
    // The buffer only grows: a file no larger than the last costs no
    // allocation and no clearing.
    if (buffer.size() < file->size()) buffer.resize(file->size());
    std::size_t got = 0;
    // An exactly filled buffer doesn't prove the end was reached: a 100-byte file and an empty
    // buffer give a read of 100, then growth to 65636 and a read of 0, which ends the loop.
    while (got < limit) {
        // The file may have grown since it was measured: read on within the limit.
        if (got == buffer.size()) buffer.resize(std::min<std::uint64_t>(limit, got + 65536));
        const std::size_t room = std::min<std::uint64_t>(buffer.size(), limit) - got;
        auto n = file->read_at(got, std::span<std::uint8_t>(buffer.data() + got, room));
        if (!n) return std::unexpected(FileBytesError{false, std::move(n.error())});
        got += *n;
        if (*n < room) break;  // the end of the file
    }
    return got;
}

std::expected<std::vector<std::uint8_t>, FileBytesError> read_regular_file(const std::string& path,
                                                                           std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    auto got = read_regular_file_into(path, limit, bytes);
    if (!got) return std::unexpected(std::move(got.error()));
    // The look for the end may have grown the vector past the file's bytes.
    bytes.resize(*got);
    return bytes;
}

}  // namespace quill
