// The per-frame update: the frame's global work in its fixed order, then the
// panels of Storage Analysis or the frame of the Files and Remote workspaces.
#include <imgui.h>

#include "app.hpp"
#include "app/admin_windows.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/page.hpp"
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
    poll_scan(*this, frame);
    poll_folder_chooser(*this, frame);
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
    else storage_analysis_page(*this, frame);
}

}  // namespace quill
