// The help window and the About window in a real OpenGL window under a
// virtual display: the fixture book's showcase page and About saved as PNG
// pictures, a web link and a file link clicked (only the first may reach the
// desktop's handler), and "Copy details" put on the real clipboard, which
// the program keeps serving until the script has read it:
//   help_shots OUTPUT_FOLDER READ_DONE_FILE
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/help/window.hpp"
#include "gui/frame.hpp"
#include "gui/icon_cache.hpp"
#include "gui/panels.hpp"
#include "platform/admin.hpp"
#include "shot_window.hpp"

namespace quill {
std::span<const BookFile> fixture_pages();
std::span<const BookFile> fixture_pictures();
}

namespace {

using namespace quill;

// The window's services as the program has them: the system clipboard and
// the desktop's handler of addresses.
struct DesktopHost final : gui::Host {
    void set_clipboard(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
    std::string clipboard() override {
        char* t = SDL_GetClipboardText();
        std::string out = t ? t : "";
        SDL_free(t);
        return out;
    }
    void close_window() override {}
    void open_url(const std::string& address) override { SDL_OpenURL(address.c_str()); }
};

struct HelpShotApp final : gui::Application {
    HelpState help;
    RendererInfo info;
    void update(gui::Frame& f) override { help_window(help, f, info); }
    void save(SettingsStore&) override {}
    bool persist_toolkit_state() const override { return false; }
};

struct Runner {
    shots::ShotWindow& w;
    HelpShotApp& app;
    DesktopHost host;
    gui::Panels panels;
    gui::FrameInput input;

    bool frame(const std::string& file = {}) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        gui::Frame f;
        f.context = ImGui::GetCurrentContext();
        f.input = &input;
        f.panels = &panels;
        f.fonts = &w.fonts;
        f.host = &host;
        f.width = shots::kWidth;
        f.height = shots::kHeight;
        f.now = std::chrono::steady_clock::now();
        ImGui_ImplOpenGL3_NewFrame();
        gui::run_frame(app, f);
        input = gui::FrameInput{};
        glViewport(0, 0, shots::kWidth, shots::kHeight);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
        const bool saved = file.empty() || shots::save_png(file);
        SDL_GL_SwapWindow(w.window);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
        }
        return saved;
    }
    void click(const Rect& r) {
        ImGuiIO& io = ImGui::GetIO();
        gui::feed_mouse_pos(io, input, (r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
        frame();
        gui::feed_mouse_button(io, 0, true);
        frame();
        gui::feed_mouse_button(io, 0, false);
        frame();
    }
    const DrawnPiece* drawn(std::string_view text) const {
        for (const DrawnPiece& d : app.help.last_drawn)
            if (d.text == text) return &d;
        return nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: help_shots OUTPUT_FOLDER READ_DONE_FILE\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string done = argv[2];
    shots::ShotWindow w;
    if (!w.open()) return 1;
    HelpShotApp app;
    app.help.load_book = [] { return build_help_book(fixture_pages(), fixture_pictures()); };
    app.help.pictures.upload = gui::upload_gl_icon;
    app.info = RendererInfo{reinterpret_cast<const char*>(glGetString(GL_RENDERER)), platform::is_administrator()};
    Runner run{w, app};
    int failures = 0;
    auto shot = [&](const std::string& name) {
        if (!run.frame(out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
    };
    help_open_page(app.help, "guide/showcase.md");
    for (int i = 0; i < 4; ++i) run.frame();
    shot("help-page.png");
    // The picture further down, scrolled to.
    help_open_page(app.help, "guide/showcase.md#table");
    for (int i = 0; i < 4; ++i) run.frame();
    shot("help-page-lower.png");
    help_open_page(app.help, "guide/showcase.md");
    for (int i = 0; i < 4; ++i) run.frame();
    // The links: the web address goes to the desktop's handler, the file one nowhere.
    if (const DrawnPiece* file_link = run.drawn("file:///etc/passwd")) run.click(file_link->rect);
    else ++failures, std::fprintf(stderr, "no file link drawn\n");
    if (const DrawnPiece* web = run.drawn("https://example.org/quillaton-help")) run.click(web->rect);
    else ++failures, std::fprintf(stderr, "no web link drawn\n");
    // About, its details copied.
    app.help.open = false;
    app.help.about_open = true;
    for (int i = 0; i < 3; ++i) run.frame();
    shot("about.png");
    ImGuiWindow* about = ImGui::FindWindowByName("About Quillaton");
    if (about) {
        const ImGuiID id = about->GetID("Copy details");
        ImGui::SetFocusID(id, about);
        run.frame();
        const ImRect r = ImGui::WindowRectRelToAbs(about, about->NavRectRel[ImGuiNavLayer_Main]);
        run.click(Rect{r.Min.x, r.Min.y, r.Max.x, r.Max.y});
    } else {
        ++failures;
    }
    std::printf("copied: %s\n", run.host.clipboard().c_str());
    std::fflush(stdout);
    // Serve the clipboard until the script has read it (at most 20 seconds).
    const auto start = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        run.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(w.gl);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    std::fflush(stdout);
    std::_Exit(failures == 0 ? 0 : 1);
}
