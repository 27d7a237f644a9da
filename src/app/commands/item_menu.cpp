/*
 * Builds the menu as plain data first, then draws it. item_menu_entries depends on nothing but the
 * context, so the same facts give the same lines in the same order. analysis_item_menu asks for
 * that list again on each frame, draws it and hands back the command of the clicked line. No
 * command runs here: acting on it is left to the caller.
 */
#include "app/commands/item_menu.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {

std::vector<ItemMenuEntry> item_menu_entries(const ItemMenuContext& c) {
    using gui::Key;
    using gui::shortcut_text;
    std::vector<ItemMenuEntry> out;
    auto add = [&out](std::string label, std::string shortcut, bool enabled, ItemCommand command) {
        out.push_back(ItemMenuEntry{std::move(label), std::move(shortcut), enabled, command, false});
    };
    auto separator = [&out] { out.push_back(ItemMenuEntry{.separator = true}); };
    // Gate for the lines that cut, rename, move or delete the item itself: off for the top item
    // and while an operation runs. Lines that merely need the disk free, such as New Folder, test
    // busy alone and so stay on for the top item.
    const bool changes = !c.is_root && !c.busy;
    const std::string enter = shortcut_text(Key::Enter, {});
    // A count of 0 or 1 adds nothing; 3 gives "Copy 3 Items".
    const std::string many = c.count < 2 ? std::string() : fmt::format(" {} Items", c.count);

    if (c.is_folder) {
        add(c.folder_layout ? "Open Folder" : c.expanded ? "Collapse" : "Expand", c.folder_layout ? enter : "", true,
            ItemCommand::ToggleFolder);
        separator();
    }
    // Enter is shown on one line only: on Open Folder for a folder in a folder layout, here for
    // files and for the whole Tree layout.
    add("Open\u2026", c.is_folder && c.folder_layout ? "" : enter, true, ItemCommand::Open);
    if (c.folder_layout) {
        add("Copy" + many, shortcut_text(Key::C, gui::kCtrl), true, ItemCommand::Copy);
        add("Cut" + many, shortcut_text(Key::X, gui::kCtrl), changes, ItemCommand::Cut);
        if (c.is_folder) {
            add("Paste Into Folder", "", c.can_paste && !c.busy, ItemCommand::PasteIntoFolder);
            add("Open in New Tab", shortcut_text(Key::T, gui::kCtrl), true, ItemCommand::OpenInNewTab);
        }
        add("Rename\u2026", "F2", c.count == 1 && changes, ItemCommand::Rename);
        add("New Folder", shortcut_text(Key::N, {.ctrl = true, .shift = true}), !c.busy, ItemCommand::NewFolder);
        separator();
    }
    add("Copy Path", shortcut_text(Key::C, {.ctrl = true, .shift = true}), true, ItemCommand::CopyPath);
    add("Select in File Manager\u2026", shortcut_text(Key::E, gui::kCtrl), true, ItemCommand::ShowInExplorer);
    add("Open in Terminal\u2026", shortcut_text(Key::P, gui::kCtrl), true, ItemCommand::TerminalCommandPrompt);
    if (c.pwsh)
        add("Open in PowerShell\u2026", shortcut_text(Key::S, gui::kCtrl), true, ItemCommand::TerminalPowerShell);
    add("Refresh Selected", shortcut_text(Key::F5, {}), !c.busy, ItemCommand::Refresh);
    add("Properties", shortcut_text(Key::Enter, {.alt = true}), true, ItemCommand::Properties);
    add("Compute Hash (SHA-256)", shortcut_text(Key::H, gui::kCtrl), !c.is_folder, ItemCommand::Sha256);
    add("Add to Exclusion Filter", "", !c.is_root, ItemCommand::ExcludeFromScan);
    separator();
    add("Delete Permanently\u2026", shortcut_text(Key::Delete, {.shift = true}), changes,
        ItemCommand::DeletePermanently);
    add("Delete (to Trash)\u2026", shortcut_text(Key::Delete, {}), changes, ItemCommand::DeleteToRecycleBin);
    if (c.is_folder) {
        add("Remove Empty Folders", "", !c.busy, ItemCommand::RemoveEmptyFolders);
        // Unlike Delete, this stays on for the top item of an ordinary scan; only the root of a
        // whole drive turns it off.
        add("Empty Folder\u2026", "", !c.busy && !c.is_drive_root, ItemCommand::EmptyFolder);
    }
    add("Move to\u2026", shortcut_text(Key::M, gui::kCtrl), changes, ItemCommand::MoveTo);
    return out;
}

std::optional<ItemCommand> analysis_item_menu(const ItemMenuContext& context) {
    std::optional<ItemCommand> clicked;
    // No height, so it just keeps the menu at least 250 wide.
    ImGui::Dummy(ImVec2(250, 0));
    for (const ItemMenuEntry& e : item_menu_entries(context)) {
        if (e.separator) {
            ImGui::Separator();
            continue;
        }
        // No early return on a click, so the lines below are still drawn in that frame.
        if (icon_menu_item(e.enabled, e.label, e.shortcut)) clicked = e.command;
    }
    return clicked;
}

}  // namespace quill
