/*
 * Draws the page in immediate mode, working from the outside in, and repeats the whole path each
 * frame. files_page takes the transfers panel, the dock and the preview off the area in turn; each
 * step returns the rectangle that is left, and pane_layout shares the last one between the panes.
 * The page keys run once the layout is known and before the panes are drawn. Each pane gathers its
 * wishes in a PaneRequests that is applied before the next pane starts. The drag handles write
 * straight into the preferences, while files.focused is lent to the pane being drawn and then set
 * back to the real focus.
 */
#include "app/files/files_page.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "app/files/files_env.hpp"
#include "app/browser/dock_view.hpp"
#include "app/remote/transfers_panel.hpp"
#include "app/files/computer_page.hpp"
#include "app/files/files.hpp"
#include "app/files/preview_pane.hpp"
#include "app/files/file_list.hpp"
#include "app/files/pane_bar.hpp"
#include "gui/draw_log.hpp"
#include "app/files/files_palette.hpp"
#include "app/commands/pane_requests.hpp"
#include "app/files/tab_strip.hpp"
#include "app/files/pane_output.hpp"
#include "app/files/scan_item_menu.hpp"
#include "app/files/files_keys.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "platform/folders.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"

namespace quill {

float page_split_ratio(float stored) {
    // The test must come before the clamp, because std::clamp lets a NaN through and it would
    // spread into both pane rectangles. An infinite value also gives 0.5, not the nearer limit.
    if (!std::isfinite(stored)) return 0.5f;
    return std::clamp(stored, kSplitMin, kSplitMax);
}

std::optional<float> divider_drag_ratio(float pointer, float start, float length) {
    // Written as a negated >= so that a NaN length is refused too; a plain length < 1 would let it
    // pass.
    if (!(length >= 1.0f) || !std::isfinite(pointer)) return std::nullopt;
    // With start 100 and length 800, a pointer at 300 gives 0.25, and one at 120 gives 0.025,
    // which is raised to 0.15.
    return std::clamp((pointer - start) / length, kSplitMin, kSplitMax);
}

PaneLayout pane_layout(const Rect& room, std::size_t pane_count, Split split, float stored_ratio) {
    PaneLayout out;
    if (pane_count == 0) return out;
    // A lone pane gets the whole room whatever the split says, and the divider stays empty, which
    // is how divider() knows to draw nothing.
    if (pane_count < 2) {
        out.panes.push_back(room);
        return out;
    }
    const float r = page_split_ratio(stored_ratio);
    // Every split but Horizontal puts the panes side by side, and divider() makes the same test,
    // so the drag follows the axis laid out here. In a room from 0 to 1000 at ratio 0.5 the panes
    // end at 497.5 and begin at 502.5, while the divider covers 496.5 to 503.5 and so overlaps
    // each pane by one point.
    if (split != Split::Horizontal) {
        const float x = room.min_x + r * room.width();
        out.panes.push_back(Rect{room.min_x, room.min_y, x - kDividerGap, room.max_y});
        out.panes.push_back(Rect{x + kDividerGap, room.min_y, room.max_x, room.max_y});
        out.divider = Rect{x - kDividerHalf, room.min_y, x + kDividerHalf, room.max_y};
    } else {
        const float y = room.min_y + r * room.height();
        out.panes.push_back(Rect{room.min_x, room.min_y, room.max_x, y - kDividerGap});
        out.panes.push_back(Rect{room.min_x, y + kDividerGap, room.max_x, room.max_y});
        out.divider = Rect{room.min_x, y - kDividerHalf, room.max_x, y + kDividerHalf};
    }
    return out;
}

// A page 800 high allows 656; one 250 high would allow 106 and gets 140 instead. That floor also
// keeps the bounds in dock_slot in order, since std::clamp is undefined when the lower one is the
// greater.
float dock_max_height(float page_height) { return std::max(page_height - 34.0f - 110.0f, kDockMinHeight); }

// A page 1000 wide gives 220 to 500; a saved width of 600 stretches that to 600, and one of 100
// lowers the start to 100. The 240 floor keeps the upper end above the lower one on narrow pages.
std::pair<float, float> preview_width_range(float page_width, float saved) {
    float lo = kPreviewMinWidth;
    float hi = std::max(page_width / 2.0f, 240.0f);
    if (std::isfinite(saved)) {
        lo = std::min(lo, saved);
        hi = std::max(hi, saved);
    }
    return {lo, hi};
}

// On a page 600 wide with 400 saved and two panes side by side, the panes need 2 x 185 = 370, so
// the preview shows at 230. On a page 400 wide only 30 would be left, so the 30 % share wins and
// gives 120. The saved width itself is not changed, so it returns when the page grows.
float preview_shown_width(float page_width, float saved, std::size_t side_by_side) {
    const auto [lo, hi] = preview_width_range(page_width, saved);
    const float wanted = std::clamp(std::isfinite(saved) ? saved : 300.0f, lo, hi);
    const float panes = static_cast<float>(std::max<std::size_t>(side_by_side, 1));
    const float leaves_panes = page_width - panes * (kPaneMinWidth + 2 * kDividerGap);
    return std::min(wanted, std::max(leaves_panes, 0.3f * page_width));
}

// In a pane 638 wide 600 points are shared: 2 tabs stop at the 210 limit, 4 get 150 each, and 10
// are held at 110. From there on the tabs together are wider than the row, so the strip has to cut
// them off.
float tab_width(float pane_width, std::size_t tabs) {
    const float avail = std::max(pane_width - 38.0f, 80.0f);
    const float n = static_cast<float>(std::max<std::size_t>(tabs, 1));
    return std::min(210.0f, std::max(std::min(avail, 110.0f), avail / n));
}

// In a pane 638 wide, 2 tabs of 210 put the button at 6 + 420 + 4 = 430. With 10 tabs the sum
// would be 610, and the last limit pulls it back to 608 so that the button stays inside the pane.
float plus_button_left(float pane_width, std::size_t tabs) {
    const float avail = std::max(pane_width - 38.0f, 80.0f);
    const float inset = 6.0f;
    const float left = inset + std::min(static_cast<float>(tabs) * tab_width(pane_width, tabs), avail) + 4.0f;
    return std::min(left, pane_width - 30.0f);
}

Rgba focus_line_colour(Rgba base, Rgba accent) { return mix_tone(base, accent, 0.6f); }

namespace {

ImU32 u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// --- stand-ins for the pieces of the pane that other modules draw --------
// Each is replaced by the real piece once it is built; they keep the page
// usable meanwhile and say what is missing.

// The Computer view: the home folder and the file system's root.
struct PageColours {
    // page_colours fills these by position, so a new field needs its value at the same place in
    // both of its lists.
    Rgba dock, preview, separator, divider_idle, divider_hot;
};

PageColours page_colours(bool dark) {
    if (dark) return {{38, 39, 43, 255}, {32, 33, 37, 255}, {54, 56, 61, 255}, {27, 28, 31, 255}, {54, 56, 61, 255}};
    return {{255, 255, 255, 255}, {242, 243, 245, 255}, {214, 216, 221, 255}, {233, 234, 237, 255},
            {214, 216, 221, 255}};
}

// A child window over `r` of the current window, with no padding.
bool begin_area(const char* id, const Rect& r, std::optional<Rgba> fill) {
    ImGui::SetCursorScreenPos(ImVec2(r.min_x, r.min_y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (fill) ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(u32(*fill)));
    // The sides are floored at 1 because ImGui reads a zero or negative child size as a share of
    // the room that remains. BeginChild needs its EndChild whatever it returns, so callers put
    // EndChild outside their if.
    const bool shown = ImGui::BeginChild(id, ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)), false,
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // BeginChild has already used the colour and the padding, so they are popped here, before the
    // contents are drawn, and do not reach the windows nested inside.
    if (fill) ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return shown;
}

// The dock slot at the bottom of the page; the page's room above it.
Rect dock_slot(FilesEnv& app, gui::Frame& frame, const Rect& page, const PageColours& c) {
    DockPrefs& dock = app.files.prefs.dock;
    if (!dock.open) return page;
    const float max_h = dock_max_height(page.height());
    // Maximising passes over the stored height without overwriting it, so the dock returns to its
    // old height afterwards.
    const float h = dock.maximised ? max_h : std::clamp(dock.height, kDockMinHeight, max_h);
    const Rect r{page.min_x, page.max_y - h, page.max_x, page.max_y};
    if (begin_area("files-dock", r, c.dock)) dock_body(
            app, frame, r,
            [&app](const Rect& area, const std::string& path, bool folder) { scan_item_menu(app, area, path, folder); },
            app.browser_env.focused_tab);
    ImGui::EndChild();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min_x, r.min_y + 0.5f), ImVec2(r.max_x, r.min_y + 0.5f),
                                        u32(c.separator));
    register_help_region(app.help_regions, r, "views/file-manager.md#the-analysis-dock");
    return Rect{page.min_x, page.min_y, page.max_x, r.min_y};
}

// The preview slot at the right; the room left of it.
Rect preview_slot(FilesEnv& app, const Rect& room, const PageColours& c) {
    FilesState& files = app.files;
    if (!files.prefs.preview) return room;
    const auto [lo, hi] = preview_width_range(room.width(), files.prefs.preview_width);
    // Stacked panes each span the full width, so they count as one when room is kept for them
    // beside the preview.
    const std::size_t side_by_side = files.panes.size() >= 2 && files.prefs.split == Split::Vertical ? 2 : 1;
    const float w = preview_shown_width(room.width(), files.prefs.preview_width, side_by_side);
    const Rect r{room.max_x - w, room.min_y, room.max_x, room.max_y};
    if (begin_area("files-preview", r, c.preview)) {
        ImGui::SetCursorPos(ImVec2(10, 4));
        ImGui::BeginChild("preview-scroll", ImVec2(std::max(w - 20.0f, 1.0f), std::max(r.height() - 12.0f, 1.0f)));
        preview_pane(app);
        ImGui::EndChild();
    }
    ImGui::EndChild();
    // The left edge resizes the preview.
    ImGui::SetCursorScreenPos(ImVec2(r.min_x - 3.0f, r.min_y));
    // The grab strip reaches three points to each side of the edge. It is made after EndChild, so
    // it belongs to the page's window and not to the preview's.
    ImGui::InvisibleButton("files-preview-edge", ImVec2(6.0f, std::max(r.height(), 1.0f)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The width is measured from the right edge: with the room ending at 1200, a pointer at 900
    // gives 300. A saved width above half the page holds the range open only as long as it is
    // saved; on a page 1000 wide, dragging from 600 to 550 makes 550 the new maximum in the next
    // frame.
    if (ImGui::IsItemActive() && ImGui::IsMousePosValid())
        files.prefs.preview_width = std::clamp(room.max_x - ImGui::GetIO().MousePos.x, lo, hi);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min_x + 0.5f, r.min_y), ImVec2(r.min_x + 0.5f, r.max_y),
                                        u32(c.separator));
    return Rect{room.min_x, room.min_y, r.min_x, room.max_y};
}

void divider(FilesEnv& app, const PaneLayout& layout, const Rect& room, const PageColours& c) {
    if (!layout.divider) return;
    FilesState& files = app.files;
    const Rect& d = *layout.divider;
    const bool side_by_side = files.prefs.split != Split::Horizontal;
    ImGui::SetCursorScreenPos(ImVec2(d.min_x, d.min_y));
    ImGui::InvisibleButton("pane-divider", ImVec2(std::max(d.width(), 1.0f), std::max(d.height(), 1.0f)));
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(side_by_side ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(d.min_x, d.min_y), ImVec2(d.max_x, d.max_y),
                                              u32(hot ? c.divider_hot : c.divider_idle));
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        files.prefs.split_ratio = 0.5f;
    } else if (ImGui::IsItemActive() && ImGui::IsMousePosValid()) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // The ratio comes from the pointer's place in the room, not from summed movements, so
        // going past a limit and back leaves no offset. The room must be the one pane_layout was
        // given. No result leaves the stored ratio as it is.
        auto r = side_by_side ? divider_drag_ratio(m.x, room.min_x, room.width())
                              : divider_drag_ratio(m.y, room.min_y, room.height());
        if (r) files.prefs.split_ratio = *r;
    }
    if (ImGui::IsItemHovered()) hover_text("Drag to share the space; double-click to make the panes equal");
}

// A dragged item resting on a background tab for 0.6 s switches to it.
void hover_switch(FilesEnv& app, const gui::Frame& frame, std::size_t i, std::optional<std::size_t> hovered,
                  PaneRequests& req) {
    auto& hover = app.files.tab_hover;
    const double now = ImGui::GetTime();
    if (!hovered) {
        // One timer serves all the panes, so a pane clears it only when it owns it; otherwise an
        // unhovered pane would restart the other's count each frame.
        if (hover && hover->pane == i) hover.reset();
        return;
    }
    if (hover && hover->pane == i && hover->tab == *hovered) {
        if (now - hover->since > 0.6) {
            req.switch_tab = *hovered;
            hover.reset();
        } else {
            // A resting pointer sends no input, so another frame is asked for to let the wait run
            // out.
            frame.request_repaint_after(std::chrono::milliseconds(50));
        }
        return;
    }
    // Reaching a different tab, or the same index in another pane, starts the count from zero.
    hover = TabHover{i, *hovered, now};
}

// The tab row of pane `i`: the tabs and the "+" button.
void tab_row(FilesEnv& app, const gui::Frame& frame, std::size_t i, const Rect& row, bool active, const FilesPalette& pal, PaneRequests& req) {
    Pane& pane = app.files.panes[i];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(row.min_x, row.max_y - 0.5f), ImVec2(row.max_x, row.max_y - 0.5f), u32(pal.line));
    const float w = row.width();
    // The same formula stands in tab_width and plus_button_left; changing it in one place alone
    // would part the strip's end from the button.
    const float avail = std::max(w - 38.0f, 80.0f);
    const float tw = tab_width(w, pane.tabs.size());
    // The strip ends with its last tab, so the "+" beside it is never under it.
    const float tabs_w = std::min(avail, tw * static_cast<float>(std::max<std::size_t>(pane.tabs.size(), 1)));
    const Rect strip{row.min_x + 6.0f, row.min_y, row.min_x + 6.0f + tabs_w, row.max_y};
    TabStripOut out;
    if (begin_area("fm-tabs", strip, std::nullopt)) {
        const TabColours colours{u32(pal.base), u32(pal.line),       u32(pal.hover),     u32(pal.accent),
                                 u32(pal.text), u32(pal.text_strong), u32(pal.text_muted)};
        ImGui::SetCursorScreenPos(ImVec2(strip.min_x, strip.min_y));
        tab_strip(app, i, pane.current, tw, colours, active, req, out);
    }
    ImGui::EndChild();
    hover_switch(app, frame, i, out.hover, req);
    // A favourite dropped on a tab shows in that tab.
    if (out.favourite_dropped && out.favourite_dropped->first < pane.tabs.size()) {
        // The tab becomes current at once while the move to the folder waits in the request, so by
        // the time that is applied it meets the tab that was dropped on.
        pane.current = out.favourite_dropped->first;
        req.go_to = Location::folder(out.favourite_dropped->second);
    }
    // "+": a new tab at the place of the current one.
    const float left = row.min_x + plus_button_left(w, pane.tabs.size());
    ImGui::SetCursorScreenPos(ImVec2(left, row.min_y + 4.0f));
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("tab-plus", ImVec2(26, 26));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
        dl->AddRectFilled(ImVec2(left, row.min_y + 4.0f), ImVec2(left + 26, row.min_y + 30.0f), u32(pal.hover), 5.0f);
    ImFont* font = ImGui::GetFont();
    const ImVec2 plus = font->CalcTextSizeA(17.0f, 1e9f, 0, "+");
    dl->AddText(font, 17.0f, ImVec2(left + 13.0f - plus.x / 2, row.min_y + 17.0f - plus.y / 2),
                u32(hovered ? pal.text_strong : pal.text_muted), "+");
    if (hovered) hover_text("New tab (Ctrl+T)");
    // Only asked for here: the tabs stay unchanged until the list is drawn and apply_pane_output
    // runs.
    if (clicked) req.open_in_new_tab = pane.tab().place();
}

// real_focus is the pane that has the keyboard, passed by value because files.focused is borrowed
// below. A press changes the local copy, so this pane already looks focused in the same frame,
// while a pane drawn before it keeps its old look until the next.
void draw_pane(FilesEnv& app, const gui::Frame& frame, std::size_t i, const Rect& r, std::size_t real_focus, const FilesPalette& pal) {
    FilesState& files = app.files;
    // The panes use the same child names, such as "pane" and "fm-tabs"; the pushed index keeps
    // their ImGui state apart.
    ImGui::PushID(static_cast<int>(i));
    if (begin_area("pane", r, std::nullopt)) {
        // A press the pane itself receives focuses it and gives the lists the
        // keys; one that a menu, popup or modal window over it takes does not.
        const bool pane_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy);
        if (pane_hovered && ImGui::IsMousePosValid() &&
            (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2))) {
            const ImVec2 m = ImGui::GetIO().MousePos;
            if (r.contains(m.x, m.y)) {
                if (real_focus != i) files.typed_path.reset();
                real_focus = i;
                files.lists_have_keys = true;
            }
        }
        const bool focused = real_focus == i;
        const bool active = focused || files.panes.size() == 1;
        // Calls such as files.go_to take no pane index and act on the focused pane, so the pane
        // being drawn poses as focused until the end of this function.
        files.focused = i;
        PaneRequests req;
        // The pane bar.
        ImGui::SetCursorScreenPos(ImVec2(r.min_x + 6.0f, r.min_y + 4.0f));
        const float bar_top = r.min_y;
        // The bar never draws outside its pane.
        ImGui::PushClipRect(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), true);
        std::optional<Location> place = pane_bar(app, i, focused, req);
        ImGui::PopClipRect();
        // Done before the tab row and the list are drawn, so both already show the new place in
        // this frame.
        if (place) files.go_to(std::move(*place));
        const float bar_bottom = std::max(ImGui::GetCursorScreenPos().y + 2.0f, bar_top + 30.0f);
        // The tab row.
        const Rect row{r.min_x, bar_bottom, r.max_x, std::min(bar_bottom + kTabRowHeight, r.max_y)};
        tab_row(app, frame, i, row, active, pal, req);
        // The list area.
        const Rect list{r.min_x, row.max_y, r.max_x, std::max(row.max_y, r.max_y)};
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(list.min_x, list.min_y), ImVec2(list.max_x, list.max_y), u32(pal.base));
        if (begin_area("list", list, pal.base)) {
            // A copy, so the path handed to file_list does not hang on the tab while the list is
            // drawn.
            const Location place = files.panes[i].tab().place();
            if (place.is_computer()) computer_page(app, req);
            else file_list(app, list, i, focused, *place.dir, req);
        }
        ImGui::EndChild();
        if (focused && files.panes.size() >= 2)
            dl->AddLine(ImVec2(list.min_x, list.min_y + 0.5f), ImVec2(list.max_x, list.min_y + 0.5f),
                        u32(focus_line_colour(pal.base, pal.accent)));
        // Must run while files.focused is still this pane, or the requests would land on the one
        // with the real focus.
        apply_pane_output(app, std::move(req));
    }
    ImGui::EndChild();
    if (gui::attached_draw_log()) gui::note_last_item(gui::DrawSource::PaneBar, fmt::format("pane {}", i));
    ImGui::PopID();
    // The real focus comes back here, clamped because the applied requests can leave fewer panes
    // than before.
    files.focused = files.panes.empty() ? 0 : std::min(real_focus, files.panes.size() - 1);
}

}  // namespace

void files_page(FilesEnv& app, gui::Frame& frame, const Rect& area) {
    FilesState& files = app.files;
    const bool dark = current_palette().dark;
    const PageColours colours = page_colours(dark);
    const FilesPalette pal = files_palette(dark);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    TransferQueue& transfers = app.commands_env.transfers;
    if (!transfers.prefs && transfers.open) transfers.prefs = files.prefs.remote_desk.transfers;
    Rect room = transfers_slot(transfers, area, std::chrono::steady_clock::now());
    // F1 over the Transfers panel opens its section of the Remote page.
    if (room.max_y < area.max_y)
        register_help_region(app.help_regions, Rect{area.min_x, room.max_y, area.max_x, area.max_y},
                             "views/remote.md#transfers");
    // The dock is taken off before the preview, so it spans the full width and the preview ends
    // above it.
    room = dock_slot(app, frame, room, colours);
    room = preview_slot(app, room, colours);
    // Laid out before the divider handles the pointer, so a drag moves the panes in the next
    // frame.
    const PaneLayout layout = pane_layout(room, files.panes.size(), files.prefs.split, files.prefs.split_ratio);
    divider(app, layout, room, colours);
    bool over_pane = false;
    if (ImGui::IsMousePosValid()) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        for (const Rect& r : layout.panes) over_pane = over_pane || r.contains(m.x, m.y);
    }
    files_page_keys(app, frame, over_pane);
    // The keys may just have opened or closed a pane: a new one has no rectangle until the next
    // frame, and a closed one must not be indexed.
    const std::size_t n = std::min(layout.panes.size(), files.panes.size());
    // The size is tested again on each turn because the requests of one pane can remove the next.
    for (std::size_t i = 0; i < n && i < files.panes.size(); ++i) {
        // Read afresh for each pane, since a press in the one before may have moved the focus.
        const std::size_t real_focus = files.focused;
        draw_pane(app, frame, i, layout.panes[i], real_focus, pal);
    }
    ImGui::PopStyleVar();
}

void dock_map_section(FilesEnv& app, const Rect& area, bool enabled) {
    (void)app;
    (void)area;
    ImGui::BeginDisabled(!enabled);
    section_frame([] { ImGui::TextDisabled("Map"); });
    ImGui::EndDisabled();
}

}  // namespace quill
