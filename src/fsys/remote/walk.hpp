#pragma once
// What a scan needs of a server: the parsed form of a server address, the
// records of a server listing, and the walk of a server folder tree.
//
// The walk is reached through `RemoteWalker`, an interface whose
// implementation is installed with set_remote_walker; `walk_listed_tree` is
// the walk itself, written once over a folder-listing function.
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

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

// The walker in use: until one is installed (install_server_walker), every
// call fails as "not connected".
std::shared_ptr<RemoteWalker> remote_walker();
void set_remote_walker(std::shared_ptr<RemoteWalker> walker);
// Installs the walker that reaches servers through the connection table.
void install_server_walker();

}  // namespace quill
