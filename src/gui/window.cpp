#include "gui/window.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/release.hpp"
#include "gui/sdl_input.hpp"
#include "gui/store_hook.hpp"

namespace quill::gui {
namespace {

using Clock = std::chrono::steady_clock;

class SdlHost final : public Host {
public:
    explicit SdlHost(SDL_Window* w) : window_(w) {}
    void set_clipboard(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
    std::string clipboard() override {
        char* t = SDL_GetClipboardText();
        std::string out = t ? t : "";
        SDL_free(t);
        return out;
    }
    void close_window() override { close = true; }
    void open_url(const std::string& address) override { SDL_OpenURL(address.c_str()); }
    bool close = false;

private:
    SDL_Window* window_;
};

const char* clipboard_get(void*) {
    static std::string held;
    char* t = SDL_GetClipboardText();
    held = t ? t : "";
    SDL_free(t);
    return held.c_str();
}
void clipboard_set(void*, const char* text) { SDL_SetClipboardText(text); }

// The loop's state for one window.
struct Loop {
    SDL_Window* window = nullptr;
    Renderer renderer = Renderer::OpenGl;
    std::uint32_t user_event = 0;
    std::shared_ptr<SdlRepainter> repaint;
    std::deque<SDL_Event> carried;  // events kept for the next frame
    std::unique_ptr<SdlInput> sdl_input;
    SDL_Cursor* cursors[ImGuiMouseCursor_COUNT] = {};
    ImGuiMouseCursor last_cursor = ImGuiMouseCursor_Arrow;

    void update_cursor() {
        ImGuiIO& io = ImGui::GetIO();
        ImGuiMouseCursor c = ImGui::GetMouseCursor();
        if (io.MouseDrawCursor || c == ImGuiMouseCursor_None) {
            SDL_ShowCursor(SDL_FALSE);
            return;
        }
        if (c != last_cursor) {
            SDL_SetCursor(cursors[c] ? cursors[c] : cursors[ImGuiMouseCursor_Arrow]);
            last_cursor = c;
        }
        SDL_ShowCursor(SDL_TRUE);
    }
};

std::string sdl_error() {
    const char* e = SDL_GetError();
    return e && *e ? e : "unknown error";
}

}  // namespace

namespace {

// The glyph picture goes on the card as one channel in place of the
// painter's four: every pixel of it is white and only its alpha varies, so
// a quarter of the memory holds it (the software driver keeps textures in
// main memory: 4 MB instead of 16 MB for a 2048 x 2048 atlas). 0 when the
// driver refused it.
GLuint alpha_texture(const unsigned char* alpha, int w, int h) {
    GLint bound = 0, unpack = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

// The texture in place of the painter's own picture of the glyphs.
void use_glyph_texture(ImFontAtlas& atlas, GLuint texture) {
    const auto painters = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID));
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
    glDeleteTextures(1, &painters);
}

// The glyphs of a single-channel atlas (as the fonts are read back or
// built) go on the card before the painter's first frame. The painter makes
// its own picture of the atlas when it starts, widening every pixel to four
// channels and sending them all to the driver; it is handed a one-pixel
// stand-in for that instead. Gives the glyphs' texture, or 0 when there is
// none (the painter then makes its picture of the real atlas).
struct GlyphsOnCard {
    GLuint texture = 0;
    int width = 0, height = 0;
};
GlyphsOnCard glyphs_before_painter(ImFontAtlas& atlas) {
    GlyphsOnCard g;
    if (!atlas.TexPixelsAlpha8 || atlas.TexPixelsRGBA32 || atlas.TexPixelsUseColors || atlas.TexWidth <= 0 ||
        atlas.TexHeight <= 0)
        return g;
    g.texture = alpha_texture(atlas.TexPixelsAlpha8, atlas.TexWidth, atlas.TexHeight);
    if (!g.texture) return g;
    g.width = atlas.TexWidth;
    g.height = atlas.TexHeight;
    atlas.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    *atlas.TexPixelsRGBA32 = 0xFFFFFFFFu;
    atlas.TexWidth = atlas.TexHeight = 1;
    return g;
}
void glyphs_after_painter(ImFontAtlas& atlas, const GlyphsOnCard& g) {
    use_glyph_texture(atlas, g.texture);
    atlas.TexWidth = g.width;
    atlas.TexHeight = g.height;
}

// An atlas the painter has widened to four channels goes back to one.
void keep_glyphs_as_alpha(ImFontAtlas& atlas) {
    unsigned char* rgba = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&rgba, &w, &h);
    if (!rgba || w <= 0 || h <= 0 || atlas.TexPixelsUseColors) return;
    std::vector<unsigned char> alpha(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = rgba[i * 4 + 3];
    if (const GLuint texture = alpha_texture(alpha.data(), w, h)) use_glyph_texture(atlas, texture);
}

}  // namespace

std::optional<WindowError> run_window(const std::string& app_name, const WindowOptions& options,
                                      const AppFactory& factory) {
    // Before the display's and the driver's threads start: the allocator
    // fixes how many heaps it may make once it has made a few.
    keep_little_free_memory();
    // The fonts are read back from the kept atlas, or built, while the
    // window system and the OpenGL driver start; the toolkit's context is
    // made only once they are done (the toolkit's allocations count into
    // the current context). The atlas outlives the context that shares it.
    auto atlas = std::make_unique<ImFontAtlas>();
    std::future<Result<Fonts>> fonts_job = std::async(std::launch::async, [&atlas] {
        return build_fonts(*atlas, 1.0f, font_cache_file().value_or(""), KeepAtlas::Beside);
    });
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return WindowError{WindowErrorKind::EventLoop, "the window system couldn't start: " + sdl_error(), {}};
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdl_quit;
    // Without a display SDL falls back to drawing off screen: a window no one
    // sees, so the run ends here unless that was asked for.
    if (const char* drv = SDL_GetCurrentVideoDriver(); drv && std::string_view(drv) == "offscreen") {
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (!asked || std::string_view(asked) != "offscreen")
            return WindowError{WindowErrorKind::WindowCreation, "no display is available for the window", {}};
    }

    Loop loop;
    loop.renderer = options.renderer;
    if (options.renderer == Renderer::OpenGl) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Everything is drawn in painter's order with colour only: no depth or
    // stencil buffer (on a software renderer it would be four bytes per
    // pixel of the program's own memory).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    const int w = static_cast<int>(options.inner_width), h = static_cast<int>(options.inner_height);
    loop.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    // Failures of OpenGL on the fall-back path are that renderer's own.
    auto gl_error = [&](WindowErrorKind kind, std::string text, std::string underlying = {}) {
        if (options.renderer == Renderer::Compat) return WindowError{WindowErrorKind::Compat, std::move(text), {}};
        return WindowError{kind, std::move(text), std::move(underlying)};
    };
    if (!loop.window) {
        std::string e = sdl_error();
        if (e.find("GLX") != std::string::npos || e.find("visual") != std::string::npos ||
            e.find("EGL") != std::string::npos || e.find("OpenGL") != std::string::npos)
            return gl_error(WindowErrorKind::NoSuitableConfig, "no suitable OpenGL configuration: " + e, e);
        return WindowError{WindowErrorKind::WindowCreation, "the window couldn't be created: " + e, {}};
    }
    struct WindowGone {
        SDL_Window* w;
        ~WindowGone() { SDL_DestroyWindow(w); }
    } window_gone{loop.window};
    if (options.min_width > 0 || options.min_height > 0)
        SDL_SetWindowMinimumSize(loop.window, static_cast<int>(options.min_width),
                                 static_cast<int>(options.min_height));
    if (options.icon.width > 0 && options.icon.height > 0 &&
        options.icon.rgba.size() == static_cast<std::size_t>(options.icon.width) * options.icon.height * 4) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(options.icon.rgba.data()), options.icon.width, options.icon.height, 32,
            options.icon.width * 4, SDL_PIXELFORMAT_RGBA32);
        if (s) {
            SDL_SetWindowIcon(loop.window, s);
            SDL_FreeSurface(s);
        }
    }

    SDL_GLContext gl = SDL_GL_CreateContext(loop.window);
    if (!gl) {
        std::string e = sdl_error();
        return gl_error(WindowErrorKind::OpenGlContext, "the OpenGL context couldn't be created: " + e);
    }
    struct GlGone {
        SDL_GLContext c;
        ~GlGone() { SDL_GL_DeleteContext(c); }
    } gl_gone{gl};
    SDL_GL_MakeCurrent(loop.window, gl);
    SDL_GL_SetSwapInterval(1);
    const int need = options.renderer == Renderer::OpenGl ? 33 : 21;
    if (epoxy_gl_version() < need) {
        return gl_error(WindowErrorKind::OpenGlContext,
                           fmt::format("OpenGL {}.{} is needed, this context has {}.{}", need / 10, need % 10, epoxy_gl_version() / 10, epoxy_gl_version() % 10));
    }
    RendererState rstate;
    rstate.renderer = options.renderer;

    auto fonts = fonts_job.get();
    if (!fonts) return WindowError{WindowErrorKind::AppCreation, fonts.error().message, {}};
    ImGuiContext* context = ImGui::CreateContext(atlas.get());
    struct ContextGone {
        ImGuiContext* c;
        ~ContextGone() { ImGui::DestroyContext(c); }
    } context_gone{context};
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    configure_io(io);
    io.ConfigInputTextCursorBlink = false;  // a blinking caret would keep the window busy
    io.SetClipboardTextFn = clipboard_set;
    io.GetClipboardTextFn = clipboard_get;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    bool painter_ok = options.renderer == Renderer::OpenGl ? ImGui_ImplOpenGL3_Init("#version 330 core")
                                                           : ImGui_ImplOpenGL2_Init();
    if (!painter_ok)
        return WindowError{options.renderer == Renderer::OpenGl ? WindowErrorKind::OpenGlPainter
                                                                : WindowErrorKind::Compat,
                           "the OpenGL painter couldn't start", {}};
    struct PainterGone {
        Renderer r;
        ~PainterGone() {
            if (r == Renderer::OpenGl) ImGui_ImplOpenGL3_Shutdown();
            else ImGui_ImplOpenGL2_Shutdown();
        }
    } painter_gone{options.renderer};

    for (int c = 0; c < ImGuiMouseCursor_COUNT; ++c) {
        static const SDL_SystemCursor map[ImGuiMouseCursor_COUNT] = {
            SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
            SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
            SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO};
        loop.cursors[c] = SDL_CreateSystemCursor(map[c]);
    }
    struct CursorsGone {
        Loop& l;
        ~CursorsGone() {
            for (auto* c : l.cursors)
                if (c) SDL_FreeCursor(c);
        }
    } cursors_gone{loop};

    loop.user_event = SDL_RegisterEvents(1);
    if (loop.user_event == static_cast<std::uint32_t>(-1))
        return WindowError{WindowErrorKind::EventLoop, "the event loop couldn't start: " + sdl_error(), {}};
    loop.repaint = std::make_shared<SdlRepainter>(loop.user_event);
    // Workers' results and jobs' ends wake this loop while it runs.
    set_interface_wake(loop.repaint);
    struct WakeGone {
        ~WakeGone() { set_interface_wake(nullptr); }
    } wake_gone;
    loop.sdl_input = std::make_unique<SdlInput>(loop.user_event);

    StoreHook store = open_app_store(app_name);
    if (store.store && io.IniFilename == nullptr) {
        if (auto ini = store.toolkit_state()) ImGui::LoadIniSettingsFromMemory(ini->data(), ini->size());
    }

    CreationContext cc;
    cc.store = store.store;
    cc.renderer = rstate;
    std::unique_ptr<Application> app;
    try {
        app = factory(cc);
    } catch (const std::exception& e) {
        return WindowError{WindowErrorKind::AppCreation, std::string("the application couldn't start: ") + e.what(), {}};
    }
    if (!app) return WindowError{WindowErrorKind::AppCreation, "the application couldn't start", {}};

    SdlHost host(loop.window);
    Panels panels;
    SDL_ShowWindow(loop.window);
    SDL_StartTextInput();

    AutoSaver saver(app->auto_save_interval(), Clock::now());
    auto save = [&] {
        if (!store.store) return;
        app->save(*store.store);
        if (app->persist_toolkit_state()) {
            std::size_t n = 0;
            const char* ini = ImGui::SaveIniSettingsToMemory(&n);
            store.set_toolkit_state(std::string(ini, n));
        }
        store.flush();
    };

    bool quit = false;
    bool wants_frame = true;  // the first frame
    int extra_frames = 0;
    while (!quit) {
        // Wait for something to happen unless a frame is due anyway.
        if (!wants_frame && extra_frames == 0 && loop.carried.empty()) {
            auto now = Clock::now();
            auto wake = saver.next();
            if (auto d = loop.repaint->deadline()) wake = std::min(wake, *d);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
            SDL_Event ev;
            int got = SDL_WaitEventTimeout(&ev, static_cast<int>(std::clamp<long long>(ms + 1, 0, 1 << 30)));
            if (got) loop.carried.push_back(ev);
        }
        // Take what is waiting.
        loop.sdl_input->begin_batch();
        bool had_input = false;
        {
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) loop.carried.push_back(ev);
        }
        while (!loop.carried.empty()) {
            auto outcome = loop.sdl_input->apply(loop.carried.front(), io);
            if (!outcome.applied) break;
            loop.carried.pop_front();
            if (outcome.quit) quit = true;
            if (outcome.wants_frame) {
                wants_frame = true;
                had_input = true;
            }
        }
        auto now = Clock::now();
        if (loop.repaint->take_due(now)) wants_frame = true;
        if (saver.due(now)) save();
        if (quit) break;
        if (!wants_frame && extra_frames == 0 && loop.carried.empty()) continue;

        // Draw a frame.
        int dw = 0, dh = 0, ww = 0, wh = 0;
        SDL_GetWindowSize(loop.window, &ww, &wh);
        SDL_GL_GetDrawableSize(loop.window, &dw, &dh);
        io.DisplayFramebufferScale =
            ImVec2(ww > 0 ? static_cast<float>(dw) / ww : 1.0f, wh > 0 ? static_cast<float>(dh) / wh : 1.0f);
        static Clock::time_point last = now;
        float dt = std::chrono::duration<float>(now - last).count();
        io.DeltaTime = dt > 0 ? std::min(dt, 0.5f) : 1.0f / 60.0f;
        last = now;
        const bool fonts_held =
            io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32 || !io.Fonts->ConfigData.empty();
        const GlyphsOnCard glyphs =
            fonts_held && loop.renderer == Renderer::OpenGl ? glyphs_before_painter(*io.Fonts) : GlyphsOnCard{};
        if (loop.renderer == Renderer::OpenGl) ImGui_ImplOpenGL3_NewFrame();
        else ImGui_ImplOpenGL2_NewFrame();
        // The fonts are built once: after the painter's first frame has put
        // the glyph picture on the graphics card, neither the font files'
        // data nor the picture's pixels are needed again (about 30 MB).
        if (fonts_held) {
            if (glyphs.texture) glyphs_after_painter(*io.Fonts, glyphs);
            else if (loop.renderer == Renderer::OpenGl) keep_glyphs_as_alpha(*io.Fonts);
            io.Fonts->ClearInputData();
            io.Fonts->ClearTexData();
        }

        Frame frame;
        frame.context = context;
        frame.input = &loop.sdl_input->input;
        frame.panels = &panels;
        frame.fonts = &*fonts;
        frame.repaint = loop.repaint;
        frame.host = &host;
        frame.width = static_cast<float>(ww);
        frame.height = static_cast<float>(wh);
        frame.now = now;
        interface_wake_taken();
        run_frame(*app, frame);
        loop.update_cursor();

        glViewport(0, 0, dw, dh);
        auto cc4 = app->clear_color();
        glClearColor(cc4[0], cc4[1], cc4[2], cc4[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        if (loop.renderer == Renderer::OpenGl) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        else ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(loop.window);

        // The toolkit settles hover and pop-up sizes one frame after input.
        if (extra_frames > 0) --extra_frames;
        if (had_input) extra_frames = 1;
        wants_frame = false;
        loop.sdl_input->input.clear();
        io.MouseWheel = io.MouseWheelH = 0;
        if (host.close) quit = true;
    }

    if (app->final_save_wanted()) save();
    app->exit_hook();
    SDL_StopTextInput();
    return std::nullopt;
}

}  // namespace quill::gui
