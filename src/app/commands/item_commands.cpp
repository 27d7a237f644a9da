#include "app/commands/item_commands.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <system_error>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "app/commands/batch_rename_window.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/item_keys.hpp"
#include "app/commands/properties.hpp"
#include "app/commands/rename.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder_dialog.hpp"
#include "platform/open.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

void notice(App& app, std::string text, bool error) { app.ops.status = StatusMessage{std::move(text), error}; }

void error_line(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.35f, 0.3f, 1));
    text_line(text);
    ImGui::PopStyleColor();
}


void start_sha256(App& app, const std::string& path, std::uint64_t size) {
    ItemCommandsState& s = app.item_commands;
    if (s.sha256) s.sha256->stop->store(true);
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = make_channel<std::string>();
    spawn_detached("quill-sha256", [path, counter, stop, tx = std::move(tx)]() mutable {
        sha256_job(path, counter, stop, std::move(tx));
    });
    s.sha256 = Sha256Window{path, size, counter, stop, std::move(rx), std::nullopt, true};
}

}  // namespace

void start_move_to(App& app, std::vector<std::string> items) {
    ItemCommandsState& s = app.item_commands;
    if (items.empty() || s.move_chooser || s.move_box) return;
    std::string start = parent_or_empty(items.front());
    if (!platform::folder_dialog_available()) {
        s.move_box = std::pair{std::move(items), std::move(start)};
        return;
    }
    auto [tx, rx] = make_channel<Result<std::optional<std::string>>>();
    try {
        spawn_detached("quill-chooser", [start, tx = std::move(tx)]() mutable {
            tx.send(platform::choose_folder(start, "Move to folder"));
        });
    } catch (const std::system_error&) {
        s.move_box = std::pair{std::move(items), std::move(start)};
        return;
    }
    s.move_chooser = MoveChooser{std::move(items), std::move(rx)};
}

namespace {

// The answer of the Move to chooser, once it came; the window kept drawing.
void poll_move_chooser(App& app, gui::Frame& frame) {
    ItemCommandsState& s = app.item_commands;
    if (!s.move_chooser) return;
    auto answer = s.move_chooser->answer.try_recv();
    if (!answer) {
        if (s.move_chooser->answer.disconnected()) s.move_chooser.reset();
        else frame.request_repaint_after(100ms);
        return;
    }
    std::vector<std::string> items = std::move(s.move_chooser->items);
    s.move_chooser.reset();
    if (!*answer) {
        // No chooser could be shown: the typed path box instead.
        std::string start = parent_or_empty(items.front());
        s.move_box = std::pair{std::move(items), std::move(start)};
        return;
    }
    if (**answer) check_paste_target(app, std::move(items), ***answer, false);
}

// The typed path box of Move to.
void move_box_window(App& app, gui::Frame& frame) {
    ItemCommandsState& s = app.item_commands;
    if (!s.move_box) return;
    if (!ImGui::IsPopupOpen("Move to folder")) ImGui::OpenPopup("Move to folder");
    bool go = false, cancel = false;
    if (ImGui::BeginPopupModal("Move to folder", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        const auto& items = s.move_box->first;
        text_line(fmt::format("Move {} to:", items.size() == 1 ? path_display(items.front()) : items_label(items)));
        ImGui::SetNextItemWidth(360);
        char buf[4096];
        std::snprintf(buf, sizeof buf, "%s", s.move_box->second.c_str());
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::InputText("##move-box", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue)) go = true;
        s.move_box->second = buf;
        if (ImGui::Button("Move")) go = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0) cancel = true;
        if (go || cancel) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (cancel) {
        s.move_box.reset();
    } else if (go) {
        auto [items, target] = std::move(*s.move_box);
        s.move_box.reset();
        if (!target.empty()) check_paste_target(app, std::move(items), std::move(target), false);
    }
}

void sha256_window(App& app, gui::Frame& frame) {
    ItemCommandsState& s = app.item_commands;
    if (!s.sha256) return;
    Sha256Window& w = *s.sha256;
    if (!w.answer) {
        w.answer = w.result.try_recv();
        if (!w.answer && w.result.disconnected()) w.answer = std::string("The hash job ended unexpectedly.");
        if (!w.answer) frame.request_repaint_after(100ms);
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(640, 110), ImGuiCond_Appearing);
    if (ImGui::Begin("SHA-256", &w.open, ImGuiWindowFlags_NoCollapse)) {
        text_line(path_display(w.path));
        vertical_space(4);
        const bool digest = w.answer && w.answer->size() == 64 &&
                            w.answer->find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!w.answer) {
            const double total = w.total == 0 ? 1.0 : double(w.total);
            ImGui::ProgressBar(float(std::min(1.0, double(w.counter->load()) / total)), ImVec2(420, 0));
        } else if (digest) {
            ImGui::TextUnformatted(w.answer->c_str());
            // The button keeps to the right edge, whatever the digits' width.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - button_width("Copy"));
            if (ImGui::Button("Copy")) s.pending_clipboard = *w.answer;
        } else {
            error_line(fmt::format("Couldn't read the file: {}", *w.answer));
        }
    }
    ImGui::End();
    if (!w.open) {
        w.stop->store(true);
        s.sha256.reset();
    }
}

}  // namespace

// Not base/path's name: a server root gives its host ("sftp://h/" gives
// "h"), which the callers show and test as the item's name.
std::string last_name(std::string_view path) {
    path = without_trailing_slash(path);
    if (path == "/") return {};
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parent_or_empty(std::string_view path) { return parent_folder(path).value_or(std::string()); }

std::string removed_empty_folders_text(std::uint64_t count) {
    if (count == 0) return "No empty folders found.";
    if (count == 1) return "Removed 1 empty folder.";
    return fmt::format("Removed {} empty folders.", group_thousands(count));
}

std::string exclude_from_scan(Settings& settings, const std::string& path, const std::string& name, bool folder) {
    std::string line = folder ? path_display(path) : name;
    add_line_once(folder ? settings.exclude_folders : settings.exclude_files, line);
    return line;
}

void refresh_job(std::string path, JobContext context) {
    FileOpReport report;
    report.tree_updates = rescan_paths({path}, context.root, context.options);
    context.report.send(std::move(report));
}

void remove_empty_folders_job(std::string path, JobContext context) {
    FileOpReport report;
    std::uint64_t count = 0;
    auto removed = platform::remove_empty_folders(path, count);
    if (!removed) report.error = fmt::format("Couldn't remove every empty folder: {}", removed.error().message);
    else report.status = removed_empty_folders_text(count);
    report.tree_updates = rescan_paths({path}, context.root, context.options);
    context.report.send(std::move(report));
}

void start_refresh(App& app, std::string label, std::string path) {
    if (app.ops.busy()) return;
    start_local_job(app, std::move(label), [path = std::move(path)](std::shared_ptr<OpSteps>, JobContext c) mutable {
        refresh_job(std::move(path), std::move(c));
    });
}

void run_item_command(App& app, ItemCommand command, const NodePath& path) {
    const ScanNode* root = app.analysis.shown_tree();
    if (!root) return;
    const ScanNode* node = node_at(*root, path);
    if (!node) return;
    auto fs_path = app.analysis.node_fs_path(path);
    if (!fs_path) return;
    const std::string item = *fs_path;
    app.analysis.view.selection = path;
    switch (command) {
        case ItemCommand::ToggleFolder: {
            if (!app.analysis.view.expanded.erase(path)) app.analysis.view.expanded.insert(path);
            app.analysis.view.tree_rows.reset();
            break;
        }
        case ItemCommand::Open: hand_to_desktop(app, {item}, DesktopAction::Open); break;
        case ItemCommand::CopyPath: {
            app.item_commands.pending_clipboard = path_display(item);
            notice(app, fmt::format("Copied {}", path_display(item)), false);
            break;
        }
        case ItemCommand::ShowInExplorer: hand_to_desktop(app, {item}, DesktopAction::Show); break;
        case ItemCommand::TerminalCommandPrompt:
        case ItemCommand::TerminalPowerShell: hand_to_desktop(app, {item}, DesktopAction::Terminal); break;
        case ItemCommand::Refresh: {
            if (path.empty()) {
                app.analysis.scan_text = path_display(app.analysis.current.root_path);
                start_scan(app);
            } else {
                start_refresh(app, fmt::format("Refreshing {}", path_display(node->name)), item);
            }
            break;
        }
        case ItemCommand::Properties: {
            if (!platform::show_properties_dialog(item)) open_properties(app, item);
            break;
        }
        case ItemCommand::Sha256: start_sha256(app, item, node->size); break;
        case ItemCommand::ExcludeFromScan: {
            std::string line = exclude_from_scan(app.settings, item, node->name, node->is_dir);
            // An open settings window would put its working copy back on OK.
            if (app.settings_window.open) exclude_from_scan(app.settings_window.working, item, node->name, node->is_dir);
            notice(app, fmt::format("Added {} to the exclusion filter. Rescan to apply it.", line), false);
            break;
        }
        case ItemCommand::DeletePermanently:
        case ItemCommand::DeleteToRecycleBin:
        case ItemCommand::EmptyFolder: {
            request_delete(app, DeleteRequest{{item}, node->size, node->files, node->is_dir, true, command});
            break;
        }
        case ItemCommand::RemoveEmptyFolders: {
            if (app.ops.busy()) break;
            start_local_job(app, fmt::format("Removing empty folders in {}", path_display(node->name)),
                            [item](std::shared_ptr<OpSteps>, JobContext c) { remove_empty_folders_job(item, std::move(c)); });
            break;
        }
        case ItemCommand::MoveTo: start_move_to(app, {item}); break;
        case ItemCommand::Rename: app.begin_rename(item); break;
        case ItemCommand::Copy:
        case ItemCommand::Cut: app.item_commands.clipboard = ItemClipboard{{item}, command == ItemCommand::Cut}; break;
        case ItemCommand::PasteIntoFolder: {
            ItemClipboard& clip = app.item_commands.clipboard;
            if (clip.items.empty() || !node->is_dir) break;
            check_paste_target(app, clip.items, item, !clip.cut);
            if (clip.cut) clip = ItemClipboard{};
            break;
        }
        case ItemCommand::NewFolder: {
            start_new_folder(app, node->is_dir ? item : parent_or_empty(item));
            break;
        }
        case ItemCommand::OpenInNewTab: break;  // the scan browser's tabs take it
    }
}

void analysis_item_key_update(App& app, gui::Frame& frame) {
    if (app.workspace() != Workspace::Analysis || app.analysis.scanning()) return;
    if (app.ops.blocks_workspace_keys() || ImGui::GetIO().WantTextInput) return;
    if (auto redo = undo_redo_keys(*frame.input)) {
        start_undo_redo(app, *redo);
        return;
    }
    if (!app.analysis.current.tree || !app.analysis.view.selection) return;
    const ScanNode* root = app.analysis.shown_tree();
    const ScanNode* node = root ? node_at(*root, *app.analysis.view.selection) : nullptr;
    if (!node) return;
    auto command = analysis_item_keys(*frame.input);
    if (!command) return;
    if (item_key_refused(*command, app.ops.busy(), app.analysis.view.selection->empty(), node->is_dir)) return;
    const NodePath path = *app.analysis.view.selection;
    run_item_command(app, *command, path);
}

void item_windows(App& app, gui::Frame& frame) {
    if (auto text = std::exchange(app.item_commands.pending_clipboard, std::nullopt); text && frame.host)
        frame.host->set_clipboard(*text);
    if (std::exchange(app.item_commands.undo_clicked, false)) start_undo_redo(app, false);
    rename_window(app, frame);
    batch_rename_upkeep(app, frame);
    poll_move_chooser(app, frame);
    move_box_window(app, frame);
    sha256_window(app, frame);
    properties_window(app, frame);
}

}  // namespace quill
