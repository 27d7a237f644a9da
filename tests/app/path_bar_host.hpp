#pragma once
// A Files pane's path bar alone in an 800 × 100 window, for harness tests:
// the bar starts at (10, 10) and is 600 points wide.
#include <imgui.h>

#include "app/app.hpp"
#include "app/files/pane_bar.hpp"
#include "app/files/pane_output.hpp"
#include "gui/shell.hpp"

namespace quill::testing {

struct BarHost final : gui::Application {
    App* app = nullptr;
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 100));
        ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        PaneRequests requests;
        if (auto place = path_bar(*app, 600.0f, requests)) requests.go_to = std::move(*place);
        ImGui::End();
        apply_pane_output(*app, std::move(requests));
        // What the bar posted for the App, routed as the App does after a frame.
        app->route_requests();
    }
    void save(SettingsStore&) override {}
};

}  // namespace quill::testing
