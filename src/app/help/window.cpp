#include "app/help/window.hpp"

#include <imgui.h>

#include "gui/widgets.hpp"

namespace quill {

void help_open_page(HelpState& help, std::string_view page) {
    help.open = true;
    help.page = std::string(page);
}

std::optional<std::string> help_window(HelpState& help, const std::string& renderer_text, bool is_admin) {
    help.hovered = false;
    if (help.about_open) {
        // A stand-in until the About window has its content.
        ImGui::SetNextWindowSize(ImVec2(360, 140), ImGuiCond_FirstUseEver);
        keep_next_window_inside("About Quillaton");
        if (ImGui::Begin("About Quillaton", &help.about_open, ImGuiWindowFlags_NoSavedSettings))
            ImGui::TextUnformatted("Quillaton");
        ImGui::End();
    }
    if (!help.open) return std::nullopt;
    ImGui::SetNextWindowSize(ImVec2(520, 360), ImGuiCond_FirstUseEver);
    keep_next_window_inside("Help");
    if (ImGui::Begin("Help", &help.open, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(help.page.c_str());
        ImGui::Separator();
        ImGui::TextDisabled("drawing: %s%s", renderer_text.c_str(), is_admin ? ", administrator" : "");
        help.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                              ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    ImGui::End();
    return std::nullopt;
}

}  // namespace quill
