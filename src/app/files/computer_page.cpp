/*
 * Lays out the drives as clickable cards and turns clicks into requests. computer_page draws the
 * heading and either the cards or a line saying why there are none; each card is an invisible
 * button with its look painted over it through the draw list. Nothing is opened or scanned here:
 * the choices are written into PaneRequests for the caller to carry out.
 */
#include "app/files/computer_page.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/files/files_env.hpp"
#include "app/commands/pane_requests.hpp"
#include "app/files/files_palette.hpp"
#include "app/places/place_menus.hpp"
#include "app/files/sidebar.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

void drive_card_menu(const Drive& drive, bool is_favourite, PaneRequests& out) {
    // The result is kept first because hover_text has to follow the item it describes, before
    // anything else is drawn.
    const bool analyse = ImGui::MenuItem("Analyse This Drive");
    hover_text("Scan it and show its treemap in the analysis dock");
    if (analyse) out.command = std::pair{FilesCommand{FilesCode::AnalyseFolder}, std::vector{drive.root}};
    ImGui::Separator();
    place_menu(drive.root, is_favourite, false, out);
}

namespace {

void draw_drive_cards(FilesEnv& app, const std::vector<Drive>& drives, PaneRequests& out) {
    const bool dark = current_palette().dark;
    const FilesPalette pal = files_palette(dark);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured before the first card moves the cursor. With 600 pixels of room, the second card
    // starts at 260 and ends at 510, so it fits; the third would end at 770 and wraps.
    const float room = ImGui::GetContentRegionAvail().x;
    const float left_edge = ImGui::GetCursorScreenPos().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const Drive& d = drives[i];
        if (i > 0) {
            // Wraps onto the next line when the card would pass the right edge.
            ImGui::SameLine(0, 10);
            if (ImGui::GetCursorScreenPos().x + 250 > left_edge + room) ImGui::NewLine();
        }
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The button must accept all three mouse buttons for the middle and right clicks below.
        // Those queries refer to the last item submitted, so they are read before anything else is
        // added.
        ImGui::InvisibleButton("card", ImVec2(250, 58),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle |
                                   ImGuiButtonFlags_MouseButtonRight);
        const bool hovered = ImGui::IsItemHovered();
        const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        const bool middle = ImGui::IsItemClicked(ImGuiMouseButton_Middle);
        const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        hover_text(path_display(d.root));
        const float l = at.x, t = at.y, r = at.x + 250;
        dl->AddRectFilled(at, ImVec2(r, t + 58),
                          ImGui::GetColorU32(hovered ? style.Colors[ImGuiCol_FrameBgHovered] : style.Colors[ImGuiCol_FrameBg]), 6.0f);
        ImFont* big = ImGui::GetFont();
        const std::string glyph = gui::label(d.is_remote ? "\U0001F5A7" : "\U0001F5B4");
        const ImVec2 gs = big->CalcTextSizeA(22, 1e9f, 0, glyph.c_str());
        dl->AddText(big, 22, ImVec2(l + 12, t + 18 - gs.y / 2), sidebar_u32(pal.text), glyph.c_str());
        const std::string title = gui::label(drive_title(d.root, d.label));
        ImFont* strong = gui::fonts().strong ? gui::fonts().strong : big;
        const ImVec2 ts = strong->CalcTextSizeA(14, 1e9f, 0, title.c_str());
        // Cuts off a long title inside the card instead of letting it run over the next one.
        dl->PushClipRect(ImVec2(l + 44, t), ImVec2(r - 8, t + 58), true);
        dl->AddText(strong, 14, ImVec2(l + 44, t + 14 - ts.y / 2), sidebar_u32(pal.text_strong), title.c_str());
        dl->PopClipRect();
        // The bar is 194 pixels long, from 44 to 238 within the card, so half used fills 97. The
        // fill is capped at the full length, and nothing is painted at zero.
        const float used = used_fraction(d.total, d.free);
        dl->AddRectFilled(ImVec2(l + 44, t + 28), ImVec2(r - 12, t + 35), sidebar_u32(pal.inset), 2.0f);
        if (used > 0)
            dl->AddRectFilled(ImVec2(l + 44, t + 28), ImVec2(l + 44 + (r - 12 - l - 44) * std::min(used, 1.0f), t + 35),
                              sidebar_u32(usage_colour(used, pal.accent)), 2.0f);
        const std::string free = fmt::format("{} free of {}", format_size(d.free), format_size(d.total));
        const ImVec2 fs = big->CalcTextSizeA(12, 1e9f, 0, free.c_str());
        dl->AddText(big, 12, ImVec2(l + 44, t + 46 - fs.y / 2), sidebar_u32(pal.text_muted), free.c_str());
        if (clicked) out.go_to = Location::folder(d.root);
        if (middle) out.open_in_new_tab = Location::folder(d.root);
        // Opened and begun under the same pushed ID, so each drive has a menu of its own.
        if (secondary) ImGui::OpenPopup("card-menu");
        if (ImGui::BeginPopup("card-menu")) {
            drive_card_menu(d, app.files.is_favourite(d.root), out);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

}  // namespace

void computer_page(FilesEnv& app, PaneRequests& out) {
    ImGui::SetCursorPos(ImVec2(14, 14 + 4));
    ImGui::BeginGroup();
    large_heading("This PC");
    ImGui::Dummy(ImVec2(0, 6));
    const AnalysisPage& page = app.analysis;
    if (!page.drives.empty()) {
        const ImVec2 room = ImGui::GetContentRegionAvail();
        // The cards sit in a child window so that they can scroll under a fixed heading; the size
        // stays at 1 or more because BeginChild gives zero and negative sizes another meaning.
        ImGui::BeginChild("drive-cards", ImVec2(std::max(room.x - 14, 1.0f), std::max(room.y - 14, 1.0f)));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
        // Drawing works on a copy, so a change to the page's list meanwhile cannot upset the loop.
        const std::vector<Drive> drives = page.drives;
        draw_drive_cards(app, drives, out);
        ImGui::PopStyleVar();
        ImGui::EndChild();
    } else if (page.drive_job) {
        // Reached only with an empty list: drives already known stay on show while another search
        // runs.
        dim_text_line("Looking for drives…");
    } else {
        dim_text_line("No drives found.");
    }
    ImGui::EndGroup();
}

}  // namespace quill
