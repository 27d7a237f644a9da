#pragma once
// The buttons of the toolbar across the top of the window: the workspace
// switcher, the Help menu button, the Settings button, and the small "?"
// help button of the panels.
#include <optional>
#include <string_view>

#include "app/help/window.hpp"
#include "saved/enums.hpp"

namespace quill {

class SettingsWindow;
struct Settings;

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

// "❓ Help" and "⚙ Settings" as the scan bar ends; Settings opens the
// settings window on the applied settings (unapplied edits go).
void settings_button(HelpState& help, SettingsWindow& settings_window, const Settings& settings);
// The Help menu: a button with its popup, or a submenu inside a menu.
void help_menu_button(HelpState& help);
// The small round "?" with the hover text "{description} (F1)".
bool help_button(std::string_view description);

}  // namespace quill
