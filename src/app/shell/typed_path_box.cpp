/*
 * Shows a modal path prompt and reports each frame whether it was answered. The typed text lives
 * in the caller's TypedPath, so it lasts between frames.
 */
#include "app/shell/typed_path_box.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {

TypedPathAnswer typed_path_window(TypedPath& box, gui::FrameInput& input) {
    // A closed popup is opened again on the next call, so the caller must stop calling after Go or
    // Cancel.
    if (!ImGui::IsPopupOpen(box.title.c_str())) ImGui::OpenPopup(box.title.c_str());
    TypedPathAnswer answer = TypedPathAnswer::Open;
    if (ImGui::BeginPopupModal(box.title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        text_line(box.prompt);
        ImGui::SetNextItemWidth(360);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::InputText("##typed-path", &box.text, ImGuiInputTextFlags_EnterReturnsTrue)) answer = TypedPathAnswer::Go;
        if (ImGui::Button(box.go.c_str())) answer = TypedPathAnswer::Go;
        ImGui::SameLine();
        // Checked last, so Cancel wins if both answers fall in one frame.
        if (ImGui::Button("Cancel") || input.consume(gui::Key::Escape, gui::kNoMods) > 0) answer = TypedPathAnswer::Cancel;
        if (answer != TypedPathAnswer::Open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    return answer;
}

}  // namespace quill
