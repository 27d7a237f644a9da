#pragma once
// The scan's lister over a server: a server item and the folder tree below
// it as the scan walks it (see FolderLister in scan/scanjob.hpp).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"
#include "scan/scanjob.hpp"

namespace quill {

// Lists one folder on the server, by its path on the server.
using ServerFolderList = std::function<RemoteResult<std::vector<RemoteEntry>>(const std::string& server_folder)>;
// The facts of the one item a lister was made for.
using ServerItemStat = std::function<RemoteResult<RemoteMeta>()>;

// A server item and the tree below it over a listing and a stat function:
// folders are listed by their path on the server below `server_folder`,
// entries with unusable names are left out, and a failure carries the
// server's text.
class ServerTreeLister final : public FolderLister {
public:
    ServerTreeLister(std::string server_folder, ServerFolderList list, ServerItemStat stat);
    Result<ListedFacts> item() override;
    Result<std::vector<ListedEntry>> list(const std::string& relative) override;

private:
    std::string server_folder_;
    ServerFolderList list_;
    ServerItemStat stat_;
};

// The lister for the server item a path form names, through the connection
// table: the item's facts with one reconnect, the listings over the one
// connection the first listing takes (on the walking thread). None for a
// path that isn't a server address.
std::shared_ptr<FolderLister> server_tree_lister(const std::string& path);

}  // namespace quill
