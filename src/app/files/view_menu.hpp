#pragma once
// The View menu of the Files toolbar: panes and how they sit, the focused
// pane's layout with its grouping, sort and icon size, per-folder looks,
// the preview pane, hidden items, sequences, row density, column widths and
// the analysis dock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "saved/enums.hpp"

namespace quill {

struct FilesEnv;
struct FilesPanes;
struct Pane;

// What the menu asks for after it is drawn.
struct ViewMenuRequests {
    std::optional<Split> layout;
    bool swap = false;
    bool same_folder = false;
    bool compare = false;
};

// What an entry of the menu does when clicked.
enum class ViewAction : std::uint8_t {
    None, OnePane, SideBySide, AboveOther, Swap, SameFolder, Compare, Details, Icons, Columns, Gallery, GroupBy, SortBy,
    IconSize, UseForAll, ResetFolder, RememberLooks, Preview, Hidden, Sequences, Comfortable, Compact, ResetWidths, Dock
};
// One line of the menu as it is drawn now.
struct ViewMenuEntry {
    enum class Kind : std::uint8_t { Heading, Item, Separator, Submenu, Slider };
    Kind kind = Kind::Item;
    std::string glyph, label, shortcut, hover;
    bool enabled = true;
    bool selected = false;
    ViewAction action = ViewAction::None;
};
// The entries for the focused pane; Group By, Sort By and the Size slider
// follow its layout.
std::vector<ViewMenuEntry> view_menu_entries(const FilesPanes& files);
// Carries out a clicked entry (the pane requests go into `requests`).
void view_menu_action(FilesPanes& files, ViewAction action, ViewMenuRequests& requests);

// The folder of each pane's current tab, leaving out the drives page.
std::vector<std::string> pane_folders(const std::vector<Pane>& panes);

// The Sort By and Group By submenus' contents; they edit in place.
void sort_by_menu(FSort& sort, bool& reversed);
void radio_choice_submenu(FGroup& group);

// The menu's contents (inside an open popup).
void view_menu(FilesPanes& files, ViewMenuRequests& requests);
// Carries the requests out: layout, swap, compare, same folder (in that order).
void apply_view_requests(FilesEnv& app, const ViewMenuRequests& requests);
// "View ⏷" with its menu and the requests carried out.
void view_menu_button(FilesEnv& app);

// The menu's folder-look entries: whether Reset This Folder's View applies,
// and the two actions.
bool can_reset_folder_look(const FilesPanes& files);
void use_view_for_all_folders(FilesPanes& files);
void reset_folder_look(FilesPanes& files);

}  // namespace quill
