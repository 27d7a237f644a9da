// Draws the settings window on each tab in a real OpenGL window and saves
// each as a PNG for review: settings_window_shots OUTPUT_FOLDER.
// Run it under xvfb-run (see settings_window_shots.sh).
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"
#include "gui/shell.hpp"
#include "app/settings/settings_window.hpp"
#include "gui/theme.hpp"
#include "shot_window.hpp"

namespace {

using quill::shots::kHeight;
using quill::shots::kWidth;

struct Shot {
    const char* file;
    quill::SettingsTab tab;
    quill::TileStyle style;
    quill::Theme theme = quill::Theme::Dark;
    const char* hover = nullptr;  // the control the pointer rests on, with its hover text in the picture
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

    const Shot shots[] = {
        {"settings-general.png", quill::SettingsTab::General, quill::TileStyle::Modern},
        {"settings-filtering.png", quill::SettingsTab::Filtering, quill::TileStyle::Modern},
        {"settings-folder-list.png", quill::SettingsTab::FolderList, quill::TileStyle::Modern},
        {"settings-treemap-modern.png", quill::SettingsTab::Treemap, quill::TileStyle::Modern},
        {"settings-treemap-classic.png", quill::SettingsTab::Treemap, quill::TileStyle::Classic},
        {"settings-advanced.png", quill::SettingsTab::Advanced, quill::TileStyle::Modern},
        // The light theme's check boxes, radio buttons and text boxes.
        {"settings-light-general.png", quill::SettingsTab::General, quill::TileStyle::Modern, quill::Theme::Light},
        {"settings-light-filtering.png", quill::SettingsTab::Filtering, quill::TileStyle::Modern, quill::Theme::Light},
        // A long hover text, wrapped.
        {"settings-hover.png", quill::SettingsTab::General, quill::TileStyle::Modern, quill::Theme::Dark,
         "Check for a new version when Quillaton starts"},
    };
    int failures = 0;
    for (const Shot& shot : shots) {
        quill::Settings applied;
        applied.tile_style = shot.style;
        applied.min_file_size = 1'500;
        applied.exclude_folders = "/home/me/.cache\n/var/tmp";
        applied.theme = shot.theme;
        quill::apply_theme(ImGui::GetCurrentContext(), shot.theme);
        // Behind the window, the panels' fill of the theme.
        const quill::Rgba behind = quill::palette_for(shot.theme).panel_fill;
        quill::SettingsWindow w;
        w.tab = shot.tab;
        w.open_from(applied);
        quill::gui::DrawLog drawn;
        quill::gui::attach_draw_log(&drawn);
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (int frame = 0; frame < 4; ++frame) {
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            drawn.clear();
            w.show(false);
            ImGui::Render();
            // From the second frame on the pointer rests on the control.
            for (const auto& c : drawn.all())
                if (shot.hover && c.text == shot.hover)
                    ImGui::GetIO().MousePos = ImVec2(c.rect.min_x + 10, (c.rect.min_y + c.rect.max_y) / 2);
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(behind.r / 255.0f, behind.g / 255.0f, behind.b / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (frame == 3) {
                glFinish();
                // The picture takes in the hover text where it stands out of the window.
                std::optional<quill::Rect> area = w.last_rect;
                const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
                if (area && shot.hover && tip && tip->Active)
                    area = quill::Rect{std::min(area->min_x, tip->Pos.x), std::min(area->min_y, tip->Pos.y),
                                       std::max(area->max_x, tip->Pos.x + tip->Size.x),
                                       std::max(area->max_y, tip->Pos.y + tip->Size.y)};
                if (!area || !save_png(out + "/" + shot.file, *area)) {
                    std::fprintf(stderr, "%s was not saved\n", shot.file);
                    ++failures;
                }
            }
            SDL_GL_SwapWindow(window);
        }
        quill::gui::attach_draw_log(nullptr);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(win.gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
