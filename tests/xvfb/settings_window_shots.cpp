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
#include "settings_window.hpp"

namespace {

// Also the size of the viewport and of the toolkit's display, so one toolkit unit is one pixel
// read back by save_png.
constexpr int kWidth = 1280, kHeight = 820;

// The style matters for the Treemap tab, which is drawn once with each of the two.
struct Shot {
    const char* file;
    quill::SettingsTab tab;
    quill::TileStyle style;
};

// Saves the part of the back buffer under r with a margin of 8 pixels, cut off at the window's
// edges. It must run before the buffers are swapped. A rectangle from (300, 100) to (980, 700)
// gives x 292 to 988 and y 92 to 708, a picture of 696 by 616.
bool save_png(const std::string& file, const quill::gui::Rect& r) {
    const int x0 = std::max(0, static_cast<int>(r.min_x) - 8), y0 = std::max(0, static_cast<int>(r.min_y) - 8);
    const int x1 = std::min(kWidth, static_cast<int>(r.max_x) + 8), y1 = std::min(kHeight, static_cast<int>(r.max_y) + 8);
    const int w = x1 - x0, h = y1 - y0;
    // A rectangle wholly outside the window leaves nothing to read and counts as a failure.
    if (w <= 0 || h <= 0) return false;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    // Rows without padding, to match the stride of w * 4 bytes given to the PNG writer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // OpenGL counts rows from the bottom, the toolkit from the top: a lower edge at y1 = 708
    // becomes row 820 - 708 = 112.
    glReadPixels(x0, kHeight - y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The rows arrive bottom first and a PNG starts at the top. The flag is global to the library
    // and stays set.
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(file.c_str(), w, h, 4, pixels.data(), w * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no window system: %s\n", SDL_GetError());
        return 1;
    }
    // SDL reads these attributes when it makes the window and context, so they come first. Version
    // 3.3 core is what the shader line "#version 330 core" below needs, and the double buffer
    // gives save_png a back buffer to read.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("Quillaton", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                          SDL_WINDOW_OPENGL);
    if (!window) {
        std::fprintf(stderr, "no window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        std::fprintf(stderr, "no OpenGL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_MakeCurrent(window, gl);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    quill::gui::configure_io(io);
    // No window backend feeds the toolkit here, so its size, time step and pointer are set by
    // hand. The fixed step keeps frames independent of the machine's speed, and the pointer at
    // -FLT_MAX hovers over nothing.
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    if (auto fonts = quill::gui::build_fonts(*io.Fonts); !fonts) {
        std::fprintf(stderr, "%s\n", fonts.error().message.c_str());
        return 1;
    }
    ImGui::StyleColorsDark();
    ImGui_ImplOpenGL3_Init("#version 330 core");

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
        // Values set by hand, so that the size and folder fields have something to show; the
        // folders are separated by a line break.
        quill::Settings applied;
        applied.tile_style = shot.style;
        applied.min_file_size = 1'500;
        applied.exclude_folders = "/home/me/.cache\n/var/tmp";
        quill::SettingsWindow w;
        w.tab = shot.tab;
        w.open_from(applied);
        // The toolkit settles a window's size and layout over its first frames, so only the last
        // of the four is saved.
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
                // last_rect is tested before it is read: a window that left no rectangle counts as
                // a picture not saved.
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
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
