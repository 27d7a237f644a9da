#pragma once
// One Files pane drawn over the whole window by the real list body, for
// the pictures of the file list and its frame-time benchmark: the pane's
// listing kept up each frame, its requests applied the simple way (a click
// selects, a layout button switches), and the pointer driven by hand.
#include <imgui.h>

#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/files/file_list.hpp"
#include "app_shot_window.hpp"

namespace quill::shots {

struct PaneApp final : gui::Application {
    App& app;
    explicit PaneApp(App& a) : app(a) {}
    void update(gui::Frame& frame) override {
        app.files.columns_cache.repaint = frame.repaint;
        ++app.files.columns_cache.frame;
        files_listing_upkeep(app.files, app.marks, frame);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(frame.width, frame.height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("files-pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PopStyleVar();
        PaneRequests requests;
        Tab& tab = app.files.tab();
        file_list(app, Rect{0, 0, frame.width, frame.height}, 0, true, tab.place().dir.value_or(""), requests);
        ImGui::End();
        // A click on an item makes it the one selected and focused item.
        if (requests.click && tab.reader && requests.click->entry < tab.reader->entries().size()) {
            const std::string& name = tab.reader->entries()[requests.click->entry].name;
            tab.selection = {name};
            tab.focused_name = tab.anchor = name;
        }
        if (requests.sort_by) {
            Pane& pane = app.files.pane();
            if (pane.sort == *requests.sort_by) pane.reversed = !pane.reversed;
            else pane.sort = *requests.sort_by, pane.reversed = false;
        }
    }
    void save(SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app.clear_color(); }
};

// The application on the Files workspace, with no question waiting and no
// network listing, for a pane to draw.
inline std::unique_ptr<App> files_app() {
    AppStart start;
    start.renderer = gui::RendererState{};
    auto app = App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(Workspace::Files);
    app->files.network_listing_started = true;
    return app;
}

// Presses and releases the primary button at (x, y) over two frames.
inline void click_at(AppShotWindow& w, gui::Application& app, float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    w.frame(app);
    io.MouseDown[0] = true;
    w.frame(app);
    io.MouseDown[0] = false;
    w.frame(app);
}

// The centre of pane-wide layout button `i` (Details, Icons, Columns, Gallery).
inline ImVec2 layout_button(int i, float width, float height) {
    return ImVec2(width - 104.0f + 26.0f * static_cast<float>(i) + 11.0f, height - 22.0f + 11.0f);
}

}  // namespace quill::shots
