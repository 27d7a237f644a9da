// The three right-click menus around a listing: the item menu (its entries
// worked out from the facts of the clicked item, then drawn), the menu of
// empty space in a list and the menu of a folder part of the path bar. They
// only produce commands; the pane runs them once it is drawn.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "app/files/files_env.hpp"
#include "app/files/list_items.hpp"
#include "app/files/new_menu.hpp"
#include "app/places/marks_menu.hpp"
#include "app/places/open_with.hpp"
#include "gui/fonts.hpp"
#include "platform/mount_paths.hpp"

namespace quill {

namespace {

using Entry = FilesMenuEntry;

// The kind is left at its default here; item_menu_entries changes it afterwards for rows that need
// their own drawing but still carry a command.
Entry command(std::string label, std::string shortcut, FilesCode code, bool enabled = true, std::uint64_t arg = 0) {
    Entry e;
    e.label = std::move(label);
    e.shortcut = std::move(shortcut);
    e.enabled = enabled;
    e.command.code = code;
    e.command.arg = arg;
    return e;
}

Entry separator() {
    Entry e;
    e.kind = Entry::Kind::Separator;
    return e;
}

// Gives a row with a kind and a label but no command of its own: the submenu drawn for that kind
// works out the command from what is picked inside it.
Entry special(Entry::Kind kind, std::string label) {
    Entry e;
    e.kind = kind;
    e.label = std::move(label);
    return e;
}

// The terminal rows: one terminal on this system, started in the folder.
struct TerminalRow {
    std::string_view label;
    // Travels in the command's arg, so whoever runs OpenTerminal can tell which row was clicked.
    std::uint64_t arg;
};
constexpr std::array<TerminalRow, 1> kTerminalRows{{{"Open in Terminal…", 1}}};

}  // namespace

// Builds the rows as plain data without touching ImGui, in the order files_item_menu draws them.
// What does not apply to the item is mostly left out, while changes barred inside an archive stay
// visible but disabled.
std::vector<FilesMenuEntry> item_menu_entries(const ItemMenuFacts& f) {
    std::vector<Entry> out;
    // A count of 0 is treated like 1, so the singular labels and the single-item rows also apply
    // then.
    const bool single = f.count < 2;
    const std::string n = std::to_string(f.count);
    // A sequence gets Play in place of Open. Exactly two items offer the A/B comparison; one or
    // three give plain "Play".
    if (f.is_sequence)
        out.push_back(command(f.count == 2 ? "Play and Compare (A/B)" : "Play", "Enter", FilesCode::Play));
    else
        out.push_back(command(single ? "Open" : fmt::format("Open {} Items", f.count), "Enter", FilesCode::Open));
    if (f.is_folder) out.push_back(command(single ? "Open in New Tab" : "Open in New Tabs", "", FilesCode::OpenInNewTabs));
    if (f.is_folder && single) out.push_back(command("Open in Other Pane", "", FilesCode::OpenInOtherPane));
    if (!f.is_folder && single) out.push_back(command("Quick Look", "Space", FilesCode::QuickLook));
    if (!f.is_sequence) out.push_back(special(Entry::Kind::OpenWith, "Open With"));
    if (f.is_archive && single) out.push_back(command("Open with Its App", "", FilesCode::OpenWithItsApp));
    // An archive gets a separator, Extract Here and Extract To. A plain file inside an archive
    // gets its own separator and Extract To alone. An archive inside an archive takes the first
    // path, and the test below keeps it from getting a second separator.
    if (f.is_archive) {
        out.push_back(separator());
        out.push_back(command("Extract Here", "", FilesCode::ExtractHere));
    }
    if (f.is_archive || f.in_archive) {
        if (f.in_archive && !f.is_archive) out.push_back(separator());
        out.push_back(command("Extract To…", "", FilesCode::ExtractTo));
    }
    // Items inside an archive can be copied out but not changed, so Cut, Move, Rename, both
    // deletes and Paste Into Folder are disabled there.
    const bool writable = !f.in_archive;
    out.push_back(separator());
    out.push_back(command("Cut", "Ctrl+X", FilesCode::Cut, writable));
    out.push_back(command("Copy", "Ctrl+C", FilesCode::Copy));
    // Shown for a single folder even with nothing to paste; can_paste decides whether it is
    // enabled.
    if (f.is_folder && single)
        out.push_back(command("Paste Into Folder", "", FilesCode::Paste, f.can_paste && writable));
    if (f.two_panes) {
        out.push_back(command("Copy to Other Pane", "Shift+F5", FilesCode::CopyToOtherPane));
        out.push_back(command("Move to Other Pane", "Shift+F6", FilesCode::MoveToOtherPane, writable));
    }
    out.push_back(separator());
    const std::string rename = f.is_sequence && single ? "Rename Frames…"
                               : single               ? "Rename…"
                                                      : fmt::format("Rename {} Items…", f.count);
    out.push_back(command(rename, "F2", FilesCode::Rename, writable));
    // On a server the trash row is left out altogether, which leaves permanent deletion as the one
    // way to delete from this menu.
    if (!f.on_server) out.push_back(command("Move to Trash…", "Delete", FilesCode::DeleteToBin, writable));
    out.push_back(command("Delete Permanently…", "Shift+Delete", FilesCode::DeletePermanently, writable));
    if (!f.in_archive) {
        out.push_back(separator());
        out.push_back(special(Entry::Kind::Colour, "Colour"));
        // Built as a command and then given its own kind, so the row keeps its code while
        // files_item_menu can send it to a different slot.
        Entry tags = command("Tags and Note…", "", FilesCode::TagsAndNote);
        tags.kind = Entry::Kind::TagsAndNote;
        out.push_back(tags);
    }
    out.push_back(separator());
    out.push_back(command(single ? "Copy Path" : "Copy Paths", "Ctrl+Shift+C", FilesCode::CopyPaths));
    if (!f.on_server && f.network_mount) out.push_back(command("Copy Network Path", "", FilesCode::CopyNetworkPaths));
    out.push_back(command(single ? "Copy Name" : "Copy Names", "", FilesCode::CopyNames));
    // These rows act on one place, so a selection of several items gets none of them. The SSH row
    // needs an SFTP place, while the file manager and terminal rows need a folder this system can
    // reach without the server connection.
    if (single) {
        if (f.on_sftp) out.push_back(command("Open SSH Terminal Here…", "Ctrl+Alt+T", FilesCode::OpenSshTerminal));
        if (!f.on_server) {
            out.push_back(command("Show in File Manager", "", FilesCode::ShowInExplorer));
            for (const TerminalRow& t : kTerminalRows)
                out.push_back(command(std::string(t.label), "", FilesCode::OpenTerminal, true, t.arg));
        }
        out.push_back(command("Properties", "Alt+Enter", FilesCode::Properties));
    }
    // Favourite and Analyse are separate entries in this list, but they must stay next to each
    // other: files_item_menu draws both rows when it meets the first of them.
    if (f.is_folder && single) {
        out.push_back(separator());
        Entry fav = f.is_favourite ? command("Remove from Favourites", "", FilesCode::RemoveFromFavourites)
                                   : command("Add to Favourites", "", FilesCode::AddToFavourites);
        fav.kind = Entry::Kind::Favourite;
        out.push_back(fav);
        Entry analyse = command("Analyse This Folder", "", FilesCode::AnalyseFolder);
        analyse.kind = Entry::Kind::Analyse;
        out.push_back(analyse);
    }
    return out;
}

// Writes the slot only on a click, so many rows can share one slot and a row that was not clicked
// never clears an earlier choice.
void menu_command_item(bool enabled, std::string_view label, std::string_view shortcut, FilesCommand cmd,
                       std::optional<FilesCommand>& slot) {
    if (icon_menu_item(enabled, label, shortcut)) slot = cmd;
}

namespace {

// The Colour submenu: the seven colours, the current one ticked, and No Colour.
void colour_submenu(const ItemMenuFacts& f, std::optional<FilesCommand>& slot) {
    // ImGui wants EndMenu only after a BeginMenu that returned true, hence the early return while
    // the submenu is closed.
    if (!ImGui::BeginMenu(gui::label("Colour").c_str())) return;
    // An item without a colour passes nullopt, so the stored colour value is not mistaken for a
    // current choice. An empty result means nothing was picked in this frame.
    if (auto chosen = colour_menu(f.has_colour ? std::optional<std::uint8_t>(f.colour) : std::nullopt)) {
        FilesCommand c{FilesCode::SetColour};
        c.colour = *chosen;
        slot = c;
    }
    ImGui::EndMenu();
}

// The Open With submenu: the programs offered for the type, then the
// entries to choose and manage programs.
void open_with_submenu(const std::vector<UserApp>& programs, std::string_view ext, bool folder,
                       std::optional<FilesCommand>& slot) {
    if (auto action = open_with_entry(programs, ext, folder)) slot = open_with_command(*action);
}

constexpr std::string_view kFavouriteHover = "A bookmark in the sidebar. You can also drag the folder there.";
constexpr std::string_view kAnalyseHover = "Scan it and show its treemap in the analysis dock, while you keep browsing";

// "Add to Favourites" or "Remove from Favourites", then "Analyse This Folder".
void favourite_items(bool is_favourite, std::optional<FilesCommand>& slot) {
    // The hover text explains what a favourite is, so it goes with the Add row alone. Each
    // hover_text call has to follow its row directly, because it takes no row argument.
    if (is_favourite) {
        menu_command_item(true, "Remove from Favourites", "", FilesCommand{FilesCode::RemoveFromFavourites}, slot);
    } else {
        menu_command_item(true, "Add to Favourites", "", FilesCommand{FilesCode::AddToFavourites}, slot);
        hover_text(kFavouriteHover);
    }
    menu_command_item(true, "Analyse This Folder", "", FilesCommand{FilesCode::AnalyseFolder}, slot);
    hover_text(kAnalyseHover);
}

}  // namespace

// Draws the entries and returns the command clicked in this frame, or nullopt in a frame without a
// click. It must be called again each frame while the popup is open.
std::optional<FilesCommand> files_item_menu(const ItemMenuFacts& facts, const std::vector<UserApp>& programs,
                                            std::string_view extension) {
    // Three slots keep the sources apart, and the returns at the end rank them: plain rows first,
    // then Colour or Tags and Note, then Open With.
    std::optional<FilesCommand> own, colour, open_with;
    bool favourites_drawn = false;
    for (const FilesMenuEntry& e : item_menu_entries(facts)) {
        switch (e.kind) {
            case FilesMenuEntry::Kind::Separator: ImGui::Separator(); break;
            case FilesMenuEntry::Kind::Command:
                menu_command_item(e.enabled, e.label, e.shortcut, e.command, own);
                break;
            case FilesMenuEntry::Kind::OpenWith:
                open_with_submenu(programs, extension, facts.is_folder, open_with);
                break;
            case FilesMenuEntry::Kind::Colour: colour_submenu(facts, colour); break;
            case FilesMenuEntry::Kind::TagsAndNote:
                menu_command_item(true, e.label, "", e.command, colour);
                break;
            case FilesMenuEntry::Kind::Favourite:
            case FilesMenuEntry::Kind::Analyse:
                // One call draws the favourite row and the analyse row together. The flag stops
                // the second of the two entries from drawing both again.
                if (!favourites_drawn) favourite_items(facts.is_favourite, own);
                favourites_drawn = true;
                break;
        }
    }
    if (own) return own;
    if (colour) return colour;
    return open_with;
}

namespace {

// Pairs the command with the folder as its only path. Without a choice, out.command keeps whatever
// it held.
void with_folder(std::optional<FilesCommand> chosen, const std::string& folder, PaneRequests& out) {
    if (chosen) out.command = std::pair{*chosen, std::vector<std::string>{folder}};
}

}  // namespace

// Undo and redo come back as the return value because they apply to no path; the other choices go
// into `out`.
UndoRequest list_background_menu(FilesEnv& app, const BackgroundMenuFacts& f, PaneRequests& out) {
    UndoRequest undo = UndoRequest::None;
    if (ImGui::BeginMenu(gui::label("New").c_str())) {
        if (auto choice = new_item_menu(app)) out.new_item = std::pair{new_item_kind(*choice), f.folder};
        ImGui::EndMenu();
    }
    // Collects the clicks of Paste, Copy Path and the favourite rows, which all act on the listed
    // folder; with_folder adds that folder once at the end.
    std::optional<FilesCommand> chosen;
    menu_command_item(f.clipboard_full, "Paste", "Ctrl+V", FilesCommand{FilesCode::Paste}, chosen);
    const std::string undo_label = f.undo_text ? fmt::format("Undo {}", *f.undo_text) : std::string("Undo");
    // With nothing to undo the row stays as a disabled plain "Undo", whereas the Redo row
    // disappears when there is nothing to redo. Both are disabled while busy.
    if (icon_menu_item(f.undo_text.has_value() && !f.busy, undo_label, "Ctrl+Z")) undo = UndoRequest::Undo;
    if (f.redo_text && icon_menu_item(!f.busy, fmt::format("Redo {}", *f.redo_text), "Ctrl+Y"))
        undo = UndoRequest::Redo;
    ImGui::Separator();
    if (icon_menu_item(true, "Refresh", "F5")) out.command = std::pair{FilesCommand{FilesCode::Open}, std::vector<std::string>{}};
    if (icon_menu_item(true, "Open in New Tab", "")) out.open_in_new_tab = Location::folder(f.folder);
    ImGui::Separator();
    menu_command_item(true, "Copy Path", "", FilesCommand{FilesCode::CopyPaths}, chosen);
    favourite_items(f.is_favourite, chosen);
    with_folder(chosen, f.folder, out);
    return undo;
}

void folder_item_menu(const std::string& folder, bool two_panes, bool is_favourite, PaneRequests& out) {
    std::optional<FilesCommand> chosen;
    // Captures `chosen` by reference, so a click in any of the rows below ends up in the same
    // slot.
    auto button = [&](std::string_view label, FilesCode code) {
        if (ImGui::Selectable(gui::label(label).c_str())) chosen = FilesCommand{code};
    };
    button("Open in New Tab", FilesCode::OpenInNewTabs);
    if (two_panes) button("Open in Other Pane", FilesCode::OpenInOtherPane);
    ImGui::Separator();
    button("Copy Path", FilesCode::CopyPaths);
    // The row appears only if the folder has a network address; the lookup is repeated each frame
    // the menu is drawn.
    if (platform::network_path(folder)) {
        button("Copy Network Path", FilesCode::CopyNetworkPaths);
        hover_text("For a network mount: the smb:// or nfs:// address other computers can use");
    }
    // A folder that is already a favourite gets no row here, not even one to remove it.
    if (!is_favourite) button("Add to Favourites", FilesCode::AddToFavourites);
    button("Analyse This Folder", FilesCode::AnalyseFolder);
    with_folder(chosen, folder, out);
}

}  // namespace quill
