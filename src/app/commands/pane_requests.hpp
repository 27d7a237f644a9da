#pragma once
// What a pane's pieces (list body, header, pane bar, tab strip, menus, the
// page keys, the sidebar) ask for while they are drawn. They never change the
// Files state themselves: each fills the frame's `PaneRequests`, and once the
// pane is drawn the requests are applied to the focused pane in one fixed
// order. `FilesCommand` is every item command of the Files and Remote
// workspaces, whoever produces it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/fileops.hpp"
#include "app/shell/drop.hpp"
#include "saved/enums.hpp"
#include "saved/panes.hpp"

namespace quill {

// The command codes; 31 is never used. `OpenWith` is not a code of its own
// on the wire of the menus: it carries the Open With kind (0 one of the
// user's programs, its index in `arg`; 1 "Choose an App for {}…"; 2 "Manage
// Apps…") in `open_with_kind`.
enum class FilesCode : std::uint64_t {
    Open = 3,
    OpenInNewTabs = 4,
    OpenInOtherPane = 5,
    AddToFavourites = 6,
    RemoveFromFavourites = 7,
    CopyPaths = 8,
    CopyNetworkPaths = 9,
    CopyNames = 10,
    ShowInExplorer = 11,
    OpenTerminal = 12,
    AnalyseFolder = 13,
    Copy = 14,
    Cut = 15,
    Paste = 16,
    Rename = 17,
    DeleteToBin = 18,
    DeletePermanently = 19,
    CopyToOtherPane = 20,
    MoveToOtherPane = 21,
    Properties = 22,
    OpenSshTerminal = 23,
    Refresh = 24,
    QuickLook = 25,
    ExtractHere = 26,
    ExtractTo = 27,
    OpenWithItsApp = 28,
    Play = 29,
    SetColour = 30,
    TagsAndNote = 32,
    ShowMoreOptions = 33,
    OpenWith = 1000,
};

// One command with its payload: `OpenTerminal` 1 or 2 in `arg`; `SetColour`
// the colour in `colour` (none: no colour), 0 to 6 as marks count them;
// `ShowMoreOptions` the extended flag in `arg` (1: extended); `OpenWith` the
// kind in `open_with_kind` and the program's index in `arg`.
struct FilesCommand {
    FilesCode code = FilesCode::Open;
    std::uint64_t arg = 0;
    std::optional<std::uint8_t> colour;
    std::uint8_t open_with_kind = 0;
    bool operator==(const FilesCommand&) const = default;
};

// A row click: the entry index, Shift (range) and Ctrl (toggle).
struct RowClick {
    std::uint32_t entry = 0;
    bool range = false;
    bool toggle = false;
    bool operator==(const RowClick&) const = default;
};

// One record per pane per frame, every field absent at first. Items of the
// focused tab's listing are named by their entry index.
struct PaneRequests {
    std::optional<FSort> sort_by;
    bool background_click = false;
    std::optional<RowClick> click;
    std::optional<std::uint32_t> open_entry;
    std::optional<Location> go_to;
    std::optional<std::pair<std::string, std::string>> go_to_and_select;  // folder, one name
    std::optional<std::pair<std::size_t, Location>> go_to_in_pane;
    std::optional<std::pair<FilesCommand, std::vector<std::string>>> command;
    std::optional<Location> open_in_new_tab;
    std::optional<std::size_t> close_tab;
    std::optional<std::size_t> close_other_tabs;
    std::optional<std::pair<std::size_t, std::size_t>> swap_tabs;
    std::optional<std::size_t> switch_tab;
    std::optional<std::pair<std::size_t, Location>> go_to_in_tab;  // a tab of the pane: made current, then shown the place
    std::optional<DropRequest> drop;  // items, target folder, copy flag
    std::optional<std::pair<NewItemKind, std::string>> new_item;  // the New menu's choice, the folder
    // Leave the folder the focused tab is still reading (its Cancel button).
    bool dismiss = false;
};

// One column of a Details list as the rows get it.
enum class ColumnKind : std::uint8_t { Name = 0, Size = 1, Type = 2, Date = 3 };
struct ListColumn {
    ColumnKind kind = ColumnKind::Name;
    float width = 0.0f;
    bool operator==(const ListColumn&) const = default;
};

}  // namespace quill
