#pragma once
// The buttons that open the analysis dock and start, refresh or cancel an
// analysis from the Files and Remote workspaces: on the workspace toolbar
// "⊞ Analysis" with the analyse button beside it, and the analyse button
// again at the right end of the dock's own toolbar. Their labels always say
// what a click will do.
#include <optional>
#include <string>
#include <string_view>

namespace quill {

struct BrowserEnv;
namespace gui {
struct Frame;
}

// What the analyse button shows and does this frame.
struct AnalyseLook {
    enum class Action : std::uint8_t { None, Analyse, Cancel };
    std::string label;
    std::string hover;
    bool enabled = false;
    Action action = Action::None;
    bool operator==(const AnalyseLook&) const = default;
};

// The running scan as the button reads it.
struct ScanFacts {
    std::string path;
    bool cancelling = false;
};

AnalyseLook analyse_look(const std::optional<std::string>& tab_folder, const std::optional<std::string>& analysis_root,
                         const std::optional<ScanFacts>& scan);
AnalyseLook analyse_look(const BrowserEnv& app);

// The form a narrow toolbar shows: the label up to its first space.
std::string_view narrow_label(std::string_view label);
// The workspace toolbar is narrow below 1000 points.
inline bool toolbar_narrow(float window_width) { return window_width < 1000.0f; }

// The analyse button: on the workspace toolbar (`in_dock` false) narrow
// below 1000 points, in the dock always whole and smaller.
void analyse_button(BrowserEnv& app, const gui::Frame& frame, bool in_dock);

// "⊞ Analysis" (or "⊞"), selected while the dock is open; a click opens or
// hides the dock. The analyse button follows it.
void dock_toggle_button(BrowserEnv& app, const gui::Frame& frame);

}  // namespace quill
