/*
 * Filters the changed paths to those under the root by name alone, then scans each one left in the
 * order given, repeats included.
 */
#include "fsys/tree_update.hpp"

#include <filesystem>

#include "fsys/server_lister.hpp"
#include "scan/scanjob.hpp"

namespace quill {

std::optional<std::vector<std::string>> names_below(std::string_view path, std::string_view root) {
    namespace fs = std::filesystem;
    const fs::path p = fs::path(std::string(path)).lexically_normal(), r = fs::path(std::string(root)).lexically_normal();
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri) {
        if (ri->empty()) continue;  // the empty last component of "/a/b/"
        while (pi != p.end() && pi->empty()) ++pi;
        // Whole components are compared, so root "/a/b" rejects "/a/bc", which a plain text prefix
        // test would accept.
        if (pi == p.end() || *pi != *ri) return std::nullopt;
        ++pi;
    }
    std::vector<std::string> names;
    for (; pi != p.end(); ++pi)
        if (!pi->empty()) names.push_back(pi->native());
    return names;
}

std::vector<TreeUpdate> rescan_paths(const std::vector<std::string>& paths, const std::optional<std::string>& root,
                                     const ScanOptions& options) {
    std::vector<TreeUpdate> out;
    if (!root) return out;
    for (const std::string& path : paths) {
        // An empty list still counts as inside, so the root itself is scanned again.
        if (!names_below(path, *root)) continue;
        // The lister lives only until this statement ends, so the scan must be finished with it by
        // then.
        auto node = scan_path(path, options, server_tree_lister(path).get());
        out.push_back(TreeUpdate{path, node ? std::optional<ScanNode>(std::move(*node)) : std::nullopt});
    }
    return out;
}

}  // namespace quill
