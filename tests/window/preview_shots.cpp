// Draws the preview pane and Quick Look in a real OpenGL window under a
// virtual display and saves PNGs: the pane beside a list with a picture
// focused (a colour gradient, 1600 × 1000), with a text file, with a PDF's
// first page, and Quick Look over the workspace with the picture:
//   preview_shots OUTPUT_FOLDER
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app_shot_window.hpp"
#include "../media/media_fixtures.hpp"
#include "../media/picture_fixtures.hpp"

namespace {

// Main writes three sample files to a temporary folder, points a real App at it and takes four
// pictures from that one App. WholeApp stands between the window and the App: it passes on the
// update and the clear colour, while its empty save drops any request to store settings. Each
// picture changes the focused file, draws frames until the preview has had time to load, then
// saves one more frame. The App must outlive WholeApp, which holds only a plain pointer to it.
struct WholeApp final : quill::gui::Application {
    quill::App* app = nullptr;
    void update(quill::gui::Frame& frame) override { app->update(frame); }
    void save(quill::SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
};

// Red rises from left to right and green from top to bottom, and blue alternates in squares of 100
// pixels. With w = 1600, x = 800 gives red 127 and the last column 254; pixel (150, 50) has blue
// 200 as 1 + 0 is odd, (150, 150) has 60. Samples stay below 256 though stored in 16 bits.
void write_gradient(const std::string& path, int w, int h) {
    std::vector<std::uint16_t> px(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &px[(std::size_t(y) * w + x) * 3];
            p[0] = static_cast<std::uint16_t>(255 * x / w);
            p[1] = static_cast<std::uint16_t>(255 * y / h);
            p[2] = static_cast<std::uint16_t>(((x / 100 + y / 100) % 2) ? 200 : 60);
        }
    quill::testing::write_png(path, w, h, 3, 8, px);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: preview_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string folder = std::filesystem::temp_directory_path() / "quill-preview-shots";
    // The folder's name is the same on each run, so leftovers are removed first and the list shows
    // just the three samples.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    write_gradient(folder + "/gradient.png", 1600, 1000);
    {
        // The block closes the stream, so the text is on disk before the App reads it.
        std::ofstream text(folder + "/notes.txt");
        for (int i = 1; i <= 60; ++i) text << "line " << i << ": render farm node " << (i * 37) % 101 << " idle\n";
    }
    quill::testing::write_pdf(folder + "/paper.pdf", 300, 420);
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
        app->files.prefs.preview = true;
        app->files.prefs.preview_width = 380;
        app->files.go_to(quill::Location::folder(folder));
        WholeApp shot;
        shot.app = app.get();
        auto frames = [&](const std::string& focus, const std::string& name) {
            app->files.tab().focused_name = focus;
            app->files.tab().selection = {focus};
            // Sixty frames with 15 ms pauses give background loading at least 900 ms; the picture
            // is the 61st frame.
            for (int i = 0; i < 60; ++i) {
                w.frame(shot);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            if (!w.frame(shot, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
        };
        frames("gradient.png", "pane-picture.png");
        frames("notes.txt", "pane-text.png");
        frames("paper.pdf", "pane-pdf.png");
        app->files.quick_look_open = true;
        frames("gradient.png", "quick-look.png");
    }
    std::filesystem::remove_all(folder);
    // The App is gone by now, its block having ended while OpenGL was still up. The backend goes
    // first because its shutdown needs both contexts.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(w.gl);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    // _Exit runs no static destructors and need not flush streams, so stdout is flushed by hand.
    std::fflush(stdout);
    std::_Exit(failures == 0 ? 0 : 1);
}
