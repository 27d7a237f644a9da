// The per-frame update: the frame's global work in its fixed order, then the
// panels of Storage Analysis or the frame of the Files and Remote workspaces.
#include <imgui.h>

#include "app.hpp"
#include "app/admin_windows.hpp"
#include "app/help.hpp"
#include "app/theme.hpp"
#include "app/toolbar.hpp"
#include "app/widgets.hpp"
#include "base/units.hpp"
#include "format.hpp"
#include "gui/fonts.hpp"
#include "platform/admin.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

const char* side_tab_page(SideTab tab) {
    switch (tab) {
        case SideTab::FileTypes: return "disk-usage/file-types.md#the-file-types-list";
        case SideTab::Sizes: return "analysis/sizes.md";
        case SideTab::Changes: return "analysis/snapshots.md";
        case SideTab::Duplicates: return "analysis/duplicates.md";
        case SideTab::Sequences: return "filtering/sequences.md";
    }
    return "index.md";
}

void placeholder_text(const char* text) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextDisabled("%s", text);
}

// --- stand-ins of the panels that come with their workspaces ---

void files_workspace_frame(App& app, gui::Frame& frame) {
    app.drop_claimed = false;
    gui::Rect r = frame.panels->central("files", [&] {
        section_heading(app.workspace() == Workspace::Remote ? "Remote" : "Files");
        placeholder_text(app.workspace() == Workspace::Remote ? "No server connected." : "No folder open.");
    });
    register_help_region(app, r, "views/file-manager.md");
}

void status_bar(App& app) {
    if (app.tree) {
        ImGui::Text("%s in %s files", format_size(app.tree->size).c_str(), group_thousands(app.tree->files).c_str());
    } else {
        ImGui::TextDisabled("Ready");
    }
}

void storage_analysis(App& app, gui::Frame& frame) {
    gui::Rect status = frame.panels->panel(gui::PanelSide::Bottom, "status", {.min_size = 20}, [&] { status_bar(app); });
    register_help_region(app, status,
                         app.last_unreadable > 0 ? "disk-usage/hidden-and-unreadable.md#unreadable-folders-and-files"
                                                 : "getting-started/results.md");
    if (app.scan.running()) {
        gui::Rect r = frame.panels->central("scanning", [&] { placeholder_text("Scanning\u2026"); });
        register_help_region(app, r, "getting-started/scanning.md#while-it-scans");
        return;
    }
    if (!app.tree) {
        gui::Rect r = frame.panels->central("drives", [&] {
            section_heading("Drives");
            placeholder_text("Type a folder above and press Scan, or pick a drive.");
        });
        register_help_region(app, r, "getting-started/scanning.md");
        return;
    }
    gui::Rect exts = frame.panels->panel(gui::PanelSide::Right, "exts",
                                         {.default_size = 330, .min_size = 96, .resizable = true},
                                         [&] { section_heading("File types"); });
    register_help_region(app, exts, side_tab_page(app.side_tab));
    gui::Rect tree = frame.panels->panel(gui::PanelSide::Top, "tree",
                                         {.default_size = 340, .min_size = 20, .resizable = true},
                                         [&] { ImGui::TextUnformatted(gui::label(app.root_path).c_str()); });
    register_help_region(app, tree,
                         app.browser.layout == BrowserLayout::Tree ? "views/directory-tree.md" : "views/file-browser.md");
    gui::Rect filters = frame.panels->panel(gui::PanelSide::Top, "filters", {.min_size = 20},
                                            [&] { ImGui::TextDisabled("No filter"); });
    register_help_region(app, filters, app.custom.focused ? "filtering/syntax.md" : "filtering/overview.md");
    gui::Rect map = frame.panels->central("map", [&] { map_panel(app, frame); });
    register_help_region(app, map, app.treemap.sunburst ? "views/sunburst.md" : "views/treemap-navigation.md");
    app.map_area = map;
}

}  // namespace

void App::update(gui::Frame& frame) {
    // 1, 2. Theme and size units from the effective settings.
    const Settings& eff = effective_settings();
    // System may learn the desktop's preference after the first frame.
    if (!applied_theme || *applied_theme != eff.theme || &palette_for(eff.theme) != &current_palette()) {
        apply_theme(frame.context, eff.theme);
        applied_theme = eff.theme;
    }
    if (eff.theme == Theme::System && desktop_theme_pending()) frame.request_repaint_after(200ms);
    set_active_size_units(eff.units);
    {
        Colour f = current_palette().panel_fill;
        frame.panels->set_fill(std::array<float, 4>{f.r / 255.0f, f.g / 255.0f, f.b / 255.0f, 1.0f});
    }
    // 3. Context help, from the regions of the previous frame.
    answer_f1(*this, frame);
    // 4. Help window.
    is_admin = platform::is_administrator();
    if (auto pattern = help_window(help, renderer_text, is_admin)) set_custom_filter(*pattern);
    // 5. The regions are registered anew by this frame's panels.
    help_regions.clear();
    // 7. Settings window.
    if (settings_window.show(is_admin) == kSettingsApply) {
        if (apply_working_copy(settings, settings_window.working, admin_actions.write_mode))
            admin_prompt_pending = false;
        tree_rows.reset();
    }
    if (settings_window.help_request) {
        help_open_page(help, *settings_window.help_request);
        settings_window.help_request.reset();
    }
    // 8. Administrator windows.
    show_admin_windows(*this, frame, admin_actions);
    // 9. Workspace keys.
    handle_workspace_keys(*this, frame);
    // 13. Results of background work.
    if (scan.running()) frame.request_repaint_after(100ms);
    if (drives_job_running) frame.request_repaint_after(100ms);
    // 14. Ctrl+F in Storage Analysis.
    const bool analysis = workspace() == Workspace::Analysis;
    if (analysis && frame.input->consume(gui::Key::F, gui::kCtrl) > 0) {
        custom.show_request = true;
        custom.focus_request = true;
    }
    // 18. The toolbar.
    toolbar_rect = frame.panels->panel(gui::PanelSide::Top, "toolbar", {.min_size = 20},
                                       [&] { toolbar_panel(*this, frame, analysis); });
    register_help_region(*this, toolbar_rect,
                         analysis ? "getting-started/interface.md#toolbar" : "views/file-manager.md");
    // A notice of the store or of a command, until it is dismissed.
    if (notice) {
        frame.panels->panel(gui::PanelSide::Top, "notice", {.min_size = 20}, [&] {
            ImGui::TextWrapped("%s", gui::label(*notice).c_str());
            ImGui::SameLine();
            if (tip_button(true, "\u2716", "Dismiss").clicked) notice.reset();
        });
    }
    // 19, 20. The workspace.
    if (!analysis) files_workspace_frame(*this, frame);
    else storage_analysis(*this, frame);
}

}  // namespace quill
