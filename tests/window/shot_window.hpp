#pragma once
// A real OpenGL 3.3 core window with an ImGui context and the program's
// fonts, for the programs that draw panels of the interface under xvfb-run
// and save them as PNG pictures for review.
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/shell.hpp"

namespace quill::shots {

inline constexpr int kWidth = 1280, kHeight = 820;

struct ShotWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    gui::Fonts fonts;

    // Opens the window and sets up ImGui; says why on the error stream and
    // gives false when any step fails.
    bool open() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return complain("no window system");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("Quillaton", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                  SDL_WINDOW_OPENGL);
        if (!window) return complain("no window");
        gl = SDL_GL_CreateContext(window);
        if (!gl) return complain("no OpenGL context");
        SDL_GL_MakeCurrent(window, gl);
        SDL_GL_SetSwapInterval(0);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        gui::configure_io(io);
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        auto built = gui::build_fonts(*io.Fonts);
        if (!built) {
            std::fprintf(stderr, "%s\n", built.error().message.c_str());
            return false;
        }
        fonts = *built;
        return ImGui_ImplOpenGL3_Init("#version 330 core");
    }

    // Closes the toolkit and the window and ends the program at once (a
    // detached worker may still hold what it reads).
    [[noreturn]] void close_and_exit(int status) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext();
        SDL_GL_DeleteContext(gl);
        SDL_DestroyWindow(window);
        SDL_Quit();
        std::fflush(stdout);
        std::_Exit(status);
    }

private:
    static bool complain(const char* what) {
        std::fprintf(stderr, "%s: %s\n", what, SDL_GetError());
        return false;
    }
};

// Saves the part of the back buffer between (x0, y0) and (x1, y1), in window
// points from the top left, clipped to the window.
inline bool save_png(const std::string& file, int x0, int y0, int x1, int y1) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(kWidth, x1);
    y1 = std::min(kHeight, y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return false;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x0, kHeight - y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(file.c_str(), w, h, 4, pixels.data(), w * 4) != 0;
}

inline bool save_png(const std::string& file) { return save_png(file, 0, 0, kWidth, kHeight); }

}  // namespace quill::shots
