#pragma once
// The buttons of the toolbar across the top of the window: the workspace
// switcher, the Help menu button, the Settings button, and the small "?"
// help button of the panels.
#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/help/window.hpp"
#include "app/shell/services.hpp"
#include "base/geometry.hpp"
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
// The switcher as the toolbar row starts, compact in a narrow window: a
// click posts the switch to `services`.
void workspace_buttons(Workspace current, float window_width, Services& services);

// "❓ Help" and "⚙ Settings" as the scan bar ends; Settings opens the
// settings window on the applied settings (unapplied edits go).
void settings_button(HelpState& help, SettingsWindow& settings_window, const Settings& settings);
// The Help menu: a button with its popup, or a submenu inside a menu.
void help_menu_button(HelpState& help);
// The small round "?" with the hover text "{description} (F1)".
bool help_button(std::string_view description);

// The width of "❓ Help" and "⚙ Settings" side by side, as drawn at the
// right end of the scan bar.
float help_and_settings_width();

// --- the scan bar in the room it has -------------------------------------------

// The scan bar's buttons that can be left out of a narrow window.
enum class ScanBarButton : std::uint8_t { Drives, Browse, Scan, Back, Forward, ZoomToSelection, ZoomOut, WholeMap };
inline constexpr std::size_t kScanBarButtons = 8;

inline constexpr float kFolderBoxWidth = 380;     // the folder box when there is room
inline constexpr float kFolderBoxMinWidth = 150;  // the least it shrinks to before a button goes

// What the scan bar's controls take, in points.
struct ScanBarWidths {
    std::array<float, kScanBarButtons> buttons{};  // by ScanBarButton; 0 for one not offered
    float separator = 1;                           // the rule before the map's buttons
    float ends = 0;                                // "❓ Help" and "⚙ Settings" with their gap
    float spacing = 0;                             // between neighbouring controls
    float more = 0;                                // the "…" button that holds map buttons left out; 0 for none
};

struct ScanBarPlan {
    std::array<bool, kScanBarButtons> shown{};  // by ScanBarButton
    float folder_box = kFolderBoxWidth;
    bool map_menu = false;                      // a map button left out: the "…" button ends the map's group
    bool shows(ScanBarButton b) const { return shown[static_cast<std::size_t>(b)]; }
};

// Lays out the scan bar after the workspace switcher in `room` points up to
// the right edge. "❓ Help" and "⚙ Settings" keep their place at the right
// end; the folder box shrinks first, down to kFolderBoxMinWidth; then
// buttons drop whole, in this order: Zoom to selection, Whole map, Zoom
// out, Forward, Back, Browse…, Drives…, ⟳ Scan; once a map button drops,
// the "…" button that holds it takes its room; what is left then widens
// the box again, up to kFolderBoxWidth.
ScanBarPlan plan_scan_bar(const ScanBarWidths& widths, float room);

// The label of the button at the end of a row too narrow for all it holds;
// its menu holds the rest.
inline constexpr std::string_view kMoreLabel = "\u2026";

// The "…" button ending a row (a small one on the filter bar's rows), whose
// menu shows what `draw` draws: what the row has no room for. `drawn` is
// called right after the button, while it is the last item.
void more_menu(const char* id, bool small, const std::function<void()>& draw,
               const std::function<void()>& drawn = {});

// Notes the last drawn item as the toolbar control `name` in the frame's
// draw log, when one is attached (gui/draw_log.hpp).
void note_toolbar_control(std::string_view name);

}  // namespace quill
