#pragma once
// The application as the program runs it, watched from outside by a
// benchmark: the benchmark's update decides when to measure and close;
// nothing is saved and the toolkit's own state is left alone.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/window_course.hpp"
#include "gui/window.hpp"

namespace quill {

struct WatchedApp : gui::Application {
    std::unique_ptr<App> app;

    void save(SettingsStore&) override {}
    void raw_input(gui::FrameInput& in) override { app->raw_input(in); }
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
    bool persist_toolkit_state() const override { return false; }
    bool final_save_wanted() const override { return false; }
};

// Runs the program's window on OpenGL around the watcher `make` gives, the
// application started on `start_path` (the start page when there is none).
inline std::optional<gui::WindowError> run_watched(const std::function<std::unique_ptr<WatchedApp>()>& make,
                                                   const std::optional<std::string>& start_path) {
    return gui::run_window("Quillaton", window_options(gui::Renderer::OpenGl),
                           [&](gui::CreationContext& cc) -> std::unique_ptr<gui::Application> {
                               auto watch = make();
                               AppStart start;
                               start.store = cc.store;
                               start.renderer = cc.renderer;
                               start.start_path = start_path;
                               watch->app = App::create(start);
                               return watch;
                           });
}

}  // namespace quill
