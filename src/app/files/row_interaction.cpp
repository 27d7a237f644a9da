// The one place where a list item's pointer actions become the pane's
// requests: click, double-click, middle-click, right-click with its menu,
// dragging the item or the selection, a folder as a drop target, and the
// folder facts of the last scan as hover text.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/files/files_env.hpp"
#include "app/files/list_items.hpp"
#include "app/files/search.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/fonts.hpp"
#include "platform/mount_paths.hpp"

namespace quill {

std::string folder_facts_text(std::string_view name, std::uint64_t bytes, std::uint64_t files) {
    return fmt::format("{}: {} in {} (from the last scan)", drawn_name(name), format_size(bytes),
                       count_text(files, "file", "files"));
}

// The sizes of the folders directly inside `folder`, found by walking the scan tree one path part
// at a time. With the root "/home" and the folder "/home/a/b", the rest "/a/b" leads through child
// "a" to "b", whose child folders are given. A folder outside the root, or one the scan doesn't
// hold, gives an empty result.
FolderSizes scan_sizes(const ScanNode& root, std::string_view root_path, std::string_view folder) {
    FolderSizes out;
    root_path = without_trailing_slash(root_path);
    folder = without_trailing_slash(folder);
    if (folder.substr(0, root_path.size()) != root_path) return out;
    std::string_view rest = folder.substr(root_path.size());
    // A shared prefix must end at a path boundary: "/homework" under the root "/home" leaves
    // "work" and is refused. The root "/" is excepted, since it has already taken the slash and
    // "/usr" leaves "usr".
    if (!rest.empty() && rest.front() != '/' && root_path != "/") return out;
    const ScanNode* node = &root;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) break;
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        const auto it = std::find_if(node->children.begin(), node->children.end(),
                                     [&](const ScanNode& c) { return c.is_dir && c.name == part; });
        if (it == node->children.end()) return out;
        node = &*it;
        // The slash stays at the front of the rest and is stripped at the top of the loop, which
        // also copes with doubled slashes.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    for (const ScanNode& c : node->children)
        if (c.is_dir) out.emplace(c.name, std::pair{c.size, c.files});
    return out;
}

// Gathers what the rows of one pane share, so that each row needs only its index. The context
// borrows from `app` through pointers and the marks lookup, so it must not outlive the tab, its
// listing or the settings it points at. A pane that doesn't exist gives a context without a tab,
// which row_interaction ignores.
RowContext row_context(const FilesEnv& app, std::size_t pane) {
    RowContext c;
    if (pane >= app.files.panes.size()) return c;
    const Tab& tab = app.files.panes[pane].tab();
    c.tab = &tab;
    if (!tab.place().is_computer()) c.folder = *tab.place().dir;
    c.programs = &app.files.prefs.apps;
    // Without any marks the lookup stays unset, and item_facts then skips the colour.
    if (!app.marks.empty()) c.marks = [&marks = app.marks](std::string_view path) { return marks.get(path); };
    if (tab.folder_sizes && !tab.folder_sizes->second.empty()) c.scan_sizes = &tab.folder_sizes->second;
    if (tab.reader) c.listing = &tab.reader->entries();
    c.two_panes = app.files.panes.size() >= 2;
    c.clipboard_full = !app.item_commands.clipboard.items.empty();
    c.on_network_mount = [](std::string_view path) { return platform::network_path(path).has_value(); };
    return c;
}

namespace {

Rect item_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return Rect{a.x, a.y, b.x, b.y};
}

// The full paths the rows stand for: every frame of a sequence row.
std::vector<std::string> members_of(const RowContext& c, std::uint32_t index) {
    std::vector<std::string> out;
    const EntryList& entries = *c.listing;
    // Frame indices past the end of the listing are skipped. If none is left, the row stands for
    // its own entry alone, so the result is never empty; `index` itself must be within the
    // listing.
    if (auto it = c.tab->seq_rows.find(index); it != c.tab->seq_rows.end()) {
        for (std::uint32_t m : it->second.members)
            if (m < entries.size()) out.push_back(quill::join(c.folder, entries[m].name));
        if (!out.empty()) return out;
    }
    out.push_back(quill::join(c.folder, entries[index].name));
    return out;
}

// The selected rows' members in display order, or the row's own.
std::vector<std::string> acted_on(const RowContext& c, std::uint32_t index, bool selected) {
    if (!selected) return members_of(c, index);
    std::vector<std::string> out;
    // The selection is kept by name, so walking the tab's order is what gives display order. A
    // selected sequence row adds all its frames: a file and a sequence of three give four paths.
    for (std::uint32_t row : c.tab->order) {
        if (row >= c.listing->size() || !c.tab->selection.contains((*c.listing)[row].name)) continue;
        auto m = members_of(c, row);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

}  // namespace

// `index` must be within the listing, which row_interaction checks before it calls this.
ItemMenuFacts item_facts(const RowContext& c, std::uint32_t index, bool selected, bool is_favourite) {
    const FolderEntry& e = (*c.listing)[index];
    const std::string full = quill::join(c.folder, e.name);
    ItemMenuFacts f;
    // Counts selected names, not the paths acted_on would give, and is at least 1 even when the
    // selection is empty.
    f.count = selected ? std::max<std::uint64_t>(c.tab->selection.size(), 1) : 1;
    if (c.marks)
        if (const Mark* m = c.marks(full); m && m->colour) {
            f.has_colour = true;
            f.colour = *m->colour;
        }
    f.is_folder = e.is_dir;
    f.is_sequence = c.tab->seq_rows.contains(index);
    f.is_favourite = is_favourite;
    f.two_panes = c.two_panes;
    // The archive file itself has an empty inner path and so isn't inside an archive. This must be
    // settled before the two facts below, which both read it.
    if (auto split = split_archive(full)) f.in_archive = !split->inner.empty();
    f.can_paste = c.clipboard_full && !f.in_archive;
    f.is_archive = !e.is_dir && !f.in_archive && archive_kind(e.name).has_value();
    if (auto server = parse_server_path(c.folder)) {
        f.on_server = true;
        f.on_sftp = server->kind == RemoteKind::Sftp;
    }
    // The mount lookup is asked only for paths that aren't server addresses, and only when one was
    // set.
    f.network_mount = !f.on_server && c.on_network_mount && c.on_network_mount(full);
    return f;
}

// Must be called right after the row's item is drawn, because ImGui's item queries refer to the
// last item submitted. It changes neither tab nor selection: what the user did goes into `out` for
// the caller to carry out, and folder rows add themselves to `drops`.
void row_interaction(const RowContext& c, std::uint32_t index, bool is_favourite, PaneRequests& out,
                     std::vector<DropTarget>& drops) {
    // A stale index (the listing changed under an open menu) does nothing.
    if (!c.tab || !c.listing || index >= c.listing->size()) return;
    const FolderEntry& e = (*c.listing)[index];
    const bool selected = c.tab->selection.contains(e.name);
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    const std::string full = quill::join(c.folder, e.name);

    // Buttons: a double-click opens, a click selects, a right-click on an
    // unselected item selects it alone before its menu opens.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // Tested first because the second press of a double-click also counts as a click; the
        // entry is then opened without a further click request.
        out.open_entry = index;
    } else if (ImGui::IsItemClicked(ImGuiMouseButton_Left) || (ImGui::IsItemActivated() && !io.MouseDown[0])) {
        // Activation with the left button up comes from the keyboard, and selects the row as a
        // click would.
        out.click = RowClick{index, io.KeyShift, io.KeyCtrl};
    } else if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && !selected) {
        // A selected item is left alone, so its menu acts on the whole selection.
        out.click = RowClick{index, false, false};
    }
    if (e.is_dir && ImGui::IsItemClicked(ImGuiMouseButton_Middle)) out.open_in_new_tab = Location::folder(full);

    // The folder facts of the last scan.
    if (hovered && e.is_dir && c.scan_sizes && !c.scan_sizes->empty())
        if (auto it = c.scan_sizes->find(e.name); it != c.scan_sizes->end())
            ImGui::SetTooltip("%s", gui::label(folder_facts_text(e.name, it->second.first, it->second.second)).c_str());

    // Dragging carries the selection when the item is selected.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        std::vector<std::string> paths = acted_on(c, index, selected);
        // The label has to be made before the paths are moved away.
        const std::string label = items_label(paths);
        set_drag_paths(std::move(paths));
        drag_label(label, false);
        ImGui::EndDragDropSource();
    }

    const Rect rect = item_rect();
    // The row's rectangle is handed on with its full path, so a drop can be matched to the folder
    // under the pointer.
    if (e.is_dir) drops.push_back(DropTarget{Response{false, hovered, rect}, full});

    // The item menu (Shift makes no difference: there is no system menu).
    if (ImGui::BeginPopupContextItem(nullptr, ImGuiPopupFlags_MouseButtonRight)) {
        // Facts are built anew in each frame the menu is open, so they follow the current
        // selection and clipboard.
        const ItemMenuFacts facts = item_facts(c, index, selected, is_favourite);
        static const std::vector<UserApp> no_programs;
        const std::string_view ext = e.is_dir ? std::string_view() : item_extension(e);
        // The paths are collected only once a command is chosen, from the same `selected` the
        // facts were built with.
        if (auto chosen = files_item_menu(facts, c.programs ? *c.programs : no_programs, ext))
            out.command = std::pair{*chosen, acted_on(c, index, selected)};
        ImGui::EndPopup();
    }
}

}  // namespace quill
