#include "app/help.hpp"

#include <imgui.h>

#include "app.hpp"

namespace quill {

std::string help_page_at(const App& app, std::optional<std::pair<float, float>> pointer) {
    if (pointer) {
        auto [x, y] = *pointer;
        if (app.settings_window.open && app.settings_window.last_rect &&
            app.settings_window.last_rect->contains(x, y))
            return std::string(settings_tab_help(app.settings_window.tab));
        for (const HelpRegion& r : app.help_regions)
            if (r.rect.contains(x, y)) return r.page;
    }
    if (app.scan.running()) return "getting-started/scanning.md#while-it-scans";
    if (!app.tree) return "getting-started/quick-start.md";
    return "index.md";
}

void answer_f1(App& app, gui::Frame& frame) {
    if (frame.input->consume(gui::Key::F1, gui::kNoMods) == 0) return;
    if (app.help.hovered) return;
    std::optional<std::pair<float, float>> pointer;
    if (frame.input->pointer_inside && ImGui::IsMousePosValid()) {
        ImVec2 p = ImGui::GetIO().MousePos;
        pointer = std::pair{p.x, p.y};
    }
    help_open_page(app.help, help_page_at(app, pointer));
}

void register_help_region(App& app, const gui::Rect& rect, std::string page) {
    app.help_regions.push_back(HelpRegion{rect, std::move(page)});
}

WorkspaceKeyPresses workspace_keys(gui::FrameInput& input) {
    WorkspaceKeyPresses k;
    k.ctrl1 = input.consume(gui::Key::Num1, gui::kCtrl) > 0;
    k.ctrl2 = input.consume(gui::Key::Num2, gui::kCtrl) > 0;
    k.ctrl3 = input.consume(gui::Key::Num3, gui::kCtrl) > 0;
    return k;
}

bool enter_pressed(gui::FrameInput& input) { return input.consume(gui::Key::Enter, gui::kNoMods) > 0; }

void handle_workspace_keys(App& app, gui::Frame& frame) {
    if (app.ops.blocks_workspace_keys()) return;
    // Keys typed into a text box belong to it.
    if (ImGui::GetIO().WantTextInput) return;
    WorkspaceKeyPresses k = workspace_keys(*frame.input);
    if (k.ctrl1) {
        app.switch_workspace(Workspace::Files);
    } else if (k.ctrl2) {
        if (app.workspace() != Workspace::Remote) {
            app.files.switch_desk(Workspace::Remote);
            app.files.workspace = Workspace::Remote;
        }
    } else if (k.ctrl3) {
        app.switch_workspace(Workspace::Analysis);
    }
}

}  // namespace quill
