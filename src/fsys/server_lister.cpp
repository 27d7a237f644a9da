#include "fsys/server_lister.hpp"

#include "base/path.hpp"
#include "fsys/remote/mod/operations.hpp"

namespace quill {

namespace {

ListedFacts listed_facts(const RemoteMeta& meta) {
    return ListedFacts{meta.size, meta.modified, meta.is_dir, meta.is_link};
}

}  // namespace

ServerTreeLister::ServerTreeLister(std::string server_folder, ServerFolderList list, ServerItemStat stat)
    : server_folder_(std::move(server_folder)), list_(std::move(list)), stat_(std::move(stat)) {}

Result<ListedFacts> ServerTreeLister::item() {
    auto meta = stat_();
    if (!meta) return fail(std::move(meta.error().text));
    return listed_facts(*meta);
}

Result<std::vector<ListedEntry>> ServerTreeLister::list(const std::string& relative) {
    auto listed = list_(relative.empty() ? server_folder_ : join(server_folder_, relative));
    if (!listed) return fail(std::move(listed.error().text));
    std::vector<ListedEntry> kept;
    kept.reserve(listed->size());
    for (RemoteEntry& e : *listed) {
        if (usable_entry_name(e.name)) kept.push_back(ListedEntry{std::move(e.name), listed_facts(e.meta)});
    }
    return kept;
}

std::shared_ptr<FolderLister> server_tree_lister(const std::string& path) {
    auto server = parse_server_path(path);
    if (!server) return nullptr;
    // The connection is taken by the first listing, on the thread that walks.
    ServerFolderList list = [server = *server, fs = std::shared_ptr<RemoteFs>()](
                                const std::string& folder) mutable -> RemoteResult<std::vector<RemoteEntry>> {
        if (!fs) {
            auto conn = connection_for(server);
            if (!conn) return std::unexpected(std::move(conn.error()));
            fs = *conn;
        }
        return fs->list(folder);
    };
    std::string server_folder = server->path;
    return std::make_shared<ServerTreeLister>(std::move(server_folder), std::move(list),
                                              [path] { return remote_stat(path); });
}

}  // namespace quill
