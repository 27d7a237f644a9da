/*
 * Keeps the saved workspace records, a plain help window and the Settings window in simple form.
 * The load and save functions pass straight to the record store, with the fields named by the
 * RecordFields specialisations. The two windows are drawn anew in each frame while their open flag
 * is set; the Settings window edits its working copy and tells the caller by a number what to do
 * with it.
 */
#include "app/placeholders.hpp"

#include <imgui.h>

#include "gui/fonts.hpp"
#include "store.hpp"

namespace quill {

std::optional<FilesPrefs> load_files_prefs(SettingsStore& store, std::string_view key) {
    return load_record<FilesPrefs>(store, key);
}
void save_files_prefs(SettingsStore& store, std::string_view key, const FilesPrefs& prefs) {
    save_record(store, key, prefs);
}
std::optional<CustomPrefs> load_custom_prefs(SettingsStore& store, std::string_view key) {
    return load_record<CustomPrefs>(store, key);
}
void save_custom_prefs(SettingsStore& store, std::string_view key, const CustomPrefs& prefs) {
    save_record(store, key, prefs);
}

std::optional<TileRenderer> TileRenderer::create(bool gpu_available) {
    (void)gpu_available;
    // There is no renderer whatever the argument says, so callers must be able to draw without
    // one.
    return std::nullopt;
}

void help_open_page(HelpState& help, std::string_view page) {
    help.open = true;
    help.page = std::string(page);
}

std::optional<std::string> help_window(HelpState& help, const std::string& renderer_text, bool is_admin) {
    // Reset first, so that a closed or folded window does not keep the value of an earlier frame.
    help.hovered = false;
    if (!help.open) return std::nullopt;
    ImGui::SetNextWindowSize(ImVec2(520, 360), ImGuiCond_FirstUseEver);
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

// Returns 2 when OK or Apply was pressed, 1 when a choice changed in this frame without either,
// and 0 otherwise.
int SettingsWindow::show() {
    if (!open) {
        rect.reset();
        return 0;
    }
    int result = 0;
    // Taken anew in each frame, so a change is reported once: picking Dark gives 1 in that frame
    // and 0 in the next.
    Settings before = working;
    if (ImGui::Begin("Settings", &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Theme");
        // The button numbers 0, 1 and 2 are cast straight to and from Theme, so they must keep
        // step with the order of its values; the units below work the same way.
        int theme = static_cast<int>(working.theme);
        ImGui::RadioButton("System", &theme, 0);
        ImGui::SameLine();
        ImGui::RadioButton("Dark", &theme, 1);
        ImGui::SameLine();
        ImGui::RadioButton("Light", &theme, 2);
        working.theme = static_cast<Theme>(theme);
        ImGui::TextUnformatted("Size units");
        int units = static_cast<int>(working.units);
        ImGui::RadioButton("Binary (1 KB = 1024 bytes)", &units, 0);
        ImGui::RadioButton("Decimal (1 kB = 1000 bytes)", &units, 1);
        working.units = static_cast<SizeUnits>(units);
        ImGui::Separator();
        if (ImGui::Button("  OK  ")) {
            result = 2;
            open = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) open = false;
        ImGui::SameLine();
        if (ImGui::Button("Apply")) result = 2;
        ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
        rect = gui::Rect{p.x, p.y, p.x + s.x, p.y + s.y};
    }
    ImGui::End();
    // A button may have closed the window after its rectangle was stored above, so the rectangle
    // is dropped in the same frame.
    if (!open) rect.reset();
    if (result == 0 && !(before == working)) result = 1;
    return result;
}

}  // namespace quill
