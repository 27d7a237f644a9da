#pragma once
// What a scan needs of a server: the parsed form of a server address, the
// records of a server listing, and the walk of a server folder tree.
//
// The walk is reached through `RemoteWalker`, an interface whose
// implementation is installed with set_remote_walker; `walk_listed_tree` is
// the walk itself, written once over a folder-listing function.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

enum class RemoteKind : std::uint8_t { Sftp = 0, Ftp = 1, Ftps = 2, Dav = 3, Davs = 4 };

struct ServerPath {
    std::string user;
    std::string host;  // ASCII letters lower-cased; an IPv6 literal keeps its brackets
    std::uint16_t port = 0;
    RemoteKind kind = RemoteKind::Sftp;
    std::string path;  // begins with "/", no trailing "/" except the root itself

    // "{scheme}://{user@}{host}{:port}": the user only when set, the port only when not the default.
    std::string root_text() const;
    bool operator==(const ServerPath&) const = default;
};

// A ServerPath when the path's first component is a known scheme word with
// ":" and the second a readable user, host and port; none for local paths.
std::optional<ServerPath> parse_server_path(std::string_view path);

// "{folder}{name}" when the folder ends with "/", else "{folder}/{name}".
std::string remote_join(std::string_view folder, std::string_view name);

struct RemoteMeta {
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // Unix seconds; 0 = unknown
    bool is_dir = false;
    bool is_link = false;
    bool operator==(const RemoteMeta&) const = default;
};

struct RemoteEntry {
    std::string name;
    RemoteMeta meta;
    bool operator==(const RemoteEntry&) const = default;
};

enum class RemoteErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    Interrupted,
    Unsupported,
    InvalidInput,
    Other,
    TimedOut,
    ConnectionRefused,
    WriteZero,
    CrossDevice,
    AlreadyExists,
    InvalidData,
};

struct RemoteError {
    RemoteErrorKind kind = RemoteErrorKind::Other;
    std::string text;
    bool operator==(const RemoteError&) const = default;
};

template <class T>
using RemoteResult = std::expected<T, RemoteError>;

// Called once per listed folder with its path relative to the walked folder
// ("" for the folder itself, names joined by "/" below it) and its entries.
using WalkVisitor = std::function<void(std::string_view relative, std::span<const RemoteEntry> entries)>;

// Lists one folder on the server, by its path on the server.
using FolderLister = std::function<RemoteResult<std::vector<RemoteEntry>>(const std::string& server_folder)>;

// The depth-first walk of a server folder tree over a lister, on the calling
// thread, one listing at a time. Fails with "stopped" (interrupted) when the
// stop flag is set before a listing, and with the listing's error when the
// walked folder itself cannot be listed; a deeper folder that cannot be
// listed is left out silently. Entries with unusable names are dropped;
// folders that are links are not followed. Gives every entry met, named by
// its path relative to the walked folder.
RemoteResult<std::vector<RemoteEntry>> walk_listed_tree(const FolderLister& list, const std::string& server_folder,
                                                        const std::atomic<bool>& stop, const WalkVisitor& visit);

// The server operations a scan makes; paths are path forms of server
// addresses.
class RemoteWalker {
public:
    virtual ~RemoteWalker() = default;
    // The facts of one item.
    virtual RemoteResult<RemoteMeta> remote_stat(const std::string& path) = 0;
    // Walks the folder and everything below it (see walk_listed_tree).
    virtual RemoteResult<std::vector<RemoteEntry>> walk_server_tree(const std::string& path,
                                                                    const std::atomic<bool>& stop,
                                                                    const WalkVisitor& visit) = 0;
};

// The walker in use. The program itself installs none: until one is
// installed, every call fails as "not connected".
std::shared_ptr<RemoteWalker> remote_walker();
void set_remote_walker(std::shared_ptr<RemoteWalker> walker);

}  // namespace quill
