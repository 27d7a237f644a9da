#include "app/commands/item_keys.hpp"

#include "gui/input.hpp"

namespace quill {
namespace {

using gui::Key;
using gui::Mods;

// Takes every press of the key that matches `wanted` (Ctrl exactly as
// named, Shift and Alt at least as named) and gives the modifiers of the
// first one.
std::optional<Mods> take(gui::FrameInput& input, Key key, Mods wanted) {
    std::optional<Mods> first;
    for (gui::KeyPress& p : input.presses) {
        if (p.consumed || p.key != key) continue;
        if (p.mods.ctrl != wanted.ctrl) continue;
        if ((wanted.shift && !p.mods.shift) || (wanted.alt && !p.mods.alt)) continue;
        if (!first) first = p.mods;
        p.consumed = true;
    }
    return first;
}

struct KeyRow {
    Mods mods;
    Key key;
    ItemCommand command;
};

// Tried in this order: the Shift and Alt rows come before the plain ones.
constexpr KeyRow kRows[] = {
    {{.shift = true}, Key::Delete, ItemCommand::DeletePermanently},
    {{}, Key::Delete, ItemCommand::DeleteToRecycleBin},
    {{.alt = true}, Key::Enter, ItemCommand::Properties},
    {{}, Key::Enter, ItemCommand::Open},
    {{.ctrl = true}, Key::E, ItemCommand::ShowInExplorer},
    {{}, Key::F5, ItemCommand::Refresh},
    {{.ctrl = true}, Key::H, ItemCommand::Sha256},
    {{.ctrl = true}, Key::M, ItemCommand::MoveTo},
    {{.ctrl = true}, Key::P, ItemCommand::TerminalCommandPrompt},
    {{.ctrl = true}, Key::S, ItemCommand::TerminalPowerShell},
};

}  // namespace

std::optional<ItemCommand> analysis_item_keys(gui::FrameInput& input) {
    // Copy and cut arrive as key presses here: Ctrl+C or Ctrl+Insert copy,
    // with Shift the path; Ctrl+X (Shift or not) cuts.
    std::optional<Mods> copy = take(input, Key::C, gui::kCtrl);
    if (!copy) copy = take(input, Key::Insert, gui::kCtrl);
    if (take(input, Key::X, gui::kCtrl)) return ItemCommand::Cut;
    if (copy) return copy->shift ? ItemCommand::CopyPath : ItemCommand::Copy;
    if (take(input, Key::F2, gui::kNoMods)) return ItemCommand::Rename;
    for (const KeyRow& row : kRows)
        if (take(input, row.key, row.mods)) return row.command;
    return std::nullopt;
}

bool item_key_refused(ItemCommand command, bool busy, bool is_root, bool is_folder) {
    switch (command) {
        case ItemCommand::DeletePermanently:
        case ItemCommand::DeleteToRecycleBin:
        case ItemCommand::MoveTo:
        case ItemCommand::Rename:
        case ItemCommand::Cut: return busy || is_root;
        case ItemCommand::Refresh: return busy;
        case ItemCommand::Sha256: return is_folder;
        default: return false;
    }
}

std::optional<bool> undo_redo_keys(gui::FrameInput& input) {
    if (take(input, Key::Z, {.ctrl = true, .shift = true})) return true;
    if (take(input, Key::Y, gui::kCtrl)) return true;
    if (take(input, Key::Z, gui::kCtrl)) return false;
    return std::nullopt;
}

}  // namespace quill
