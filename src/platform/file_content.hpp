#pragma once
// Reading a file's contents safely: only a regular file is opened, never
// through a symbolic link at its last step and never waiting on a FIFO or a
// device, and its identity tells hard links of one file apart from copies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"

namespace quill::platform {

// The file system and the file number on it: two names with the same
// identity are hard links of one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct RegularFileInfo {
    FileIdentity identity;
    std::uint64_t size = 0;
};

// The identity and size of the item at `path` when it is a regular file
// (a symbolic link is not followed); nothing when it is missing or anything
// other than a regular file.
std::optional<RegularFileInfo> regular_file_info(const std::string& path);

// A regular file open for reading. Move-only; closes the file when dropped.
class ContentReader {
public:
    // Opens `path` without following a link at its last step and without
    // blocking, and fails unless it is a regular file. `sequential` hints
    // that the whole file will be read from start to end.
    static Result<ContentReader> open(const std::string& path, bool sequential);

    ContentReader(ContentReader&& other) noexcept;
    ContentReader& operator=(ContentReader&& other) noexcept;
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;
    ~ContentReader();

    const RegularFileInfo& info() const { return info_; }

    // Reads up to buffer.size() bytes at the current position; 0 at the end.
    Result<std::size_t> read(std::span<std::byte> buffer);

private:
    ContentReader(int fd, RegularFileInfo info) : fd_(fd), info_(info) {}
    int fd_ = -1;
    RegularFileInfo info_;
};

}  // namespace quill::platform
