#pragma once
// Folder listing: the entries of one folder with the sizes, times, kinds and
// device numbers the walk needs, read in one pass over the folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

enum class EntryKind : std::uint8_t {
    File,    // a regular file
    Folder,  // a folder (never a link to one)
    Other,   // symbolic links, FIFOs, sockets, device nodes: never counted
};

struct FolderEntry {
    std::string name;         // the bytes the system gave
    std::uint64_t size = 0;   // logical size in bytes
    std::int64_t mtime = 0;   // whole Unix seconds of the last write; 0 before 1970
    std::uint64_t device = 0; // the file system the entry lives on
    EntryKind kind = EntryKind::Other;
};

struct FolderListing {
    std::uint64_t device = 0;  // the file system of the listed folder itself
    std::vector<FolderEntry> entries;  // without "." and ".."
};

// Lists one folder without following a symbolic link at its last step.
// Fails when the folder cannot be opened, or can be read but not searched
// (its entries can't be looked at); entries that vanish or fail otherwise
// while the listing is read are left out.
Result<FolderListing> list_folder(const std::string& path);

// A listing function. The walk takes one, so a caller can wrap the system's
// listing (the scan job logs the folders that fail) or replace it (tests).
// The walk calls it from many threads at once.
using FolderLister = std::function<Result<FolderListing>(const std::string& path)>;

}  // namespace quill::platform
