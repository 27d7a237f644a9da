#pragma once
// The toolbar across the top of the window: the workspace switcher, the
// workspace's own row (the scan bar or the Files toolbar), Help and
// Settings; and the small "?" help button of the panels.
#include <optional>
#include <string>
#include <string_view>

#include "app/placeholders.hpp"
#include "gui/frame.hpp"

namespace quill {

class App;

struct SwitcherLabels {
    const char* files;
    const char* remote;
    const char* analysis;
};

// The switcher's labels: compact below 1000 points of window width.
SwitcherLabels switcher_labels(bool compact);
bool switcher_compact(float window_width);

// The three workspace buttons; sets `requested` on a click.
void workspace_switcher(Workspace current, bool compact, std::optional<Workspace>& requested);

// The switcher as the toolbars draw it: compact below 1000 points; a click
// switches the workspace.
void workspace_buttons(App& app, const gui::Frame& frame);

void toolbar_panel(App& app, gui::Frame& frame, bool analysis);
void settings_button(App& app);
void help_menu_button(App& app);
bool help_button(std::string_view description);

// Opens the settings window on the applied settings (unapplied edits go).
void open_settings_window(App& app);

inline constexpr const char* kSettingsTooltip = "Appearance, scan filters, treemap look and more";
inline constexpr const char* kHelpMenuTooltip =
    "The manual, shortcuts and troubleshooting (F1 for help on what's under the pointer)";

}  // namespace quill
