#pragma once
// Replacing a file whole, the one way the program writes files that hold
// user data or its own state: the new contents go into a part file beside
// the target, are flushed to the disk and only then renamed over it, so a
// crash never leaves half a file under the target's name.
//
// The target is never something that is not ours to replace: when it exists
// and is not a regular file (a folder, a FIFO, a device node, a socket) after
// following a final symbolic link, nothing is written and it stays as it
// was. A target that is a symbolic link is written through: the link stays
// and the file it points to gets the new contents.
//
// While a part file is written its writer holds a lock on it, so a later
// start of the program can tell the part files of a writer that died (a
// kill during a save) from those still being written, and remove them.
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quill::platform {

// What follows the target's name in its part file's name:
// ".{name}.vornik-save-{8 hexadecimal digits}" in the target's folder.
inline constexpr std::string_view kPartFileMark = ".vornik-save-";

struct ReplaceError {
    bool not_regular = false;  // the target is no regular file: nothing was written
    std::error_code code;      // otherwise the system's error

    // "{path} is not a regular file", or the system's text.
    std::string text(std::string_view path) const;
    // The same after a message that names the path: "it is not a regular file".
    std::string reason() const;
};

template <class T>
using ReplaceResult = std::expected<T, ReplaceError>;

// The file a replace of `path` writes: `path` itself when nothing is there
// or it is a regular file, else the end of its chain of symbolic links (a
// link whose target is missing gives that missing target). Fails with
// not_regular when the end is there but is no regular file, and with the
// system's error when the chain cannot be followed (a loop, a folder that
// cannot be searched).
ReplaceResult<std::string> replace_target(const std::string& path);

// Writes the contents of a new file into an open stream; gives the system's
// error of a failed write, or an empty code.
using ContentWriter = std::function<std::error_code(std::FILE* file)>;

// Replaces the file at `path` with what `write` puts into the stream. On
// failure the earlier file is untouched and no part file stays behind. The
// new file keeps the permissions of the one it replaces.
ReplaceResult<void> replace_file(const std::string& path, const ContentWriter& write);

// Replaces the file at `path` with `bytes`, as replace_file does.
ReplaceResult<void> replace_file_contents(const std::string& path, std::string_view bytes);

// A file written whole as replace_file writes it whose writer keeps the lock
// on it after it took its name, for as long as the file is in use: the
// record of work in progress that a later start finishes or takes back when
// its writer died. The lock goes with the object, or with the process that
// holds it (a killed writer lets go at once).
class HeldFile {
public:
    HeldFile() = default;
    HeldFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // Lets go; the file stays.
    ~HeldFile();

    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The whole file from its start; EFBIG when it holds more than `limit` bytes.
    std::expected<std::string, std::error_code> read(std::size_t limit) const;
    // Removes the file (only while its name still leads to the file held)
    // and lets go.
    void remove();

private:
    std::string path_;
    int fd_ = -1;
};

// Writes `bytes` to a new file at `path` the way replace_file does (a part
// file, flushed, then renamed into place; the folder is flushed too, so the
// name is on the disk before the caller goes on) and keeps its lock. Never
// replaces: a file already at `path` fails with EEXIST and stays as it was.
ReplaceResult<HeldFile> write_held_file(const std::string& path, std::string_view bytes);

// The regular file at `path` with its lock taken, when no writer holds it
// any more (on a file system without locks: when it was last changed before
// this process started); nothing while a writer holds it, or when it isn't
// there or is no regular file.
std::optional<HeldFile> take_abandoned_file(const std::string& path);

// Removes the part files in `folder` (not below it), of saves and of copies
// (kCopyPartMark, file_ops.hpp), that nobody writes any more: those whose
// writer's lock is free. On a file system without locks, a
// part file last changed before this process started counts as abandoned.
// Other files and part files of other kinds stay. Gives how many went.
std::size_t remove_stale_part_files(const std::string& folder);

}  // namespace quill::platform
