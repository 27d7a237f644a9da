#pragma once
// A real OpenGL window that runs whole frames of the application (panels,
// windows, the map's tiles) and saves them as PNG pictures, for the
// programs that show the program's pages under xvfb-run.
#include <imgui_internal.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "app/analysis/state.hpp"
#include "app/frames_until.hpp"
#include "gui/frame.hpp"
#include "gui/panels.hpp"
#include "platform/listing.hpp"
#include "shot_window.hpp"

namespace quill::shots {

// Writes a file of `text` (making its folders) modified at `mtime`.
inline void put_file(const std::filesystem::path& p, const std::string& text, std::int64_t mtime) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

struct AppShotWindow : ShotWindow {
    struct NoHost final : gui::Host {
        void set_clipboard(const std::string&) override {}
        std::string clipboard() override { return {}; }
        void close_window() override {}
        void open_url(const std::string&) override {}
        bool network_allowed() const override { return false; }
    };
    // Notes an immediate request (a finished scan asks for one).
    struct Repaint final : Repainter {
        std::atomic<bool> asked{false};
        void request() override { asked = true; }
        void request_after(std::chrono::milliseconds) override {}
    };

    gui::Panels panels;
    gui::FrameInput input;
    NoHost host;
    std::shared_ptr<Repaint> repaint = std::make_shared<Repaint>();
    // The size the application is drawn at, from the window's top left;
    // smaller than the real window it stands for a smaller main window.
    int width = kWidth, height = kHeight;
    // How long the last frame took, drawing and saving included.
    std::chrono::nanoseconds last_frame{};
    // When set, only this part of the frame (window points from the top
    // left) is saved: a dialog or a menu with a little of what is around it.
    std::optional<Rect> crop;

    // One frame of the application; saved as `file` when one is given
    // (false when saving failed).
    bool frame(gui::Application& app, const std::string& file = {}) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        gui::Frame f;
        f.context = ImGui::GetCurrentContext();
        f.input = &input;
        f.panels = &panels;
        f.fonts = &fonts;
        f.repaint = repaint;
        f.host = &host;
        f.width = static_cast<float>(width);
        f.height = static_cast<float>(height);
        f.now = start;
        ImGui_ImplOpenGL3_NewFrame();
        gui::run_frame(app, f);
        input = gui::FrameInput{};
        glViewport(0, 0, kWidth, kHeight);
        const auto c = app.clear_color();
        glClearColor(c[0], c[1], c[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
        // The toolkit drew into the lower left corner of the frame buffer:
        // the window's top left, `height` from its bottom.
        const bool saved = file.empty() || (crop ? save_png(file, int(crop->min_x), int(crop->min_y),
                                                            int(crop->max_x), int(crop->max_y))
                                                       : save_png(file, 0, kHeight - height, width, kHeight));
        SDL_GL_SwapWindow(window);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
        }
        last_frame = std::chrono::steady_clock::now() - start;
        return saved;
    }

    // Frames for a while, so that the application's jobs end and the map's
    // tiles are built.
    void settle(App& app, std::chrono::milliseconds how_long) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < how_long) {
            frame(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

// The folder a program makes its sample folders in. manual_pictures.sh
// names one at a path a user might have (QUILL_SHOTS_HOME, /home/alex),
// empty and the program's own for its run, so that the manual's pictures
// show that folder rather than a temporary one; otherwise a fresh temporary
// folder named after the program. The program removes it when done, so a
// named folder that is missing or holds anything is refused.
inline std::filesystem::path sample_root(std::string_view prefix) {
    if (const char* home = std::getenv("QUILL_SHOTS_HOME"); home && *home) {
        std::error_code ec;
        if (!std::filesystem::is_directory(home, ec) || !std::filesystem::is_empty(home, ec) || ec) {
            std::fprintf(stderr, "QUILL_SHOTS_HOME must name an empty folder: %s\n", home);
            std::exit(2);
        }
        return home;
    }
    std::random_device rd;
    return std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(rd()));
}

// The start of a picture program: the picture folder from its command line,
// the window opened and a fresh folder name for its files. Nothing, with
// the reason said, when either is missing: the exit code is then `code`.
struct ShotStart {
    std::string out;
    std::filesystem::path root;
};
inline std::optional<ShotStart> start_shots(int argc, char** argv, const char* program, std::string_view prefix,
                                            AppShotWindow& w, int& code) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", program);
        code = 2;
        return std::nullopt;
    }
    if (!w.open()) {
        std::fprintf(stderr, "no window: %s\n", SDL_GetError());
        code = 1;
        return std::nullopt;
    }
    return ShotStart{argv[1], sample_root(prefix)};
}

// The whole application's frames, for the window to run (the records are
// left to the program).
struct AppPage final : gui::Application {
    App* app = nullptr;
    void update(gui::Frame& frame) override { app->update(frame); }
    void save(SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
};

// A window the last frame drew, by its full name ("##panel-map"), or none.
inline ImGuiWindow* drawn_window(std::string_view name) {
    for (ImGuiWindow* win : GImGui->Windows)
        if (win->Active && std::string_view(win->Name) == name) return win;
    return nullptr;
}

inline Rect window_rect(const ImGuiWindow* win) {
    return Rect{win->Pos.x, win->Pos.y, win->Pos.x + win->Size.x, win->Pos.y + win->Size.y};
}

// The application on its Storage Analysis page, with no question waiting.
inline std::unique_ptr<App> analysis_app() {
    AppStart start;
    start.renderer = gui::RendererState{};
    auto app = App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(Workspace::Analysis);
    return app;
}

// A saved server site as the Site Manager keeps it.
inline SavedSite saved_site(std::string name, std::string url, std::string group, bool favourite) {
    SavedSite s;
    s.name = std::move(name);
    s.url = std::move(url);
    s.group = std::move(group);
    s.favourite = favourite;
    return s;
}

// In the application's scans from now on, the listing of `folder` waits
// until `release` is set or `most` has passed, so that a picture can catch
// the scan still running.
inline void hold_listing(App& app, std::string folder, std::shared_ptr<std::atomic<bool>> release,
                         std::chrono::seconds most) {
    analysis_page(app).adjust_options = [folder = std::move(folder), release, most](ScanOptions& o) {
        o.lister = [folder, release, most](const std::string& p) {
            const auto until = std::chrono::steady_clock::now() + most;
            if (p == folder)
                while (!release->load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return platform::list_folder(p);
        };
    };
}

}  // namespace quill::shots
