#pragma once
// A whole file read into memory, only when it is a regular file: a FIFO or
// a device is refused at once rather than waited on.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quill {

struct FileBytesError {
    bool too_big = false;  // larger than the limit; nothing was read
    std::string text;      // the system's words otherwise
};

std::expected<std::vector<std::uint8_t>, FileBytesError> read_regular_file(const std::string& path,
                                                                           std::uint64_t limit);

// The same into a buffer kept by the caller, which only ever grows (so a
// loader reading frames of one size allocates once): gives how many of its
// first bytes the file filled.
std::expected<std::size_t, FileBytesError> read_regular_file_into(const std::string& path, std::uint64_t limit,
                                                                   std::vector<std::uint8_t>& buffer);

// A regular file of at most `limit` bytes held open, for reads at offsets
// from any number of threads at once (a decoder reads each band of a frame
// where it is decoded, so the bytes cross memory once).
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The size measured when it was opened.
    std::uint64_t size() const { return size_; }
    // Fills `into` from `offset` on: how many bytes it got (fewer only at
    // the file's end), or the system's words.
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const;

private:
    friend std::expected<RegularFile, FileBytesError> open_regular_file(const std::string& path,
                                                                        std::uint64_t limit);
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

std::expected<RegularFile, FileBytesError> open_regular_file(const std::string& path, std::uint64_t limit);

}  // namespace quill
