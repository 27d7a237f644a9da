// Draws a Files pane's bar and tab strip and the New menu in a real OpenGL
// window under a virtual display and saves PNGs: a pane bar over a deep
// folder with four tabs (the current one focused, its close button shown),
// the same in a narrow pane (parts dropped behind "…"), and the New menu
// open over it, and the path box with its suggestions:
//   files_commands_shots OUTPUT_FOLDER
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.hpp"
#include "app/files/files_palette.hpp"
#include "app/files/new_menu.hpp"
#include "app/files/pane_bar.hpp"
#include "app/files/pane_output.hpp"
#include "app/files/tab_strip.hpp"
#include "app_shot_window.hpp"

namespace {

ImU32 packed(quill::Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The pane's bar and strip in a window `width` wide; with `menu` the New
// menu is open below them.
struct PaneShot final : quill::gui::Application {
    quill::App* app = nullptr;
    float width = 900;
    bool menu = false;
    void update(quill::gui::Frame& frame) override {
        app->update(frame);
        const quill::FilesPalette p = quill::files_palette(quill::current_palette().dark);
        ImGui::SetNextWindowPos(ImVec2(20, 60));
        ImGui::SetNextWindowSize(ImVec2(width, 200));
        ImGui::Begin("pane-shot", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        quill::PaneRequests requests;
        quill::pane_bar(*app, 0, true, requests);
        quill::TabColours colours{packed(p.base), packed(p.line), packed(p.hover), packed(p.accent),
                                  packed(p.text_strong), packed(p.text_muted), packed(p.text_muted)};
        quill::TabStripOut out;
        ImGui::SetCursorScreenPos(ImVec2(28, ImGui::GetCursorScreenPos().y + 6));
        ImGui::SetCursorPosX(8);
        quill::tab_strip(*app, 0, app->files.pane().current, 170.0f, colours, true, requests, out);
        if (menu) {
            ImGui::OpenPopup("new-shot");
            ImGui::SetNextWindowPos(ImVec2(40, 150));
            if (ImGui::BeginPopup("new-shot")) {
                quill::new_item_menu(*app);
                ImGui::EndPopup();
            }
        }
        ImGui::End();
        quill::apply_pane_output(*app, std::move(requests));
    }
    void save(quill::SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: files_commands_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    {
        quill::AppStart start;
        start.renderer = quill::gui::RendererState{};
        auto app = quill::App::create(start);
        app->admin.prompt_pending = false;
        app->switch_workspace(quill::Workspace::Files);
        app->files.network_listing_started = true;
        app->files.go_to(quill::Location::folder("/usr/share/doc"));
        app->files.open_in_new_tab(quill::Location::computer());
        app->files.open_in_new_tab(quill::Location::folder("sftp://ana@build.example:2222/srv/renders"));
        app->files.open_in_new_tab(quill::Location::folder("/usr/share/fonts/truetype/dejavu"));
        PaneShot shot;
        shot.app = app.get();
        // The pointer over the current (last) tab shows its close button.
        auto frames = [&](const std::string& name) {
            for (int i = 0; i < 20; ++i) {
                w.input.pointer_inside = true;
                ImGui::GetIO().MousePos = ImVec2(600, 125);
                w.frame(shot);
            }
            if (!w.frame(shot, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
        };
        frames("pane-bar.png");
        shot.width = 330;
        frames("pane-bar-narrow.png");
        shot.width = 900;
        shot.menu = true;
        frames("new-menu.png");
        // The path box typing a folder, with the folders it suggests and a
        // favourite whose text holds what is typed.
        shot.menu = false;
        app->files.prefs.favourites.at(0).items.push_back(quill::Fav{"Fonts", "/usr/share/fonts"});
        quill::begin_path_typing(*app);
        app->files.typed_path = "/usr/share/f";
        for (int i = 0; i < 100 && (i < 3 || app->path_box.reading()); ++i) {
            w.frame(shot);
            SDL_Delay(5);
        }
        frames("path-box.png");
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(w.gl);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    std::fflush(stdout);
    std::_Exit(failures == 0 ? 0 : 1);
}
