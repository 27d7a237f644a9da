/*
 * Draws a pane's tabs in one row and turns clicks, drags and drops on them into entries of
 * PaneRequests, along with the menus that belong to tabs and folders. The strip never changes the
 * tabs itself, so the indices used while drawing stay valid throughout the loop; whoever applies
 * the requests does that later. The one state it keeps between frames is `files.tab_drag`, shared
 * by all panes, which names the pane and index of the tab being dragged.
 */
#include "app/files/tab_strip.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/files/files_env.hpp"
#include "app/remote/server_windows.hpp"
#include "base/path.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "app/files/files_commands.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/new_menu.hpp"
#include "app/files/sidebar.hpp"
#include "app/files/site_manager.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

constexpr float kTabHeight = 30.0f;

// Records the last item drawn, so it has to follow its widget before another one is submitted. The
// result can be null, and then there is nothing to mark.
void note(std::string_view name, bool enabled = true) {
    if (gui::DrawnControl* c = gui::note_last_item(gui::DrawSource::Tabs, name)) c->enabled = enabled;
}

// Three looks that exclude each other: current, hovered, or plain with a line at the right edge.
// The line is left out beside the current tab and after the last one: of four tabs with index 1
// current, only tab 2 draws it, between itself and tab 3.
void draw_tab_background(ImDrawList* draw, ImVec2 min, ImVec2 max, bool current, bool hovered, bool last,
                         bool next_current, bool focused, const TabColours& colours) {
    if (current) {
        draw->AddRectFilled(min, ImVec2(max.x, max.y + 1), colours.current_fill, 6.0f, ImDrawFlags_RoundCornersTop);
        draw->AddRect(min, ImVec2(max.x, max.y + 1), colours.line, 6.0f, ImDrawFlags_RoundCornersTop);
        // Painted after the outline to cover its bottom edge, so that the current tab runs into
        // what lies below it without a line between.
        draw->AddRectFilled(ImVec2(min.x + 1, max.y - 1), ImVec2(max.x - 1, max.y + 1.5f), colours.current_fill);
        draw->AddRectFilled(ImVec2(min.x + 6, min.y), ImVec2(max.x - 6, min.y + 2), focused ? colours.accent : colours.line,
                            1.0f);
    } else if (hovered) {
        draw->AddRectFilled(ImVec2(min.x + 1, min.y + 2), ImVec2(max.x - 1, max.y - 2), colours.hover_fill, 6.0f,
                            ImDrawFlags_RoundCornersTop);
    } else if (!last && !next_current) {
        draw->AddLine(ImVec2(max.x - 0.5f, min.y + 7), ImVec2(max.x - 0.5f, max.y - 7), colours.line);
    }
}

}  // namespace

// The order of the cases matters: `place.dir` is read only once the computer view is ruled out.
// The top folder of a server has no name of its own and shows the server, as "deploy@build01", or
// "build01" without a user. Other folders show their last component, and a path that has none is
// shown whole.
std::string tab_label(const Location& place) {
    if (place.is_computer()) return "This PC";
    const std::string& path = *place.dir;
    if (auto server = parse_server_path(path); server && server->path == "/")
        return server->user.empty() ? server->host : fmt::format("{}@{}", server->user, server->host);
    std::string name = quill::display(quill::name(path));
    if (name.empty()) return path_display(path);
    return name;
}

// Gives the swap (from, to) with a direct neighbour, or none. With tabs at 0–100, 100–200 and
// 200–300 and tab 1 dragged, a pointer left of 50 gives (1, 0), one right of 250 gives (1, 2), and
// between them nothing moves. After the first swap the way back starts only right of 150, so the
// tabs don't flicker. A pointer that jumps several tabs is caught up one swap per call.
std::optional<std::pair<std::size_t, std::size_t>> tab_drag_move(const std::vector<std::pair<float, float>>& edges,
                                                                 std::size_t dragged, float pointer_x) {
    if (dragged >= edges.size()) return std::nullopt;
    if (dragged > 0) {
        const auto [left, right] = edges[dragged - 1];
        if (pointer_x < (left + right) / 2) return std::pair{dragged, dragged - 1};
    }
    if (dragged + 1 < edges.size()) {
        const auto [left, right] = edges[dragged + 1];
        if (pointer_x > (left + right) / 2) return std::pair{dragged, dragged + 1};
    }
    return std::nullopt;
}

void tab_strip(FilesEnv& app, std::size_t pane_index, std::size_t current, float tab_width, const TabColours& colours,
               bool focused, PaneRequests& requests, TabStripOut& out) {
    FilesState& files = app.files;
    if (pane_index >= files.panes.size()) return;
    Pane& pane = files.panes[pane_index];
    const std::size_t count = pane.tabs.size();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    std::vector<std::pair<float, float>> edges;
    ImGui::PushID("tabs");
    ImGui::PushID(static_cast<int>(pane_index));
    // Every tab on the strip's own line, whatever its close button moved;
    // a strip too short for its tabs shifts them left so that the current
    // one stays in view.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float current_right = static_cast<float>(current + 1) * tab_width;
    // With tabs 120 wide, a window of 800 and tab 7 current, its right edge would be at 960; the
    // shift of 160 puts it at 680 to 800. With tab 2 current the edge is at 360 and the shift
    // stays 0.
    const float shift = std::max(current_right - ImGui::GetWindowWidth(), 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const Location place = pane.tabs[i].place();
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(ImVec2(origin.x - shift + static_cast<float>(i) * tab_width, origin.y));
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + tab_width, min.y + kTabHeight);
        edges.emplace_back(min.x, max.x);
        // The tab lets its close button, drawn over it later, take the pointer.
        ImGui::InvisibleButton("tab", ImVec2(tab_width, kTabHeight),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle |
                                   ImGuiButtonFlags_AllowItemOverlap);
        ImGui::SetItemAllowOverlap();
        const bool hovered = ImGui::IsItemHovered();
        const bool is_current = i == current;
        const bool clicked_left = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        const bool clicked_middle = ImGui::IsItemClicked(ImGuiMouseButton_Middle);
        const bool right_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        // Only the first frame of a drag sets this. After a swap ImGui still holds the button of
        // the old index active, and without the last condition that would set the drag back to the
        // old place.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !files.tab_drag)
            files.tab_drag = std::pair{pane_index, i};
        // The computer view has no folder to drop into and so is no target.
        if (place.dir)
            if (auto dropped = drop_target(app.drop_claimed, Response{.hovered = hovered, .rect = Rect{min.x, min.y, max.x, max.y}},
                                           *place.dir))
                requests.drop = std::move(*dropped);
        // A favourite dragged from the sidebar opens in the tab it is dropped on.
        if (auto fav = take_dropped_favourite(Rect{min.x, min.y, max.x, max.y}, files.prefs.favourites))
            requests.go_to_in_tab = std::pair{i, Location::folder(std::move(*fav))};
        draw_tab_background(draw, min, max, is_current, hovered, i + 1 == count, i + 1 == current, focused, colours);
        const float middle = (min.y + max.y) / 2 + 1;
        const std::string glyph = gui::label(place.is_computer() ? "🖳" : "🗀");
        const ImU32 glyph_colour = is_current && focused ? colours.accent : colours.glyph;
        draw->AddText(ImVec2(min.x + 10, middle - ImGui::GetFontSize() / 2), glyph_colour, glyph.c_str());
        // Over the close button the tab itself is not hovered, yet the button stays.
        const bool over_tab = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, max);
        // The only tab of a pane gets no cross, just as a middle click and the menu don't close
        // it.
        const bool close_shown = count > 1 && (is_current || hovered || over_tab);
        // The text begins 28 from the left, after the glyph. A tab 160 wide leaves it 160 - 24 -
        // 28 = 108 with the cross and 124 without.
        const float clip_right = max.x - (close_shown ? 24.0f : 8.0f);
        const std::string text =
            end_ellipsis(gui::label(tab_label(place)), clip_right - (min.x + 28), [](std::string_view t) {
                return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
            });
        // Noted here, while the tab's button is still the last item; further down that may be the
        // close button.
        if (gui::attached_draw_log())
            if (gui::DrawnControl* c = gui::note_last_item(gui::DrawSource::Tabs, fmt::format("tab {} {}", pane_index, i)))
                c->value = text;
        draw->PushClipRect(ImVec2(min.x + 28, min.y), ImVec2(clip_right, max.y), true);
        draw->AddText(ImVec2(min.x + 28, middle - ImGui::GetFontSize() / 2),
                      is_current ? colours.current_text : colours.other_text, text.c_str());
        draw->PopClipRect();
        bool close_clicked = false, close_hovered = false;
        if (close_shown) {
            const ImVec2 keep = ImGui::GetCursorScreenPos();
            const ImVec2 centre(max.x - 13, middle);
            // A square of 16 around a centre 13 from the right edge covers the span from 21 to 5
            // before it, inside the 24 that the text leaves free.
            ImGui::SetCursorScreenPos(ImVec2(centre.x - 8, centre.y - 8));
            ImGui::PushID(fmt::format("tab-x-{}-{}", pane_index, i).c_str());
            close_clicked = ImGui::InvisibleButton("x", ImVec2(16, 16));
            if (gui::attached_draw_log()) note(fmt::format("tab-x {} {}", pane_index, i));
            close_hovered = ImGui::IsItemHovered();
            if (close_hovered) {
                draw->AddRectFilled(ImVec2(centre.x - 8, centre.y - 8), ImVec2(centre.x + 8, centre.y + 8),
                                    colours.hover_fill, 3.0f);
                ImGui::SetTooltip("Close tab (%s)", gui::shortcut_text(gui::Key::W, gui::kCtrl).c_str());
            }
            ImGui::PopID();
            const std::string cross = gui::label("✖");
            const ImVec2 cross_size = ImGui::CalcTextSize(cross.c_str());
            draw->AddText(ImVec2(centre.x - cross_size.x / 2, centre.y - cross_size.y / 2), colours.other_text,
                          cross.c_str());
            ImGui::SetCursorScreenPos(keep);
            if (close_clicked) requests.close_tab = i;
        }
        // Tested by rectangle, because during a drag the item being dragged stays active and
        // others don't report hovering. The current tab is left out, as it is already showing.
        if (!is_current && ImGui::GetDragDropPayload() &&
            ImGui::IsMouseHoveringRect(min, max, false))
            out.hover = i;
        // Over the cross its own tooltip is wanted, not the path.
        if (hovered && !close_clicked && !close_hovered)
            ImGui::SetTooltip("%s", place.dir ? path_display(*place.dir).c_str() : "This PC");
        if (clicked_left && !close_clicked && !is_current) requests.switch_tab = i;
        if (clicked_middle && count > 1) requests.close_tab = i;
        // The popup's id includes the pane and the tab index, so the one name "tab-menu" opens the
        // menu of just this tab.
        if (right_clicked) ImGui::OpenPopup("tab-menu");
        if (ImGui::BeginPopup("tab-menu")) {
            tab_menu(place, i, count, requests);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::PopID();
    // Checked after the loop and for any pane, so a released button ends the drag even if the
    // pointer is no longer over a tab.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) files.tab_drag.reset();
    if (files.tab_drag && files.tab_drag->first == pane_index) {
        // Keeps the index under which the tab was drawn in this frame. If tab 2 passes the middle
        // of tab 3, this still says 2, while `tab_drag` already says 3 for the next frame.
        out.dragging = std::pair{files.tab_drag->second, ImGui::GetIO().MousePos.x};
        if (auto move = tab_drag_move(edges, out.dragging->first, out.dragging->second)) {
            // The swap is applied with the pane's requests; the drag follows
            // the tab to its new place.
            requests.swap_tabs = move;
            files.tab_drag->second = move->second;
        }
    }
}

// Fills requests for the tab at `index`; the new tab opens at the same place. Both closing items
// are greyed with a single tab, and the notes record that state by the same condition.
void tab_menu(const Location& place, std::size_t index, std::size_t tab_count, PaneRequests& requests) {
    if (ImGui::MenuItem("New Tab")) {
        requests.open_in_new_tab = place;
        ImGui::CloseCurrentPopup();
    }
    note("New Tab");
    if (ImGui::MenuItem("Close Tab", nullptr, false, tab_count > 1)) requests.close_tab = index;
    note("Close Tab", tab_count > 1);
    if (ImGui::MenuItem("Close Other Tabs", nullptr, false, tab_count > 1)) requests.close_other_tabs = index;
    note("Close Other Tabs", tab_count > 1);
}

// Adds its items to a menu that the caller has open. An address that doesn't parse as a server's
// simply lacks the terminal item.
void server_tab_menu(FilesEnv& app, const std::string& address, const std::string& root, bool connected) {
    auto server = parse_server_path(address);
    if (ImGui::MenuItem(gui::label("Connection Log…").c_str())) {
        // Without a known root the log is opened for the address itself.
        open_connection_log(app, root.empty() ? address : root);
        ImGui::CloseCurrentPopup();
    }
    // The protocol is tested first, so that for others than SFTP the item isn't even drawn.
    if (server && server->kind == RemoteKind::Sftp &&
        ImGui::MenuItem(gui::label("Open SSH Terminal Here…").c_str(),
                        gui::shortcut_text(gui::Key::T, gui::Mods{.ctrl = true, .alt = true}).c_str())) {
        run_files_command(app, FilesCommand{FilesCode::OpenSshTerminal, 0, std::nullopt, 0}, {address});
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::MenuItem("Disconnect", nullptr, false, connected)) {
        disconnect_server(address);
        app.ops.status = StatusMessage{"Disconnected.", false};
        ImGui::CloseCurrentPopup();
    }
    // A site counts whatever its folder, so a server saved with another folder isn't offered
    // again.
    if (!has_saved_site(app.files.prefs.sites, address)) {
        if (ImGui::MenuItem(gui::label("Save as Site…").c_str())) {
            open_site_manager_for_address(app, address);
            ImGui::CloseCurrentPopup();
        }
        note("Save as Site…");
    }
}

void new_submenu(FilesEnv& app, const std::string& folder, PaneRequests& requests) {
    // EndMenu belongs only to a BeginMenu that returned true, hence the early return.
    if (!ImGui::BeginMenu("New")) return;
    if (auto choice = new_item_menu(app)) {
        // Only notes the kind and the folder it is meant for; nothing is created while the menu is
        // drawn.
        requests.new_item = std::pair{new_item_kind(*choice), folder};
    }
    ImGui::EndMenu();
}

}  // namespace quill
