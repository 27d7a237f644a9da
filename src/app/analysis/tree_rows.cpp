// The Tree layout over the finished scan: the visible entries (open folders
// unfolded, in the panel's order) drawn row by row for the rows in view, a
// click on a folder's arrow (or a double click) opening or closing it, any
// other click selecting the entry; in Highlight mode what doesn't match is
// drawn faint.
#include "app/analysis/tree_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/analysis/side_rows.hpp"
#include "app/analysis/side_tabs.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "app/analysis/size_box.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/analysis/lifecycle.hpp"
#include "gui/widgets.hpp"

namespace quill {

bool tree_file_faint(const TreeFilter& filter, const ScanNode& file, std::span<const std::uint32_t> path) {
    if (!filter_spec_active(filter)) return false;
    // A file is faint if it lies outside the filter's folder or fails the filter's own test;
    // passing one of the two isn't enough.
    return !filter.holds(path) || !filter.passes(file);
}

// The colour comes from the page's table by lower-case extension, so .JPG and .jpg match. Folders
// look up the empty extension, and a key not in the table gives a mid grey.
Rgba item_kind_colour(const AnalysisPage& page, const ScanNode& node) {
    const std::string ext = node.is_dir ? std::string() : lower(extension(node.name));
    auto c = page.current.ext_colours.find(ext);
    const std::uint32_t packed = c != page.current.ext_colours.end() ? c->second : IM_COL32(160, 160, 160, 255);
    // Undoes IM_COL32, which by default keeps red in the lowest byte, then green, then blue. The
    // stored alpha is ignored and the result is opaque.
    return Rgba{static_cast<std::uint8_t>(packed & 0xff), static_cast<std::uint8_t>((packed >> 8) & 0xff),
                static_cast<std::uint8_t>((packed >> 16) & 0xff), 255};
}

bool is_greyed(const AnalysisEnv& app, std::span<const std::uint32_t> path, const ScanNode& node) {
    // Highlight mode: what the filter leaves out is faint (Show matches only
    // shows nothing else).
    const AnalysisPage& page = app.analysis;
    const TreeFilter& filter = page.custom.filter;
    if (page.view.filtered || !filter_spec_active(filter) || page.custom.prefs.mode != FilterMode::Highlight) return false;
    // A file can be judged by itself, but a folder depends on what is inside it, so it needs the
    // match counts.
    if (!node.is_dir) return tree_file_faint(filter, node, path);
    const MatchNode* counts = nullptr;
    // Counts are used only if they belong to the filter as it stands now. Until such counts exist,
    // `counts` stays null and folders are drawn at full strength.
    if (const auto& h = page.filter_work.highlight_stats; h && h->stats && highlight_current(page, filter))
        counts = &h->stats->root;
    return tree_folder_faint(counts, path);
}

// Follows the path down the match tree, which leaves out children without matches: for {4, 2}, a
// root with no child at position 4 already means faint. An empty path tests the root's own count.
bool tree_folder_faint(const MatchNode* counts, std::span<const std::uint32_t> path) {
    if (!counts) return false;
    const MatchNode* node = counts;
    for (std::uint32_t pos : path) {
        // The binary search relies on the children being in ascending order of position.
        auto it = std::lower_bound(node->children.begin(), node->children.end(), pos,
                                   [](const MatchChild& c, std::uint32_t p) { return c.position < p; });
        if (it == node->children.end() || it->position != pos) return true;
        node = &it->node;
    }
    return node->count == 0;
}

// Builds each row's data from the tree and paints it. Clicks are only noted in the report, because
// opening a folder here would change the set that the rows still to be painted read.
void paint_tree_rows(AnalysisEnv& app, std::span<const NodePath> rows, std::size_t first, std::size_t end,
                     TreeRowsReport& report) {
    const AnalysisPage& page = app.analysis;
    const ScanNode* root = page.shown_tree();
    if (!root) return;
    const bool stripes = app.effective_settings().stripes;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    for (std::size_t i = first; i < end && i < rows.size(); ++i) {
        const NodePath& path = rows[i];
        const ScanNode* node = node_at(*root, path);
        // The list is cached, so a path that leads to no node is passed over instead of being
        // dereferenced.
        if (!node) continue;
        const ScanNode* parent = path.empty() ? nullptr : node_at(*root, std::span(path).first(path.size() - 1));
        TreeRow row;
        row.name = path.empty() ? root_entry_name(app) : node->name;
        // The top item is shown under its own entry name; if that is empty, the node's name stands
        // in.
        if (row.name.empty()) row.name = node->name;
        row.size = node->size;
        row.parent_size = parent ? parent->size : 0;
        row.files = node->files;
        row.modified = node->newest;
        row.colour = item_kind_colour(page, *node);
        // Depth is held in 16 bits, so deeper paths stop at 65535 instead of wrapping round to a
        // small indent.
        row.depth = static_cast<std::uint16_t>(std::min<std::size_t>(path.size(), 0xffff));
        row.is_dir = node->is_dir;
        row.expanded = node->is_dir && page.view.expanded.contains(path);
        row.dim = is_greyed(app, path, *node);
        const std::string* unreadable = node->is_dir ? page.unreadable_reason_at(path) : nullptr;
        row.unreadable = unreadable != nullptr;
        const RowStrip s = row_strip(i, kTreeRowHeight);
        if (unreadable && s.hovered) hover_text(unreadable_folder_text(*unreadable));
        const bool selected = page.view.selection && *page.view.selection == path;
        const Rect arrow = paint_tree_row(app, draw, s.rect, row, selected, s.hovered, i % 2 == 1 && stripes);
        // The arrow's box is 14 wide and takes clicks 4 further out on each side, so 22 in all.
        // Files have no arrow, so a click there selects them.
        const bool on_arrow = node->is_dir && s.click_x >= arrow.min_x - 4 && s.click_x <= arrow.max_x + 4;
        // Toggling is tested first, so a click on the arrow opens or closes the folder without
        // selecting it. A right click selects as well.
        if ((s.clicked && on_arrow) || (s.double_clicked && node->is_dir)) report.toggle = path;
        else if (s.clicked || (s.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))) report.select = path;
    }
}

void analysis_tree_panel(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    const ScanNode* root = page.shown_tree();
    if (!root) return;
    // The list is built only after something has reset it, such as a new sort order, a toggled
    // folder or a changed tree.
    if (!page.view.tree_rows) {
        std::vector<NodePath> rows;
        NodePath path;
        page.visible_tree_rows(*root, path, rows);
        page.view.tree_rows = std::move(rows);
    }
    // A copy, because a click in list_header resets the cached list at once while this frame still
    // has to draw its rows.
    const std::vector<NodePath> rows = *page.view.tree_rows;
    list_header(column_title(app.effective_settings(), ImGui::GetContentRegionAvail().x), &page);
    TreeRowsReport report;
    // A selection made elsewhere (the map, a list of the side panel) is
    // scrolled into the middle of the list.
    if (page.scroll_to_selection && page.view.selection) {
        // Cleared even when the entry has no row, so the request doesn't linger and move the list
        // later.
        page.scroll_to_selection = false;
        auto at = std::find(rows.begin(), rows.end(), *page.view.selection);
        if (at != rows.end()) {
            // Row 50 lies at 1000; in a panel with 600 of height left the list scrolls to 700,
            // which puts the row near the middle. Row 3 would give a negative value and is held at
            // 0.
            const float y = static_cast<float>(at - rows.begin()) * kTreeRowHeight;
            // The -1 leaves the horizontal scroll as it is. The request applies to the next window
            // begun, so no other window may be opened before the list.
            ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, y - ImGui::GetContentRegionAvail().y * 0.5f)));
        }
    }
    // Without vertical spacing the rows lie exactly kTreeRowHeight apart, which the scroll
    // position above counts on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    row_list("tree", kTreeRowHeight, rows.size(),
             [&](std::size_t first, std::size_t end) { paint_tree_rows(app, rows, first, end, report); });
    ImGui::PopStyleVar();
    if (report.toggle) {
        // erase gives 0 when the folder wasn't open, and it is then inserted, so the same click
        // opens and closes.
        if (!page.view.expanded.erase(*report.toggle)) page.view.expanded.insert(*report.toggle);
        page.view.tree_rows.reset();
    } else if (report.select) {
        // Selecting changes no row's place, so the cached list is kept.
        page.view.selection = *report.select;
    }
}

}  // namespace quill
