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

// The keyword of VORNIK_RENDERER that puts the fall-back renderer first.
inline constexpr std::string_view kCompatKeyword = "compat";

// The policy for the variable's value (nothing when unset or not UTF-8).
RendererPolicy renderer_policy(const std::optional<std::string>& value);
RendererPolicy renderer_policy_from_env();

using LaunchFn = std::function<std::optional<gui::WindowError>(gui::Renderer)>;

// Runs the window once or twice by the policy; writes the fall-back note
// and the "Error: " line to `err`; gives the exit status.
int run_with_fallback(RendererPolicy policy, const LaunchFn& launch, std::ostream& err);

// Opens the window with the program's options and the App factory.
std::optional<gui::WindowError> launch_window(bool all_fs, const std::optional<std::string>& compare,
                                              gui::Renderer renderer, const std::optional<std::string>& path);

gui::WindowOptions window_options(gui::Renderer renderer);

// Everything after the command line when neither help nor the console
// report was asked for: the administrator start, the renderer choice and
// the window. Gives the exit status.
int run_window_course(const CommandLine& line);

}  // namespace quill
