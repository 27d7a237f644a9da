#pragma once
// Folder listing: the entries of one folder with the sizes, times, kinds and
// device numbers the walk needs, read in one pass over the folder.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// The same for a folder whose file system the caller knows already (the
// device its parent's listing gave for it): the listing's device is that,
// and the folder itself is not looked up again.
Result<FolderListing> list_folder_on_device(const std::string& path, std::uint64_t device);

// A listed folder kept open for the folders inside it, so that a walk opens
// each of them by its name from here instead of looking up its whole path
// again. Each thread keeps only so many open at once (all threads together
// a small share of the descriptor limit); past that a listing keeps none
// and its subfolders are opened by their paths. A held folder is let go on
// the thread that took it.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(HeldFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Takes `fd` when the process may hold another folder open; otherwise
    // closes it and stays empty.
    void hold(int fd);

private:
    int fd_ = -1;
};

// Lists the folder `name` inside `parent` (whose own path joined with
// `name` is the folder's path); with `device`, as list_folder_on_device.
// With `keep` given, the folder stays open there when the process may hold
// it. An empty `parent` opens `path` instead. The entries are read into
// `room` (emptied first), so a caller listing folder after folder can give
// back the list of the last one and save its allocation.
Result<FolderListing> list_folder_in(const HeldFolder& parent, const std::string& name, const std::string& path,
                                     const std::uint64_t* device, HeldFolder* keep,
                                     std::vector<FolderEntry> room = {});

// A listing function. The walk takes one, so a caller can wrap the system's
// listing (the scan job logs the folders that fail) or replace it (tests).
// The walk calls it from many threads at once.
using FolderLister = std::function<Result<FolderListing>(const std::string& path)>;

// --- a folder read as a stream ---------------------------------------------
//
// The file manager's form of the same listing: names come one by one in the
// order the system enumerates them, and an entry is looked at only when its
// reader asks, so a reader can send what it has in pieces, stop between any
// two entries, and skip the look-up of entries it doesn't keep.

// What the folder's own record tells of an entry, before any look-up.
enum class NameType : std::uint8_t { Unknown, File, Folder, Link, Other };

struct StreamedName {
    std::string name;  // the bytes the system gave
    NameType type = NameType::Unknown;
};

// One entry looked at: a symbolic link is `is_link`, its `is_dir` follows the
// link (false when the target is missing or unreadable) and its size is 0;
// a folder's size is 0.
struct ItemFacts {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // whole Unix seconds of the last write; 0 before 1970
    bool is_dir = false;
    bool is_link = false;
};

class FolderStream {
public:
    // Opens the folder (following a link to it); on failure the system's
    // error number (ENOENT, ENOTDIR, EACCES, ...).
    static std::expected<FolderStream, int> open(const std::string& path);
    FolderStream(FolderStream&& other) noexcept;
    FolderStream& operator=(FolderStream&& other) noexcept;
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    ~FolderStream();

    // The next entry, "." and ".." left out; false at the end (a failure
    // while reading ends the stream with what was read).
    bool next(StreamedName& out);
    // Looks an entry of this folder up without following it, without
    // mounting an automount point and without syncing a network file system;
    // on failure the error number (ENOENT: it vanished meanwhile).
    std::expected<ItemFacts, int> facts(const std::string& name) const;

private:
    explicit FolderStream(int fd);
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    long filled_ = 0;
    long offset_ = 0;
};

}  // namespace quill::platform
