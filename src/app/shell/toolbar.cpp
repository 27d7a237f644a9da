/*
 * Draws the workspace switcher and the Help, Settings and overflow controls, and works out which
 * scan bar buttons fit a given width. The planning is plain arithmetic on measured widths, while
 * the drawing functions need a current ImGui window. Clicks act through what the caller passes in:
 * a workspace change is posted to Services, Help changes HelpState, and Settings opens its window
 * from the given settings. A control's note has to directly follow its drawing, since it is taken
 * from the last item.
 */
#include "app/shell/toolbar.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "app/settings/settings_window.hpp"
#include "gui/draw_log.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"
#include "gui/fonts.hpp"

namespace quill {
namespace {

constexpr const char* kSettingsTooltip = "Appearance, scan filters, treemap look and more";
constexpr const char* kHelpMenuTooltip =
    "The manual, shortcuts and troubleshooting (F1 for help on what's under the pointer)";

// Both labels are measured in help_and_settings_width as well as drawn, so the width reserved
// follows the text.
constexpr const char* kHelpLabel = "\u2753 Help";
constexpr const char* kSettingsLabel = "\u2699 Settings";

// The order in which the scan bar's buttons go when the row is too narrow.
constexpr ScanBarButton kDropOrder[] = {ScanBarButton::ZoomToSelection, ScanBarButton::WholeMap,
                                        ScanBarButton::ZoomOut,         ScanBarButton::Forward,
                                        ScanBarButton::Back,            ScanBarButton::Browse,
                                        ScanBarButton::Drives,          ScanBarButton::Scan};
// Only the count is checked here; that each button is listed exactly once has to be kept by hand.
static_assert(std::size(kDropOrder) == kScanBarButtons);

// Relies on the enum's order: Back and whatever follows it are map buttons, which share one
// separator and can move into the map menu.
bool is_map_button(std::size_t i) { return i >= static_cast<std::size_t>(ScanBarButton::Back); }

// What the row takes besides the folder box's own width.
float without_box(const ScanBarWidths& w, const ScanBarPlan& plan) {
    // With spacing 8, two shown buttons of 50 that are not map buttons, and ends of 100, the sum
    // is 8 + 58 + 58 + 8 + 100 = 232. The first map button or the menu also brings in the
    // separator and its spacing, once.
    float used = w.spacing;  // before the box
    bool map_group = false;
    for (std::size_t i = 0; i < kScanBarButtons; ++i) {
        if (!plan.shown[i]) continue;
        used += w.spacing + w.buttons[i];
        map_group = map_group || is_map_button(i);
    }
    if (plan.map_menu) used += w.spacing + w.more;
    if (map_group || plan.map_menu) used += w.spacing + w.separator;
    return used + w.spacing + w.ends;
}

// The Help menu's entries: the starting guide, the shortcuts, troubleshooting
// and About.
void help_menu(HelpState& help) {
    for (const HelpMenuEntry& entry : kHelpMenuEntries) {
        const bool chosen = icon_menu_item(true, entry.label, entry.shortcut);
        note_toolbar_control(entry.label);
        if (chosen) {
            help_open_page(help, entry.page);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Separator();
    const bool about = icon_menu_item(true, "About Quillaton", "");
    note_toolbar_control("About Quillaton");
    if (about) {
        help.about_open = true;
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace

SwitcherLabels switcher_labels(bool compact) {
    if (compact) return {"\U0001F5C0", "\U0001F5A7", "\u229E Storage"};
    return {"\U0001F5C0 Files", "\U0001F5A7 Remote", "\u229E Storage Analysis"};
}

// A window exactly 1000 wide still gets the full labels.
bool switcher_compact(float window_width) { return window_width < 1000.0f; }

ScanBarPlan plan_scan_bar(const ScanBarWidths& w, float room) {
    ScanBarPlan plan;
    for (std::size_t i = 0; i < kScanBarButtons; ++i) plan.shown[i] = w.buttons[i] > 0;
    for (ScanBarButton b : kDropOrder) {
        // Tested before each drop, so buttons stop going as soon as the box has its least width.
        if (without_box(w, plan) + kFolderBoxMinWidth <= room) break;
        const auto i = static_cast<std::size_t>(b);
        // Must read shown[i] before it is cleared: only a map button really taken away calls for
        // the menu. The first such drop saves little, as the menu takes room itself: with spacing
        // 8, a button of 50 and a menu of 30, it frees 58 and costs 38.
        if (plan.shown[i] && is_map_button(i) && w.more > 0) plan.map_menu = true;
        plan.shown[i] = false;
    }
    // Below its least width only when nothing else is left to go, and
    // never below a sliver that still shows it is there.
    constexpr float kSliver = 40;
    // If the rest takes 232 of a room of 250, 18 is left and the box still gets 40, so the row
    // runs 22 over. std::clamp needs kFolderBoxWidth to be no less than kSliver.
    plan.folder_box = std::clamp(room - without_box(w, plan), kSliver, kFolderBoxWidth);
    return plan;
}

// The gap matches the SameLine between the two buttons in settings_button; change them together.
float help_and_settings_width() {
    return button_width(kHelpLabel) + ImGui::GetStyle().ItemSpacing.x + button_width(kSettingsLabel);
}

// The pushed id keeps the "more" popups of several rows apart, and has to cover both OpenPopup and
// BeginPopup so that they name the same one. `drawn` may be empty and runs right after the button,
// while it is still the last item; `draw` must be set and runs only while the popup is open.
void more_menu(const char* id, bool small, const std::function<void()>& draw, const std::function<void()>& drawn) {
    ImGui::PushID(id);
    const std::string label = gui::label(kMoreLabel);
    if (small ? ImGui::SmallButton(label.c_str()) : ImGui::Button(label.c_str())) ImGui::OpenPopup("more");
    if (drawn) drawn();
    hover_text("What this row has no room for");
    if (ImGui::BeginPopup("more")) {
        draw();
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void note_toolbar_control(std::string_view name) { gui::note_last_item(gui::DrawSource::Toolbar, name); }

// Nothing switches here: the request waits in the queue until the App takes it, so the buttons go
// on showing `current` as selected.
void workspace_buttons(Workspace current, float window_width, Services& services) {
    std::optional<Workspace> requested;
    workspace_switcher(current, switcher_compact(window_width), requested);
    if (requested) services.post(SwitchWorkspace{*requested});
}

void workspace_switcher(Workspace current, bool compact, std::optional<Workspace>& requested) {
    SwitcherLabels labels = switcher_labels(compact);
    struct Entry {
        Workspace ws;
        const char* label;
        const char* tip;
        gui::Key key;
    };
    // Each tip is a format string whose {} receives the shortcut's text below. It is parsed at run
    // time, so a stray brace would throw instead of failing to compile.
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
        // A Selectable without a width fills the rest of the row, so it is sized like a button: a
        // text 60 wide with padding 8 gives 76.
        size.x += ImGui::GetStyle().FramePadding.x * 2;
        size.y = ImGui::GetFrameHeight();
        bool selected = e.ws == current;
        ImGui::PushID(static_cast<int>(e.ws));
        if (ImGui::Selectable(shown.c_str(), selected, ImGuiSelectableFlags_None, size)) requested = e.ws;
        ImGui::PopID();
        note_toolbar_control(e.label);
        hover_text(fmt::format(fmt::runtime(e.tip), gui::shortcut_text(e.key, gui::kCtrl)));
    }
    ImGui::PopStyleVar(2);
}

void settings_button(HelpState& help, SettingsWindow& settings_window, const Settings& settings) {
    help_menu_button(help);
    ImGui::SameLine();
    if (ImGui::Button(gui::label(kSettingsLabel).c_str())) settings_window.open_from(settings);
    note_toolbar_control(kSettingsLabel);
    hover_text(kSettingsTooltip);
}

// Inside a popup or menu, such as the one more_menu opens, Help becomes a submenu; elsewhere it is
// a button with its own popup. Both draw their entries through help_menu.
void help_menu_button(HelpState& help) {
    const std::string shown = gui::label(kHelpLabel);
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
    note_toolbar_control(kHelpLabel);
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
    // Every such button reads "?", so the description serves as its id and must differ within one
    // id scope. Both ends are passed because a string_view need not end in a null.
    ImGui::PushID(description.data(), description.data() + description.size());
    bool clicked = ImGui::SmallButton("?");
    ImGui::PopID();
    if (gui::fonts().strong) ImGui::PopFont();
    ImGui::PopStyleVar(2);
    hover_text(fmt::format("{} (F1)", description));
    return clicked;
}

}  // namespace quill
