/*
 * Builds the View menu as a table of entries, draws it with ImGui and carries out what was
 * clicked. view_menu_entries derives the table from the preferences and the focused pane,
 * view_menu draws it line by line, and view_menu_action handles a click. Preferences and the
 * pane's layout change on the spot, while changes to the arrangement of the panes are collected in
 * ViewMenuRequests. view_menu_button hands those to apply_view_requests once the popup is
 * finished, so panes are not rearranged while the menu still reads them.
 */
#include "app/files/view_menu.hpp"

#include <imgui.h>
#include <fmt/format.h>

#include <array>

#include "app/files/files_env.hpp"
#include "app/files/history.hpp"
#include "app/files/list_geometry.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// A label's index is cast to FSort in sort_by_menu, so the order here must follow the enumerators'
// values: "Type" at index 2 stands for the value 2.
constexpr std::array<std::string_view, 4> kSortLabels{"Name", "Size", "Type", "Date modified"};
// Tied to FGroup's values in the same way. The order differs from the sort labels, so an index of
// one list means nothing in the other.
constexpr std::array<std::string_view, 4> kGroupLabels{"None", "Type", "Date Modified", "Size"};

// One entry of the menu: the glyph (when given) before the text, the
// shortcut at the right, drawn selected while `selected`; true when clicked.
bool entry(std::string_view glyph, std::string_view text, std::string_view shortcut = {}, bool selected = false,
           bool enabled = true, std::string_view hover = {}) {
    const std::string shown = gui::label(glyph.empty() ? std::string(text) : fmt::format("{} {}", glyph, text));
    // A string_view need not end in a null character, so the shortcut is copied before its c_str
    // goes to ImGui.
    const std::string keys(shortcut);
    const bool clicked = ImGui::MenuItem(shown.c_str(), keys.empty() ? nullptr : keys.c_str(), selected, enabled);
    if (!hover.empty()) hover_text(hover);
    return clicked;
}

// The text goes through "%s" so that a percent sign in it is printed, not read as a format.
void heading(std::string_view text) { ImGui::TextDisabled("%s", std::string(text).c_str()); }

}  // namespace

// The result can be shorter than the pane list: two panes, one of them on the drives page, give
// one folder, and apply_view_requests then starts no comparison. The folders keep the order of
// their panes.
std::vector<std::string> pane_folders(const std::vector<Pane>& panes) {
    std::vector<std::string> out;
    for (const Pane& p : panes)
        if (!p.tabs.empty() && !p.tab().place().is_computer()) out.push_back(*p.tab().place().dir);
    return out;
}

// Choosing a sort key leaves the direction alone, so a reversed list stays reversed under the new
// key.
void sort_by_menu(FSort& sort, bool& reversed) {
    for (std::size_t i = 0; i < kSortLabels.size(); ++i) {
        const FSort value = static_cast<FSort>(i);
        if (entry({}, kSortLabels[i], {}, sort == value)) sort = value;
    }
    ImGui::Separator();
    if (entry("\u2195", "Reverse Order", {}, reversed)) reversed = !reversed;
}

void radio_choice_submenu(FGroup& group) {
    for (std::size_t i = 0; i < kGroupLabels.size(); ++i) {
        const FGroup value = static_cast<FGroup>(i);
        if (entry({}, kGroupLabels[i], {}, group == value)) group = value;
    }
}

// Compares with same_path, as reset_folder_look does, so the entry is enabled just when a reset
// has a stored look to erase. The drives page is answered first, before dir is dereferenced.
bool can_reset_folder_look(const FilesPanes& files) {
    const Location& place = files.tab().place();
    if (place.is_computer()) return false;
    for (const auto& [path, look] : files.prefs.folder_looks)
        if (same_path(path, *place.dir)) return true;
    return false;
}

// Both steps are needed: a look left behind for a single folder would still count as that folder's
// own.
void use_view_for_all_folders(FilesPanes& files) {
    files.prefs.base_look = files.pane().look();
    files.prefs.folder_looks.clear();
}

// Erases the stored looks that name this folder, then puts the base look on the pane. With no base
// look stored, the pane keeps its present look and only the stored entry goes.
void reset_folder_look(FilesPanes& files) {
    const Location& place = files.tab().place();
    if (place.is_computer()) return;
    const std::string path = *place.dir;
    std::erase_if(files.prefs.folder_looks, [&](const auto& e) { return same_path(e.first, path); });
    if (files.prefs.base_look) {
        files.pane().set_look(*files.prefs.base_look);
        files.pane().seen_place.reset();
    }
}

// Draws and changes nothing, so view_menu can call it again in the middle of a frame. The order
// counts: the layout items stand above the lines that depend on the layout, so a new table is
// ready before those are drawn.
std::vector<ViewMenuEntry> view_menu_entries(const FilesPanes& files) {
    using K = ViewMenuEntry::Kind;
    using A = ViewAction;
    const FilesPrefs& prefs = files.prefs;
    const Split split = prefs.split;
    // Taken from the saved split, not from the number of panes.
    const bool two = split != Split::Single;
    const Pane& pane = files.pane();
    std::vector<ViewMenuEntry> e;
    auto item = [&](std::string glyph, std::string label, std::string shortcut, bool selected, bool enabled, A action,
                    std::string hover = {}) {
        e.push_back({K::Item, std::move(glyph), std::move(label), std::move(shortcut), std::move(hover), enabled, selected,
                     action});
    };
    // Within this function the name hides the drawing function above; this one only appends a line
    // to the table.
    auto heading = [&](std::string label) { e.push_back({K::Heading, {}, std::move(label), {}, {}, true, false, A::None}); };
    auto separator = [&] { e.push_back({K::Separator, {}, {}, {}, {}, true, false, A::None}); };

    heading("Panes");
    item("\U0001F5D6", "One Pane", {}, split == Split::Single, true, A::OnePane);
    item("\u2B0C", "Side by Side", gui::shortcut_text(gui::Key::Backslash, gui::kCtrl), split == Split::Vertical, true,
         A::SideBySide);
    item("\u2B0D", "One Above the Other", {}, split == Split::Horizontal, true, A::AboveOther);
    item("\u2194", "Swap Panes", gui::shortcut_text(gui::Key::U, gui::kCtrl), false, two, A::Swap);
    item("\u2B0C", "Same Folder in Other Pane", {}, false, two, A::SameFolder, "Open this pane's folder in the other pane too");
    item("\u2696", "Compare Folders\u2026", {}, false, two, A::Compare, "Compare the two panes' folders, and sync them");
    separator();

    heading(two ? "This pane" : "Layout");
    item("\u2630", "Details", {}, pane.view == FView::Details, true, A::Details, "Rows with size, type and date");
    item("\u229E", "Icons", {}, pane.view == FView::Icons, true, A::Icons, "Big icons, with pictures of images");
    item("\U0001F5D0", "Columns", {}, pane.view == FView::Columns, true, A::Columns,
         "The folders above this one at the left, and what's in the selected folder at the right");
    item("\U0001F5BC", "Gallery", {}, pane.view == FView::Gallery, true, A::Gallery,
         "A big preview of the selected item above a strip of thumbnails");
    // Exactly one of the two submenus is present, so the table's length does not depend on this
    // choice.
    if (pane.view == FView::Details)
        e.push_back({K::Submenu, "\u2630", "Group By", {}, {}, true, false, A::GroupBy});
    else
        e.push_back({K::Submenu, "\u2195", "Sort By", {}, {}, true, false, A::SortBy});
    // Icons adds a line the other layouts lack, which moves all below it: "Use This View for All
    // Folders" is at index 15 with the slider and at 14 without.
    if (pane.view == FView::Icons)
        e.push_back({K::Slider, {}, "Size", {}, fmt::format("Or hold {} and turn the mouse wheel over the icons", "Ctrl"),
                     true, false, A::IconSize});
    item("\u2630", "Use This View for All Folders", {}, false, true, A::UseForAll,
         "Show every folder with this view, sort and grouping, forgetting the ones set for single folders");
    item("\u21BA", "Reset This Folder's View", {}, false, can_reset_folder_look(files), A::ResetFolder,
         "Show this folder the way folders are shown by default");
    item("\u2630", "Remember Each Folder's View", {}, prefs.remember_looks, true, A::RememberLooks,
         "A change of view, sort or grouping applies to that folder only, and comes back when you return to it");
    separator();

    item("\U0001F441", "Preview Pane", gui::shortcut_text(gui::Key::P, gui::Mods{.alt = true}), prefs.preview, true,
         A::Preview);
    item("\U0001F441", "Hidden Items", gui::shortcut_text(gui::Key::Period, gui::Mods{.ctrl = true, .shift = true}),
         prefs.show_hidden, true, A::Hidden, "Show hidden files and folders: names starting with a dot");
    item("\U0001F39E", "Group Image Sequences", {}, prefs.sequences, true, A::Sequences,
         "Show numbered frames (shot.1001.exr, shot.1002.exr\u2026) as one row. Enter or a double-click plays the "
         "sequence");
    separator();

    heading("Rows");
    item({}, "Comfortable", {}, prefs.density == Density::Comfortable, true, A::Comfortable);
    item({}, "Compact", {}, prefs.density == Density::Compact, true, A::Compact);
    separator();
    item("\u21BA", "Reset Column Widths", {}, false, prefs.col_widths != kDefaultColumnWidths, A::ResetWidths);
    separator();
    item("\U0001F5E0", "Analysis Dock", gui::shortcut_text(gui::Key::J, gui::kCtrl), prefs.dock.open, true, A::Dock);
    return e;
}

// Works on the focused pane and the preferences at once, except for the six pane actions at the
// top, which only leave a note in the requests.
void view_menu_action(FilesPanes& files, ViewAction action, ViewMenuRequests& requests) {
    using A = ViewAction;
    FilesPrefs& prefs = files.prefs;
    Pane& pane = files.pane();
    switch (action) {
        case A::OnePane: requests.layout = Split::Single; break;
        case A::SideBySide: requests.layout = Split::Vertical; break;
        case A::AboveOther: requests.layout = Split::Horizontal; break;
        case A::Swap: requests.swap = true; break;
        case A::SameFolder: requests.same_folder = true; break;
        case A::Compare: requests.compare = true; break;
        case A::Details: pane.view = FView::Details; break;
        case A::Icons: pane.view = FView::Icons; break;
        case A::Columns: pane.view = FView::Columns; break;
        case A::Gallery: pane.view = FView::Gallery; break;
        case A::UseForAll: use_view_for_all_folders(files); break;
        case A::ResetFolder: reset_folder_look(files); break;
        case A::RememberLooks: prefs.remember_looks = !prefs.remember_looks; break;
        case A::Preview: prefs.preview = !prefs.preview; break;
        case A::Hidden: prefs.show_hidden = !prefs.show_hidden; break;
        case A::Sequences: prefs.sequences = !prefs.sequences; break;
        case A::Comfortable: prefs.density = Density::Comfortable; break;
        case A::Compact: prefs.density = Density::Compact; break;
        case A::ResetWidths: prefs.col_widths = kDefaultColumnWidths; break;
        case A::Dock: prefs.dock.open = !prefs.dock.open; break;
        // These lines act through their own widgets in view_menu or not at all. Naming them in
        // place of a default lets a compiler that checks switches point out a new action.
        case A::None:
        case A::GroupBy:
        case A::SortBy:
        case A::IconSize: break;
    }
}

void view_menu(FilesPanes& files, ViewMenuRequests& requests) {
    using K = ViewMenuEntry::Kind;
    // The layout entries decide the submenus below them, so the table is
    // made again after one of them is clicked.
    std::vector<ViewMenuEntry> entries = view_menu_entries(files);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ViewMenuEntry& e = entries[i];
        // The index serves as the ImGui ID scope of the line. Each push needs the PopID at the end
        // of the loop body, so no case may continue or return early.
        ImGui::PushID(static_cast<int>(i));
        switch (e.kind) {
            case K::Heading: heading(e.label); break;
            case K::Separator: ImGui::Separator(); break;
            case K::Item:
                if (entry(e.glyph, e.label, e.shortcut, e.selected, e.enabled, e.hover)) {
                    // The layout is compared around the action instead of testing for a layout
                    // item, which also covers a reset that brings another layout with it.
                    const FView before = files.pane().view;
                    view_menu_action(files, e.action, requests);
                    if (files.pane().view != before) {
                        // Copied because the next assignment replaces the table that `e` refers
                        // into; `e` must not be read after it.
                        const std::string label = e.label;
                        entries = view_menu_entries(files);
                        // Finds the clicked line in the new table so that drawing goes on right
                        // after it. If a reset turns Icons into Details, "Reset This Folder's
                        // View" moves from index 16 to 15; staying at 16 would skip "Remember Each
                        // Folder's View" in this frame.
                        for (std::size_t j = 0; j < entries.size(); ++j)
                            if (entries[j].label == label) i = j;
                    }
                }
                break;
            case K::Submenu:
                if (ImGui::BeginMenu(gui::label(fmt::format("{} {}", e.glyph, e.label)).c_str())) {
                    if (e.action == ViewAction::GroupBy) radio_choice_submenu(files.pane().group);
                    else sort_by_menu(files.pane().sort, files.pane().reversed);
                    // ImGui wants EndMenu only after a BeginMenu that returned true.
                    ImGui::EndMenu();
                }
                break;
            case K::Slider: {
                float size = files.prefs.icon_size;
                ImGui::SetNextItemWidth(160.0f);
                // The slider edits a copy, stored only when a change is reported. AlwaysClamp also
                // holds a typed number within the two limits.
                if (ImGui::SliderFloat(e.label.c_str(), &size, kIconMin, kIconMax, "%.0f", ImGuiSliderFlags_AlwaysClamp))
                    files.prefs.icon_size = size;
                hover_text(e.hover);
                break;
            }
        }
        ImGui::PopID();
    }
}

// Each step sees the result of those before it, so a comparison reads the panes after a new layout
// and a swap. Empty requests change nothing, which lets the button call this on every frame.
void apply_view_requests(FilesEnv& app, const ViewMenuRequests& requests) {
    FilesState& files = app.files;
    if (requests.layout) {
        // Going to a single pane leaves the last two-pane layout in last_split.
        if (*requests.layout != Split::Single) files.prefs.last_split = *requests.layout;
        files.set_split(*requests.layout);
    }
    if (requests.swap && files.panes.size() == 2) {
        std::swap(files.panes[0], files.panes[1]);
        // The focus goes along with the pane that had it: 0 becomes 1, and 1 becomes 0.
        files.focused = 1 - files.focused;
    }
    if (requests.compare) {
        const std::vector<std::string> folders = pane_folders(files.panes);
        if (folders.size() == 2 && same_path(folders[0], folders[1])) {
            app.ops.status =
                StatusMessage{"Both panes show the same folder: open the other folder in one of them first.", false};
        } else if (folders.size() == 2 && files.panes.size() == 2) {
            app.commands_env.compare = spawn_compare(folders[0], folders[1]);
        } else {
            app.ops.status =
                StatusMessage{"Open a second pane first (View > Side by Side), with the other folder in it.", false};
        }
    }
    if (requests.same_folder && files.panes.size() > 1) {
        const std::size_t keep = files.focused;
        // Picks the other of the first two panes: focus 0 gives 1, and focus 1 gives 0. A larger
        // focus counts as 1 and so gives 0.
        const std::size_t other = std::min(1 - std::min<std::size_t>(keep, 1), files.panes.size() - 1);
        // The place is read before the focus moves, since files.pane() is the focused pane. The
        // focus is then lent to the other pane for go_to and put back.
        const Location place = files.pane().tab().place();
        files.focused = other;
        files.go_to(place);
        files.focused = keep;
    }
}

void view_menu_button(FilesEnv& app) {
    const std::string shown = gui::label("View \u23F7");
    if (ImGui::Button(shown.c_str())) ImGui::OpenPopup("files-view-menu");
    hover_text("Panes, Details or Icons, preview, hidden items, row size, columns and the analysis dock");
    // Made afresh on each call, so a click is carried out once and not repeated on the next frame.
    ViewMenuRequests requests;
    if (ImGui::BeginPopup("files-view-menu")) {
        view_menu(app.files, requests);
        ImGui::EndPopup();
    }
    apply_view_requests(app, requests);
}

}  // namespace quill
