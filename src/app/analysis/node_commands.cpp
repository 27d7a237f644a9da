/*
 * Carries out item commands on a node of the tree on show, and reads the keys that start them.
 * run_item_command turns a node path into a node and a file-system path, selects the node, and
 * hands the work to the desktop, a job, a dialog, the settings or the item clipboard.
 * analysis_item_key_update is the keyboard's way in: it checks its guards, maps the input to a
 * command and calls run_item_command on the selection. Paths count positions in the tree on show,
 * so under a filter they must be translated before they are used on the full tree.
 */
#include "app/analysis/node_commands.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/item_keys.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "platform/open.hpp"

namespace quill {
namespace {

// A delete asks about what goes: under a filter that hides part of a
// folder, the figures come from the full tree, with the matches named.
DeleteRequest delete_request_for(const AnalysisPage& page, const NodePath& path, const ScanNode& shown,
                                 const std::string& item, ItemCommand command) {
    // The shown node's figures come first and stand wherever the path can't be carried over to the
    // full tree.
    DeleteRequest request{{item}, shown.size, shown.files, shown.is_dir, true, command};
    const auto& filtered = page.view.filtered;
    if (!filtered || !filtered->index || !page.current.tree) return request;
    const auto full = full_path_of(*filtered->index, path);
    const ScanNode* whole = full ? node_at(*page.current.tree, *full) : nullptr;
    if (!whole) return request;
    request.total_bytes = whole->size;
    request.file_count = whole->files;
    // A filtered folder showing 3 of its 40 files asks about 40 files and names 3 matches.
    if (whole->is_dir) request.filter_matches = shown.files;
    return request;
}

}  // namespace

void run_item_command(AnalysisEnv& app, ItemCommand command, const NodePath& path) {
    const ScanNode* root = app.analysis.shown_tree();
    if (!root) return;
    const ScanNode* node = node_at(*root, path);
    if (!node) return;
    auto fs_path = app.analysis.node_fs_path(path);
    if (!fs_path) return;
    const std::string item = *fs_path;
    // The selection moves before the command is looked at, so it changes even when the command
    // then does nothing, such as a paste with an empty clipboard.
    app.analysis.view.selection = path;
    switch (command) {
        case ItemCommand::ToggleFolder: {
            // erase returns how many entries it removed: 0 means the folder was closed, so it is
            // opened. The row list depends on the open folders and has to be dropped with either
            // change.
            if (!app.analysis.view.expanded.erase(path)) app.analysis.view.expanded.insert(path);
            app.analysis.view.tree_rows.reset();
            break;
        }
        case ItemCommand::Open: hand_to_desktop(app, {item}, DesktopAction::Open); break;
        case ItemCommand::CopyPath: {
            app.item_commands.pending_clipboard = path_display(item);
            app.ops.status = StatusMessage{fmt::format("Copied {}", path_display(item)), false};
            break;
        }
        case ItemCommand::ShowInExplorer: hand_to_desktop(app, {item}, DesktopAction::Show); break;
        case ItemCommand::TerminalCommandPrompt:
        case ItemCommand::TerminalPowerShell: hand_to_desktop(app, {item}, DesktopAction::Terminal); break;
        case ItemCommand::Refresh: {
            // The empty path is the scanned root, which gets a whole new scan. start_scan is given
            // no folder, so the scan text is set first; a node below the root is refreshed by its
            // own path.
            if (path.empty()) {
                app.analysis.scan_text = path_display(app.analysis.current.root_path);
                start_scan(app);
            } else {
                start_refresh(app, fmt::format("Refreshing {}", path_display(node->name)), item);
            }
            break;
        }
        case ItemCommand::Properties: {
            // The program's own properties view is the fallback for when the platform's dialog
            // reports false.
            if (!platform::show_properties_dialog(item)) open_properties(app, item);
            break;
        }
        case ItemCommand::Sha256: start_sha256(app, item, node->size); break;
        case ItemCommand::ExcludeFromScan: {
            std::string line = exclude_from_scan(app.settings, item, node->name, node->is_dir);
            // An open settings window would put its working copy back on OK.
            if (app.settings_window.open) exclude_from_scan(app.settings_window.working, item, node->name, node->is_dir);
            app.ops.status = StatusMessage{fmt::format("Added {} to the exclusion filter. Rescan to apply it.", line), false};
            break;
        }
        case ItemCommand::DeletePermanently:
        case ItemCommand::DeleteToRecycleBin:
        case ItemCommand::EmptyFolder: {
            request_delete(app, delete_request_for(app.analysis, path, *node, item, command));
            break;
        }
        case ItemCommand::RemoveEmptyFolders: {
            if (app.ops.busy()) break;
            // The job captures the path by value and holds nothing that points into the tree.
            start_local_job(app, fmt::format("Removing empty folders in {}", path_display(node->name)),
                            [item](std::shared_ptr<OpSteps>, JobContext c) { remove_empty_folders_job(item, std::move(c)); });
            break;
        }
        case ItemCommand::MoveTo: start_move_to(app, {item}); break;
        case ItemCommand::Rename: app.begin_rename(item); break;
        case ItemCommand::Copy:
        // Copy and Cut touch no file; they only note the item, and the flag decides at paste time
        // between copying and moving.
        case ItemCommand::Cut: app.item_commands.clipboard = ItemClipboard{{item}, command == ItemCommand::Cut}; break;
        case ItemCommand::PasteIntoFolder: {
            ItemClipboard& clip = app.item_commands.clipboard;
            if (clip.items.empty() || !node->is_dir) break;
            start_copy_move(app, clip.items, item, !clip.cut);
            // Cleared only after the start, which is given the clipboard's own list. A cut item
            // can thus be pasted once, while a copied one stays for further pastes.
            if (clip.cut) clip = ItemClipboard{};
            break;
        }
        case ItemCommand::NewFolder: {
            // On a file the new folder goes beside it, into the file's parent.
            start_new_folder(app, node->is_dir ? item : parent_or_empty(item));
            break;
        }
        case ItemCommand::OpenInNewTab: break;  // the scan browser's tabs take it
    }
}

void analysis_item_key_update(AnalysisEnv& app, gui::Frame& frame) {
    if (app.workspace() != Workspace::Analysis || app.analysis.scanning()) return;
    if (app.ops.blocks_workspace_keys() || ImGui::GetIO().WantTextInput) return;
    // Undo and redo come before the selection is looked at, since they need neither a tree nor a
    // selected node. The return keeps the same frame's input from also starting an item command.
    if (auto redo = undo_redo_keys(*frame.input)) {
        if (!gui::key_acted("Storage Analysis", *redo)) start_undo_redo(app, *redo);
        return;
    }
    if (!app.analysis.current.tree || !app.analysis.view.selection) return;
    const ScanNode* root = app.analysis.shown_tree();
    const ScanNode* node = root ? node_at(*root, *app.analysis.view.selection) : nullptr;
    if (!node) return;
    auto command = analysis_item_keys(*frame.input);
    if (!command || gui::key_acted("Storage Analysis", *command)) return;
    // An empty selection path means the root is selected. This check covers the keys only:
    // run_item_command doesn't make it for its other callers.
    if (item_key_refused(*command, app.ops.busy(), app.analysis.view.selection->empty(), node->is_dir)) return;
    // A copy, because run_item_command takes the path by reference and itself assigns
    // view.selection, which a direct reference would point into.
    const NodePath path = *app.analysis.view.selection;
    run_item_command(app, *command, path);
}

}  // namespace quill
