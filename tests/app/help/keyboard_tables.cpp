/*
 * Writes the keyboard tables of the help page by asking the program's own key functions, so the
 * tables follow what the keys do. Each source is given a made-up frame for every key and modifier
 * combination; its answer, held in a std::any, becomes a sentence, and combinations with the same
 * sentence share a row. The rows go out as they are or as Markdown, which can then be put into a
 * page under the matching headings. An answer of a new type needs its own branch in sentence(), or
 * its keys silently stay out of the tables.
 */
#include "app/help/keyboard_tables.hpp"

#include <algorithm>
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "app/browser/browser_keys.hpp"
#include "app/commands/item_keys.hpp"
#include "app/commands/item_menu.hpp"
#include "app/files/files_keys.hpp"
#include "app/shell/help.hpp"
#include "gui/input.hpp"

namespace quill {
namespace {

using gui::Key;
using gui::Mods;

// The eight combinations counted in binary: bit 0 is Ctrl, bit 1 Shift, bit 2 Alt, so 5 is
// Ctrl+Alt. This is also the order in which one key's combinations appear in a row.
std::vector<Mods> all_mods() {
    std::vector<Mods> out;
    for (int bits = 0; bits < 8; ++bits)
        out.push_back(Mods{.ctrl = (bits & 1) != 0, .shift = (bits & 2) != 0, .alt = (bits & 4) != 0});
    return out;
}

// The ellipsis is one character but three bytes in UTF-8, so the length to cut comes from the
// string: "Rename…" gives "Rename".
std::string without_ellipsis(std::string label) {
    const std::string dots = "\u2026";
    if (label.ends_with(dots)) label.resize(label.size() - dots.size());
    return label;
}

// The item commands by the labels of the right-click menu.
std::string item_label(ItemCommand command) {
    // On Linux both terminal keys open the desktop's terminal.
    if (command == ItemCommand::TerminalPowerShell) command = ItemCommand::TerminalCommandPrompt;
    // The menu is built for a folder with PowerShell present, to have the entries that depend on
    // either. A command the menu leaves out even so needs a case in the switch below.
    ItemMenuContext everything;
    everything.is_folder = true;
    everything.pwsh = true;
    for (const ItemMenuEntry& e : item_menu_entries(everything))
        if (!e.separator && e.command == command) return without_ellipsis(e.label);
    switch (command) {
        case ItemCommand::Sha256:  // not offered for folders
            return "Compute Hash (SHA-256)";
        default: throw std::logic_error("an item command without a menu label");
    }
}

// A command that gets a key but no text here throws while the tables are built, rather than
// leaving a row without a meaning.
std::string files_command_label(FilesCode code) {
    switch (code) {
        case FilesCode::QuickLook: return "Quick Look: the item large, without opening it";
        case FilesCode::DeleteToBin: return "Move to Trash";
        case FilesCode::DeletePermanently: return "Delete Permanently";
        case FilesCode::Rename: return "Rename (Batch Rename with several items selected)";
        case FilesCode::Properties: return "Properties";
        case FilesCode::ShowMoreOptions: return "Show More Options: the desktop's applications for the items";
        case FilesCode::CopyToOtherPane: return "Copy to Other Pane";
        case FilesCode::MoveToOtherPane: return "Move to Other Pane";
        case FilesCode::Cut: return "Cut";
        case FilesCode::Copy: return "Copy";
        case FilesCode::CopyPaths: return "Copy Path (the paths of all selected items)";
        case FilesCode::Paste: return "Paste into the shown folder";
        case FilesCode::OpenSshTerminal: return "Open SSH Terminal Here (SFTP connections)";
        default: throw std::logic_error("a files command without a description");
    }
}

// Only the sign of amount counts for steps, pages and tabs, while a jump goes to the first row for
// 0 and to the last for anything else. Shift is mentioned only for the moves that can extend a
// selection; a difference in Shift on other kinds gives the same sentence.
std::string list_key_text(const ListKey& key) {
    using K = ListKeyKind;
    const std::string extend = key.shift ? ", extending the selection" : "";
    switch (key.kind) {
        case K::Step: return (key.amount > 0 ? "Next row" : "Previous row") + extend;
        case K::Jump: return (key.amount == 0 ? "First row" : "Last row") + extend;
        case K::Page: return (key.amount > 0 ? "One page down" : "One page up") + extend;
        case K::Activate: return "Open the focused item (a folder opens in the pane)";
        case K::Up: return "The parent folder";
        case K::Back: return "Back";
        case K::Forward: return "Forward";
        case K::SelectAll: return "Select all";
        case K::SelectNone: return "Select none";
        case K::NewTab: return "New tab";
        case K::CloseTab: return "Close the tab";
        case K::ReopenClosedTab: return "Reopen the last closed tab";
        case K::CycleTab: return key.amount > 0 ? "Next tab" : "Previous tab";
        case K::Refresh: return "Refresh the folder";
        case K::ToggleHidden: return "Show or hide hidden items";
        case K::Command: return files_command_label(key.command.code);
        case K::NewFolder: return "New folder";
        case K::Undo: return "Undo the last file operation";
        case K::Redo: return "Redo it";
        case K::OtherPane: return "The keyboard to the other pane";
        case K::SwapPanes: return "Swap the two panes";
        case K::TypeText: return "Type to select";
    }
    return "?";
}

// Moves by 1 and -1 are single rows; any other amount is described as 20 rows without looking at
// the number, so this text has to change along with the step in browser_keys.
std::string browser_key_text(const BrowserKey& key) {
    using K = BrowserKey::Kind;
    switch (key.kind) {
        case K::Move:
            if (key.amount == 1) return "Next row";
            if (key.amount == -1) return "Previous row";
            return key.amount > 0 ? "20 rows down" : "20 rows up";
        case K::Jump: return key.amount == 0 ? "First row" : "Last row";
        case K::Up: return "The parent folder";
        case K::Into: return "Into the folder";
        case K::Open: return "Open the focused folder";
        case K::Back: return "Back";
        case K::Forward: return "Forward";
        case K::SelectAll: return "Select all";
        case K::NewTab: return "New tab";
        case K::CloseTab: return "Close the tab";
        case K::CycleTab: return key.amount > 0 ? "Next tab" : "Previous tab";
        case K::NewFolder: return "New folder";
        case K::Paste: return "Paste into the shown folder";
        case K::Undo: return "Undo the last file operation";
        case K::Redo: return "Redo it";
        // The folder list's source drops both kinds before they get here.
        case K::None:
        case K::TypeAhead: return "?";
    }
    return "?";
}

constexpr std::string_view kFolderListEnter = "Open the selected folder in the list";

// One table's worth of keys. The heading does double duty: it must match a section of the page
// exactly, and sentence() words some commands differently under "Remote".
struct Source {
    std::string heading;
    // The key function's answer to a frame, empty when it does not answer;
    // the window's handler reports the same answer as it acts on it.
    std::function<std::any(gui::FrameInput&)> answer;
};

// The order here is the order of the tables. Each answer is stored as the plain value, not as an
// optional, because sentence() finds it by its exact type.
std::vector<Source> sources() {
    std::vector<Source> out;
    out.push_back({"Everywhere", [](gui::FrameInput& in) -> std::any {
                       const WorkspaceKeyPresses k = workspace_keys(in);
                       // The function returns a struct for any frame, so an answer counts only
                       // when one of its flags is set.
                       if (k.ctrl1 || k.ctrl2 || k.ctrl3) return k;
                       return {};
                   }});
    out.push_back({"Storage Analysis", [](gui::FrameInput& in) -> std::any {
                       // The value false means undo and is still an answer: the std::any is empty
                       // only when no key was taken.
                       if (auto redo = undo_redo_keys(in)) return *redo;
                       if (auto command = analysis_item_keys(in)) return *command;
                       return {};
                   }});
    out.push_back({"The folder list", [](gui::FrameInput& in) -> std::any {
                       // Enter on a selected folder comes first, then the
                       // Storage Analysis keys, then the list's own.
                       if (folder_list_enter(in)) return std::string(kFolderListEnter);
                       // Storage Analysis is asked on a copy, so nothing it does to the frame
                       // reaches browser_keys. What it takes is left out here, since its own table
                       // already lists it.
                       gui::FrameInput first = in;
                       if (undo_redo_keys(first) || analysis_item_keys(first)) return {};
                       const BrowserKey key = browser_keys(in, 1, BrowserLayout::List, "clipboard");
                       if (key.kind == BrowserKey::Kind::None || key.kind == BrowserKey::Kind::TypeAhead) return {};
                       return key;
                   }});
    out.push_back({"Files and Remote", [](gui::FrameInput& in) -> std::any {
                       // The page's keys come before the list's: a combination both would take is
                       // described as the page's.
                       const PageKeys page = page_keys(in);
                       if (page.path || page.filter || page.dock || page.split || page.preview) return page;
                       if (auto key = files_keys(in, ListKeyFacts{})) return *key;
                       return {};
                   }});
    out.push_back({"Remote", [](gui::FrameInput& in) -> std::any {
                       if (auto command = remote_keys(in, true)) return *command;
                       return {};
                   }});
    return out;
}

// The sentence of a table for an answer of a key function.
std::optional<std::string> sentence(std::string_view heading, const std::any& answer, const gui::KeyPress& press) {
    // any_cast on a pointer gives null for another type instead of throwing, so the branches can
    // be tried in turn.
    if (const auto* k = std::any_cast<WorkspaceKeyPresses>(&answer)) {
        if (k->ctrl1) return "The Files workspace";
        if (k->ctrl2) return "The Remote workspace";
        if (k->ctrl3) return "The Storage Analysis workspace";
    }
    if (const auto* redo = std::any_cast<bool>(&answer))
        return *redo ? "Redo the file operation last undone" : "Undo the last file operation";
    if (const auto* command = std::any_cast<ItemCommand>(&answer)) return item_label(*command);
    if (const auto* key = std::any_cast<BrowserKey>(&answer)) return browser_key_text(*key);
    if (const auto* page = std::any_cast<PageKeys>(&answer)) {
        if (page->path) return "Type a path into the path bar";
        if (page->filter) return "The filter box of the pane";
        if (page->dock) return "Show or hide the analysis dock";
        if (page->split) return "One pane or two";
        if (page->preview) return "Show or hide the preview pane";
    }
    if (const auto* key = std::any_cast<ListKey>(&answer)) {
        // Remote with two panes takes F5 and F6 first (its own table).
        const bool plain_f5_or_f6 = press.mods == Mods{} && (press.key == Key::F5 || press.key == Key::F6);
        // The addition makes a different sentence, so plain F5 or F6 doesn't share a row with
        // other keys for the same action.
        if (plain_f5_or_f6) return list_key_text(*key) + "; in Remote with two panes: see Remote";
        return list_key_text(*key);
    }
    if (const auto* command = std::any_cast<FilesCommand>(&answer)) {
        // Only the Remote table names the two-pane condition; under other headings the same
        // command keeps its usual text.
        if (heading == "Remote" && command->code == FilesCode::CopyToOtherPane) return "Copy to Other Pane (two panes)";
        if (heading == "Remote" && command->code == FilesCode::MoveToOtherPane) return "Move to Other Pane (two panes)";
        return files_command_label(command->code);
    }
    if (const auto* text = std::any_cast<std::string>(&answer)) return *text;
    // Reached for a type without a branch, or for a struct with none of its flags set.
    return std::nullopt;
}

// Builds a fresh frame with a single press, so no question is affected by an earlier one. The
// modifiers go both on the press and on the frame, as a key function may read either. Empty means
// that the source doesn't take the combination or that its answer has no sentence.
std::optional<std::string> ask(const Source& source, Key key, Mods mods) {
    gui::FrameInput input;
    const gui::KeyPress press{key, mods, false, false};
    input.presses.push_back(press);
    input.mods = mods;
    const std::any answer = source.answer(input);
    if (!answer.has_value()) return std::nullopt;
    return sentence(source.heading, answer, press);
}

struct Row {
    std::vector<gui::KeyPress> keys;
    std::string does;
};

// Every combination the answer takes; a combination is left out when the
// same one without its Shift or Alt does the same (those functions take
// extra modifiers leniently).
std::vector<Row> rows_of(const Source& source) {
    std::vector<Row> rows;
    // Starts at 1, leaving out the key with value 0, and stops before Count, which is no key.
    for (int k = 1; k < static_cast<int>(Key::Count); ++k) {
        const Key key = static_cast<Key>(k);
        for (const Mods& mods : all_mods()) {
            const auto does = ask(source, key, mods);
            if (!does) continue;
            bool lenient = false;
            for (const Mods& fewer : all_mods()) {
                // Leaves only combinations with the same Ctrl and with no Shift or Alt that mods
                // lacks. For Ctrl+Shift+T these are Ctrl+T alone; for a plain key there are none,
                // so it is never dropped. Ctrl is never treated as an extra.
                if (fewer == mods || fewer.ctrl != mods.ctrl || (fewer.shift && !mods.shift) || (fewer.alt && !mods.alt))
                    continue;
                // If Ctrl+Shift+T says the same as Ctrl+T, it is dropped; a Shift that adds ",
                // extending the selection" changes the sentence and keeps its row.
                if (ask(source, key, fewer) == does) lenient = true;
            }
            if (lenient) continue;
            const gui::KeyPress press{key, mods, false, false};
            // Grouping goes by the sentence, not the command, so two commands worded alike share a
            // row. Rows stay in the order in which their first key was met.
            auto same = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.does == *does; });
            if (same != rows.end()) same->keys.push_back(press);
            else rows.push_back(Row{{press}, *does});
        }
    }
    return rows;
}

// Every line starts with "|" and ends with a newline; with_keyboard_tables relies on this to find
// where an earlier table stops. Nothing escapes a "|", so a sentence must not contain one.
std::string table(const std::vector<Row>& rows) {
    std::string out = "| Key | Does |\n|---|---|\n";
    for (const Row& r : rows) {
        std::string keys;
        for (const gui::KeyPress& k : r.keys) keys += (keys.empty() ? "" : ", ") + gui::shortcut_text(k.key, k.mods);
        out += "| " + keys + " | " + r.does + " |\n";
    }
    return out;
}

}  // namespace

std::vector<KeyTable> keyboard_tables() {
    std::vector<KeyTable> out;
    for (const Source& s : sources()) out.push_back(KeyTable{s.heading, table(rows_of(s))});
    return out;
}

// The same rows before they become Markdown, with the key presses themselves. They are moved out
// of the temporary list, which lives until its loop ends.
std::vector<KeyRow> keyboard_rows() {
    std::vector<KeyRow> out;
    for (const Source& s : sources())
        for (Row& r : rows_of(s)) out.push_back(KeyRow{s.heading, std::move(r.keys), std::move(r.does)});
    return out;
}

// Lets an answer reported from elsewhere be worded as in the tables. It must hold one of the types
// that sources() stores, and press must be the real one, as plain F5 and F6 are worded by it.
std::optional<std::string> answer_sentence(std::string_view heading, const std::any& answer, const gui::KeyPress& press) {
    return sentence(heading, answer, press);
}

// Replaces the first table of each named section, or adds one at the section's end. Putting the
// same tables in again leaves the page as it is.
std::string with_keyboard_tables(std::string_view page, const std::vector<KeyTable>& tables) {
    std::string out(page);
    for (const KeyTable& t : tables) {
        // The newlines on both sides make it match a whole line: "Remote" isn't found inside "##
        // Files and Remote". A heading on the very first line of the page isn't matched.
        const std::string heading = "\n## " + t.heading + "\n";
        const std::size_t at = out.find(heading);
        if (at == std::string::npos) throw std::runtime_error("the page has no section \"" + t.heading + "\"");
        const std::size_t next = out.find("\n## ", at + heading.size());
        // One past the newline, so that an added table goes in just before the next heading's
        // "##".
        const std::size_t section_end = next == std::string::npos ? out.size() : next + 1;
        // Starts at the heading's own newline, so a table directly below the heading is found too.
        const std::size_t first = out.find("\n|", at + heading.size() - 1);
        // A table past the section's end belongs to a later section and must not be overwritten.
        if (first == std::string::npos || first >= section_end) {
            out.insert(section_end, "\n" + t.markdown);
            continue;
        }
        // Walks from the table's first line over each line that starts with "|". A last line
        // without a newline ends at the end of the page.
        std::size_t end = first + 1;
        while (end < out.size() && out[end] == '|') {
            const std::size_t eol = out.find('\n', end);
            end = eol == std::string::npos ? out.size() : eol + 1;
        }
        // The newline before the table isn't part of what is replaced, and the text after the
        // table stays.
        out.replace(first + 1, end - first - 1, t.markdown);
    }
    return out;
}

// Unlike the tables, this keeps combinations with extra modifiers that do the same. The set
// removes those that several sources take and sorts by the shortcut's text, not by key.
std::vector<std::string> answered_key_combinations() {
    std::set<std::string> out;
    for (const Source& s : sources())
        for (int k = 1; k < static_cast<int>(Key::Count); ++k)
            for (const Mods& mods : all_mods())
                if (ask(s, static_cast<Key>(k), mods)) out.insert(gui::shortcut_text(static_cast<Key>(k), mods));
    return {out.begin(), out.end()};
}

}  // namespace quill
