/*
 * Draws the places sidebar and carries out what was picked in it. places_sidebar reads the
 * keyboard against the rows of the frame before, draws section after section, and then applies the
 * requests gathered in Ctx, so that opening a folder doesn't disturb rows still being drawn. The
 * sections for servers and network locations keep their worked-out rows in SidebarState and
 * rebuild them when their inputs change. The functions ahead of the drawing code turn plain data
 * into labels, orders and index lists, and those indices hold only for the very list they were
 * made from.
 */
#include "app/files/sidebar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "app/files/remote_frame.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/files/files_env.hpp"
#include "app/files/files_palette.hpp"
#include "app/files/history.hpp"
#include "app/files/pane_output.hpp"
#include "app/places/place_menus.hpp"
#include "app/places/tags_section.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/files/netui.hpp"
#include "app/files/site_manager.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "app/shell/panel_closures.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/persisted_flags.hpp"
#include "gui/widgets.hpp"
#include "platform/netshares.hpp"

namespace quill {

using namespace std::chrono_literals;

// --- what the sections show -------------------------------------------------

std::string drive_title(std::string_view root, std::string_view label) {
    // Cut down to one character at the least, so the root stays "/". "/media/disk/" with the label
    // "Backup" gives "Backup (/media/disk)".
    std::string text(root);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (label.empty()) return text;
    return fmt::format("{} ({})", label, text);
}

std::string network_label(std::string_view path, std::string_view volume_label, std::string_view remote) {
    std::string short_text = path_display(std::string(path));
    while (short_text.size() > 1 && (short_text.back() == '/' || short_text.back() == '\\')) short_text.pop_back();
    std::string share(remote);
    while (share.rfind("//", 0) == 0 || share.rfind("\\\\", 0) == 0) share.erase(0, 2);
    while (share.rfind("smb://", 0) == 0) share.erase(0, 6);
    std::replace(share.begin(), share.end(), '\\', '/');
    if (!share.empty()) return share;
    if (!volume_label.empty()) return fmt::format("{} ({})", volume_label, short_text);
    return path_string(path);
}

std::vector<NetworkRow> network_rows(const std::vector<Drive>& drives,
                                     const std::vector<platform::NetConnection>& connections) {
    // Remote drives come first, with their sizes; connections then add a row where no drive has
    // the same path.
    std::vector<NetworkRow> rows;
    for (const Drive& d : drives) {
        if (!d.is_remote) continue;
        std::string remote;
        // The loop runs to its end, so with several connections at this path the last one names
        // the row.
        for (const auto& c : connections)
            if (same_path(c.path, d.root)) remote = c.remote_name;
        NetworkRow row;
        row.path = d.root;
        row.label = network_label(d.root, d.label, remote);
        row.tooltip = fmt::format("{}{}\n{} free of {}", path_display(d.root), remote.empty() ? "" : " (" + remote + ")",
                                  format_size(d.free), format_size(d.total));
        // A total of 0 stands for a size that isn't known: the row then gets no usage bar and the
        // lower height.
        row.has_size = d.total != 0;
        row.used = used_fraction(d.total, d.free);
        rows.push_back(std::move(row));
    }
    for (const auto& c : connections) {
        // `rows` grows in this loop, so two connections with the same path end up as one row too.
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const NetworkRow& r) { return same_path(r.path, c.path); });
        if (listed) continue;
        NetworkRow row;
        row.path = c.path;
        row.label = network_label(c.path, "", c.remote_name);
        row.tooltip = fmt::format("{}\n{}\n{}", path_display(c.path), c.remote_name,
                                  c.remembered ? "Not connected: click to reconnect" : "Connected");
        // `remembered` marks a connection that isn't mounted now. network_section goes by this
        // flag to connect on a click instead of opening the folder.
        row.offline = c.remembered;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// Lower case, so that the sort in grouped_site_indices doesn't put "Zoo" before "apple".
std::string site_label_key(const SavedSite& site) { return unicode_lower(site_address_label(site)); }

// True when each word of `find` occurs somewhere in the site's fields, in whatever order. "prod
// web" finds a site named "Web shop" in the group "Production", and a blank text finds every site.
bool site_matches(const SavedSite& site, std::string_view find) {
    // The spaces between the fields keep a word from matching across two of them, since the words
    // themselves hold no space.
    const std::string hay = unicode_lower(fmt::format("{} {} {} {}", site.name, site.url, site.group, site.notes));
    const std::string needle = unicode_lower(trim_unicode(find));
    std::size_t pos = 0;
    while (pos < needle.size()) {
        while (pos < needle.size() && needle[pos] == ' ') ++pos;
        std::size_t end = needle.find(' ', pos);
        // The last word has no space after it and runs to the end of the text.
        if (end == std::string::npos) end = needle.size();
        if (end > pos && hay.find(needle.substr(pos, end - pos)) == std::string::npos) return false;
        pos = end;
    }
    return true;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::size_t>>> grouped_site_indices(const std::vector<SavedSite>& sites,
                                                                                   std::string_view find) {
    // The map settles the order of the groups: sorted by name, with the unnamed group first
    // because the empty string sorts before all others.
    std::map<std::string, std::vector<std::size_t>> by_group;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        by_group[sites[i].group];  // every group has its entry, also when nothing in it matches
        if (site_matches(sites[i], find)) by_group[sites[i].group].push_back(i);
    }
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
    for (auto& [name, list] : by_group) {
        // Favourites lead their group and the rest follows by label. The sort is stable, so sites
        // with equal labels keep the order they were saved in.
        std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
            if (sites[a].favourite != sites[b].favourite) return sites[a].favourite;
            return site_label_key(sites[a]) < site_label_key(sites[b]);
        });
        out.emplace_back(name, std::move(list));
    }
    return out;
}

// Keeps the order of the groups and the order within them. If "" holds sites 2 and 0, "Work" holds
// 1 and 3, and the favourites are 2 and 1, the result is 2, 1.
std::vector<std::size_t> favourite_site_indices(
    const std::vector<std::pair<std::string, std::vector<std::size_t>>>& groups, const std::vector<SavedSite>& sites) {
    std::vector<std::size_t> out;
    for (const auto& [name, list] : groups)
        for (std::size_t i : list)
            if (sites[i].favourite) out.push_back(i);
    return out;
}

// sites_section_entries passes true while a find text filters the list, as the block of favourites
// above the groups isn't built then. Otherwise they are left out here, so that a favourite isn't
// listed twice.
std::vector<std::size_t> group_site_indices(const std::vector<std::size_t>& group, const std::vector<SavedSite>& sites,
                                            bool keep_favourites) {
    std::vector<std::size_t> out;
    for (std::size_t i : group)
        if (keep_favourites || !sites[i].favourite) out.push_back(i);
    return out;
}

std::string_view effective_sites_find(const std::vector<SavedSite>& sites, std::string_view find) {
    // With fewer sites there is no box to clear a text typed earlier, so it
    // filters nothing.
    return sites.size() >= kSitesFindFrom ? find : std::string_view{};
}

std::string server_folder_label(std::string_view path) {
    // A path that doesn't read as a server's is shown as it is.
    auto server = parse_server_path(path);
    return server ? server_folder_label(*server, server->path) : path_string(path);
}

// Gives each path its label, and where several servers share a label adds what sets them apart.
// With one label for two entries, one at port 2222 and one with no port, they become "… (port
// 2222)" and "… (default port)".
std::vector<std::string> recent_server_labels(const std::vector<std::string>& recent) {
    std::vector<std::string> labels;
    std::vector<std::optional<ServerPath>> servers;
    for (const std::string& path : recent) {
        labels.push_back(server_folder_label(path));
        servers.push_back(parse_server_path(path));
    }
    // The additions go into a copy, because later turns still compare the plain labels with one
    // another.
    std::vector<std::string> out = labels;
    for (std::size_t i = 0; i < recent.size(); ++i) {
        if (!servers[i]) continue;
        bool same_label = false, schemes = false, users = false, ports = false;
        for (std::size_t j = 0; j < recent.size(); ++j) {
            // Entries that aren't servers never count as a clash, even with the same text.
            if (j == i || !servers[j] || labels[j] != labels[i]) continue;
            same_label = true;
            // The flags add up over all entries with this label, so among three servers a part is
            // shown once it differs from at least one of the others.
            schemes |= servers[j]->kind != servers[i]->kind;
            users |= servers[j]->user != servers[i]->user;
            ports |= servers[j]->port != servers[i]->port;
        }
        if (!same_label) continue;
        std::vector<std::string> parts;
        if (schemes) parts.emplace_back(scheme_word(servers[i]->kind));
        if (users) parts.push_back(servers[i]->user.empty() ? std::string("no user") : "user " + utf8_lossy(servers[i]->user));
        if (ports) parts.push_back(servers[i]->port ? fmt::format("port {}", servers[i]->port) : std::string("default port"));
        // The servers differ in none of these parts, perhaps in the path alone, so the label stays
        // as it was.
        if (parts.empty()) continue;
        std::string joined;
        for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
        out[i] = fmt::format("{} ({})", labels[i], joined);
    }
    return out;
}

// --- the keyboard -------------------------------------------------------------

void toggle_sidebar_keys(FilesPanes& files, SidebarState& sidebar) {
    // The focused row and lists_have_keys change together in both branches, so that the sidebar
    // and the lists don't both answer the same keys.
    SidebarKeys& keys = sidebar.keys;
    if (keys.focus) {
        keys.focus.reset();
        files.lists_have_keys = true;
        return;
    }
    // These are the rows of the last frame drawn. Before the first frame, or with no rows, the
    // lists keep the keyboard.
    if (keys.rows && !keys.rows->empty()) {
        keys.focus = keys.rows->front();
        keys.place_focus();
        files.lists_have_keys = false;
    }
}

// Called to look for the answer without waiting for it. The receiver exists only while a list is
// on its way, which quick_access_section also reads to show its "…".
void quick_access_upkeep(SidebarState& sidebar, const gui::Frame& frame) {
    if (!sidebar.quick_rx) return;
    if (auto list = sidebar.quick_rx->try_recv()) {
        sidebar.quick = std::move(*list);
        sidebar.quick_rx.reset();
    } else if (sidebar.quick_rx->disconnected()) {
        // The sender is gone without having sent a list. Dropping the receiver ends the polling
        // and the "…", and whatever list was there before stays.
        sidebar.quick_rx.reset();
    } else {
        // Nothing else need cause a frame when the list arrives, so one is asked for while it is
        // still awaited.
        frame.request_repaint_after(100ms);
    }
}

// --- drawing ------------------------------------------------------------------

namespace {

// What one frame of the sidebar works with.
struct Ctx {
    // Made anew by each call of places_sidebar. It holds references, so nothing that runs past
    // that call may keep it.
    FilesEnv& app;
    gui::Frame& frame;
    SidebarState& s;
    SidebarPalette pal;
    Rgba track;
    std::optional<std::string> current;  // the focused tab's folder; none on the Computer page
    bool computer = false;
    // Rows write their requests here and places_sidebar applies them after the last section. Each
    // kind has one place, so a later row's request replaces an earlier one.
    PaneRequests out;
    // Kept apart from `out` because opening a search also sets the pane's filter, which has to
    // follow the move to its folder.
    std::optional<SavedSearch> open_search;
};

// A fold flag kept with the toolkit's saved state, open at first.
bool gui_open_flag(const std::string& key) { return gui::persisted_flag(ImGui::GetID(key.c_str())).value_or(true); }
// ImGui::GetID mixes the key with the ID stack in force, so a flag has to be set at the same stack
// level it is read at.
void set_gui_open_flag(const std::string& key, bool open) { gui::set_persisted_flag(ImGui::GetID(key.c_str()), open); }

// A section, noted with its header among the sections drawn.
void section(Ctx& c, const char* id, std::string_view title, bool default_open, const std::function<void()>& body) {
    // The entry is added before the body is drawn and filled in afterwards. It is found again by
    // index, since a reference would dangle if the vector grew in between.
    const std::size_t at = c.s.sections.size();
    c.s.sections.emplace_back(id, Rect{});
    const Rect header = sidebar_section(id, title, default_open, c.pal, body, &c.s.keys);
    c.s.sections[at].second = header;
}

// On the Computer page, or with no pane, `current` is empty and no row is marked.
bool is_current(const Ctx& c, std::string_view path) { return c.current && same_path(*c.current, path); }

// A row's height, and the distance from one row's top to the next.
constexpr float kRowHeight = 24.0f;
constexpr float kSiteGroupHeight = 22.0f;
// places_sidebar sets the vertical spacing to 1, so for a plain row of 24 among the favourites
// this gives 25. Positions worked out with it fit only while that spacing is in force.
float row_pitch(float height = kRowHeight) { return height + ImGui::GetStyle().ItemSpacing.y; }
// A network row has room for its usage bar when its size is known.
float network_row_height(const NetworkRow& r) { return r.has_size ? 30.0f : kRowHeight; }

void weak_text(const Ctx& c, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, sidebar_u32(c.pal.muted));
    ImGui::Dummy(ImVec2(6, 0));
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopStyleColor();
}

// Both colours are popped before the hover text, so the tooltip isn't drawn in them. The button is
// still ImGui's last item then, which is what the tooltip goes by.
bool muted_button(const Ctx& c, std::string_view text, std::string_view hover = {}) {
    ImGui::PushStyleColor(ImGuiCol_Text, sidebar_u32(c.pal.muted));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    const bool clicked = ImGui::Button(gui::label(text).c_str());
    ImGui::PopStyleColor(2);
    if (!hover.empty()) hover_text(hover);
    return clicked;
}

// Click opens, middle click opens in a new tab, drops go into the folder,
// right-click gives the place menu (with `extra` items after it).
void place_row_actions(Ctx& c, const RowResponse& row, const std::string& path,
                       const std::function<void()>& extra = {}) {
    // A click and a middle click only leave a request in `out`, so the list the row comes from
    // stays as it is while it is drawn.
    if (row.clicked) c.out.go_to = Location::folder(path);
    if (row.middle) c.out.open_in_new_tab = Location::folder(path);
    if (auto drop = drop_target(c.app.drop_claimed, Response{row.clicked, row.hovered, row.rect}, path)) c.out.drop = std::move(*drop);
    // ImGui names popups within the ID stack. The row's ID gives each row a menu of its own, and
    // opening and drawing it have to happen under the same ID.
    ImGui::PushID(static_cast<int>(row.id));
    if (row.secondary) ImGui::OpenPopup("place-menu");
    if (ImGui::BeginPopup("place-menu")) {
        place_menu(path, c.app.files.is_favourite(path), c.app.files.panes.size() >= 2, c.out);
        if (extra) extra();
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

RowResponse row_with_hover(Ctx& c, std::string_view glyph, std::string_view label, bool selected, float height,
                           std::string_view hover, bool draggable = false) {
    RowResponse r = place_row(c.s.keys, c.pal, glyph, label, selected, height, draggable);
    if (!hover.empty()) {
        // The row's own button was the last item.
        hover_text(hover);
    }
    return r;
}

// --- Quick access -------------------------------------------------------------

void quick_access_section(Ctx& c) {
    // Shown until the first list has come. During a later refresh the old list stays in view
    // instead.
    if (c.s.quick.empty() && c.s.quick_rx) weak_text(c, "…");
    for (const QuickPlace& q : c.s.quick) {
        const RowResponse row = row_with_hover(c, place_glyph(q.kind), q.label, is_current(c, q.path), 24, path_display(q.path));
        place_row_actions(c, row, q.path);
    }
}

// --- the favourite groups -----------------------------------------------------

constexpr const char* kFavPayload = "quill-fav";

// The payload is the group's index and the item's index within it. The groups may have changed
// since the drag began, so whoever uses the pair checks both against the current lists.
std::optional<std::pair<std::size_t, std::size_t>> favourite_drag() {
    const ImGuiPayload* p = ImGui::GetDragDropPayload();
    // Type and size are checked before the bytes are copied, as a payload of another kind may be
    // under way.
    if (!p || !p->IsDataType(kFavPayload) || p->DataSize != sizeof(std::size_t) * 2) return std::nullopt;
    std::size_t pair[2];
    std::memcpy(pair, p->Data, sizeof pair);
    return std::pair{pair[0], pair[1]};
}

}  // namespace

// Answers with the folder's path on the frame a favourite is let go over `area`, and with nothing
// on all other frames.
std::optional<std::string> take_dropped_favourite(const Rect& area, const std::vector<FavGroup>& groups) {
    const auto dragged = favourite_drag();
    if (!dragged) return std::nullopt;
    const ImVec2 min(area.min_x, area.min_y), max(area.max_x, area.max_y);
    // The last argument turns off clipping to the current window's clip rectangle, so the whole of
    // `area` counts.
    if (!ImGui::IsMouseHoveringRect(min, max, false)) return std::nullopt;
    std::optional<std::string> folder;
    // The area's corner is part of the ID, which keeps the targets of two areas drawn in one
    // window apart.
    const std::string id = fmt::format("fav-drop:{}:{}", area.min_x, area.min_y);
    if (ImGui::BeginDragDropTargetCustom(ImRect(min, max), ImGui::GetID(id.c_str()))) {
        // Without the flag for accepting before delivery, ImGui returns a payload here only once
        // the button was released.
        const ImGuiPayload* delivered = ImGui::AcceptDragDropPayload(
            kFavPayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect | ImGuiDragDropFlags_AcceptNoPreviewTooltip);
        if (delivered && dragged->first < groups.size() && dragged->second < groups[dragged->first].items.size())
            folder = groups[dragged->first].items[dragged->second].path;
        ImGui::EndDragDropTarget();
    }
    return folder;
}

namespace {

// Picks the paths that can become favourites. A server path is taken as it is, without asking the
// server; a local one is looked up on disk, and with the error code given one that can't be read
// counts as no folder instead of throwing.
std::vector<std::string> dragged_folders(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (parse_server_path(p) || std::filesystem::is_directory(p, ec)) out.push_back(p);
    }
    return out;
}

// A rename that ended in this frame: `edit` says which group or favourite it was for, and no
// `text` means that it was given up.
struct PendingRename {
    FavEdit edit;
    std::optional<std::string> text;
};

// A one-line rename box; the rename ends on the frame it loses the keyboard.
void rename_box(Ctx& c, const char* id, float width, const std::string& hint, std::optional<PendingRename>& pending) {
    FavEdit& edit = c.s.fav_edit;
    ImGui::SetNextItemWidth(std::max(width, 20.0f));
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", edit.text.c_str());
    const std::string hint_l = gui::label(hint);
    // Copied before the box is drawn, because ImGui's text input empties this queue when it takes
    // the characters.
    const ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    const std::u16string typed(queue.begin(), queue.end());
    ImGui::InputTextWithHint(id, hint_l.c_str(), buf, sizeof buf);
    // Once the box took what was typed, its text is never selected again.
    const bool took = edit.text != buf;
    if (took) edit.just_started = false;
    edit.text = buf;
    const ImGuiID box = ImGui::GetItemID();
    // What the box already took isn't handed over a second time, hence the empty text in that
    // case.
    const bool started = select_all_on_start(box, edit, took ? std::u16string() : typed);
    // On the frame select_all_on_start reports a start, a loss of focus isn't read as the end of
    // the rename.
    if (!started && ImGui::IsItemDeactivated()) {
        // Escape gives the rename up. Losing the keyboard in another way, by Enter or by a click
        // elsewhere, keeps the text.
        const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        pending = PendingRename{edit, escape ? std::nullopt : std::optional<std::string>(edit.text)};
    }
}

// Draws each group's title and rows, then works out where a drag would land in that group. The
// menus may change `groups` during the loop, so name, fold and count are taken at the start of a
// turn, and indices are checked again before they are used.
void favourite_groups(Ctx& c) {
    FilesState& files = c.app.files;
    std::vector<FavGroup>& groups = files.prefs.favourites;
    const auto fav_drag = favourite_drag();
    const DragPaths* item_drag = current_drag_paths();
    const bool pointer = ImGui::IsMousePosValid();
    const ImVec2 m = ImGui::GetIO().MousePos;
    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    // Filled by a rename box inside the loop and applied after it, so that no group or row is
    // renamed while it is being drawn.
    std::optional<PendingRename> pending;
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + ImGui::GetContentRegionAvail().x;
    const float pitch = row_pitch();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The group as the frame found it: a menu below may change it.
        const std::string name = groups[g].name;
        const bool folded = groups[g].folded;
        const std::size_t count = groups[g].items.size();
        ImGui::PushID(static_cast<int>(g));
        ImGui::Dummy(ImVec2(0, 6));
        Rect title;
        // While the title is being renamed it has no fold button and no menu, but its rectangle
        // still takes drops.
        if (c.s.fav_edit.renaming_group(g)) {
            ImGui::Dummy(ImVec2(6, 0));
            ImGui::SameLine(0, 0);
            rename_box(c, "##fav-edit", ImGui::GetContentRegionAvail().x - 8, "", pending);
            title = last_item_rect();
        } else {
            // The group makes the whole title one item, so that last_item_rect covers all of its
            // parts.
            ImGui::BeginGroup();
            group_title(name, folded, c.pal.muted);
            ImGui::EndGroup();
            title = last_item_rect();
            // Goes back to the title's corner, so that the invisible button lies exactly over the
            // drawn title.
            ImGui::SetCursorScreenPos(ImVec2(title.min_x, title.min_y));
            // ImGui asserts on an invisible button without width or height, hence the smallest
            // size of 1.
            const bool clicked = ImGui::InvisibleButton("group-title", ImVec2(std::max(title.width(), 1.0f), std::max(title.height(), 1.0f)),
                                                        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
            hover_text(folded ? "Click to show. Drag a folder here to add it"
                              : "Click to fold away. Drag a folder here to add it");
            // The button answers both buttons: the left one folds, the right one opens the menu.
            bool fold = clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
            if (title_keys(c.s.keys, ImGui::GetItemID(), title, !folded, c.pal)) fold = true;
            // Changes the stored flag only. This turn goes on with `folded` as it was, so rows,
            // placeholder and drop places agree with each other; the change shows a frame later.
            if (fold) groups[g].folded = !groups[g].folded;
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("group-menu");
            if (ImGui::BeginPopup("group-menu")) {
                group_title_menu(groups, c.s.fav_edit, g);
                ImGui::EndPopup();
            }
        }
        c.s.sections.emplace_back("group:" + name, title);
        ImGui::Dummy(ImVec2(0, 2));
        // Favourite i's row lies `pitch` × i below the first one's top.
        const float rows_top = ImGui::GetCursorScreenPos().y;
        // With a pitch of 25, row 3 runs from 75 to 99 below rows_top. This holds for rows that
        // weren't drawn as well, which the drop places rely on.
        auto row_rect = [&](std::size_t i) {
            const float y = rows_top + pitch * static_cast<float>(i);
            return Rect{left, y, right, y + kRowHeight};
        };
        std::optional<Rect> placeholder;
        if (!folded) {
            // Out of view, the favourite being dragged or renamed is drawn all the same.
            std::vector<IndexRange> keep;
            // ImGui lets go of an active item that a frame doesn't submit, so scrolling its row
            // out of view would end the drag or the rename. The range is half open and covers that
            // one row.
            if (fav_drag && fav_drag->first == g) keep.emplace_back(fav_drag->second, fav_drag->second + 1);
            if (c.s.fav_edit.what == FavEdit::What::Favourite && c.s.fav_edit.group == g)
                keep.emplace_back(c.s.fav_edit.item, c.s.fav_edit.item + 1);
            draw_in_view(c.s.keys, "favourites", ListPlaces::even(count, pitch), std::move(keep), [&](std::size_t i) {
                unsigned int id = 0;
                if (g >= groups.size() || i >= groups[g].items.size()) return id;  // taken out by a menu this frame
                // A copy, because the menu further down may take this favourite out of the list
                // while the row still uses it.
                const Fav fav = groups[g].items[i];
                ImGui::PushID(static_cast<int>(i));
                if (c.s.fav_edit.renaming_item(g, i)) {
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    // Centres the box in the row's height: with a frame height of 20 it moves down
                    // by 2. A box taller than the row starts at the row's top.
                    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, (kRowHeight - ImGui::GetFrameHeight()) / 2)));
                    const std::string last = last_part(fav.path);
                    rename_box(c, "##fav-edit", ImGui::GetContentRegionAvail().x, last.empty() ? fav.path : last, pending);
                } else {
                    const RowResponse row = row_with_hover(c, "\u2605", favourite_label(fav), is_current(c, fav.path), kRowHeight,
                                                           favourite_hover(fav), true);
                    id = row.id;
                    // ImGui's own preview is switched off here; the code below draws a label at
                    // the places a favourite can be dropped.
                    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
                        // Positions and not the path, since move_favourite works on positions;
                        // favourite_drag reads them back in this order.
                        const std::size_t pair[2] = {g, i};
                        ImGui::SetDragDropPayload(kFavPayload, pair, sizeof pair);
                        ImGui::EndDragDropSource();
                    }
                    if (row.clicked) c.out.go_to = Location::folder(fav.path);
                    if (row.middle) c.out.open_in_new_tab = Location::folder(fav.path);
                    if (row.secondary) ImGui::OpenPopup("fav-menu");
                    if (ImGui::BeginPopup("fav-menu")) {
                        favourite_menu(groups, c.s.fav_edit, g, i, files.panes.size(), files.focused, c.out);
                        ImGui::EndPopup();
                    }
                }
                ImGui::PopID();
                return id;
            });
            if (count == 0) {
                ImGui::Dummy(ImVec2(31, 0));
                ImGui::SameLine(0, 0);
                ImGui::PushStyleColor(ImGuiCol_Text, sidebar_u32(c.pal.muted));
                ImGui::TextUnformatted("Drag folders here");
                ImGui::PopStyleColor();
                hover_text("Drag a folder from the list to bookmark it here. Nothing is moved.");
                const Rect r = last_item_rect();
                const float wide = ImGui::GetContentRegionAvail().x;
                // Widened to both sides and by 2 above and below, so that the whole line takes a
                // drop and not just the words.
                placeholder = Rect{r.min_x - wide, r.min_y - 2, r.max_x + wide, r.max_y + 2};
            }
        }
        // Drag and drop onto this group.
        if (pointer && (fav_drag || item_drag)) {
            // A folded group has no rows to aim at, so a drop can only meet its title.
            const std::size_t shown = folded ? 0 : count;
            // Over the title: the group's end; else among the rows next to the pointer.
            std::optional<FavDrop> target = fav_drop_target(m.x, m.y, title, {}, shown, item_drag != nullptr);
            if (!target) {
                std::vector<Rect> near;
                std::size_t first = 0;
                if (placeholder) {
                    near.push_back(*placeholder);
                } else if (shown > 0) {
                    // Only the row under the pointer and its neighbours are tested, however long
                    // the group is. A pointer 60 below rows_top with a pitch of 25 gives row 2, so
                    // rows 1 to 3 are tested.
                    const float under = std::floor((m.y - rows_top) / pitch);
                    // Places above the first row are caught before the conversion, since turning a
                    // negative float into an unsigned number is undefined.
                    const std::size_t at = under <= 0 ? 0 : std::min(static_cast<std::size_t>(under), shown - 1);
                    first = at > 0 ? at - 1 : 0;
                    for (std::size_t i = first; i < std::min(at + 2, shown); ++i) near.push_back(row_rect(i));
                }
                target = fav_drop_target(m.x, m.y, title, near, placeholder ? 0 : near.size(), item_drag != nullptr);
                // The answer counts from the first row tested. In the case of rows 1 to 3, an
                // index of 1 becomes row 2 of the group.
                if (target) target->index += first;
            }
            // Only dragged files go into a favourite's folder. The index is checked against the
            // rows shown and against the live group, which a menu may have shortened in this
            // frame.
            if (target && target->kind == FavDrop::Kind::Into && item_drag && target->index < shown && g < groups.size() &&
                target->index < groups[g].items.size()) {
                const std::string into = groups[g].items[target->index].path;
                const ImGuiIO& io = ImGui::GetIO();
                // Worked out on every frame of the drag, so the hint follows the modifier keys as
                // they are pressed and let go.
                const bool copies = drop_copies(item_drag->paths, into, DropMods{io.KeyCtrl, io.KeyShift, io.KeyAlt});
                const DropHint hint = drop_hint(item_drag->paths, into, copies);
                const Rect r = row_rect(target->index);
                ImGui::GetWindowDrawList()->AddRect(ImVec2(r.min_x + 1, r.min_y + 1), ImVec2(r.max_x - 1, r.max_y - 1),
                                                    sidebar_u32(hint.refused ? c.pal.muted : c.pal.accent), 5.0f, 0, 1.5f);
                drag_label(hint.text, hint.refused);
                // Claimed while the pointer is over the row and not just on release; the rows
                // drawn later pass the same flag to drop_target.
                c.app.drop_claimed = true;
                if (released && !hint.refused) {
                    c.out.drop = DropRequest{item_drag->paths, into, copies};
                    // Ends the drag once the drop is taken, so that no target drawn later in the
                    // frame gets it as well.
                    ImGui::ClearDragDrop();
                }
            } else if (target) {
                // `count` is the group's size when its turn began, which is what the rows on
                // screen show.
                const std::size_t at = std::min(target->index, count);
                // The marker goes under the title, under the placeholder, above the row at the
                // place, or under the last row. `count - 1` can't wrap around in the last case,
                // because an unfolded group without items has a placeholder.
                const float y = folded        ? title.max_y + 1
                                : placeholder ? placeholder->max_y + 1
                                : at < count  ? row_rect(at).min_y
                                              : row_rect(count - 1).max_y + 1;
                if (fav_drag && !item_drag) {
                    paint_drop_marker(left, right, y, c.pal.accent);
                    if (released) {
                        // Both places are given as they were before the move, source first. The
                        // drag is then cleared, so that a group drawn later doesn't move it again.
                        move_favourite(groups, fav_drag->first, fav_drag->second, g, at);
                        ImGui::ClearDragDrop();
                    }
                } else if (item_drag) {
                    // What was dragged may hold files too. The folders among them are added and
                    // the rest is left out; with no folder at all a refusal is shown in place of
                    // the marker.
                    std::vector<std::string> folders = dragged_folders(item_drag->paths);
                    c.app.drop_claimed = true;
                    if (folders.empty()) {
                        drag_label("Only folders can be favourites", true);
                    } else {
                        drag_label(fmt::format("Add {} to {}  (a bookmark: nothing is moved)", items_label(folders), name), false);
                        paint_drop_marker(left, right, y, c.pal.accent);
                        if (released) {
                            const std::size_t added = add_paths_to_group(groups, g, at, std::move(folders));
                            // Nothing was added though folders were dropped, so a status text says
                            // why the list looks the same.
                            if (added == 0) c.app.ops.status = StatusMessage{fmt::format("Already in {}", name), false};
                            ImGui::ClearDragDrop();
                        }
                    }
                }
            }
        }
        ImGui::PopID();
    }
    if (pending) {
        // The edit state is cleared whether or not there is a text, so a rename given up with
        // Escape closes its box too.
        c.s.fav_edit = FavEdit{};
        if (pending->text) apply_favourite_rename(groups, pending->edit, *pending->text);
    }
    // A favourite dragged out of the sidebar.
    if (fav_drag && pointer && !c.s.area.contains(m.x, m.y) && fav_drag->first < groups.size() &&
        fav_drag->second < groups[fav_drag->first].items.size()) {
        const Fav& fav = groups[fav_drag->first].items[fav_drag->second];
        // A label of nothing but blanks counts as none, and the path is shown instead.
        const std::string what = trim_unicode(fav.label).empty() ? path_string(fav.path) : fav.label;
        drag_label(fmt::format("Open {} (drop on a list or a tab)", what), false);
    }
}

// --- Drives and Linux ---------------------------------------------------------

void drives_section(Ctx& c) {
    const AnalysisPage& page = c.app.analysis;
    const RowResponse pc = row_with_hover(c, "\U0001F5B3", "This PC", c.computer, 24, "All drives and volumes (This PC)");
    if (pc.clicked) c.out.go_to = Location::computer();
    // Shown while a job is looking and nothing has been found yet; during a refresh the known
    // drives stay in view.
    if (page.drives.empty() && page.drive_job) weak_text(c, "Looking for drives…");
    for (const Drive& d : page.drives) {
        const std::string hover = fmt::format("{}\n{} free of {}", path_display(d.root), format_size(d.free), format_size(d.total));
        const RowResponse row = row_with_hover(c, "\U0001F5B4", drive_title(d.root, d.label), is_current(c, d.root), 30, hover);
        // A drive that reports a total of 0 gets no bar.
        if (d.total > 0) row_usage_bar(row.rect, used_fraction(d.total, d.free), c.track);
        place_row_actions(c, row, d.root);
    }
    ImGui::Dummy(ImVec2(0, 2));
    if (muted_button(c, "\u27F3 Refresh drives")) {
        // Both are started because the network section is built from the drives and the
        // connections together.
        refresh_drives(c.app);
        spawn_network_listing(c.app);
    }
}

void linux_section(Ctx& c) {
    for (const std::string& path : c.app.analysis.wsl) {
        // Either kind of slash ends a part, so "\\wsl$\Ubuntu" is shown as "Ubuntu". Without a
        // slash the whole text is the name.
        const std::size_t cut = path.find_last_of("/\\");
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        const RowResponse row = row_with_hover(c, "\U0001F427", name, is_current(c, path), 24,
                                               fmt::format("{}\nWSL: starts the distribution if it isn't running", path));
        place_row_actions(c, row, path);
    }
}

// --- Network & Remote -----------------------------------------------------------

// Mounts or unmounts on a thread of its own and then lists the network
// connections again there, so the list shows the change; a failure's text
// joins the workspace's job list.
// A saved site's row: the dot while connected, click and middle click,
// drops onto the server, and the menu opened on a right-click.
void site_row_actions(Ctx& c, const RowResponse& row, const std::string& url, std::size_t i, bool connected,
                      std::optional<std::size_t>& open, std::optional<std::size_t>& open_tab) {
    // Needs the caller's ID for this site still pushed: the menu is opened here, but the caller
    // draws it with BeginPopup under the same name. Clicks are only noted as indices, for the
    // caller to act on after the list.
    if (connected) row_dot(row.rect, c.pal.accent);
    if (row.clicked) open = i;
    if (row.middle) open_tab = i;
    if (auto drop = drop_target(c.app.drop_claimed, Response{row.clicked, row.hovered, row.rect}, url)) c.out.drop = std::move(*drop);
    if (row.secondary) ImGui::OpenPopup("site-menu");
}

// The saved sites, worked out again once they changed.
const SiteList& site_list(SidebarState& s, const std::vector<SavedSite>& sites) {
    SiteList& list = s.sites;
    if (!list.from.changed(sites)) return list;
    // sites_section_entries compares this number instead of the sites themselves, so a rebuild
    // that left it alone would go unnoticed there.
    ++list.version;
    list.listed.clear();
    list.roots.clear();
    for (std::size_t i = 0; i < sites.size(); ++i)
        if (auto server = parse_server_path(sites[i].url)) {
            // Filled in rising order, which the binary search in sites_section_entries relies on.
            // Sites whose address doesn't parse are missing, so a position in `listed` is not an
            // index into the sites.
            list.listed.push_back(i);
            list.roots.push_back(server->root_text());
        }
    // Sorted on their own: from here on a root no longer stands at the same position as its site
    // in `listed`.
    std::sort(list.roots.begin(), list.roots.end());
    s.rows_built += sites.size();
    return list;
}

// The saved shares (kept for the rest of the frame), of which those in
// `shares_shown` have no network row already.
const std::vector<std::string>& shares_to_show(SidebarState& s, const std::vector<std::string>& shares,
                                               const NetworkList& network) {
    // The network's version is part of the key, so network_list has to run first in the frame.
    // Otherwise a share that has just got a network row could be shown twice.
    if (s.shares_from.changed(shares, network.version)) {
        const std::vector<NetworkRow>& rows = network.rows;
        s.shares_shown.clear();
        for (std::size_t i = 0; i < shares.size(); ++i)
            if (std::none_of(rows.begin(), rows.end(), [&](const NetworkRow& r) { return same_path(r.path, shares[i]); }))
                s.shares_shown.push_back(i);
        s.rows_built += shares.size();
    }
    // The indices in shares_shown belong to this list and have to be used with it.
    return s.shares_from.input<0>();
}

// The rows of Network & Remote, worked out again once the drives, the
// connections or the shares to reconnect changed.
const NetworkList& network_list(SidebarState& s, const std::vector<Drive>& drives,
                                const std::vector<platform::NetConnection>& connections,
                                const std::vector<std::string>& reconnect_shares) {
    NetworkList& list = s.network;
    if (!list.from.changed(drives, connections, reconnect_shares)) return list;
    list.rows = network_rows(drives, with_shares_to_reconnect(connections, reconnect_shares));
    std::vector<float> heights;
    // Rows with a usage bar are 30 high and others 24, so the places are worked out row by row, in
    // the same order as the rows.
    for (const NetworkRow& r : list.rows) heights.push_back(row_pitch(network_row_height(r)));
    list.places = ListPlaces::of_heights(heights);
    ++list.version;
    s.rows_built += list.rows.size();
    return list;
}

// Draws the network rows, the saved shares and, outside the Remote workspace, the saved sites.
// Most choices are only noted while the lists are drawn and are carried out at the end, so that
// removing an entry doesn't shift indices still in use.
void network_section(Ctx& c, const NetworkList& network, bool with_sites, const std::vector<std::string>& connected) {
    FilesState& files = c.app.files;
    std::optional<std::string> disconnect, reconnect;
    std::optional<std::size_t> remove_share, open_site, open_site_tab, remove_site;
    const std::vector<NetworkRow>& rows = network.rows;
    draw_in_view(c.s.keys, "fm-net-rows", network.places, {}, [&](std::size_t k) {
        const NetworkRow& r = rows[k];
        const RowResponse row = row_with_hover(c, r.offline ? "\u26A0" : "\U0001F5A7", r.label, is_current(c, r.path),
                                               network_row_height(r), r.tooltip);
        if (r.offline) row_right_word(row.rect, "offline", c.pal.muted);
        if (r.has_size) row_usage_bar(row.rect, r.used, c.track);
        if (r.offline) {
            // Not mounted: its folder is only the empty mount point on this
            // disk, so a click mounts it first and nothing is dropped there.
            if (row.clicked) reconnect = r.path;
            ImGui::PushID(static_cast<int>(row.id));
            if (row.secondary) ImGui::OpenPopup("place-menu");
            if (ImGui::BeginPopup("place-menu")) {
                if (ImGui::MenuItem("Connect")) reconnect = r.path;
                if (is_share_to_reconnect(r.path)) {
                    // A share to reconnect that isn't mounted: only the list holds it.
                    const bool chosen = ImGui::MenuItem("Disconnect");
                    // The hint goes to the item drawn last, so it comes before the choice is acted
                    // on.
                    hover_text("Unmap or unmount it. Saved locations stay in the list.");
                    // Changes the settings at once. `r` stays valid all the same, because it
                    // belongs to the kept rows, which network_list rebuilds in a later frame.
                    if (chosen) forget_share(files.prefs.reconnect_shares, r.path);
                }
                ImGui::EndPopup();
            }
            ImGui::PopID();
            return row.id;
        }
        // A mounted row gets the usual place menu with Disconnect after it. The choice is only
        // noted, as it starts work that is set up after the lists.
        place_row_actions(c, row, r.path, [&] {
            ImGui::Separator();
            const bool chosen = ImGui::MenuItem("Disconnect");
            hover_text("Unmap or unmount it. Saved locations stay in the list.");
            if (chosen) disconnect = r.path;
        });
        return row.id;
    });
    const std::vector<std::string>& shares = shares_to_show(c.s, files.prefs.servers, network);
    draw_in_view(c.s.keys, "fm-net-shares", ListPlaces::even(c.s.shares_shown.size(), row_pitch()), {}, [&](std::size_t k) {
        // `k` counts the shares shown and `i` the saved ones. The ID, the label and the removal go
        // by `i`.
        const std::size_t i = c.s.shares_shown[k];
        ImGui::PushID(static_cast<int>(i));
        const RowResponse row = row_with_hover(c, "\U0001F5A7", network_label(shares[i], "", ""), is_current(c, shares[i]),
                                               kRowHeight, path_display(shares[i]));
        place_row_actions(c, row, shares[i], [&] {
            ImGui::Separator();
            if (ImGui::MenuItem("Remove from This List")) remove_share = i;
        });
        ImGui::PopID();
        return row.id;
    });
    // Gives `sites` something to refer to when this section doesn't list them. It is static, so
    // the reference never points to a temporary.
    static const std::vector<SavedSite> kNoSites;
    const SiteList* list = with_sites ? &site_list(c.s, files.prefs.sites) : nullptr;
    const std::vector<SavedSite>& sites = list ? list->sites() : kNoSites;
    const std::optional<ServerPath> current_server = c.current ? parse_server_path(*c.current) : std::nullopt;
    const std::size_t listed = list ? list->listed.size() : 0;
    draw_in_view(c.s.keys, "fm-net-sites", ListPlaces::even(listed, row_pitch()), {}, [&](std::size_t k) {
        // `list` is null without sites, but `listed` is 0 then, so this function isn't called.
        const std::size_t i = list->listed[k];
        auto server = parse_server_path(sites[i].url);
        if (!server) return 0u;
        const bool is_connected = std::find(connected.begin(), connected.end(), server->root_text()) != connected.end();
        const bool plain = server->kind == RemoteKind::Ftp || server->kind == RemoteKind::Dav;
        // The path is left out of the comparison, so the site stays marked in whatever folder of
        // its server the pane is.
        const bool selected = current_server && current_server->user == server->user && current_server->host == server->host &&
                              current_server->port == server->port && current_server->kind == server->kind;
        // The offset keeps these IDs apart from those of the shares above, which start at 0.
        ImGui::PushID(static_cast<int>(i) + 100000);
        const RowResponse row = row_with_hover(
            c, "\U0001F310", site_address_label(sites[i]), selected, kRowHeight,
            fmt::format("{}\n{}{}", sites[i].url, is_connected ? "Connected" : "Click to connect",
                        plain ? "\nNot encrypted: the password and files can be read on the network." : ""));
        site_row_actions(c, row, sites[i].url, i, is_connected, open_site, open_site_tab);
        if (ImGui::BeginPopup("site-menu")) {
            if (ImGui::MenuItem("Open in New Tab")) open_site_tab = i;
            if (ImGui::MenuItem(gui::label("Edit…").c_str())) edit_saved_server(c.app, i);
            if (is_connected && ImGui::MenuItem("Disconnect")) disconnect_server(sites[i].url);
            if (ImGui::MenuItem("Forget Saved Password")) forget_password_in_background(c.app, sites[i].url);
            hover_text("Remove its password from the system keychain, if one was kept there");
            ImGui::Separator();
            if (ImGui::MenuItem("Remove from This List")) remove_site = i;
            ImGui::EndPopup();
        }
        ImGui::PopID();
        return row.id;
    });
    // Judged by the lists and not by the rows drawn. In the Remote workspace `sites` is the empty
    // list, so saved sites don't suppress this text there.
    if (rows.empty() && shares.empty() && sites.empty()) weak_text(c, "No network locations");
    ImGui::Dummy(ImVec2(0, 2));
    if (muted_button(c, "\u271A Connect to Server…",
                     "Open a network share (smb://server/share), or connect to an SFTP, FTP or WebDAV server")) {
        open_connect_dialog(c.app, fresh_connect_form());
    }
    // The section's requests, in their order.
    if (remove_share && *remove_share < files.prefs.servers.size())
        files.prefs.servers.erase(files.prefs.servers.begin() + static_cast<std::ptrdiff_t>(*remove_share));
    if (open_site && *open_site < sites.size())
        if (auto path = parse_server_url(sites[*open_site].url)) {
            // Noted before the location is opened, so the pane that has the focus at the click is
            // the one recorded.
            files.connect_pane = files.focused;
            c.app.open_server_location(*path);
        }
    if (open_site_tab && *open_site_tab < sites.size()) files.open_in_new_tab(Location::folder(sites[*open_site_tab].url));
    if (remove_site && *remove_site < files.prefs.sites.size())
        files.prefs.sites.erase(files.prefs.sites.begin() + static_cast<std::ptrdiff_t>(*remove_site));
    if (disconnect) {
        // A share disconnected is not mounted again at the next start.
        if (auto network = platform::unc_path(*disconnect)) forget_share(files.prefs.reconnect_shares, *network);
        c.app.ops.status = StatusMessage{fmt::format("Disconnecting {}…", *disconnect), false};
        // The function takes its own copy of the path, since `disconnect` ends with this call.
        mount_change_then_list(c.app, [path = *disconnect] { return platform::disconnect_network_drive(path); });
    }
    if (reconnect) {
        // Mounted first and then listed again: once it shows as connected a
        // click opens it.
        c.app.ops.status = StatusMessage{fmt::format("Connecting {}…", *reconnect), false};
        if (is_share_to_reconnect(*reconnect)) {
            // A share to reconnect is mounted by its address, through GVfs.
            mount_change_then_list(c.app, [path = *reconnect, mount = or_gvfs(c.app.remote.mount_share)]() -> Result<void> {
                // What a successful mount returns isn't needed, so only a failure is passed on.
                auto mounted = mount(path);
                if (!mounted) return fail(mounted.error());
                return {};
            });
        } else {
            mount_change_then_list(c.app, [path = *reconnect] { return platform::mount_remembered(path); });
        }
    }
}

// --- Saved searches and Recent -------------------------------------------------

void searches_section(Ctx& c) {
    std::vector<SavedSearch>& searches = c.app.files.prefs.searches;
    std::optional<std::size_t> remove;
    draw_in_view(c.s.keys, "fm-searches", ListPlaces::even(searches.size(), row_pitch()), {}, [&](std::size_t i) {
        ImGui::PushID(static_cast<int>(i));
        const SavedSearch& s = searches[i];
        const RowResponse row = row_with_hover(c, "\U0001F50D", s.name, false, kRowHeight,
                                               fmt::format("{} in {} and below", s.query, path_display(s.dir)));
        // A copy, since the same list may lose this entry at the end of the section while the
        // search is opened later still.
        if (row.clicked) c.open_search = s;
        if (row.secondary) ImGui::OpenPopup("search-menu");
        if (ImGui::BeginPopup("search-menu")) {
            if (ImGui::MenuItem("Remove from This List")) remove = i;
            ImGui::EndPopup();
        }
        ImGui::PopID();
        return row.id;
    });
    // Removed after the list is drawn, as draw_in_view was given the number of entries beforehand.
    // The index is checked against the list as it is now.
    if (remove && *remove < searches.size()) searches.erase(searches.begin() + static_cast<std::ptrdiff_t>(*remove));
}

void recent_section(Ctx& c) {
    const std::vector<std::string>& recent = c.app.files.prefs.recent;
    draw_in_view(c.s.keys, "fm-recent", ListPlaces::even(recent.size(), row_pitch()), {}, [&](std::size_t i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string& path = recent[i];
        // A server's folder is named together with its server, as the last part alone wouldn't say
        // where it is. Where a local path yields no usable last part, as for the root, the whole
        // path is shown.
        std::string name = parse_server_path(path) ? server_folder_label(path) : last_part(path);
        if (name.empty() || name == "/") name = path_display(path);
        else name = path_string(name);
        const RowResponse row = row_with_hover(c, "\U0001F558", name, is_current(c, path), kRowHeight, path_display(path));
        place_row_actions(c, row, path);
        ImGui::PopID();
        return row.id;
    });
}

// --- the server sections of the Remote workspace ----------------------------------

// The recent servers (kept for the rest of the frame), with their labels
// and the rows they have, worked out again once they changed.
const std::vector<std::string>& recent_servers(SidebarState& s, const std::vector<std::string>& recent) {
    if (s.recent_servers_from.changed(recent)) {
        // One label for each recent path, parsed or not, so it is read with the path's own index.
        // recent_servers_listed holds the indices that get a row.
        s.recent_server_rows = recent_server_labels(recent);
        s.recent_servers_listed.clear();
        for (std::size_t i = 0; i < recent.size(); ++i)
            if (parse_server_path(recent[i])) s.recent_servers_listed.push_back(i);
        s.rows_built += recent.size();
    }
    return s.recent_servers_from.input<0>();
}

// The Sites section's entries, worked out again once the sites, the find
// text or a group's fold changed.
const SitesSection& sites_section_entries(SidebarState& s, const SiteList& list, std::string_view find) {
    SitesSection& out = s.sites_section;
    // The fold count is in the key because the flags themselves aren't compared. The context is
    // there too, as the spacing that row_pitch reads belongs to it.
    if (!out.from.changed(list.version, std::string(find), s.site_folds, ImGui::GetCurrentContext())) return out;
    const std::vector<SavedSite>& sites = list.sites();
    const bool filtering = !trim_unicode(find).empty();
    out.groups = grouped_site_indices(sites, find);
    out.shown_counts.clear();
    out.entries.clear();
    std::vector<float> heights;
    // The one place that adds an entry, so `entries` and `heights` stay the same length and in the
    // same order; the places are built from the heights.
    auto add = [&](SiteEntry::Kind kind, std::size_t index, float indent, float height) {
        out.entries.push_back(SiteEntry{kind, index, indent});
        heights.push_back(row_pitch(height));
    };
    // A site whose address reads as no server's has no row.
    auto add_sites = [&](const std::vector<std::size_t>& shown, float indent) {
        // Needs `listed` in rising order, as site_list builds it.
        for (std::size_t i : shown)
            if (std::binary_search(list.listed.begin(), list.listed.end(), i)) add(SiteEntry::Kind::Site, i, indent, kRowHeight);
    };
    // With no find text the favourites of all groups come first, followed by a gap of 4 that is
    // left out when there are none. While filtering, favourites stay in their groups.
    if (!filtering) {
        const auto favs = favourite_site_indices(out.groups, sites);
        add_sites(favs, 0);
        if (!favs.empty()) add(SiteEntry::Kind::Gap, 0, 0, 4);
    }
    for (std::size_t g = 0; g < out.groups.size(); ++g) {
        const auto& [name, members] = out.groups[g];
        const auto shown = group_site_indices(members, sites, filtering);
        // Added before an empty group is skipped, so that the counts keep the same indices as the
        // groups.
        out.shown_counts.push_back(shown.size());
        if (shown.empty()) continue;
        // Sites without a group get no heading and no further indent.
        if (name.empty()) {
            add_sites(shown, 0);
            continue;
        }
        const float depth_indent = site_group_indent(name);
        add(SiteEntry::Kind::Group, g, depth_indent, kSiteGroupHeight);
        // A folded group keeps its heading and count but adds no sites, while a find text is set
        // as well. Open ones sit 12 further in than their heading.
        if (gui_open_flag("rm-sites/rm-group/" + name)) add_sites(shown, depth_indent + 12);
    }
    out.places = ListPlaces::of_heights(heights);
    s.rows_built += out.entries.size();
    return out;
}

void server_sections(Ctx& c, const std::vector<std::string>& connected) {
    FilesState& files = c.app.files;
    const SiteList& list = site_list(c.s, files.prefs.sites);
    const std::vector<SavedSite>& sites = list.sites();
    // The server part of the current folder, so that a saved site or an open connection is marked
    // wherever in it the pane is. Empty on the Computer page and in local folders.
    const std::optional<std::string> current_root =
        c.current ? [&]() -> std::optional<std::string> {
            auto s = parse_server_path(*c.current);
            return s ? std::optional<std::string>(s->root_text()) : std::nullopt;
        }()
                  : std::nullopt;
    // Set by the rows and carried out after all three sections, in the order written at the end.
    // They are indices into `sites` or `recent`.
    std::optional<std::size_t> open_site, open_site_tab, edit_site, toggle_fav, open_recent, open_recent_tab, remove_recent;
    bool new_site = false;
    auto site_row = [&](std::size_t i, float indent) -> unsigned int {
        auto server = parse_server_path(sites[i].url);
        if (!server) return 0;
        const std::string root = server->root_text();
        const bool is_connected = std::find(connected.begin(), connected.end(), root) != connected.end();
        const bool plain = server->kind == RemoteKind::Ftp || server->kind == RemoteKind::Dav;
        ImGui::PushID(static_cast<int>(i));
        // ImGui takes an indent of 0 as its default width and not as none, hence the test here and
        // at the matching Unindent.
        if (indent > 0) ImGui::Indent(indent);
        const RowResponse row = row_with_hover(
            c, server_row_glyph(sites[i].url), site_address_label(sites[i]), current_root && *current_root == root, kRowHeight,
            fmt::format("{}\n{}{}{}", sites[i].url, is_connected ? "Connected" : "Click to connect", plain ? "\nNot encrypted" : "",
                        trim_unicode(sites[i].notes).empty() ? "" : "\n\n" + sites[i].notes));
        if (indent > 0) ImGui::Unindent(indent);
        site_row_actions(c, row, sites[i].url, i, is_connected, open_site, open_site_tab);
        if (ImGui::BeginPopup("site-menu")) {
            if (ImGui::MenuItem("Open in New Tab")) open_site_tab = i;
            if (ImGui::MenuItem(sites[i].favourite ? "Remove from Favourites" : "Add to Favourites")) toggle_fav = i;
            if (ImGui::MenuItem(gui::label("Edit…").c_str())) edit_site = i;
            if (is_connected && ImGui::MenuItem("Disconnect")) disconnect_server(sites[i].url);
            ImGui::EndPopup();
        }
        ImGui::PopID();
        return row.id;
    };
    auto group_row = [&](const SitesSection& section, std::size_t g, float depth_indent) -> unsigned int {
        const std::string& name = section.groups[g].first;
        const std::string key = "rm-sites/rm-group/" + name;
        const bool open = gui_open_flag(key);
        const std::size_t slash = name.rfind('/');
        // Groups nest by "/" in their names: "Clients/North" is shown as "North", and the indent
        // carries the depth.
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        ImGui::PushID(name.c_str());
        if (depth_indent > 0) ImGui::Indent(depth_indent);
        const RowResponse header = place_row(c.s.keys, c.pal, open ? "\U0001F5C1" : "\U0001F5C0",
                                             fmt::format("{}  ({})", last, section.shown_counts[g]), false, kSiteGroupHeight);
        if (depth_indent > 0) ImGui::Unindent(depth_indent);
        ImGui::PopID();
        if (header.clicked) {
            // Set after PopID, because the flag was read before PushID and its ID depends on the
            // stack.
            set_gui_open_flag(key, !open);
            // Makes sites_section_entries see that a fold changed; without it the kept entries
            // would go on showing the group as before.
            ++c.s.site_folds;
        }
        return header.id;
    };
    section(c, "rm-sites", "Sites", true, [&] {
        if (sites.size() >= kSitesFindFrom) {
            ImGui::Dummy(ImVec2(0, 8));
            ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 10, 20.0f));
            char buf[256];
            std::snprintf(buf, sizeof buf, "%s", files.sidebar.sites_find.c_str());
            if (ImGui::InputTextWithHint("##sites-find", gui::label("\U0001F50D Find a site").c_str(), buf, sizeof buf))
                files.sidebar.sites_find = buf;
        }
        // effective_sites_find drops a text typed earlier once there are too few sites for the
        // box, so it can't go on hiding sites.
        const SitesSection& shown =
            sites_section_entries(c.s, list, effective_sites_find(sites, files.sidebar.sites_find));
        draw_in_view(c.s.keys, "rm-sites", shown.places, {}, [&](std::size_t e) -> unsigned int {
            const SiteEntry& entry = shown.entries[e];
            switch (entry.kind) {
                case SiteEntry::Kind::Site: return site_row(entry.index, entry.indent);
                case SiteEntry::Kind::Group: return group_row(shown, entry.index, entry.indent);
                // A gap draws nothing. Its room comes from the height noted for it, and 0 says
                // that there is no row to focus.
                case SiteEntry::Kind::Gap: break;
            }
            return 0;
        });
        if (sites.empty()) weak_text(c, "No saved sites yet");
        ImGui::Dummy(ImVec2(0, 2));
        if (muted_button(c, "\u271A New Site…")) new_site = true;
    });
    // The connected servers that no saved site covers. They are copied, so a Disconnect chosen in
    // the loop doesn't change the list being walked.
    std::vector<std::string> others;
    for (const std::string& root : connected)
        if (!list.saved_root(root)) others.push_back(root);
    if (!others.empty())
        section(c, "rm-sessions", "Other Connections", true, [&] {
            for (const std::string& root : others) {
                auto server = parse_server_path(root);
                if (!server) continue;
                const std::size_t sep = root.find("://");
                const std::string label = sep == std::string::npos ? root : root.substr(sep + 3);
                const RowResponse row = row_with_hover(c, server_row_glyph(root), label, current_root && *current_root == root,
                                                       24, fmt::format("{}\nConnected (not saved)", root));
                row_dot(row.rect, c.pal.accent);
                if (row.clicked) c.out.go_to = Location::folder(root);
                ImGui::PushID(root.c_str());
                if (row.secondary) ImGui::OpenPopup("connection-menu");
                if (ImGui::BeginPopup("connection-menu")) {
                    if (ImGui::MenuItem("Disconnect")) disconnect_server(root);
                    if (ImGui::MenuItem(gui::label("Connection Log…").c_str())) open_connection_log(c.app, root);
                    ImGui::EndPopup();
                }
                ImGui::PopID();
            }
        });
    const std::vector<std::string>& recent = recent_servers(c.s, files.prefs.recent_servers);
    if (!recent.empty())
        section(c, "rm-recent", "Recent Servers", true, [&] {
            const std::vector<std::size_t>& listed = c.s.recent_servers_listed;
            draw_in_view(c.s.keys, "rm-recent", ListPlaces::even(listed.size(), row_pitch()), {}, [&](std::size_t k) {
                // `k` counts the rows and `i` the recent paths; labels, IDs and requests use `i`.
                const std::size_t i = listed[k];
                auto server = parse_server_path(recent[i]);
                if (!server) return 0u;
                // The open lock stands for the two kinds that the site rows call not encrypted.
                const bool plain = server->kind == RemoteKind::Ftp || server->kind == RemoteKind::Dav;
                ImGui::PushID(static_cast<int>(i));
                const RowResponse row = row_with_hover(c, plain ? "\U0001F513" : "\U0001F512", c.s.recent_server_rows[i],
                                                       is_current(c, recent[i]), kRowHeight, server->root_text() + server->path);
                if (row.clicked) open_recent = i;
                if (row.middle) open_recent_tab = i;
                if (row.secondary) ImGui::OpenPopup("recent-menu");
                if (ImGui::BeginPopup("recent-menu")) {
                    if (ImGui::MenuItem("Open in New Tab")) open_recent_tab = i;
                    if (ImGui::MenuItem("Remove from Recent")) remove_recent = i;
                    ImGui::EndPopup();
                }
                ImGui::PopID();
                return row.id;
            });
        });
    // Their requests, in order.
    if (open_recent && *open_recent < recent.size()) c.out.go_to = Location::folder(recent[*open_recent]);
    if (open_recent_tab && *open_recent_tab < recent.size()) files.open_in_new_tab(Location::folder(recent[*open_recent_tab]));
    // Erased from the settings and not from `recent`, which is the kept copy. The index is
    // therefore checked against the settings' own list.
    if (remove_recent && *remove_recent < files.prefs.recent_servers.size())
        files.prefs.recent_servers.erase(files.prefs.recent_servers.begin() + static_cast<std::ptrdiff_t>(*remove_recent));
    // The index stands for the site's place among the saved sites, and nothing above has moved
    // them in this frame.
    if (open_site && *open_site < sites.size()) open_saved_site(c.app, *open_site);
    if (open_site_tab && *open_site_tab < sites.size()) files.open_in_new_tab(Location::folder(sites[*open_site_tab].url));
    if (edit_site) open_site_manager(c.app, edit_site);
    if (toggle_fav && *toggle_fav < files.prefs.sites.size())
        files.prefs.sites[*toggle_fav].favourite = !files.prefs.sites[*toggle_fav].favourite;
    if (new_site) open_site_manager(c.app, std::nullopt);
}

// The keys the sidebar takes while one of its rows holds the keyboard.
bool sidebar_keys(Ctx& c) {
    // Works on the entries of the frame before, since this frame's rows aren't drawn yet. It moves
    // the focus and sets `activate` and `fold` for the rows to answer while they are drawn, and
    // returns whether Escape was pressed.
    SidebarKeys& keys = c.s.keys;
    // Cleared first, on every path, so that one press of Enter acts in a single frame.
    keys.activate = false;
    // Without a focused row no key is consumed here, so the lists get them all.
    if (!keys.focus) return false;
    // A press in a pane gave the list the keyboard back.
    if (c.app.files.lists_have_keys) {
        keys.focus.reset();
        return false;
    }
    keys.fold = 0;
    // The arrows walk every entry: the rows and the titles between them.
    const std::vector<unsigned int> rows = keys.entries.value_or(std::vector<unsigned int>{});
    auto at = std::find(rows.begin(), rows.end(), *keys.focus);
    // The focused entry is gone, perhaps through a fold or a removal, so the lists get the
    // keyboard back instead of a row that can't be seen.
    if (at == rows.end()) {
        keys.focus.reset();
        c.app.files.lists_have_keys = true;
        return false;
    }
    gui::FrameInput& input = *c.frame.input;
    std::size_t index = static_cast<std::size_t>(at - rows.begin());
    const int ups = input.consume(gui::Key::Up, gui::kNoMods);
    const int downs = input.consume(gui::Key::Down, gui::kNoMods);
    // Signed, so that going up past the first row gives a negative number to clamp. From index 0
    // one Up stays at 0; from index 2 of 5 rows, four Downs give 6 and end at 4.
    const std::int64_t moved = static_cast<std::int64_t>(index) + downs - ups;
    index = static_cast<std::size_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(rows.size()) - 1));
    keys.focus = rows[index];
    keys.place_focus();
    if (input.consume(gui::Key::Enter, gui::kNoMods) > 0 || input.consume(gui::Key::Space, gui::kNoMods) > 0)
        keys.activate = true;
    // Right counts up and Left counts down, so pressing both in one frame cancels out.
    keys.fold = input.consume(gui::Key::Right, gui::kNoMods) - input.consume(gui::Key::Left, gui::kNoMods);
    // Only reported. places_sidebar gives up the focus after drawing, so the rows of this frame
    // are still drawn with it.
    return input.consume(gui::Key::Escape, gui::kNoMods) > 0;
}

}  // namespace

// The order matters here: empty the drawing lists, take the keys, draw, publish the lists as the
// last frame's, then apply the requests.
void places_sidebar(FilesEnv& app, gui::Frame& frame) {
    FilesState& files = app.files;
    SidebarState& s = files.sidebar;
    const bool dark = current_palette().dark;
    Ctx c{app, frame, s, sidebar_palette(dark), files_palette(dark).inset, std::nullopt, false, {}, std::nullopt};
    // Only the lists being drawn are emptied. `rows` and `entries` still hold the last frame,
    // which sidebar_keys needs just below.
    s.keys.drawing.clear();
    s.keys.entries_drawing.clear();
    s.keys.labels.clear();
    s.keys.rects.clear();
    s.keys.placed_drawing.clear();
    s.sections.clear();
    const bool escape = sidebar_keys(c);
    // Without a pane no folder is current, and the requests at the end are dropped for the same
    // reason.
    if (!files.panes.empty()) {
        const Location& place = files.tab().place();
        c.computer = place.is_computer();
        if (place.dir) c.current = *place.dir;
    }
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    // The window's whole rectangle. favourite_groups compares the pointer with it to tell when a
    // favourite is dragged out of the sidebar.
    s.area = Rect{window->Rect().Min.x, window->Rect().Min.y, window->Rect().Max.x, window->Rect().Max.y};
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    // A press in the sidebar hands the keyboard to the lists unless one of its rows holds it; then
    // the setting stays as it is.
    if (pressed_inside(s.area)) files.lists_have_keys = s.keys.focus ? files.lists_have_keys : true;
    // Asked once, so that all sections of this frame agree on which servers are connected.
    const std::vector<std::string> connected = connected_servers();
    // The Remote workspace has its saved sites here at the top, which is why the network section
    // leaves them out there.
    if (files.workspace == Workspace::Remote) server_sections(c, connected);
    section(c, "fm-quick", "Quick access", true, [&] { quick_access_section(c); });
    favourite_groups(c);
    section(c, "fm-drives", "Drives", true, [&] { drives_section(c); });
    if (!app.analysis.wsl.empty()) section(c, "fm-linux", "Linux", true, [&] { linux_section(c); });
    // Worked out before the section is drawn, and so even when it is folded.
    const NetworkList& net =
        network_list(s, app.analysis.drives, files.network_connections, files.prefs.reconnect_shares);
    section(c, "fm-net", "Network & Remote", true,
                    [&] { network_section(c, net, files.workspace != Workspace::Remote, connected); });
    if (!files.prefs.searches.empty()) section(c, "fm-searches", "Saved searches", true, [&] { searches_section(c); });
    if (!files.prefs.recent.empty()) section(c, "fm-recent", "Recent", false, [&] { recent_section(c); });
    std::optional<std::pair<std::string, std::string>> tagged;
    // The section is left out when no tag is known. The tag picked in it is noted and shown at the
    // very end.
    if (!app.marks.known_tags().empty())
        section(c, "fm-tags", "Tags", true, [&] { tagged = tag_rows(app.places.tags, app.marks, c.s.keys, c.pal); });
    ImGui::PopStyleVar();
    // From here on the rows just drawn count as the last frame's, for sidebar_keys and
    // toggle_sidebar_keys.
    s.keys.rows = s.keys.drawing;
    s.keys.entries = s.keys.entries_drawing;
    // Swapped and not copied; the old list is emptied at the start of the next frame.
    std::swap(s.keys.placed, s.keys.placed_drawing);
    // The keyboard goes back to the list once a row opened something, or
    // on Escape.
    if (s.keys.focus && (c.out.go_to || c.open_search || escape)) {
        // What was opened shows in a pane, so the arrow keys should move there. Done after
        // drawing, as the rows still needed the focus.
        s.keys.focus.reset();
        files.lists_have_keys = true;
    }
    const std::optional<SavedSearch> search = c.open_search;
    if (!files.panes.empty()) apply_pane_output(app, std::move(c.out));
    if (search && !files.panes.empty()) {
        // The folder is opened first and the query then set on the focused pane, so the filter
        // comes after the move and not before it.
        files.go_to(Location::folder(search->dir));
        files.pane().filter = search->query;
        files.pane().search_subfolders = true;
    }
    // Comes last, so a tag picked in this frame is shown after the other requests have been
    // applied.
    if (tagged && !files.panes.empty()) files.show_tagged(tagged->first, tagged->second);
}

}  // namespace quill
