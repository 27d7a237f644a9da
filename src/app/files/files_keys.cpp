/*
 * Turns a frame's key presses into work on the focused pane. files_page_keys drives the rest: the
 * mouse's back and forward buttons come first, then the Remote workspace's combinations, F6, the
 * page's own keys, and last the list keys, which wait while a text box has the keyboard. Reading
 * and doing are kept apart: files_keys turns the input into one ListKey and run_list_key carries
 * it out. A matched press is marked consumed, so the step that asks first gets it. Some keys
 * change FilesState at once, while others fill a PaneRequests that apply_pane_output receives at
 * the end.
 */
#include "app/files/files_keys.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/files/files_env.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/files/files_commands.hpp"
#include "app/files/pane_bar.hpp"
#include "app/files/pane_output.hpp"
#include "base/utf8.hpp"
#include "gui/frame.hpp"

namespace quill {
namespace {

using gui::Key;
using gui::Mods;

constexpr Mods kShift{.shift = true};
constexpr Mods kAlt{.alt = true};
constexpr Mods kCtrlShift{.ctrl = true, .shift = true};
constexpr Mods kCtrlAlt{.ctrl = true, .alt = true};

// Takes out a press of the key with exactly these modifiers (the logo key
// aside); true when there was one.
bool take(gui::FrameInput& input, Key key, Mods mods) {
    bool found = false;
    // The loop goes on after a match, so a key pressed twice within one frame has both presses
    // taken and counts once.
    for (gui::KeyPress& press : input.presses) {
        if (press.consumed || press.key != key) continue;
        // The exact comparison keeps Ctrl+C from answering for Ctrl+Shift+C, so the order in which
        // callers ask for such pairs doesn't matter.
        if (press.mods.ctrl != mods.ctrl || press.mods.shift != mods.shift || press.mods.alt != mods.alt) continue;
        press.consumed = true;
        found = true;
    }
    return found;
}

// Takes out a press of the key without Ctrl or Alt, Shift either way;
// the Shift state of the press taken, none when there was none.
std::optional<bool> take_any_shift(gui::FrameInput& input, Key key) {
    // When several presses match, all are taken and the last one's Shift state stands. An empty
    // result means no press, while false means a press without Shift, so callers test the optional
    // before reading it.
    std::optional<bool> shift;
    for (gui::KeyPress& press : input.presses) {
        if (press.consumed || press.key != key || press.mods.ctrl || press.mods.alt) continue;
        press.consumed = true;
        shift = press.mods.shift;
    }
    return shift;
}

ListKey command_key(FilesCode code, std::uint64_t arg = 0) {
    ListKey key;
    key.kind = ListKeyKind::Command;
    key.command = FilesCommand{code, arg, std::nullopt, 0};
    return key;
}

// The meaning of the amount depends on the kind: rows for Step, a row position for Jump, pages for
// Page and a direction for CycleTab.
ListKey plain(ListKeyKind kind, std::int64_t amount = 0) {
    ListKey key;
    key.kind = kind;
    key.amount = amount;
    return key;
}

ListKey move_key(ListKeyKind kind, std::int64_t amount, bool shift) {
    ListKey key = plain(kind, amount);
    key.shift = shift;
    return key;
}

// The clipboard combinations, read as the key presses they are.
std::optional<ListKey> clipboard_keys(gui::FrameInput& input) {
    if (take(input, Key::Delete, kShift)) return command_key(FilesCode::DeletePermanently);
    if (take(input, Key::X, gui::kCtrl)) return command_key(FilesCode::Cut);
    if (take(input, Key::C, kCtrlShift)) return command_key(FilesCode::CopyPaths);
    if (take(input, Key::C, gui::kCtrl) || take(input, Key::Insert, gui::kCtrl)) return command_key(FilesCode::Copy);
    if (take(input, Key::V, gui::kCtrl) || take(input, Key::Insert, kShift)) return command_key(FilesCode::Paste);
    return std::nullopt;
}

std::optional<ListKey> command_keys(gui::FrameInput& input, const ListKeyFacts& facts) {
    // While Quick Look is open the press stays unconsumed instead of asking for Quick Look again.
    if (!facts.quick_look_open && take(input, Key::Space, gui::kNoMods)) return command_key(FilesCode::QuickLook);
    if (take(input, Key::Delete, gui::kNoMods)) return command_key(FilesCode::DeleteToBin);
    if (take(input, Key::F2, gui::kNoMods)) return command_key(FilesCode::Rename);
    if (take(input, Key::Enter, kAlt)) return command_key(FilesCode::Properties);
    if (take(input, Key::F10, kShift)) return command_key(FilesCode::ShowMoreOptions);
    if (take(input, Key::F5, kShift)) return command_key(FilesCode::CopyToOtherPane);
    if (take(input, Key::F6, kShift)) return command_key(FilesCode::MoveToOtherPane);
    return std::nullopt;
}

std::optional<ListKey> tab_and_pane_keys(gui::FrameInput& input, const ListKeyFacts& facts) {
    using K = ListKeyKind;
    if (take(input, Key::N, kCtrlShift)) return plain(K::NewFolder);
    if (take(input, Key::U, gui::kCtrl)) return plain(K::SwapPanes);
    if (take(input, Key::Z, kCtrlShift) || take(input, Key::Y, gui::kCtrl)) return plain(K::Redo);
    if (take(input, Key::Z, gui::kCtrl)) return plain(K::Undo);
    if (take(input, Key::Left, kAlt)) return plain(K::Back);
    if (take(input, Key::Right, kAlt)) return plain(K::Forward);
    if (take(input, Key::Up, kAlt) || take(input, Key::Up, gui::kCtrl) || take(input, Key::Backspace, gui::kNoMods))
        return plain(K::Up);
    if (take(input, Key::Down, gui::kCtrl) || take(input, Key::Enter, gui::kNoMods)) return plain(K::Activate);
    if (take(input, Key::A, gui::kCtrl)) return plain(K::SelectAll);
    // Escape is left alone while Quick Look is open, so the selection under it isn't cleared by
    // the same press.
    if (!facts.quick_look_open && take(input, Key::Escape, gui::kNoMods)) return plain(K::SelectNone);
    if (take(input, Key::T, kCtrlShift)) return plain(K::ReopenClosedTab);
    if (take(input, Key::T, gui::kCtrl)) return plain(K::NewTab);
    if (take(input, Key::W, gui::kCtrl)) return plain(K::CloseTab);
    if (take(input, Key::Tab, kCtrlShift)) return plain(K::CycleTab, -1);
    if (take(input, Key::Tab, gui::kCtrl)) return plain(K::CycleTab, +1);
    if (take(input, Key::Tab, gui::kNoMods)) return plain(K::OtherPane);
    if (take(input, Key::F5, gui::kNoMods) || take(input, Key::R, gui::kCtrl)) return plain(K::Refresh);
    if (take(input, Key::Period, kCtrlShift)) return plain(K::ToggleHidden);
    return std::nullopt;
}

// The arrows mean different things in each view, so the special cases ask first and take the press
// before the general ones below. With 5 icon columns Down steps 5 rows and Right steps 1; in a
// plain list with Quick Look closed, Left and Right aren't taken at all.
std::optional<ListKey> move_keys(gui::FrameInput& input, const ListKeyFacts& facts) {
    using K = ListKeyKind;
    // At least one column, since 0 would make Up and Down step by nothing. The signed type matters
    // as well, because the count is negated for Up.
    const auto columns = static_cast<std::int64_t>(std::max(facts.icon_columns, 1u));
    if (facts.icons) {
        if (auto shift = take_any_shift(input, Key::Down)) return move_key(K::Step, columns, *shift);
        if (auto shift = take_any_shift(input, Key::Up)) return move_key(K::Step, -columns, *shift);
    }
    // Left goes to the parent folder and Right enters the focused folder; on a file Right stays
    // untaken. With Quick Look open both step through the rows instead.
    if (facts.columns && !facts.quick_look_open) {
        if (take(input, Key::Left, gui::kNoMods)) return plain(K::Up);
        if (facts.focused_is_folder && take(input, Key::Right, gui::kNoMods)) return plain(K::Activate);
    }
    if (auto shift = take_any_shift(input, Key::Down)) return move_key(K::Step, 1, *shift);
    if (facts.quick_look_open || facts.icons) {
        if (auto shift = take_any_shift(input, Key::Right)) return move_key(K::Step, 1, *shift);
        if (auto shift = take_any_shift(input, Key::Up)) return move_key(K::Step, -1, *shift);
        if (auto shift = take_any_shift(input, Key::Left)) return move_key(K::Step, -1, *shift);
    } else {
        if (facts.gallery)
            if (auto shift = take_any_shift(input, Key::Right)) return move_key(K::Step, 1, *shift);
        if (auto shift = take_any_shift(input, Key::Up)) return move_key(K::Step, -1, *shift);
        if (facts.gallery)
            if (auto shift = take_any_shift(input, Key::Left)) return move_key(K::Step, -1, *shift);
    }
    if (auto shift = take_any_shift(input, Key::Home)) return move_key(K::Jump, 0, *shift);
    // The row count isn't known here; move_focus_to clamps the position to the last row.
    if (auto shift = take_any_shift(input, Key::End)) return move_key(K::Jump, kLastRow, *shift);
    if (auto shift = take_any_shift(input, Key::PageDown)) return move_key(K::Page, 1, *shift);
    if (auto shift = take_any_shift(input, Key::PageUp)) return move_key(K::Page, -1, *shift);
    return std::nullopt;
}

// The range of rows from the anchor (or the old focus) to the target, or
// the target alone.
void focus_row(Tab& tab, std::optional<std::size_t> old, std::size_t target, bool extend) {
    // Callers check has_rows and clamp the target first, because the reader is dereferenced and
    // the order indexed without a test. A position counts rows in tab.order, whose values are
    // indexes into the reader's entries; the two numbers must not be mixed.
    const auto& entries = tab.reader->entries();
    // Focus, anchor and selection are held as names rather than positions, so a change in the
    // order of the rows doesn't move them to other items.
    auto name_at = [&](std::size_t p) { return entries[tab.order[p]].name; };
    if (!extend) {
        tab.selection = {name_at(target)};
        tab.anchor = name_at(target);
    } else {
        // The anchor is the fixed end of the range. With the anchor at row 3 and the focus at 5,
        // Shift+Down targets 6 and selects 3 to 6; Shift+Up then targets 5 and selects 3 to 5,
        // since the selection is rebuilt each time.
        std::optional<std::size_t> start = tab.anchor ? tab.position_of(*tab.anchor) : std::nullopt;
        if (!start) start = old;
        if (!start) start = target;
        tab.selection.clear();
        for (std::size_t p = std::min(*start, target); p <= std::max(*start, target); ++p) tab.selection.insert(name_at(p));
        // The first extension from a focus without an anchor pins the anchor there, so the next
        // Shift press grows or shrinks the same range.
        if (!tab.anchor && old) tab.anchor = name_at(*old);
    }
    tab.focused_name = name_at(target);
    tab.scroll_to_focus = true;
}

bool has_rows(const Tab& tab) { return tab.reader && !tab.order.empty(); }

std::optional<std::size_t> focused_position(const Tab& tab) {
    return tab.focused_name ? tab.position_of(*tab.focused_name) : std::nullopt;
}

// Needs at least one row: with none the upper bound would be -1, below the lower one, which
// std::clamp doesn't allow. With 40 rows, 45 becomes 39 and -2 becomes 0.
std::size_t clamp_row(std::int64_t p, std::size_t rows) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(p, 0, static_cast<std::int64_t>(rows) - 1));
}

void move_by(Tab& tab, std::int64_t rows, bool extend) {
    if (!has_rows(tab)) return;
    auto old = focused_position(tab);
    // Without a focused row among those shown, the move lands on the first row, whichever way it
    // was going.
    std::size_t target = old ? clamp_row(static_cast<std::int64_t>(*old) + rows, tab.order.size()) : 0;
    focus_row(tab, old, target, extend);
}

void activate(FilesEnv& app, PaneRequests& requests) {
    Tab& tab = app.files.tab();
    if (!tab.focused_name) return;
    auto position = tab.position_of(*tab.focused_name);
    if (!position) return;
    // The request carries the entry's index in the reader, not its row position.
    const std::uint32_t entry = tab.order[*position];
    if (tab.seq_rows.contains(entry)) {
        auto sequences = tab.selected_sequences();
        // Two or more selected sequences open together for comparison; a single one goes the
        // ordinary way through open_entry.
        if (sequences.size() >= 2) {
            open_sequence_frames(app, std::move(sequences));
            return;
        }
    }
    requests.open_entry = entry;
}

void run_command_key(FilesEnv& app, const FilesCommand& command, PaneRequests& requests) {
    FilesState& files = app.files;
    Tab& tab = files.tab();
    if (command.code == FilesCode::Open) {
        auto sequences = tab.selected_sequences();
        if (!sequences.empty()) {
            open_sequence_frames(app, std::move(sequences));
            return;
        }
    }
    std::vector<std::string> targets;
    if (command.code == FilesCode::Paste) {
        // Paste acts on the folder shown, not on the selected items. A place without a folder, or
        // a folder that is gone, leaves the targets empty and the command is dropped below.
        if (tab.place().dir && !tab.folder_gone()) targets.push_back(*tab.place().dir);
    } else {
        targets = files.selected_entries();
    }
    // Quick Look goes through with nothing selected; other commands need at least one target.
    if (targets.empty() && command.code != FilesCode::QuickLook) return;
    requests.command = std::pair{command, std::move(targets)};
}

// Any modal window (a question of a server, of a file operation) keeps the
// keys from the lists under it.
bool workspace_window_open(const FilesEnv& app) {
    // The context is tested first because the ImGui call needs one, so this also works where no
    // ImGui context exists.
    return app.ops.blocks_workspace_keys() || app.item_commands.batch_rename.has_value() || app.commands_env.compare != nullptr ||
           (ImGui::GetCurrentContext() && ImGui::GetTopMostPopupModal() != nullptr);
}

}  // namespace

// Returns at most one key for each call, and the groups are asked in a fixed order. Presses that
// belong to a later group stay unconsumed when an earlier one answers.
std::optional<ListKey> files_keys(gui::FrameInput& input, const ListKeyFacts& facts) {
    if (auto key = clipboard_keys(input)) return key;
    if (auto key = command_keys(input, facts)) return key;
    if (auto key = tab_and_pane_keys(input, facts)) return key;
    if (auto key = move_keys(input, facts)) return key;
    // Typed text comes last, so it counts only when no combination matched. Text of white space
    // alone is refused, which keeps a lone Space from starting a name search.
    if (!input.mods.ctrl && !input.mods.alt && !input.mods.super && has_visible_char(input.text)) {
        ListKey key = plain(ListKeyKind::TypeText);
        key.text = input.text;
        return key;
    }
    return std::nullopt;
}

// Each field is asked for separately, so one frame can set several of them.
PageKeys page_keys(gui::FrameInput& input) {
    PageKeys keys;
    keys.path = take(input, Key::L, gui::kCtrl) || take(input, Key::D, kAlt);
    if (!keys.path) keys.path = take(input, Key::F4, gui::kNoMods);
    keys.filter = take(input, Key::F, gui::kCtrl);
    keys.dock = take(input, Key::J, gui::kCtrl);
    keys.split = take(input, Key::Backslash, gui::kCtrl);
    keys.preview = take(input, Key::P, kAlt);
    return keys;
}

// In one pane F5 and F6 are left unconsumed, so files_page_keys can still use them for the sidebar
// and for Refresh.
std::optional<FilesCommand> remote_keys(gui::FrameInput& input, bool two_panes) {
    if (take(input, Key::T, kCtrlAlt)) return FilesCommand{FilesCode::OpenSshTerminal, 0, std::nullopt, 0};
    if (!two_panes) return std::nullopt;
    if (take(input, Key::F5, gui::kNoMods)) return FilesCommand{FilesCode::CopyToOtherPane, 0, std::nullopt, 0};
    if (take(input, Key::F6, gui::kNoMods)) return FilesCommand{FilesCode::MoveToOtherPane, 0, std::nullopt, 0};
    return std::nullopt;
}

bool has_visible_char(std::string_view text) {
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (at < length) {
        UChar32 c = 0;
        // U8_NEXT moves the offset past the character it reads and gives a negative value for an
        // ill-formed sequence, so the loop ends on any bytes. Empty text gives false.
        U8_NEXT(text.data(), at, length, c);
        if (c < 0) return true;  // an invalid byte is not white space
        if (!u_isUWhiteSpace(c)) return true;
    }
    return false;
}

void toggle_split(FilesPanes& files) {
    if (files.prefs.split != Split::Single) {
        // The present split is remembered before it is closed, so the next toggle brings the same
        // one back; with none remembered it is Vertical.
        files.prefs.last_split = files.prefs.split;
        files.set_split(Split::Single);
    } else {
        files.set_split(files.prefs.last_split == Split::Single ? Split::Vertical : files.prefs.last_split);
    }
}

void swap_panes(FilesPanes& files) {
    if (files.panes.size() != 2) return;
    std::swap(files.panes[0], files.panes[1]);
    // The focus follows its pane: when pane 0 is focused it moves to index 1, and so does the
    // focus. The min keeps the unsigned subtraction from wrapping below zero.
    files.focused = 1 - std::min<std::size_t>(files.focused, 1);
}

void toggle_sidebar_keyboard(FilesEnv& app) { toggle_sidebar_keys(app.files, app.files.sidebar); }

std::int64_t rows_per_page(const FilesPanes& files, bool compact) {
    const Pane& pane = files.pane();
    const float height = pane.tab().view_height;
    // One row fewer than fit in full, and at least one so that Page keys still move in a very low
    // pane. A height of 520 with rows of 26 gives 20 - 1 = 19.
    auto per = [&](float row) { return std::max<std::int64_t>(static_cast<std::int64_t>(height / row) - 1, 1); };
    switch (pane.view) {
        case FView::Icons:
            // Counted in items, not lines: 4 lines of 6 columns move the focus by 24. The floor of
            // 1.0 avoids dividing by a height of zero.
            return per(std::max(pane.icon_cell_height, 1.0f)) * std::max<std::int64_t>(pane.icon_columns, 1);
        case FView::Gallery: return per(104.0f);
        default: return per(compact ? 22.0f : 26.0f);
    }
}

void move_focus_by(Tab& tab, std::int64_t rows, bool extend) { move_by(tab, rows, extend); }

// The amount is already in rows; run_list_key multiplies the pages by rows_per_page beforehand.
void move_focus_by_page(Tab& tab, std::int64_t rows, bool extend) { move_by(tab, rows, extend); }

void move_focus_to(Tab& tab, std::int64_t position, bool extend) {
    if (!has_rows(tab)) return;
    focus_row(tab, focused_position(tab), clamp_row(position, tab.order.size()), extend);
}

void select_row(Tab& tab, std::int64_t position) {
    if (!has_rows(tab)) return;
    const std::size_t row = clamp_row(position, tab.order.size());
    // The reference points into the reader's entries, not into the tab's own names, so assigning
    // those below doesn't disturb it.
    const std::string& name = tab.reader->entries()[tab.order[row]].name;
    tab.focused_name = name;
    tab.selection = {name};
    tab.anchor = name;
    tab.scroll_to_focus = true;
}

void type_to_select(FilesPanes& files, std::string_view text, double now) {
    Tab& tab = files.tab();
    if (!tab.reader) return;
    // The pause is measured from the previous typing, not from the first letter: "a", "b" and "c"
    // typed 0.8 seconds apart search for "abc", while a letter 1.4 seconds later starts afresh.
    // The text is kept when nothing matches, so further letters still add to it.
    if (now - files.type_select_time > 1.0) files.type_select_text.clear();
    files.type_select_time = now;
    files.type_select_text += unicode_lower(text);
    if (auto position = find_typed_prefix(tab.order, files.type_select_text, tab.reader->entries()))
        select_row(tab, static_cast<std::int64_t>(*position));
}

// Moves, selection and history act on the state at once. Opening an entry or a new tab, closing or
// switching a tab, and item commands are left in requests for the caller to apply.
void run_list_key(FilesEnv& app, const ListKey& key, PaneRequests& requests) {
    FilesState& files = app.files;
    if (files.panes.empty()) return;
    Tab& tab = files.tab();
    using K = ListKeyKind;
    switch (key.kind) {
        case K::Step: move_focus_by(tab, key.amount, key.shift); break;
        case K::Jump: move_focus_to(tab, key.amount, key.shift); break;
        case K::Page:
            move_focus_by_page(tab, key.amount * rows_per_page(files, files.prefs.density == Density::Compact), key.shift);
            break;
        case K::Activate: activate(app, requests); break;
        case K::Up: files.go_up(); break;
        case K::Back: files.go_back(); break;
        case K::Forward: files.go_forward(); break;
        case K::SelectAll:
            // Adds the rows now in the order, without clearing what was selected; the focus and
            // the anchor stay where they are.
            if (tab.reader)
                for (std::uint32_t row : tab.order) tab.selection.insert(tab.reader->entries()[row].name);
            break;
        case K::SelectNone: tab.selection.clear(); break;
        case K::NewTab: requests.open_in_new_tab = tab.place(); break;
        case K::CloseTab: requests.close_tab = files.pane().current; break;
        case K::ReopenClosedTab:
            if (!files.closed_tabs.empty()) {
                // The place is moved out before pop_back destroys the element that held it.
                Location place = std::move(files.closed_tabs.back());
                files.closed_tabs.pop_back();
                files.open_in_new_tab(std::move(place));
            }
            break;
        case K::CycleTab: {
            const std::size_t n = files.pane().tabs.size();
            const std::size_t current = files.pane().current;
            // Wraps at both ends. Adding n before subtracting keeps the unsigned value from going
            // below zero: from tab 0 of 3, backwards gives (0 + 3 - 1) % 3 = 2.
            requests.switch_tab = key.amount >= 0 ? (current + 1) % n : (current + n - 1) % n;
            break;
        }
        case K::Refresh: files.refresh(); break;
        case K::ToggleHidden: files.prefs.show_hidden = !files.prefs.show_hidden; break;
        case K::Command: run_command_key(app, key.command, requests); break;
        case K::NewFolder:
            if (tab.place().dir && !tab.folder_gone()) start_new_folder(app, *tab.place().dir);
            break;
        case K::Undo: start_undo_redo(app, false); break;
        case K::Redo: start_undo_redo(app, true); break;
        case K::OtherPane:
            if (files.panes.size() >= 2) files.focus_pane(1 - std::min<std::size_t>(files.focused, 1));
            break;
        case K::SwapPanes: swap_panes(files); break;
        case K::TypeText:
            type_to_select(files, key.text, ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0);
            break;
    }
}

void files_page_keys(FilesEnv& app, gui::Frame& frame, bool pointer_over_pane) {
    FilesState& files = app.files;
    // The answers of the windows the commands opened come first, dialogs
    // open or not.
    files_command_upkeep(app, frame);
    if (files.panes.empty() || !frame.input || workspace_window_open(app)) return;
    gui::FrameInput& input = *frame.input;
    // The extra mouse buttons count only with the pointer over a pane. Back wins when both were
    // pressed, and a step through the history ends the key handling for this frame.
    if (pointer_over_pane) {
        const bool back = input.consume_extra(gui::MouseExtra::Back) > 0;
        const bool forward = !back && input.consume_extra(gui::MouseExtra::Forward) > 0;
        if (back) files.go_back();
        if (forward) files.go_forward();
        if (back || forward) return;
    }
    PaneRequests requests;
    // Asked before the F6 and list keys below, because with two panes F5 and F6 copy and move here
    // instead of refreshing and reaching the sidebar.
    if (app.workspace() == Workspace::Remote) {
        if (auto command = remote_keys(input, files.panes.size() >= 2)) {
            if (gui::key_acted("Remote", *command)) return;
            requests.command = std::pair{*command, files.selected_entries()};
            apply_pane_output(app, std::move(requests));
            return;
        }
    }
    if (take(input, Key::F6, gui::kNoMods)) {
        toggle_sidebar_keyboard(app);
        return;
    }
    PageKeys page = page_keys(input);
    // page_keys has already consumed these presses, so when key_acted answers true they are spent
    // without changing anything here.
    if ((page.dock || page.filter || page.path || page.split || page.preview) && gui::key_acted("Files and Remote", page))
        return;
    if (page.dock) files.prefs.dock.open = !files.prefs.dock.open;
    if (page.filter) files.filter_focus_request = true;
    if (page.path) begin_path_typing(app);
    if (page.split) toggle_split(files);
    if (page.preview) files.prefs.preview = !files.prefs.preview;
    // This holds back the list keys alone; the page keys above work while a text box has the
    // keyboard. Without it, letters, Backspace or Delete typed into a box would also act on the
    // files.
    const bool text_focus = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
    if (!text_focus && files.lists_have_keys) {
        const Pane& pane = files.pane();
        ListKeyFacts facts;
        facts.quick_look_open = files.quick_look_open;
        facts.icons = pane.view == FView::Icons;
        facts.icon_columns = std::max(pane.icon_columns, 1u);
        facts.columns = pane.view == FView::Columns;
        facts.gallery = pane.view == FView::Gallery;
        auto focused = files.focused_entry();
        facts.focused_is_folder = focused && focused->is_dir;
        if (auto key = files_keys(input, facts)) {
            // Tab is the list's: Dear ImGui's own Tab would move the keyboard
            // into the first text box of the window last clicked.
            if (key->kind == ListKeyKind::OtherPane && ImGui::GetCurrentContext()) ImGui::NavMoveRequestCancel();
            if (!gui::key_acted("Files and Remote", *key)) run_list_key(app, *key, requests);
        }
    }
    // Reached even when no list key was pressed, in which case the requests are passed on as they
    // were created.
    apply_pane_output(app, std::move(requests));
}

}  // namespace quill
