#include "app/shell/toolbar.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/settings/settings_window.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"
#include "gui/fonts.hpp"

namespace quill {
namespace {

constexpr const char* kSettingsTooltip = "Appearance, scan filters, treemap look and more";
constexpr const char* kHelpMenuTooltip =
    "The manual, shortcuts and troubleshooting (F1 for help on what's under the pointer)";

// The Help menu's entries: the starting guide, the shortcuts, troubleshooting
// and About.
void help_menu(HelpState& help) {
    if (icon_menu_item(true, "Getting Started", "")) help_open_page(help, "getting-started/quick-start.md");
    if (icon_menu_item(true, "Keyboard Shortcuts", "")) help_open_page(help, "reference/keyboard.md");
    if (icon_menu_item(true, "Troubleshooting", "")) help_open_page(help, "troubleshooting.md");
    ImGui::Separator();
    if (icon_menu_item(true, "About Quillaton", "")) help_open_page(help, "about.md");
}

}  // namespace

SwitcherLabels switcher_labels(bool compact) {
    if (compact) return {"\U0001F5C0", "\U0001F5A7", "\u229E Storage"};
    return {"\U0001F5C0 Files", "\U0001F5A7 Remote", "\u229E Storage Analysis"};
}

bool switcher_compact(float window_width) { return window_width < 1000.0f; }

void workspace_switcher(Workspace current, bool compact, std::optional<Workspace>& requested) {
    SwitcherLabels labels = switcher_labels(compact);
    struct Entry {
        Workspace ws;
        const char* label;
        const char* tip;
        gui::Key key;
    };
    const Entry entries[] = {
        {Workspace::Files, labels.files, "File Manager: browse and open files, no scan needed ({})", gui::Key::Num1},
        {Workspace::Remote, labels.remote, "Servers: this computer beside a server, saved sites, quick connect ({})",
         gui::Key::Num2},
        {Workspace::Analysis, labels.analysis,
         "Scan a drive or folder: folder tree, treemap, file types, duplicates\u2026 ({})", gui::Key::Num3},
    };
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    bool first = true;
    for (const Entry& e : entries) {
        if (!first) ImGui::SameLine();
        first = false;
        std::string shown = gui::label(e.label);
        ImVec2 size = ImGui::CalcTextSize(shown.c_str());
        size.x += ImGui::GetStyle().FramePadding.x * 2;
        size.y = ImGui::GetFrameHeight();
        bool selected = e.ws == current;
        ImGui::PushID(static_cast<int>(e.ws));
        if (ImGui::Selectable(shown.c_str(), selected, ImGuiSelectableFlags_None, size)) requested = e.ws;
        ImGui::PopID();
        hover_text(fmt::format(fmt::runtime(e.tip), gui::shortcut_text(e.key, gui::kCtrl)));
    }
    ImGui::PopStyleVar(2);
}

void settings_button(HelpState& help, SettingsWindow& settings_window, const Settings& settings) {
    help_menu_button(help);
    ImGui::SameLine();
    if (ImGui::Button(gui::label("\u2699 Settings").c_str())) settings_window.open_from(settings);
    hover_text(kSettingsTooltip);
}

void help_menu_button(HelpState& help) {
    const std::string shown = gui::label("\u2753 Help");
    ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    bool in_menu = window && (window->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu));
    if (in_menu) {
        if (ImGui::BeginMenu(shown.c_str())) {
            help_menu(help);
            ImGui::EndMenu();
        }
        hover_text(kHelpMenuTooltip);
        return;
    }
    if (ImGui::Button(shown.c_str())) ImGui::OpenPopup("##help-menu");
    hover_text(kHelpMenuTooltip);
    if (ImGui::BeginPopup("##help-menu")) {
        help_menu(help);
        ImGui::EndPopup();
    }
}

bool help_button(std::string_view description) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    if (gui::fonts().strong) ImGui::PushFont(gui::fonts().strong);
    ImGui::PushID(description.data(), description.data() + description.size());
    bool clicked = ImGui::SmallButton("?");
    ImGui::PopID();
    if (gui::fonts().strong) ImGui::PopFont();
    ImGui::PopStyleVar(2);
    hover_text(fmt::format("{} (F1)", description));
    return clicked;
}

}  // namespace quill
