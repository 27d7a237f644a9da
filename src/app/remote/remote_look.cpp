/*
 * Draws the small shared pieces of the remote windows through immediate-mode ImGui calls, so they
 * run again in each frame and keep nothing between frames. confirm_row gets Escape through
 * key_pressed, and text goes through gui::label before it is drawn.
 */
#include "app/remote/remote_look.hpp"

#include <cmath>
#include <string>

#include "gui/fonts.hpp"

namespace quill {

bool key_pressed(ImGuiKey key, gui::FrameInput& input) {
    const bool pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
    // The frame's press is taken even when ImGui reports none, and only for these two keys.
    if (key == ImGuiKey_Escape) input.consume(gui::Key::Escape, gui::kNoMods);
    if (key == ImGuiKey_Enter) input.consume(gui::Key::Enter, gui::kNoMods);
    return pressed;
}

void form_row(std::string_view label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(gui::label(label).c_str());
    ImGui::TableNextColumn();
}

bool confirm_row(const char* yes_label, bool& yes, gui::FrameInput& input) {
    if (ImGui::Button(yes_label)) yes = true;
    ImGui::SameLine();
    // A `yes` already set on entry counts as an answer, and Escape is then neither asked for nor
    // consumed.
    bool answered = yes;
    if (ImGui::Button("Cancel")) answered = true;
    if (!answered && key_pressed(ImGuiKey_Escape, input)) answered = true;
    if (answered) ImGui::CloseCurrentPopup();
    return answered;
}

void coloured_line(std::string_view text, Rgba colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(colour));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Each dot is lit for a quarter second: at 0.6 s, 2.4 gives dot 2; at 0.8 s, 3.2 wraps to dot 0.
void spinner_line(std::string_view text) {
    // Three dots that take turns being bright.
    const int lit = static_cast<int>(std::fmod(ImGui::GetTime() * 4.0, 3.0));
    std::string dots;
    for (int i = 0; i < 3; ++i) dots += i == lit ? "\u25CF" : "\u00B7";
    ImGui::TextUnformatted(gui::label(dots).c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted(gui::label(text).c_str());
}

}  // namespace quill
