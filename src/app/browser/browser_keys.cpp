/*
 * Turns one frame's key presses into at most one action, which it returns as a value and leaves to
 * the caller to carry out. browser_keys tries the keys from top to bottom and returns at the first
 * match, so presses further down the order stay in the input for whoever reads it next. Typed text
 * comes last, once no key of the map has matched.
 */
#include "app/browser/browser_keys.hpp"

#include <limits>

#include "app/commands/item_keys.hpp"
#include "gui/input.hpp"

namespace quill {
namespace {

using gui::Key;
using gui::Mods;
using Kind = BrowserKey::Kind;

// Several presses of the same key within one frame still make one action, since the count is only
// compared with zero.
bool take(gui::FrameInput& input, Key key, Mods wanted) { return input.consume(key, wanted) > 0; }

BrowserKey act(Kind kind, std::int64_t amount = 0) { return BrowserKey{kind, amount, {}}; }

}  // namespace

std::optional<std::string> first_paste_text(const gui::FrameInput& input, const std::string& clipboard) {
    // Only looks at the press and leaves it in the input; browser_keys takes it afterwards.
    if (input.pressed(Key::V, gui::kCtrl) || input.pressed(Key::Insert, {.shift = true})) return clipboard;
    return std::nullopt;
}

bool folder_list_enter(gui::FrameInput& input) {
    // Alt+Enter is left to the item keys (Properties).
    if (input.pressed(Key::Enter, {.alt = true})) return false;
    return input.consume(Key::Enter, {}) > 0;
}

BrowserKey browser_keys(gui::FrameInput& input, std::int64_t step, BrowserLayout layout, const std::string& clipboard) {
    if (take(input, Key::Left, {.alt = true})) return act(Kind::Back);
    if (take(input, Key::Right, {.alt = true})) return act(Kind::Forward);
    if (take(input, Key::Up, gui::kCtrl)) return act(Kind::Up);
    if (take(input, Key::Backspace, {})) return act(Kind::Up);
    if (take(input, Key::Down, gui::kCtrl)) return act(Kind::Open);
    if (take(input, Key::A, gui::kCtrl)) return act(Kind::SelectAll);
    if (take(input, Key::T, gui::kCtrl)) return act(Kind::NewTab);
    if (take(input, Key::W, gui::kCtrl)) return act(Kind::CloseTab);
    if (take(input, Key::Tab, {.ctrl = true, .shift = true})) return act(Kind::CycleTab, -1);
    if (take(input, Key::Tab, gui::kCtrl)) return act(Kind::CycleTab, +1);
    if (take(input, Key::N, {.ctrl = true, .shift = true})) return act(Kind::NewFolder);
    // The same Undo and Redo keys as the rest of Storage Analysis.
    if (auto redo = undo_redo_keys(input)) return act(*redo ? Kind::Redo : Kind::Undo);
    if (auto text = first_paste_text(input, clipboard)) {
        // The paste press itself is the event: taken so the other keys of
        // the window do not paste a second time; nothing else is.
        if (!take(input, Key::V, gui::kCtrl)) take(input, Key::Insert, {.shift = true});
        return BrowserKey{Kind::Paste, 0, std::move(*text)};
    }
    // The step makes Down and Up move by a whole row: with six icons a row, Down moves six
    // positions on.
    if (take(input, Key::Down, {})) return act(Kind::Move, step);
    if (take(input, Key::Up, {})) return act(Kind::Move, -step);
    if (take(input, Key::Home, {})) return act(Kind::Jump, 0);
    // The number of items isn't known here, so End asks for the largest position there is.
    if (take(input, Key::End, {})) return act(Kind::Jump, std::numeric_limits<std::int64_t>::max());
    // Twenty rows, whatever the layout: 20 positions with a step of 1, 120 with six icons a row.
    if (take(input, Key::PageDown, {})) return act(Kind::Move, 20 * step);
    if (take(input, Key::PageUp, {})) return act(Kind::Move, -20 * step);
    if (layout == BrowserLayout::Icons) {
        if (take(input, Key::Right, {})) return act(Kind::Move, +1);
        if (take(input, Key::Left, {})) return act(Kind::Move, -1);
    }
    if (layout == BrowserLayout::Columns) {
        if (take(input, Key::Right, {})) return act(Kind::Into);
        if (take(input, Key::Left, {})) return act(Kind::Up);
    }
    // Shift isn't tested, so capitals still reach the type-ahead.
    if (input.mods.ctrl || input.mods.alt || input.mods.super) return act(Kind::None);
    if (input.text.empty()) return act(Kind::None);
    return BrowserKey{Kind::TypeAhead, 0, input.text};
}

}  // namespace quill
