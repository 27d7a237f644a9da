/*
 * Draws the bar with a pane's navigation buttons, its path and its filter. pane_bar draws the
 * buttons first, measures the room they leave and lets pane_bar_layout decide whether the path
 * fits there or needs a second row. path_bar then shows either the typed path or the clickable
 * parts that breadcrumb builds, dropping leading parts by first_shown_part. A click on a part
 * comes back as the chosen Location, while middle clicks, drops and part menus go into
 * PaneRequests. The drawing code works on the focused pane and its current tab.
 */
#include "app/files/pane_bar.hpp"

#include "app/browser/path_box.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/files/files_env.hpp"
#include "app/files/site_manager.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/files/address_commands.hpp"
#include "app/files/filter_box.hpp"
#include "app/files/files_palette.hpp"
#include "base/utf8.hpp"
#include "app/files/list_items.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// The height of the path's background, and also the side of one filter button in the width sums of
// pane_bar_widths.
constexpr float kBarHeight = 24.0f;

// Splits at slashes and drops empty pieces, so "//a//b/" gives "a" and "b". The pieces are views
// into `path`, which must outlive them.
std::vector<std::string_view> pieces_of(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string server_part_label(const ServerPath& server) {
    return fmt::format("🌐 {}", server.user.empty() ? server.host : fmt::format("{}@{}", server.user, server.host));
}

// Works on a copy, so one parsed server can give the address of each folder above the place shown.
std::string server_address(const ServerPath& server, std::string path) {
    ServerPath at = server;
    at.path = std::move(path);
    return at.root_text() + (at.path == "/" ? "/" : at.path);
}

}  // namespace

// Each part carries the whole path up to itself, so a click needs no further joining: "/home/docs"
// gives This PC, "/", "home" leading to "/home" and "docs" leading to "/home/docs".
std::vector<BreadcrumbPart> breadcrumb(const Location& place) {
    std::vector<BreadcrumbPart> parts{{"🖳 This PC", std::nullopt}};
    if (place.is_computer()) return parts;
    const std::string& path = *place.dir;
    if (auto server = parse_server_path(path)) {
        parts.push_back({server_part_label(*server), Location::folder(server_address(*server, "/"))});
        std::string so_far;
        for (auto piece : pieces_of(server->path)) {
            so_far += "/";
            so_far += piece;
            parts.push_back({std::string(piece), Location::folder(server_address(*server, so_far))});
        }
        return parts;
    }
    std::string so_far;
    if (path.starts_with('/')) {
        so_far = "/";
        parts.push_back({"🖴 /", Location::folder("/")});
    }
    for (auto piece : pieces_of(path)) {
        // No slash goes before the first piece of a relative path, nor a second one after the
        // root's "/".
        if (!so_far.empty() && !so_far.ends_with('/')) so_far += '/';
        so_far += piece;
        // Dot pieces stay in the path but get no part of their own: "/a/../b" shows "a" and "b",
        // and "b" leads to "/a/../b". Skipping them before so_far is extended would make later
        // parts lead elsewhere.
        if (piece == "." || piece == "..") continue;
        parts.push_back({path_display(std::string(piece)), Location::folder(so_far)});
    }
    return parts;
}

// With widths 100, 80, 120 and 60 in a bar of 300, the total of 360 exceeds 260, so the first part
// goes; the remaining 260 no longer exceeds it and the result is 1. The last part stays however
// narrow the bar is, and an empty list gives 0.
std::size_t first_shown_part(const std::vector<float>& part_widths, float width) {
    float total = 0;
    for (float w : part_widths) total += w;
    std::size_t first = 0;
    while (total > width - 40.0f && part_widths.size() - first > 1) total -= part_widths[first++];
    return first;
}

// A row of 600 without a search keeps 98 for the buttons, gives the filter 150 and the path 600 -
// 150 - 98 - 8 = 344; the filter is then reported as 142 after its margin. An active search keeps
// room for a second button, 126 in all.
PaneBarWidths pane_bar_widths(float row, bool searching_with_text) {
    PaneBarWidths widths;
    widths.buttons = (4.0f + kBarHeight) * (searching_with_text ? 2.0f : 1.0f) + 70.0f;
    float filter = std::clamp(0.3f * row, 60.0f, 150.0f);
    float path = row - filter - widths.buttons - 8.0f;
    // A path under 70 is left out and the filter takes its room. A row of 200 would leave the path
    // 34, so the filter becomes 200 - 98 - 4 = 98, reported as 90.
    if (path < 70.0f) {
        path = 0;
        filter = std::min(row - widths.buttons - 4.0f, 150.0f);
    }
    widths.path = path;
    // A filter under 50 is reported as 0, which makes pane_bar ask filter_box for the buttons
    // alone. A row of 140 ends here, with only 38 left.
    widths.filter = filter >= 50.0f ? filter - 8.0f : 0.0f;
    return widths;
}

// The path needs about 252 beside the buttons, or about 292 during a search, before it stays on
// the first row. The second row can be too narrow as well; path is then 0 with second_row set, and
// pane_bar handles that case.
PaneBarLayout pane_bar_layout(float beside_buttons, float whole_row, bool searching_with_text) {
    PaneBarLayout layout;
    layout.widths = pane_bar_widths(beside_buttons, searching_with_text);
    layout.row = beside_buttons;
    if (layout.widths.path > 0) return layout;
    // Too narrow for the path beside the buttons: the path and the filter
    // take a row of their own under them.
    layout.second_row = true;
    layout.row = whole_row;
    layout.widths = pane_bar_widths(whole_row, searching_with_text);
    return layout;
}

// Stores the pane together with the text, because path_bar and pane_bar show the typed path only
// where typed_path_pane matches. The Computer view has no folder, so typing starts there with
// empty text.
void begin_path_typing(FilesEnv& app) {
    FilesPanes& files = app.files;
    if (files.panes.empty()) return;
    const Location& place = files.tab().place();
    files.typed_path = place.dir ? path_display(*place.dir) : std::string();
    files.typed_path_pane = files.focused;
    app.browser_env.path_box.reset_suggestions();
    app.browser_env.path_box.just_opened = true;
}

void nav_buttons(bool can_back, bool can_forward, const std::optional<Location>& above, FilesPanes& files) {
    using gui::Key;
    const std::string back = fmt::format("Back ({})", gui::shortcut_text(Key::Left, gui::Mods{.alt = true}));
    const std::string forward = fmt::format("Forward ({})", gui::shortcut_text(Key::Right, gui::Mods{.alt = true}));
    const std::string up =
        fmt::format("Up to the enclosing folder (Backspace or {})", gui::shortcut_text(Key::Up, gui::Mods{.alt = true}));
    auto button = [](bool enabled, const char* glyph, const std::string& hover) {
        ImGui::BeginDisabled(!enabled);
        const bool clicked = ImGui::Button(gui::label(glyph).c_str(), ImVec2(26.0f, 22.0f));
        ImGui::EndDisabled();
        // A disabled item doesn't count as hovered by default, so without this flag the greyed
        // buttons would show no tooltip.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover.c_str());
        return clicked && enabled;
    };
    if (button(can_back, "⏴", back)) files.go_back();
    ImGui::SameLine(0, 2);
    if (button(can_forward, "⏵", forward)) files.go_forward();
    ImGui::SameLine(0, 2);
    if (button(above.has_value(), "⏶", up)) files.go_up();
    ImGui::SameLine(0, 2);
    if (button(true, "⟳", "Read the folder again (F5)")) files.refresh();
}

std::optional<Location> path_bar(FilesEnv& app, float width, PaneRequests& requests) {
    FilesState& files = app.files;
    const std::size_t pane = files.focused;
    if (files.typed_path && files.typed_path_pane == pane)
        return path_box(app, files.typed_path, width, pane, files.tab().place());
    ImGui::PushID("files-path");
    ImGui::PushID(static_cast<int>(pane));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, kBarHeight);
    // The parts drawn over the background take their own clicks.
    const bool background_clicked = ImGui::InvisibleButton("bg", size);
    // Without this the background would keep the hover to itself, and the part buttons laid over
    // it could not be clicked.
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
        ImGui::SetTooltip("%s", "Click to type a path (Ctrl+L, Alt+D or F4). Type > for commands, @ for favourites");
    const FilesPalette palette = files_palette(current_palette().dark);
    auto packed = [](Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); };
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    draw->AddRectFilled(origin, end, packed(palette.inset), 5.0f);
    draw->AddRect(origin, end, packed(hovered ? palette.text_muted : palette.line), 5.0f);

    const auto parts = breadcrumb(files.tab().place());
    std::vector<float> widths;
    // The 16 is the left and right frame padding of 8 pushed below for the part buttons; the two
    // must change together or the fit is judged with wrong widths.
    for (const auto& part : parts) widths.push_back(ImGui::CalcTextSize(gui::label(part.label).c_str()).x + 16.0f);
    const std::size_t first = first_shown_part(widths, width);
    std::optional<Location> chosen;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 4.0f, origin.y));
    // One push clips both the drawing and the window's items; a second push
    // straight on the draw list would leave the window's clip narrowed after
    // the pops.
    ImGui::PushClipRect(ImVec2(origin.x + 1, origin.y + 1), ImVec2(end.x - 1, end.y - 1), true);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 3.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    if (first > 0) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextDisabled("%s", gui::label("…").c_str());
        ImGui::SameLine(0, 2);
    }
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (i > first) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextDisabled("%s", gui::label("›").c_str());
            ImGui::SameLine(0, 2);
        }
        ImGui::PushID(static_cast<int>(i));
        const bool last = i + 1 == parts.size();
        // The last part is the place already shown, so a plain click on it does nothing here. A
        // middle click still opens it in a new tab.
        if (ImGui::Button(gui::label(parts[i].label).c_str()) && !last)
            chosen = parts[i].place.value_or(Location::computer());
        if (ImGui::IsItemClicked(ImGuiMouseButton_Middle))
            requests.open_in_new_tab = parts[i].place.value_or(Location::computer());
        // The This PC part has no folder behind it, so it takes no drops and has no menu.
        if (parts[i].place)
            if (auto dropped = drop_target(app.drop_claimed, Response{.hovered = ImGui::IsItemHovered(), .rect = last_item_rect()},
                                           *parts[i].place->dir))
                requests.drop = std::move(*dropped);
        if (parts[i].place && ImGui::BeginPopupContextItem("part-menu")) {
            folder_item_menu(*parts[i].place->dir, files.panes.size() >= 2, files.is_favourite(*parts[i].place->dir),
                             requests);
            ImGui::EndPopup();
        }
        ImGui::PopID();
        ImGui::SameLine(0, 2);
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
    // The parts may end short of the bar or be clipped, so the cursor is put at the bar's right
    // end and an empty item of full height is added. The enclosing group then covers the whole
    // bar, and what follows lines up beside it.
    ImGui::SetCursorScreenPos(ImVec2(end.x, origin.y));
    ImGui::Dummy(ImVec2(0, size.y));
    ImGui::PopID();
    ImGui::PopID();
    // Typing starts only if no part was chosen in the same frame, so navigation wins over the
    // background click.
    if (background_clicked && !chosen) begin_path_typing(app);
    return chosen;
}

std::optional<Location> pane_bar(FilesEnv& app, std::size_t pane, bool focused, PaneRequests& requests) {
    FilesState& files = app.files;
    const Tab& tab = files.tab();
    const float left = ImGui::GetCursorScreenPos().x;
    // Measured before the buttons are drawn, since a second row starts again at `left` and has
    // this full width.
    const float whole_row = ImGui::GetContentRegionAvail().x;
    section_frame([&] {
        nav_buttons(!tab.history.back.empty(), !tab.history.forward.empty(), path_parent(tab.place()), files);
    });
    ImGui::SameLine(0, 2);
    const Pane& current = files.pane();
    // Filter text of nothing but white space doesn't count as a search, so no room is kept for the
    // second button.
    const bool searching = current.search_subfolders &&
                           current.filter.find_first_not_of(" \t\r\n") != std::string::npos;
    const PaneBarLayout layout = pane_bar_layout(ImGui::GetContentRegionAvail().x, whole_row, searching);
    if (layout.second_row) {
        ImGui::NewLine();
        ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y + 4.0f));
    }
    const std::string suffix = fmt::format(" {}", pane);
    std::optional<Location> chosen;
    // Each of the three branches below closes this group exactly once. A new branch must do so
    // too, because ImGui needs its groups balanced.
    ImGui::BeginGroup();
    if (layout.widths.path > 0) {
        chosen = path_bar(app, layout.widths.path, requests);
        ImGui::EndGroup();
        gui::note_last_item(gui::DrawSource::PaneBar, "path" + suffix);
        ImGui::SameLine(0, 4);
    } else if (files.typed_path && files.typed_path_pane == pane) {
        // With no room for the path, the typed path takes the whole bar,
        // the filter's place included, until Enter or Escape.
        chosen = path_box(app, files.typed_path, std::max(layout.row - 4.0f, 40.0f), pane, tab.place());
        ImGui::EndGroup();
        gui::note_last_item(gui::DrawSource::PaneBar, "path-box" + suffix);
        return chosen;
    } else {
        ImGui::EndGroup();
    }
    ImGui::BeginGroup();
    filter_box(app, files.focused, focused, layout.widths.filter > 0, layout.widths.filter);
    ImGui::EndGroup();
    gui::note_last_item(gui::DrawSource::PaneBar, "filter" + suffix);
    return chosen;
}

void sites_button(FilesEnv& app) {
    if (ImGui::Button(gui::label("🗄 Sites").c_str())) open_site_manager_for_focus(app);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Site Manager: saved servers, groups and sign-ins");
}

}  // namespace quill
