#pragma once
// A whole file read into memory, only when it is a regular file: a FIFO or
// a device is refused at once rather than waited on.
#include <cstdint>
#include <expected>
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

}  // namespace quill
