#include "fsys/remote/walk.hpp"

#include <mutex>

#include "fsys/remote/mod/operations.hpp"

namespace quill {

namespace {

class NotConnected final : public RemoteWalker {
public:
    RemoteResult<RemoteMeta> remote_stat(const std::string&) override { return failure(); }
    RemoteResult<std::vector<RemoteEntry>> walk_server_tree(const std::string&, const std::atomic<bool>&,
                                                            const WalkVisitor&) override {
        return failure();
    }

private:
    static std::unexpected<RemoteError> failure() {
        return std::unexpected(RemoteError{RemoteErrorKind::Other, "not connected"});
    }
};

// Scans reach servers through the connection table: the item's facts
// with one reconnect, the walk over one connection.
class ConnectedWalker final : public RemoteWalker {
public:
    RemoteResult<RemoteMeta> remote_stat(const std::string& path) override { return quill::remote_stat(path); }
    RemoteResult<std::vector<RemoteEntry>> walk_server_tree(const std::string& path, const std::atomic<bool>& stop,
                                                            const WalkVisitor& visit) override {
        return quill::walk_server_tree(path, stop, visit);
    }
};

std::mutex g_walker_lock;
std::shared_ptr<RemoteWalker> g_walker;

}  // namespace

RemoteResult<std::vector<RemoteEntry>> walk_listed_tree(const FolderLister& list, const std::string& server_folder,
                                                        const std::atomic<bool>& stop, const WalkVisitor& visit) {
    std::vector<RemoteEntry> met;
    std::vector<std::string> stack{std::string()};
    while (!stack.empty()) {
        std::string relative = std::move(stack.back());
        stack.pop_back();
        if (stop.load(std::memory_order_relaxed))
            return std::unexpected(RemoteError{RemoteErrorKind::Interrupted, "stopped"});
        auto listed = list(relative.empty() ? server_folder : remote_join(server_folder, relative));
        if (!listed) {
            if (relative.empty()) return std::unexpected(std::move(listed.error()));
            continue;  // a deeper folder that can't be listed is left out
        }
        std::vector<RemoteEntry> kept;
        kept.reserve(listed->size());
        for (RemoteEntry& e : *listed) {
            if (usable_entry_name(e.name)) kept.push_back(std::move(e));
        }
        if (visit) visit(relative, kept);
        for (RemoteEntry& e : kept) {
            std::string name = relative.empty() ? std::move(e.name) : relative + "/" + e.name;
            if (e.meta.is_dir && !e.meta.is_link) stack.push_back(name);
            e.name = std::move(name);
            met.push_back(std::move(e));
        }
    }
    return met;
}

std::shared_ptr<RemoteWalker> remote_walker() {
    std::lock_guard guard(g_walker_lock);
    if (!g_walker) g_walker = std::make_shared<NotConnected>();
    return g_walker;
}

void set_remote_walker(std::shared_ptr<RemoteWalker> walker) {
    std::lock_guard guard(g_walker_lock);
    g_walker = std::move(walker);
}

void install_server_walker() { set_remote_walker(std::make_shared<ConnectedWalker>()); }

}  // namespace quill
