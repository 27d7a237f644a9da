#include "scan/kept.hpp"

namespace quill {

namespace {

// The most files a kept analysis may hold.
constexpr std::uint64_t kKeepMaxFiles = 2'000'000;

// The next path component at or after `pos`, skipping separators; empty at
// the end.
std::string_view next_component(std::string_view path, std::size_t& pos) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    const std::size_t start = pos;
    while (pos < path.size() && path[pos] != '/') ++pos;
    return path.substr(start, pos - start);
}

}  // namespace

bool leads_path(std::string_view root, std::string_view folder) {
    if (root.empty() || folder.empty()) return false;
    // An absolute root leads only absolute folders, and the other way round.
    if ((root.front() == '/') != (folder.front() == '/')) return false;
    std::size_t rp = 0, fp = 0;
    for (;;) {
        const std::string_view r = next_component(root, rp);
        if (r.empty()) return true;
        if (next_component(folder, fp) != r) return false;
    }
}

bool keepable(const ScanNode* tree, std::string_view root_path) {
    return tree && tree->files <= kKeepMaxFiles && !root_path.empty();
}

}  // namespace quill
