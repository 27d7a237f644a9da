#pragma once
// The window course of the program: the administrator start, the renderer
// choice with at most one fall-back, the window, and the exit status.
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/shell/cli.hpp"
#include "gui/window.hpp"

namespace quill {

enum class RendererPolicy : std::uint8_t { Automatic, CompatFirst, OpenGlOnly };

// The policy for a value of VORNIK_RENDERER: Automatic when it is unset,
// empty or not UTF-8, CompatFirst for "compat" in any case, else OpenGlOnly.
RendererPolicy renderer_policy(const std::optional<std::string>& value);

using LaunchFn = std::function<std::optional<gui::WindowError>(gui::Renderer)>;

// Runs the window once or twice by the policy; writes the fall-back note
// and the "Error: " line to `err`; gives the exit status.
int run_with_fallback(RendererPolicy policy, const LaunchFn& launch, std::ostream& err);

gui::WindowOptions window_options(gui::Renderer renderer);

// Everything after the command line when neither help nor the console
// report was asked for: the administrator start, the renderer choice and
// the window. Gives the exit status.
int run_window_course(const CommandLine& line);

}  // namespace quill
