/*
 * Carries out what the user picks in the comparison window, turning the compared items into
 * selections in the panes that show either folder. compare_upkeep runs on each call while a
 * comparison is open, and yields a choice only when there is something to select.
 */
#include "app/files/compare_outcomes.hpp"

#include <set>

#include "app/files/files_env.hpp"
#include "app/commands/compare_window.hpp"
#include "fsys/remote/mod/address.hpp"

namespace quill {

void compare_outcomes(FilesEnv& app, gui::Frame& frame) {
    if (!app.commands_env.compare) return;
    if (auto chosen = compare_upkeep(app, frame)) {
        const std::size_t count = select_in_panes(app.files.panes, chosen->left, chosen->right, chosen->items);
        app.ops.status = StatusMessage{selected_differ_text(count), false};
    }
}

std::size_t select_in_panes(std::vector<Pane>& panes, const std::string& left, const std::string& right,
                            const std::vector<std::pair<CompareStatus, std::string>>& items) {
    std::size_t total = 0;
    for (Pane& pane : panes) {
        if (pane.tabs.empty()) continue;
        Tab& tab = pane.tab();
        const auto& dir = tab.history.current.dir;
        if (!dir) continue;
        // The left folder is tested first, so a pane matching both paths counts as left.
        const bool is_left = paths_equal(*dir, left);
        if (!is_left && !paths_equal(*dir, right)) continue;
        // Only-left names exist only in the left folder, only-right names
        // only in the right one; the rest are in both.
        const CompareStatus other_side = is_left ? CompareStatus::OnlyRight : CompareStatus::OnlyLeft;
        std::set<std::string> names;
        for (const auto& [status, name] : items)
            if (status != other_side) names.insert(name);
        // Counted per pane: one item present on both sides adds 2 when both folders are on show.
        total += names.size();
        tab.selection = std::move(names);
    }
    return total;
}

}  // namespace quill
