#pragma once
// The real window: SDL2 with an OpenGL context, Dear ImGui drawn by its
// OpenGL back end. It opens the window, builds the fonts, calls the
// application factory once, then runs the frame loop until the window
// closes: it waits for input, draws only when something changed, saves the
// application on its auto-save interval and once more at the close.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "gui/shell.hpp"

namespace quill::gui {

// The two drawing paths: OpenGL 3.3 core, and the fall-back on an OpenGL 2.1
// compatibility context (ImGui's fixed-function back end, no GPU map tiles).
enum class Renderer : std::uint8_t { OpenGl, Compat };

struct Icon {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct WindowOptions {
    std::string title;
    float inner_width = 800, inner_height = 600;
    float min_width = 0, min_height = 0;
    Icon icon;
    Renderer renderer = Renderer::OpenGl;
};

enum class WindowErrorKind : std::uint8_t {
    AppCreation,
    WindowCreation,
    EventLoop,
    OpenGlContext,
    NoSuitableConfig,
    OpenGlPainter,
    Compat,  // the fall-back renderer could not start
};

struct WindowError {
    WindowErrorKind kind;
    std::string text;        // the framework's description
    std::string underlying;  // NoSuitableConfig: the error it carries
};

struct RendererState {
    Renderer renderer = Renderer::OpenGl;
};

// What the factory is given.
struct CreationContext {
    SettingsStore* store = nullptr;  // none when no storage folder could be used
    std::optional<RendererState> renderer;
};

using AppFactory = std::function<std::unique_ptr<Application>(CreationContext&)>;

// Opens the window and runs it; returns when it has closed (nothing) or
// with the error that ended it. `app_name` names the storage folder.
std::optional<WindowError> run_window(const std::string& app_name, const WindowOptions& options,
                                      const AppFactory& factory);

}  // namespace quill::gui
