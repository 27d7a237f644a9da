// Draws the settings window on each tab in a real OpenGL window and saves
// each as a PNG for review: settings_window_shots OUTPUT_FOLDER.
// Run it under xvfb-run (see settings_window_shots.sh).
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/shell.hpp"
#include "app/settings/settings_window.hpp"
#include "shot_window.hpp"

namespace {

using quill::shots::kHeight;
using quill::shots::kWidth;

struct Shot {
    const char* file;
    quill::SettingsTab tab;
    quill::TileStyle style;
};

// The window's rectangle with a margin of 8 points.
bool save_png(const std::string& file, const quill::Rect& r) {
    return quill::shots::save_png(file, static_cast<int>(r.min_x) - 8, static_cast<int>(r.min_y) - 8,
                                  static_cast<int>(r.max_x) + 8, static_cast<int>(r.max_y) + 8);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    quill::shots::ShotWindow win;
    if (!win.open()) return 1;
    SDL_Window* window = win.window;
    ImGui::StyleColorsDark();

    const Shot shots[] = {
        {"settings-general.png", quill::SettingsTab::General, quill::TileStyle::Modern},
        {"settings-filtering.png", quill::SettingsTab::Filtering, quill::TileStyle::Modern},
        {"settings-folder-list.png", quill::SettingsTab::FolderList, quill::TileStyle::Modern},
        {"settings-treemap-modern.png", quill::SettingsTab::Treemap, quill::TileStyle::Modern},
        {"settings-treemap-classic.png", quill::SettingsTab::Treemap, quill::TileStyle::Classic},
        {"settings-advanced.png", quill::SettingsTab::Advanced, quill::TileStyle::Modern},
    };
    int failures = 0;
    for (const Shot& shot : shots) {
        quill::Settings applied;
        applied.tile_style = shot.style;
        applied.min_file_size = 1'500;
        applied.exclude_folders = "/home/me/.cache\n/var/tmp";
        quill::SettingsWindow w;
        w.tab = shot.tab;
        w.open_from(applied);
        for (int frame = 0; frame < 4; ++frame) {
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            w.show(false);
            ImGui::Render();
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0.16f, 0.17f, 0.19f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (frame == 3) {
                glFinish();
                if (!w.last_rect || !save_png(out + "/" + shot.file, *w.last_rect)) {
                    std::fprintf(stderr, "%s was not saved\n", shot.file);
                    ++failures;
                }
            }
            SDL_GL_SwapWindow(window);
        }
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(win.gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
