/*
 * Edits the groups of bookmarked folders kept in the saved settings and draws the menus, headings
 * and drop marker they need in the sidebar. The editing functions work directly on the caller's
 * vector of groups and address a favourite by group and item index, so an index is good only until
 * the next insert, erase or move. Edits that can change which paths are held also bump a shared
 * revision counter, which tells the cached path lookup to rebuild. Renaming runs through one edit
 * record: a menu fills it in, the text box takes the keyboard over the following frames, and the
 * finished text is applied to the group or favourite it points at.
 */
#include "app/files/favourites.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "app/files/history.hpp"
#include "app/commands/pane_requests.hpp"
#include "app/places/sidebar_rows.hpp"
#include "base/path_key.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

namespace {

bool group_holds(const FavGroup& group, std::string_view path) {
    return std::any_of(group.items.begin(), group.items.end(), [&](const Fav& f) { return same_path(f.path, path); });
}

// Shared by the whole process, so a change to one list makes each lookup rebuild at its next use.
// Relaxed order is enough because the number only marks the cache as stale and publishes no other
// data.
std::atomic<std::uint64_t> favourite_paths_revision{0};

}  // namespace

void favourite_paths_changed() { favourite_paths_revision.fetch_add(1, std::memory_order_relaxed); }

// Answers from a hash set of path keys, rebuilt only when the revision or the total number of
// favourites differs from the last build. The count also catches an add or remove that didn't bump
// the revision; a path replaced in place leaves the count alone and needs favourite_paths_changed.
// The cache doesn't remember which list it was built from, so keep one per list.
bool FavouriteKeys::holds(const std::vector<FavGroup>& groups, std::string_view path) {
    std::size_t count = 0;
    for (const FavGroup& g : groups) count += g.items.size();
    const std::uint64_t revision = favourite_paths_revision.load(std::memory_order_relaxed);
    if (revision != revision_ || count != count_) {
        keys_.clear();
        keys_.reserve(count);
        for (const FavGroup& g : groups)
            for (const Fav& f : g.items) keys_.insert(path_key(f.path));
        revision_ = revision;
        count_ = count;
        ++builds_;
    }
    return !keys_.empty() && keys_.contains(path_key(path));
}

// Leaves at least one group and empties the old pinned list into the first one. A pinned path that
// some group already holds is dropped, and since each is added before the next is checked,
// duplicates within the pinned list collapse too.
void ensure_favourite_groups(FilesPrefs& record) {
    favourite_paths_changed();
    if (record.favourites.empty()) record.favourites.push_back(FavGroup{"Favourites", {}, false});
    std::vector<std::string> pinned = std::move(record.pinned);
    record.pinned.clear();
    for (std::string& path : pinned) {
        const bool held = std::any_of(record.favourites.begin(), record.favourites.end(),
                                      [&](const FavGroup& g) { return group_holds(g, path); });
        if (!held) record.favourites.front().items.push_back(Fav{"", std::move(path)});
    }
}

std::size_t add_paths_to_group(std::vector<FavGroup>& groups, std::size_t g, std::optional<std::size_t> position,
                               std::vector<std::string> paths) {
    if (g >= groups.size()) return 0;
    favourite_paths_changed();
    FavGroup& group = groups[g];
    // A missing position, or one at or past the end, appends.
    std::size_t at = position && *position < group.items.size() ? *position : group.items.size();
    std::size_t added = 0;
    for (std::string& path : paths) {
        if (group_holds(group, path)) continue;
        group.items.insert(group.items.begin() + static_cast<std::ptrdiff_t>(at), Fav{"", std::move(path)});
        // Stepping past the new item keeps the paths in the order given: a, b put at 1 land at 1
        // and 2. A skipped duplicate doesn't advance it.
        ++at;
        ++added;
    }
    return added;
}

std::string add_to_favourites(std::vector<FavGroup>& groups, std::vector<std::string> paths) {
    if (groups.empty()) groups.push_back(FavGroup{"Favourites", {}, false});
    const std::size_t added = add_paths_to_group(groups, 0, std::nullopt, std::move(paths));
    return added > 0 ? fmt::format("Added to {}", groups.front().name) : fmt::format("Already in {}", groups.front().name);
}

// Removes each match from all groups, not just the first one found.
void remove_from_favourites(std::vector<FavGroup>& groups, const std::vector<std::string>& paths) {
    favourite_paths_changed();
    for (FavGroup& group : groups)
        std::erase_if(group.items, [&](const Fav& f) {
            return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return same_path(f.path, p); });
        });
}

void remove_group(std::vector<FavGroup>& groups, std::size_t g) {
    // The last group is never removed, so its favourites always have somewhere to go.
    if (groups.size() < 2 || g >= groups.size()) return;
    favourite_paths_changed();
    FavGroup gone = std::move(groups[g]);
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(g));
    // The group above takes the favourites. After the erase, index 0 is the group that used to be
    // second, which is the one the menu's hover text names as index 1 before the removal.
    FavGroup& neighbour = groups[g == 0 ? 0 : g - 1];
    for (Fav& fav : gone.items)
        if (!group_holds(neighbour, fav.path)) neighbour.items.push_back(std::move(fav));
}

void move_favourite(std::vector<FavGroup>& groups, std::size_t from_g, std::size_t from_i, std::size_t to_g,
                    std::size_t to_pos) {
    if (from_g >= groups.size() || to_g >= groups.size() || from_i >= groups[from_g].items.size()) return;
    favourite_paths_changed();
    Fav fav = std::move(groups[from_g].items[from_i]);
    groups[from_g].items.erase(groups[from_g].items.begin() + static_cast<std::ptrdiff_t>(from_i));
    FavGroup& target = groups[to_g];
    // The favourite has already left its old group here, so a target that holds the same path ends
    // up with its own entry and the moved one, label included, is gone. Erasing first also keeps a
    // move within one group from finding itself.
    if (group_holds(target, fav.path)) return;
    // The target position was counted with the item still in place. Moving A in A B C D from 0 to
    // 3 leaves B C D and position 2, giving B C A D.
    if (from_g == to_g && from_i < to_pos) --to_pos;
    const std::size_t at = std::min(to_pos, target.items.size());
    target.items.insert(target.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(fav));
}

std::string favourite_label(const Fav& fav) {
    if (!trim_unicode(fav.label).empty()) return fav.label;
    std::string name = last_part(fav.path);
    return name.empty() ? fav.path : name;
}

std::string favourite_hover(const Fav& fav) {
    if (trim_unicode(fav.label).empty()) return fav.path;
    return fmt::format("{}\n{}", fav.label, fav.path);
}

// The indices are checked again because the groups may have changed since the edit began. An empty
// text clears a favourite's label, which brings back the folder's name, but leaves a group's name
// as it was. Paths stay the same, so the revision isn't bumped.
void apply_favourite_rename(std::vector<FavGroup>& groups, const FavEdit& edit, const std::string& text) {
    const std::string trimmed(trim_unicode(text));
    if (edit.what == FavEdit::What::Favourite) {
        if (edit.group < groups.size() && edit.item < groups[edit.group].items.size())
            groups[edit.group].items[edit.item].label = trimmed;
    } else if (edit.what == FavEdit::What::Group) {
        if (edit.group < groups.size() && !trimmed.empty()) groups[edit.group].name = trimmed;
    }
}

std::optional<FavDrop> fav_drop_target(float px, float py, const Rect& title, const std::vector<Rect>& rows,
                                       std::size_t favourites, bool item_drag) {
    // The title with a margin around it counts as the end of the group, and is tested first so
    // that it also works when there are no rows.
    const Rect end_zone{title.min_x - 40, title.min_y - 2, title.max_x + 40, title.max_y + 2};
    if (end_zone.contains(px, py)) return FavDrop{FavDrop::Kind::Insert, favourites};
    if (rows.empty()) return std::nullopt;
    Rect box = rows.front();
    for (const Rect& r : rows)
        box = Rect{std::min(box.min_x, r.min_x), std::min(box.min_y, r.min_y), std::max(box.max_x, r.max_x),
                   std::max(box.max_y, r.max_y)};
    if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
    if (px < box.min_x || px > box.max_x || py < box.min_y - 3 || py > box.max_y + 3) return std::nullopt;
    // Rows can be present without any favourites; a drop on them then becomes the first item.
    if (favourites == 0) return FavDrop{FavDrop::Kind::Insert, 0};
    for (std::size_t i = 0; i < rows.size() && i < favourites; ++i) {
        // Takes the first row whose bottom edge is below the pointer. In a gap between rows that
        // is the lower row, with a negative t, so the drop goes before it.
        if (!(rows[i].max_y > py)) continue;
        const float t = (py - rows[i].min_y) / std::max(rows[i].height(), 1.0f);
        // With a row from y 100 to 120, an item dragged to 110 has t 0.5 and goes into that
        // folder, while at 104 t is 0.2 and it is inserted before the row. When items aren't being
        // dragged, the row splits at its middle instead.
        if (item_drag && t >= 0.28f && t <= 0.72f) return FavDrop{FavDrop::Kind::Into, i};
        return FavDrop{FavDrop::Kind::Insert, i + (t >= 0.5f ? 1 : 0)};
    }
    return FavDrop{FavDrop::Kind::Insert, favourites};
}

// --- drawing ----------------------------------------------------------------

void group_title_menu(std::vector<FavGroup>& groups, FavEdit& edit, std::size_t g) {
    if (g >= groups.size()) return;
    const std::size_t n = groups.size();
    auto start = [&](std::size_t group, std::string text) {
        edit = FavEdit{FavEdit::What::Group, group, 0, std::move(text), true};
    };
    if (ImGui::MenuItem(gui::label("Rename Group…").c_str())) start(g, groups[g].name);
    if (ImGui::MenuItem("New Group")) {
        groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(g + 1), FavGroup{"New group", {}, false});
        start(g + 1, "New group");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Move Group Up", nullptr, false, g > 0)) std::swap(groups[g], groups[g - 1]);
    if (ImGui::MenuItem("Move Group Down", nullptr, false, g + 1 < n)) std::swap(groups[g], groups[g + 1]);
    ImGui::Separator();
    const bool can_remove = n >= 2;
    const bool clicked = ImGui::MenuItem("Remove Group", nullptr, false, can_remove);
    // The hover text belongs to the item drawn last, so it comes straight after the menu item, and
    // the removal waits until the neighbour's name has been read.
    hover_text(can_remove ? fmt::format("Its favourites move to {}", groups[g == 0 ? 1 : g - 1].name)
                          : std::string("There has to be at least one group"));
    if (clicked) remove_group(groups, g);
}

void move_to_group_menu(std::vector<FavGroup>& groups, std::size_t g, std::size_t i) {
    for (std::size_t k = 0; k < groups.size(); ++k) {
        if (k == g) continue;
        // Two groups may share a name; the index keeps their menu items apart.
        ImGui::PushID(static_cast<int>(k));
        if (ImGui::MenuItem(gui::label(groups[k].name).c_str())) {
            move_favourite(groups, g, i, k, groups[k].items.size());
            ImGui::PopID();
            // The move has taken the item out of group g, so index i no longer means this
            // favourite and the loop must end. The ID is popped first to keep ImGui's stack
            // balanced.
            return;
        }
        ImGui::PopID();
    }
}

void favourite_menu(std::vector<FavGroup>& groups, FavEdit& edit, std::size_t g, std::size_t i, std::size_t panes,
                    std::size_t focused_pane, PaneRequests& out) {
    if (g >= groups.size() || i >= groups[g].items.size()) return;
    // A copy, because the entries below can move or erase the item while later ones still need its
    // path.
    const Fav fav = groups[g].items[i];
    if (ImGui::MenuItem("Open in New Tab")) out.open_in_new_tab = Location::folder(fav.path);
    // Pane 0 gives 1, and pane 1 or higher gives 0.
    if (panes >= 2 && ImGui::MenuItem("Open in Other Pane"))
        out.go_to_in_pane = std::pair{1 - std::min<std::size_t>(focused_pane, 1), Location::folder(fav.path)};
    ImGui::Separator();
    const bool rename = ImGui::MenuItem(gui::label("Rename…").c_str());
    hover_text("Change the name shown here. The folder itself keeps its name.");
    if (rename) edit = FavEdit{FavEdit::What::Favourite, g, i, fav.label, true};
    if (!fav.label.empty() && ImGui::MenuItem("Use Folder's Name")) groups[g].items[i].label.clear();
    if (groups.size() >= 2 && ImGui::BeginMenu("Move to Group")) {
        move_to_group_menu(groups, g, i);
        ImGui::EndMenu();
    }
    const bool remove = ImGui::MenuItem("Remove from Favourites");
    hover_text("Removes the bookmark only. The folder isn't touched.");
    // Checked again because Move to Group may have shortened this group earlier in the same call.
    if (remove && i < groups[g].items.size()) {
        groups[g].items.erase(groups[g].items.begin() + static_cast<std::ptrdiff_t>(i));
        favourite_paths_changed();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Copy Path")) out.command = std::pair{FilesCommand{FilesCode::CopyPaths}, std::vector{fav.path}};
    if (ImGui::MenuItem("Analyse This Folder"))
        out.command = std::pair{FilesCommand{FilesCode::AnalyseFolder}, std::vector{fav.path}};
}

Response group_title(std::string_view name, bool folded, Rgba arrow) {
    ImGui::Dummy(ImVec2(6, 0));
    ImGui::SameLine(0, 0);
    Response r = section_heading(name);
    ImGui::SameLine();
    ImFont* f = gui::fonts().size9;
    if (f) ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, sidebar_u32(arrow));
    ImGui::TextUnformatted(folded ? "\u23F5" : "\u23F7");
    ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
    // Merges the arrow's click and hover into the heading's, so both act as one title. It has to
    // run before the next item is drawn, as these queries refer to the last one.
    r |= Response{ImGui::IsItemClicked(ImGuiMouseButton_Left), ImGui::IsItemHovered(), last_item_rect()};
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 1));
    return r;
}

// Call right after drawing the text box, since the focus request refers to the previous item. It
// returns true while the start is still being handled, including the frame that finishes it.
// Characters in `unused` are entered once the box is active.
bool select_all_on_start(unsigned int box_id, FavEdit& edit, std::u16string_view unused) {
    if (!edit.just_started) return false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != box_id) {
        ImGui::SetKeyboardFocusHere(-1);
    } else if (ImGuiInputTextState* state = ImGui::GetInputTextState(box_id)) {
        state->SelectAll();
        // With everything selected, the first character replaces the old text and the rest follow
        // it. Control characters are left out. The flag is cleared at once, or the next frame
        // would select the newly typed text again.
        if (!unused.empty()) {
            for (const char16_t c : unused)
                if (c >= 0x20 && c != 0x7f) state->OnKeyPressed(static_cast<int>(c));
            edit.just_started = false;
            return true;
        }
    }
    const bool any_down = ImGui::IsAnyMouseDown();
    bool released = false;
    // Five is the number of mouse buttons ImGui tracks.
    for (int b = 0; b < 5; ++b) released = released || ImGui::IsMouseReleased(b);
    // The flag stays until the box holds the keyboard with its text
    // selected and no click of the opening menu is still going on.
    if (g.ActiveId == box_id && !any_down && !released) edit.just_started = false;
    return true;
}

void paint_drop_marker(float left, float right, float y, Rgba colour) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The line begins at left + 8, exactly where the circle of radius 3 around left + 5 ends, so
    // the two join without overlapping.
    dl->AddLine(ImVec2(left + 8, y), ImVec2(right - 4, y), sidebar_u32(colour), 2.0f);
    dl->AddCircle(ImVec2(left + 5, y), 3.0f, sidebar_u32(colour), 12, 1.5f);
}

}  // namespace quill
