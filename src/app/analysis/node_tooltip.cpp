// The description of the entry under the pointer: its path, size and file
// count or date, and with a snapshot loaded how it changed since.
#include <fmt/format.h>

#include "app/analysis/side_tabs.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/shell/format.hpp"
#include "scan/filter.hpp"

namespace quill {

std::string node_tooltip(const AnalysisEnv& app, const NodePath& path) {
    const AnalysisPage& page = app.analysis;
    const ScanNode* root = page.shown_tree();
    const ScanNode* node = root ? node_at(*root, path) : nullptr;
    if (!node) return {};
    std::string text = escape_control_chars(path_lossy_string(page.node_fs_path(path).value_or(node->name)));
    std::string third;
    if (node->is_dir) third = node->files == 1 ? std::string("1 file") : group_thousands(node->files) + " files";
    else third = format_local_time(node->newest);
    text = fmt::format("{}  \u00b7  {}  \u00b7  {}", text, format_size(node->size), third);
    if (const std::string* why = node->is_dir ? page.unreadable_reason_at(path) : nullptr)
        text += "\n" + unreadable_folder_text(*why);
    if (!page.changes || !page.current.tree) return text;
    // The change is worked out on the full tree: a folder of the filtered
    // view holds only its matching files, which its snapshot size doesn't.
    NodePath full = path;
    if (page.view.filtered && page.view.filtered->index) {
        auto p = full_path_of(*page.view.filtered->index, path);
        if (!p) return text;
        full = std::move(*p);
    }
    const ScanNode* full_node = node_at(*page.current.tree, full);
    const ChangeTree* change = change_at(*page.changes, full);
    if (!full_node || !change) return text;
    if (change->old_size < 0) return text + "  \u00b7  new since the snapshot";
    const auto old_size = static_cast<std::uint64_t>(change->old_size);
    if (old_size == full_node->size) return text;
    const std::int64_t delta = static_cast<std::int64_t>(full_node->size) - change->old_size;
    return text + fmt::format("\n  \u00b7  was {} ({})", format_size(old_size), format_size_delta(delta));
}

}  // namespace quill
