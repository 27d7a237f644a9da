/*
 * Draws one button that sums up the running jobs, and under it a popup with a row for each; the
 * button's text and the rows come from the same list of lines. With an empty list it draws nothing
 * and asks for no further frame.
 */
#include "app/browser/jobs_chip.hpp"

#include <imgui.h>

#include <chrono>

#include "app/analysis/scanning_view.hpp"
#include "app/browser/browser_env.hpp"
#include "app/browser/dock.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/widgets.hpp"

namespace quill {

using namespace std::chrono_literals;

bool jobs_chip(BrowserEnv& app, const gui::Frame& frame) {
    const std::vector<std::string> lines = jobs_chip_lines(app);
    if (lines.empty()) return false;
    const std::string text = "\u27F3 " + jobs_chip_text(lines);
    if (ImGui::Button(gui::label(text).c_str())) ImGui::OpenPopup("jobs-menu");
    hover_text("Running in the background; browsing isn't affected. Click for details.");
    note_toolbar_control("jobs-chip");
    ImGui::SetNextWindowSizeConstraints(ImVec2(420, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("jobs-menu")) {
        const bool scanning = app.analysis.scanning();
        if (scanning) {
            scan_progress_view(*app.analysis.scan, true);
            ImGui::Separator();
        }
        // The progress view above stands in for the first line while a scan runs, so the rows then
        // start at the second.
        for (std::size_t i = scanning ? 1 : 0; i < lines.size(); ++i) text_line(lines[i]);
        if (scanning) {
            if (ImGui::Button("Show in Storage Analysis")) {
                app.services.post(SwitchWorkspace{Workspace::Analysis});
                ImGui::CloseCurrentPopup();
            }
            note_toolbar_control("jobs:show-analysis");
        }
        ImGui::EndPopup();
    }
    // Progress has to show without any input, so another frame is asked for as long as there are
    // lines.
    frame.request_repaint_after(250ms);
    return true;
}

}  // namespace quill
