/*
 * Draws the contents of one pane: the rows, icon grid, gallery or columns of its current tab, an
 * empty state when there is nothing to list, and the status line below. The rectangle form of
 * file_list does the work; it opens a clipped body region, picks a branch by the pane's view, and
 * draws the ancestor and following columns once that region is closed. What the user asks for is
 * collected in PaneRequests, while scroll offset, visible extent and the scroll-to-focus flag live
 * in the Tab and carry over from one frame to the next. Item drops are offered to the rows first
 * and to the list as a whole afterwards, so that order has to stay.
 */
#include "app/files/file_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "app/files/files_env.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/files/list_items.hpp"
#include "app/files/search.hpp"
#include "app/files/sidebar.hpp"
#include "app/files/preview_pane.hpp"
#include "base/path.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_cache.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// The id of a scroll area of one pane and folder.
ImGuiID area_id(const char* what, std::size_t pane, const std::string& folder) {
    // The id mixes the kind of area, the pane and the folder, so the same folder open in two panes
    // scrolls separately and another folder gets a scroll area of its own. It also depends on the
    // ids already pushed by the caller, so it has to be worked out at the same place in the id
    // stack every frame.
    ImGui::PushID(what);
    ImGui::PushID(static_cast<int>(pane));
    const ImGuiID id = ImGui::GetID(folder.data(), folder.data() + folder.size());
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

// The reading state the empty state and the slow note go by.
bool read_is_slow(const FolderReader& reader) {
    // A finished read is not slow however long it took; an unfinished one becomes slow once more
    // than two seconds have passed since it started.
    if (reader.done) return false;
    const auto waited = std::chrono::steady_clock::now() - reader.started;
    return waited > std::chrono::seconds(2);
}

// The big picture of an item: a file's preview; a folder's built-in icon
// over the word "Folder".
void preview_card(FilesEnv& app, const std::string& folder, const FolderEntry& entry, float width, float height,
                  const FilesPalette& palette) {
    if (!entry.is_dir) {
        show_preview(app.preview, preview_look(app), quill::join(folder, entry.name), entry, width, height);
        return;
    }
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The icon takes 60% of the shorter side, kept between 16 and 160, and sits 10 above the
    // centre to leave room for the word. In a 400 by 200 card the box is 120, so the icon runs
    // from 140 to 260 across and from 30 to 150 down, with the word at 156.
    const float box = std::clamp(std::min(width, height) * 0.6f, 16.0f, 160.0f);
    const Rect icon{p.x + (width - box) / 2, p.y + (height - box) / 2 - 10.0f, p.x + (width + box) / 2,
                    p.y + (height + box) / 2 - 10.0f};
    gui::paint_generic_icon(draw, icon, entry.is_dir, quill::extension(entry.name),
                            strip_icon_tint(entry.name, entry.hidden, app.analysis.current.ext_colours));
    const char* note = "Folder";
    const float nw = ImGui::CalcTextSize(note).x;
    draw.AddText(ImVec2(p.x + (width - nw) / 2, icon.max_y + 6.0f), packed_colour(palette.text_muted), note);
    // Drawing through the draw list does not move the layout cursor, so the card's area is
    // reserved here; the caption that follows starts below it.
    ImGui::Dummy(ImVec2(width, height));
}

void caption(const FolderEntry& entry, const FilesPalette& palette, float width) {
    // The regular face is taken before the bold one is pushed: it stands in when there is no bold
    // face, and the second line is drawn with it.
    ImFont* font = ImGui::GetFont();
    ImGui::Dummy(ImVec2(0, 6.0f));
    // The name is measured in the bold face it is drawn in, and a long one
    // gives way in its middle.
    ImGui::PushFont(gui::fonts().strong ? gui::fonts().strong : font);
    ImGui::TextUnformatted(middle_ellipsis(gui::label(drawn_name(entry.name)), width).c_str());
    ImGui::PopFont();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const std::string line = gui::label(size_and_kind_text(entry));
    ImGui::GetWindowDrawList()->AddText(font, 12.0f, p, packed_colour(palette.text_muted), line.c_str());
    // Reserves the height of the line drawn by hand above, which the layout knows nothing of.
    ImGui::Dummy(ImVec2(width, 14.0f));
}

// A request of the background menu or of a file dropped on the list.
void background(FilesEnv& app, const std::string& folder, const Response& area, PaneRequests& requests) {
    // A press counts as a background click when the pointer is over the current window or its
    // children but over no item. Callers must therefore draw their rows first and call this while
    // the scroll area is still open; the popup is opened and begun under the same id stack.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && !ImGui::IsAnyItemHovered()) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) requests.background_click = true;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("fm-files-background");
    }
    // A drop already claimed elsewhere is left alone, and a tab without a folder has nowhere to
    // put the files.
    if (!app.drop_claimed && !folder.empty()) {
        if (auto drop = drop_target(app.drop_claimed, area, folder)) requests.drop = std::move(*drop);
    }
    // A favourite dragged from the sidebar onto the list opens it here.
    if (auto fav = take_dropped_favourite(area.rect, app.files.prefs.favourites)) requests.go_to = Location::folder(std::move(*fav));
    if (ImGui::BeginPopup("fm-files-background")) {
        BackgroundMenuFacts facts;
        facts.folder = folder;
        facts.clipboard_full = !app.item_commands.clipboard.items.empty();
        // The newest step is at the back of each list; with an empty list the text keeps its
        // default.
        if (!app.ops.undo_list.empty()) facts.undo_text = app.ops.undo_list.back().description;
        if (!app.ops.redo_list.empty()) facts.redo_text = app.ops.redo_list.back().description;
        facts.busy = app.ops.busy();
        facts.is_favourite = !folder.empty() && app.files.is_favourite(folder);
        // The menu hands undo and redo back as a result instead of starting them; the flag passed
        // on is true for redo.
        switch (list_background_menu(app, facts, requests)) {
            case UndoRequest::Undo: start_undo_redo(app, false); break;
            case UndoRequest::Redo: start_undo_redo(app, true); break;
            case UndoRequest::None: break;
        }
        ImGui::EndPopup();
    }
}

// A vertical scroll area of rows all one height, of which only those in
// view are drawn; it scrolls once to show the focused row, keeps the tab's
// scroll offset and visible height, and takes drops and background clicks.
struct RowsArea {
    ImGuiID id = 0;
    Rect rect;
    std::size_t count = 0;
    float row_height = 0;
    std::optional<float> focus_start;  // where the focused row starts, when it is to be shown
    ImGuiWindowFlags flags = 0;
};
void scrolled_rows(FilesEnv& app, Tab& tab, const RowsArea& area, const Response& body, PaneRequests& requests,
                   const std::function<void(std::size_t, std::size_t, std::vector<DropTarget>&)>& draw_rows) {
    // The scroll has to be set before the child window begins. It is worked out from the offset
    // and height stored in the last frame, and -1 leaves the horizontal scroll as it is.
    if (area.focus_start)
        ImGui::SetNextWindowScroll(
            ImVec2(-1.0f, scroll_to_show(tab.scroll, tab.view_height, *area.focus_start, area.row_height)));
    ImGui::SetCursorScreenPos(ImVec2(area.rect.min_x, area.rect.min_y));
    // With no spacing between items, row n starts at exactly n times the row height, which the
    // clipper and the focus position both count on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The height is kept at 1 or more because ImGui reads a size of 0 as "use the space that is
    // left".
    ImGui::BeginChildEx(nullptr, area.id, ImVec2(area.rect.width(), std::max(area.rect.height(), 1.0f)), false,
                        ImGuiWindowFlags_NoBackground | area.flags);
    std::vector<DropTarget> drops;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(area.count), area.row_height);
    // The clipper may hand out more than one range in a frame, so draw_rows has to cope with
    // several calls; each range runs from the first row up to, but not including, the end. The
    // drop targets of all ranges gather in one list.
    while (clipper.Step())
        draw_rows(static_cast<std::size_t>(clipper.DisplayStart), static_cast<std::size_t>(clipper.DisplayEnd), drops);
    // Ends the content at the height of all rows, drawn or not, so the scrollbar covers the whole
    // list: 1000 rows of 24 make 24000.
    ImGui::SetCursorPosY(static_cast<float>(area.count) * area.row_height);
    tab.scroll = ImGui::GetScrollY();
    tab.view_height = ImGui::GetWindowHeight();
    // Cleared after one use; otherwise the list would jump back to the focused row each frame and
    // the user could not scroll away from it.
    tab.scroll_to_focus = false;
    // The rows are asked before the background, so a folder row under the pointer gets the drop
    // ahead of the folder being shown.
    take_drops(app, drops, requests);
    background(app, tab.place().dir.value_or(""), body, requests);
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace

// Each target is asked in turn with the shared claim flag; should more than one answer, the last
// one stays in the request.
void take_drops(FilesEnv& app, const std::vector<DropTarget>& drops, PaneRequests& requests) {
    for (const DropTarget& d : drops)
        if (auto drop = drop_target(app.drop_claimed, d.response, d.path)) requests.drop = std::move(*drop);
}

void file_list(FilesEnv& app, std::size_t pane_index, bool focused, const std::string& folder, PaneRequests& requests) {
    // Takes what is left of the current window, at least 1 by 1, and passes it to the rectangle
    // form.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 room = ImGui::GetContentRegionAvail();
    file_list(app, Rect{p.x, p.y, p.x + std::max(room.x, 1.0f), p.y + std::max(room.y, 1.0f)}, pane_index, focused,
              folder, requests);
}

void file_list(FilesEnv& app, const Rect& R, std::size_t pane_index, bool focused, const std::string& folder,
               PaneRequests& requests) {
    FilesState& files = app.files;
    // A pane that does not exist draws nothing and takes no room from the layout.
    if (pane_index >= files.panes.size()) return;
    Pane& pane = files.panes[pane_index];
    Tab& tab = pane.tab();
    const FilesPalette palette = files_palette(current_palette().dark);
    const float h = row_height(files.prefs.density);
    const bool active = focused && files.lists_have_keys;

    // 1-3: the list area above the status line; in Columns this folder's column.
    Rect list{R.min_x, R.min_y, R.max_x, std::max(R.min_y, R.max_y - kStatusHeight)};
    std::optional<ColumnsLayout> trail;
    if (pane.view == FView::Columns) {
        // Without a layout for the columns, the list keeps the full width and the neighbouring
        // columns further down are skipped.
        trail = columns_trail(list, folder);
        if (trail) list = trail->current;
    }
    std::vector<ListColumn> columns = pane.view == FView::Columns
                                          ? std::vector<ListColumn>{{ColumnKind::Name, list.width()}}
                                          : details_columns(list.width(), files.prefs.col_widths);

    // 4: the list area's own region, clipped.
    ImGui::SetCursorScreenPos(ImVec2(list.min_x, list.min_y));
    // The pane number goes into the id because both the child name "body" and the ids made inside
    // it would otherwise be the same for every pane.
    ImGui::PushID("fm-files-body");
    ImGui::PushID(static_cast<int>(pane_index));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(palette.base.r / 255.f, palette.base.g / 255.f, palette.base.b / 255.f, 1.f));
    ImGui::BeginChild("body", ImVec2(std::max(list.width(), 1.0f), std::max(list.height(), 1.0f)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The colour is needed just while the child begins; popping it here keeps it from the child
    // windows opened inside.
    ImGui::PopStyleColor();
    // Hover includes nested child windows, since the scroll areas cover most of the body. The
    // rectangle is the whole list, header included, and is what background tests drops against.
    const Response body{false, ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows), list};
    Rect rows_area = list;
    if (pane.view == FView::Details) {
        list_header(list, columns, pane, palette, requests, files.prefs.col_widths);
        rows_area.min_y += kHeaderHeight;
    }

    ListDrawContext context = list_draw_context(app, pane_index, active);
    context.columns = columns;
    context.row_height = h;
    std::optional<std::uint32_t> hovered;

    // A tab without a reader shows just the empty body, plus the header in Details; the outer
    // columns and the status line are left out as well.
    const bool has_reader = tab.reader.has_value();
    if (has_reader) {
        const FolderReader& reader = *tab.reader;
        if (tab.order.empty()) {
            // 6: the empty state.
            ImGui::SetCursorScreenPos(ImVec2(rows_area.min_x, rows_area.min_y + empty_state_gap(rows_area.height())));
            EmptyListContext empty = empty_list_context(app, pane_index);
            empty.slow = read_is_slow(reader);
            ImGui::BeginChild("empty", ImVec2(rows_area.width(), std::max(rows_area.max_y - ImGui::GetCursorScreenPos().y, 1.0f)),
                              false, ImGuiWindowFlags_NoBackground);
            empty_list_message(empty, requests);
            ImGui::EndChild();
            // While the folder is still read a stray click on the empty list
            // would leave it: only the Cancel button does that.
            const bool cancel = requests.background_click;
            background(app, folder, body, requests);
            // background can set the click flag but does not clear it, so writing the saved value
            // back drops a stray click and keeps a request made by the message itself.
            if (!reader.done) requests.background_click = cancel;
        } else if (pane.view == FView::Details || pane.view == FView::Columns) {
            // 7 and 11: the rows in view, the focused one scrolled to.
            std::optional<float> focus;
            // A focused name that has no position in the list leaves focus unset, and no scrolling
            // is done. The empty state above does not touch the flag, so a request made before the
            // first items arrive waits for them.
            if (tab.scroll_to_focus && tab.focused_name)
                if (auto pos = tab.position_of(*tab.focused_name)) focus = details_row_start(*pos, tab.groups, h);
            // Rows are counted by details_row_count and not by the number of items, matching
            // details_row_start, which takes the groups into account when it places an item.
            scrolled_rows(app, tab, RowsArea{area_id("flist", pane_index, folder), rows_area, details_row_count(tab), h, focus, 0},
                          body, requests, [&](std::size_t first, std::size_t end, std::vector<DropTarget>& drops) {
                              details_rows(context, first, end, requests, drops, hovered);
                          });
        } else if (pane.view == FView::Icons) {
            // 8: zoom with Ctrl and the wheel, then the grid rows in view.
            const ImGuiIO& io = ImGui::GetIO();
            const bool over = list.contains(io.MousePos.x, io.MousePos.y);
            // Each wheel step multiplies the size by 1.1, so two steps up ask for 1.21 times and
            // one step down for about 0.91. The grid is laid out after this, so the new size shows
            // in the same frame.
            if (over && io.KeyCtrl && io.MouseWheel != 0.0f)
                files.prefs.icon_size = zoom_icon_size(files.prefs.icon_size, std::pow(1.1f, io.MouseWheel));
            const IconGrid grid = icon_grid(rows_area.width(), files.prefs.icon_size);
            pane.icon_columns = grid.columns;
            pane.icon_cell_height = grid.cell_height;
            context.icon_size = grid.icon;
            context.cells_per_row = grid.columns;
            context.cell_width = grid.cell_width;
            context.cell_height = grid.cell_height;
            std::optional<float> focus;
            // Whole-number division turns the item's position into its grid row: with 5 columns,
            // item 13 is in row 2, which starts at 240 when cells are 120 high.
            if (tab.scroll_to_focus && tab.focused_name)
                if (auto pos = tab.position_of(*tab.focused_name))
                    focus = static_cast<float>(*pos / grid.columns) * grid.cell_height;
            // Here a clipped row is a whole row of cells. While Ctrl is held the area ignores the
            // wheel, or zooming would scroll the grid too.
            scrolled_rows(app, tab,
                          RowsArea{area_id("fgrid", pane_index, folder), rows_area, grid.rows(tab.order.size()),
                                   grid.cell_height, focus, io.KeyCtrl ? ImGuiWindowFlags_NoScrollWithMouse : 0},
                          body, requests, [&](std::size_t first, std::size_t end, std::vector<DropTarget>& drops) {
                              icon_cells(context, first, end, requests, drops, hovered);
                          });
        } else {
            // 9: Gallery, a preview of the focused item over the strip.
            gallery_first_selection(tab);
            ImDrawList& draw = *ImGui::GetWindowDrawList();
            // Everything is measured up from the bottom edge: with the list ending at 600, the
            // line is at 482.5 and the strip runs from 486 to 596, leaving 4 below it.
            const float line_y = list.max_y - 117.5f;
            draw.AddLine(ImVec2(list.min_x, line_y), ImVec2(list.max_x, line_y), packed_colour(palette.line));
            const float strip_top = list.max_y - 114.0f;
            const float strip_h = 110.0f;
            // The strip scrolls sideways, so the tab's scroll is a horizontal offset here and the
            // list's width stands in for the visible height.
            std::optional<float> scroll;
            if (tab.scroll_to_focus && tab.focused_name)
                if (auto pos = tab.position_of(*tab.focused_name))
                    scroll = scroll_to_show(tab.scroll, list.width(), kStripCell * static_cast<float>(*pos), kStripCell);
            if (scroll) ImGui::SetNextWindowScroll(ImVec2(*scroll, -1.0f));
            ImGui::SetCursorScreenPos(ImVec2(list.min_x, strip_top));
            // A thin scrollbar of 6 and cells of 104 together fill the strip's height of 110.
            ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6.0f);
            ImGui::BeginChildEx(nullptr, area_id("fstrip", pane_index, folder), ImVec2(list.width(), strip_h), false,
                                ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar);
            // The starting point already includes the scroll: it moves left as the strip scrolls
            // right, so cells placed from it need no further correction.
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            const float sx = ImGui::GetScrollX();
            // Spans all cells to give the strip its full scroll range; the cursor then goes back
            // to the start so the cells are laid over it.
            ImGui::Dummy(ImVec2(kStripCell * static_cast<float>(tab.order.size()), 104.0f));
            ImGui::SetCursorScreenPos(origin);
            // The last two values are the visible stretch in strip coordinates, from the scroll
            // offset to one list width further.
            gallery_strip_cells(app, pane_index, StripArea{origin.x, origin.y, sx, sx + list.width()}, active, requests);
            ImGui::SetCursorScreenPos(ImVec2(origin.x + kStripCell * static_cast<float>(tab.order.size()), origin.y));
            // Stores the sideways offset and the width, the same two values the next frame's
            // scroll_to_show reads.
            tab.scroll = ImGui::GetScrollX();
            tab.view_height = list.width();
            tab.scroll_to_focus = false;
            // Called inside the strip's window, so background clicks count over the strip and not
            // over the preview above, while drops are tested against the whole list.
            background(app, folder, body, requests);
            ImGui::EndChild();
            ImGui::PopStyleVar();

            const FolderReader& r = *tab.reader;
            const auto focused_entry = tab.focused_name ? std::find_if(r.entries().begin(), r.entries().end(),
                                                                       [&](const FolderEntry& e) { return e.name == *tab.focused_name; })
                                                        : r.entries().end();
            // With no focused name, or one the reader does not hold, the space above the strip
            // stays empty.
            if (focused_entry != r.entries().end()) {
                const Rect big{list.min_x + 16.0f, list.min_y + 12.0f, list.max_x - 16.0f, line_y - 12.0f};
                if (big.width() > 1.0f && big.height() > 1.0f) {
                    ImGui::SetCursorScreenPos(ImVec2(big.min_x, big.min_y));
                    ImGui::PushID("fgallery");
                    ImGui::BeginChild(ImGui::GetID(reinterpret_cast<const void*>(pane_index + 1)), ImVec2(big.width(), big.height()), false,
                                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
                    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
                    // Leaves 40 of the height for the caption but gives the picture at least 60: a
                    // height of 300 leaves 260, and one of 80 still gives 60.
                    preview_card(app, folder, *focused_entry, big.width(), std::max(big.height() - 40.0f, 60.0f), palette);
                    caption(*focused_entry, palette, big.width());
                    ImGui::PopStyleVar();
                    ImGui::EndChild();
                    ImGui::PopID();
                }
            }
        }
    }
    // Closes the body and undoes the padding and the two ids pushed for it; what follows is drawn
    // in the caller's window again.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::PopID();

    // 10: the rest of the Columns layout.
    if (trail && has_reader) {
        for (const AncestorColumn& column : trail->ancestors)
            columns_view(app, pane_index, column.rect, column.folder, column.highlight, requests);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(trail->current.max_x - 0.5f, trail->current.min_y),
                                            ImVec2(trail->current.max_x - 0.5f, trail->current.max_y),
                                            packed_colour(palette.line));
        // The space to the right looks one step ahead: a focused folder shows its own contents
        // there with nothing highlighted, a focused file its preview and caption.
        if (trail->rest_usable && tab.focused_name) {
            const EntryList& entries = tab.reader->entries();
            const auto it = std::find_if(entries.begin(), entries.end(),
                                         [&](const FolderEntry& e) { return e.name == *tab.focused_name; });
            if (it != entries.end()) {
                if (it->is_dir) {
                    columns_view(app, pane_index, trail->rest, quill::join(folder, it->name), std::nullopt, requests);
                } else {
                    const Rect card{trail->rest.min_x + 14.0f, trail->rest.min_y + 12.0f, trail->rest.max_x - 14.0f,
                                    trail->rest.max_y - 12.0f};
                    if (card.width() > 1.0f && card.height() > 1.0f) {
                        ImGui::SetCursorScreenPos(ImVec2(card.min_x, card.min_y));
                        ImGui::PushID("fcol-file");
                        ImGui::BeginChild(ImGui::GetID(reinterpret_cast<const void*>(pane_index + 1)), ImVec2(card.width(), card.height()), false,
                                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
                        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
                        // The picture gets 62% of the card's height, at least 80: 248 of 400, but
                        // 80 of 100.
                        preview_card(app, folder, *it, card.width(), std::max(0.62f * card.height(), 80.0f), palette);
                        caption(*it, palette, card.width());
                        ImGui::PopStyleVar();
                        ImGui::EndChild();
                        ImGui::PopID();
                    }
                }
            }
        }
    }

    // 14: the status line, then the whole pane taken from the layout.
    if (has_reader) list_status(R, pane_index, pane, files.panes.size(), palette);
    // The children above left the cursor wherever the last one ended. Going back to the corner and
    // reserving the full rectangle makes the pane count as one block, so whatever the caller lays
    // out next does not depend on the view.
    ImGui::SetCursorScreenPos(ImVec2(R.min_x, R.min_y));
    ImGui::Dummy(ImVec2(R.width(), R.height()));
}

}  // namespace quill
