/*
 * Takes the parsed command line to the end of the process: a relaunch with administrator rights,
 * or a window under the renderer chosen from the environment. Launching is passed in as a function
 * whose empty result means success, so the fall-back logic deals only with error kinds and can run
 * without a real window. The App is built in a factory, from the window's creation context and the
 * command line's values.
 */
#include "app/window_course.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/app.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "platform/admin.hpp"
#include "settings/settings.hpp"

namespace quill {
namespace {

// The keyword of VORNIK_RENDERER that puts the fall-back renderer first.
constexpr std::string_view kCompatKeyword = "compat";

// The window icon: a small cushioned treemap, drawn rather than decoded.
gui::Icon make_icon() {
    constexpr int n = 64;
    gui::Icon icon;
    icon.width = icon.height = n;
    icon.rgba.resize(n * n * 4);
    struct Tile {
        int x0, y0, x1, y1;
        std::uint8_t r, g, b;
    };
    // Corners are half-open (x1 and y1 excluded) and the five tiles cover the 64 by 64 square
    // exactly; a gap would stay transparent, as resize fills with zeros.
    const Tile tiles[] = {{0, 0, 38, 64, 77, 142, 247}, {38, 0, 64, 30, 240, 160, 60},
                          {38, 30, 64, 48, 90, 200, 120}, {38, 48, 52, 64, 220, 80, 90}, {52, 48, 64, 64, 180, 120, 220}};
    for (const Tile& t : tiles) {
        for (int y = t.y0; y < t.y1; ++y) {
            for (int x = t.x0; x < t.x1; ++x) {
                float u = (x - t.x0 + 0.5f) / (t.x1 - t.x0), v = (y - t.y0 + 0.5f) / (t.y1 - t.y0);
                // Brightest at u = v = 0.65, where both squares vanish and shade is 1. Near the
                // top left corner the sum is about 1 - 1.69, which max lifts to 0 before the root,
                // leaving 0.55. Shade never exceeds 1, so the colours below fit a byte.
                float shade = 0.55f + 0.45f * std::sqrt(std::max(0.0f, 1.0f - (2 * u - 1.3f) * (2 * u - 1.3f) * 0.5f -
                                                                            (2 * v - 1.3f) * (2 * v - 1.3f) * 0.5f));
                // Only the top and left sides are dark, so neighbouring tiles share a line one
                // pixel wide.
                bool edge = x == t.x0 || y == t.y0;
                std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * n + x) * 4];
                p[0] = edge ? 20 : static_cast<std::uint8_t>(t.r * shade);
                p[1] = edge ? 20 : static_cast<std::uint8_t>(t.g * shade);
                p[2] = edge ? 24 : static_cast<std::uint8_t>(t.b * shade);
                p[3] = 255;
            }
        }
    }
    return icon;
}

// The policy for the value of VORNIK_RENDERER in the environment.
RendererPolicy renderer_policy_from_env() {
    const char* v = std::getenv("VORNIK_RENDERER");
    return renderer_policy(v ? std::optional<std::string>(v) : std::nullopt);
}

// Opens the window with the program's options and the App factory.
std::optional<gui::WindowError> launch_window(bool all_fs, const std::optional<std::string>& compare,
                                              gui::Renderer renderer, const std::optional<std::string>& path) {
    // Captured by value, so the factory does not depend on the caller's strings.
    auto factory = [path, compare, all_fs](gui::CreationContext& cc) -> std::unique_ptr<gui::Application> {
        AppStart start;
        start.store = cc.store;
        start.renderer = cc.renderer;
        start.start_path = path;
        start.all_fs = all_fs;
        start.compare = compare;
        auto app = App::create(start);
        // The update check asks once the window has started, not beside it.
        if (app) app->update_check.fetch.wait_first = std::chrono::seconds(2);
        return app;
    };
    return gui::run_window("Quillaton", window_options(renderer), factory);
}

}  // namespace

RendererPolicy renderer_policy(const std::optional<std::string>& value) {
    if (!value || value->empty() || !is_valid_utf8(*value)) return RendererPolicy::Automatic;
    // Any other text, even a misspelling such as "compta", selects OpenGL alone and so turns the
    // fall-back off.
    if (lower(*value) == kCompatKeyword) return RendererPolicy::CompatFirst;
    return RendererPolicy::OpenGlOnly;
}

int run_with_fallback(RendererPolicy policy, const LaunchFn& launch, std::ostream& err) {
    std::optional<gui::WindowError> result;
    switch (policy) {
        case RendererPolicy::Automatic:
            result = launch(gui::Renderer::OpenGl);
            // Only these two kinds earn a second try; any other error goes straight to the "Error:
            // " line.
            if (result && (result->kind == gui::WindowErrorKind::OpenGlContext ||
                           result->kind == gui::WindowErrorKind::NoSuitableConfig)) {
                const std::string& why =
                    result->kind == gui::WindowErrorKind::NoSuitableConfig && !result->underlying.empty()
                        ? result->underlying
                        : result->text;
                // Must come before the next launch: `why` can refer to a string inside result,
                // which that assignment replaces.
                err << "OpenGL 3.3 is unavailable (" << why << "); trying the compatibility renderer next.\n";
                result = launch(gui::Renderer::Compat);
            }
            break;
        case RendererPolicy::CompatFirst:
            result = launch(gui::Renderer::Compat);
            if (result && result->kind == gui::WindowErrorKind::Compat) {
                err << "The compatibility renderer is unavailable (" << result->text
                    << "); falling back to OpenGL 3.3.\n";
                result = launch(gui::Renderer::OpenGl);
            }
            break;
        case RendererPolicy::OpenGlOnly: result = launch(gui::Renderer::OpenGl); break;
    }
    // Judges the last launch only: a fall-back that succeeds gives 0, though the first failure was
    // noted on err.
    if (!result) return 0;
    err << "Error: " << result->text << "\n";
    return 1;
}

gui::WindowOptions window_options(gui::Renderer renderer) {
    gui::WindowOptions o;
    o.title = "Quillaton";
    o.inner_width = 1280;
    o.inner_height = 820;
    o.min_width = 640;
    o.min_height = 420;
    o.icon = make_icon();
    o.renderer = renderer;
    return o;
}

int run_window_course(const CommandLine& line) {
    if (line.elevated) platform::report_elevated_start();
    // The administrator start: a relaunch only when asked for always.
    if (!line.elevated && !platform::is_administrator() && read_admin_mode() == AdminMode::Always) {
        // On success this process ends before opening a window; on failure it carries on without
        // the rights. A start marked elevated never gets here, so it cannot relaunch again.
        if (platform::relaunch_elevated()) return 0;
    }
    int status = run_with_fallback(
        renderer_policy_from_env(),
        [&](gui::Renderer r) { return launch_window(line.all_fs, line.compare, r, line.path); }, std::cerr);
    // Detached workers may still run: end without static destructors.
    std::cout.flush();
    std::cerr.flush();
    // Flushes the C output streams too, since _Exit is not bound to do so.
    std::fflush(nullptr);
    // Control does not return to the caller from here, and atexit handlers are skipped as well.
    std::_Exit(status);
}

}  // namespace quill
