/*
 * Decides what the analyse button says and does, then draws it along with the dock's toggle. One
 * analyse_look overload reads the live state and hands plain values to the other, which picks
 * label, hover text and action from them alone. analyse_button draws that look and carries out its
 * action: a click either raises the running scan's cancel flag or posts a request to analyse the
 * focused tab's folder. Nothing is kept between frames, so the next frame shows the result.
 */
#include "app/browser/dock_buttons.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/analysis/lifecycle.hpp"
#include "app/browser/browser_env.hpp"
#include "app/shell/format.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {

AnalyseLook analyse_look(const std::optional<std::string>& tab_folder, const std::optional<std::string>& analysis_root,
                         const std::optional<ScanFacts>& scan) {
    AnalyseLook look;
    // A scan outranks the folder, so it can be cancelled even when the tab has none; the hover
    // names the scan's path, not the tab's.
    if (scan) {
        look.hover = fmt::format("Stop scanning {}", path_lossy_string(scan->path));
        if (scan->cancelling) {
            // The look keeps its defaults here, disabled with no action, so a cancel can't be
            // asked for twice.
            look.label = "Cancelling\u2026";
        } else {
            look.label = "\u25A0 Cancel Scan";
            look.enabled = true;
            look.action = AnalyseLook::Action::Cancel;
        }
        return look;
    }
    if (!tab_folder) {
        look.label = "\u26A1 Analyse";
        look.hover = "Open a folder or drive to analyse it";
        return look;
    }
    look.enabled = true;
    look.action = AnalyseLook::Action::Analyse;
    const std::string shown = path_lossy_string(*tab_folder);
    if (analysis_root && path_inside(*tab_folder, *analysis_root)) {
        look.label = "\u27F3 Refresh Analysis";
        look.hover = fmt::format("Scan {} again and update it in the current analysis", shown);
    } else {
        look.label = "\u26A1 Analyse Folder";
        look.hover = fmt::format("Scan {} and show where its space goes, while you keep browsing", shown);
    }
    return look;
}

AnalyseLook analyse_look(const BrowserEnv& app) {
    const std::optional<std::string> folder = app.focused_tab.tab_folder();
    std::optional<std::string> root;
    // Without a tree the root stays empty, so the label is "Analyse Folder", not "Refresh
    // Analysis".
    if (app.analysis.current.tree) root = app.analysis.current.root_path;
    std::optional<ScanFacts> scan;
    if (app.analysis.scanning()) scan = ScanFacts{app.analysis.scan->path, app.analysis.scan->progress->cancel.load()};
    return analyse_look(folder, root, scan);
}

// "⚡ Analyse Folder" becomes "⚡", while "Cancelling…" has no space and stays whole.
std::string_view narrow_label(std::string_view label) {
    const auto space = label.find(' ');
    return space == std::string_view::npos ? label : label.substr(0, space);
}

void analyse_button(BrowserEnv& app, const gui::Frame& frame, bool in_dock) {
    const AnalyseLook look = analyse_look(app);
    const std::string_view text = !in_dock && toolbar_narrow(frame.width) ? narrow_label(look.label) : look.label;
    // The pointer also records whether a font was pushed, which keeps PushFont and PopFont paired.
    ImFont* small = in_dock ? gui::fonts().size13 : nullptr;
    if (small) ImGui::PushFont(small);
    ImGui::BeginDisabled(!look.enabled);
    const bool clicked = ImGui::Button(gui::label(text).c_str());
    ImGui::EndDisabled();
    if (small) ImGui::PopFont();
    hover_text(look.hover);
    note_toolbar_control(in_dock ? "dock:analyse" : "analyse");
    if (!clicked || !look.enabled) return;
    if (look.action == AnalyseLook::Action::Cancel) {
        // This only raises the flag; analyse_look reads it back and shows "Cancelling…" while the
        // scan winds down.
        if (app.analysis.scan) app.analysis.scan->progress->cancel.store(true);
    } else if (look.action == AnalyseLook::Action::Analyse) {
        // The look carries no path, so the folder is asked for again here.
        if (auto folder = app.focused_tab.tab_folder()) app.services.post(AnalyseFolder{*folder});
    }
}

void dock_toggle_button(BrowserEnv& app, const gui::Frame& frame) {
    DockPrefs& dock = app.files_prefs.dock;
    const std::string_view label = toolbar_narrow(frame.width) ? "\u229E" : "\u229E Analysis";
    const std::string hover =
        fmt::format("Show or hide the analysis dock: the treemap of this folder under the list ({})",
                    gui::shortcut_text(gui::Key::J, gui::kCtrl));
    if (tip_toggle(dock.open, label, hover).clicked) dock.open = !dock.open;
    note_toolbar_control("dock-toggle");
    ImGui::SameLine();
    analyse_button(app, frame, false);
}

}  // namespace quill
