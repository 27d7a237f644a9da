/*
 * Draws the menu entries that set an item's colour or open its tags and note, and works out the
 * size of the colour dot. marks_menu_items wraps colour_menu in a submenu and turns the choice
 * into a FilesCommand. Nothing is changed here: the caller gets the command and has to carry it
 * out.
 */
#include "app/places/marks_menu.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "fsys/marks.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

// An icon 32 wide gives 7.04, while one 48 wide would give 10.56 and is held at 9.
float mark_dot_radius(float icon_width) { return std::clamp(0.22f * icon_width, 3.5f, 9.0f); }

std::optional<std::optional<std::uint8_t>> colour_menu(std::optional<std::uint8_t> current) {
    // Two levels of optional: an empty outer one means nothing was clicked this frame, an empty
    // inner one means the user chose to have no colour.
    std::optional<std::optional<std::uint8_t>> chosen;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* font = gui::fonts().size13 ? gui::fonts().size13 : ImGui::GetFont();
    for (std::size_t i = 0; i < kMarkColours.size(); ++i) {
        const MarkColour& c = kMarkColours[i];
        ImGui::PushID(static_cast<int>(i));
        // Read before the button, which moves the cursor on. The button itself draws nothing, so
        // the highlight, dot and name are painted at this spot, the highlight first to lie beneath
        // the others.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool clicked = ImGui::InvisibleButton("colour", ImVec2(150.0f, 22.0f));
        const ImVec2 to(at.x + 150.0f, at.y + 22.0f);
        if (ImGui::IsItemHovered())
            draw->AddRectFilled(at, to, ImGui::GetColorU32(style.Colors[ImGuiCol_HeaderHovered]), 3.0f);
        const float mid = at.y + 11.0f;
        draw->AddCircleFilled(ImVec2(at.x + 12.0f, mid), 6.0f, IM_COL32(c.rgb.r, c.rgb.g, c.rgb.b, 255), 20);
        const std::string name = current && *current == i ? fmt::format("{}  \u2714", c.name) : std::string(c.name);
        const std::string shown = gui::label(name);
        const float size = 13.0f;
        const float text_h = font->CalcTextSizeA(size, 1e9f, 0.0f, shown.c_str()).y;
        draw->AddText(font, size, ImVec2(at.x + 26.0f, mid - text_h / 2), ImGui::GetColorU32(ImGuiCol_Text), shown.c_str());
        ImGui::PopID();
        if (clicked) {
            chosen.emplace(static_cast<std::uint8_t>(i));
            // An InvisibleButton doesn't close the menu by itself as a menu item does.
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Separator();
    // emplace without a value fills the outer optional with an empty inner one. Assigning nullopt
    // would instead read as no choice.
    if (icon_menu_item(current.has_value(), "No Colour", "")) chosen.emplace();
    return chosen;
}

std::optional<FilesCommand> marks_menu_items(std::optional<std::uint8_t> current) {
    std::optional<FilesCommand> out;
    if (ImGui::BeginMenu(gui::label("Colour").c_str())) {
        if (auto chosen = colour_menu(current)) {
            FilesCommand c{FilesCode::SetColour};
            // The inner optional is passed on as it is, so an empty one asks for the colour to be
            // removed.
            c.colour = *chosen;
            out = c;
        }
        ImGui::EndMenu();
    }
    if (icon_menu_item(true, "Tags and Note\u2026", "")) out = FilesCommand{FilesCode::TagsAndNote};
    return out;
}

}  // namespace quill
