#pragma once
// The settings window: a floating "Settings" window that edits a working
// copy of the settings on five tabs. While it is open every reader of look
// and motion takes the working copy, so each change shows at once; "Apply"
// and "  OK  " make it the applied record, "Cancel" and the close button
// drop it, "Reset all" puts it back to the defaults.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/panels.hpp"
#include "settings/settings.hpp"

namespace quill {

enum class SettingsTab : std::uint8_t { General = 0, Filtering = 1, FolderList = 2, Treemap = 3, Advanced = 4 };

inline constexpr SettingsTab kSettingsTabs[] = {SettingsTab::General, SettingsTab::Filtering,
                                                SettingsTab::FolderList, SettingsTab::Treemap,
                                                SettingsTab::Advanced};

// The tab's button text ("Folder list") and its help page address
// ("settings/reference.md#folder-list"); an unknown value is General.
std::string_view settings_tab_title(SettingsTab tab);
std::string_view settings_tab_help(SettingsTab tab);

// The frame's result code of the window.
inline constexpr int kSettingsUnchanged = 0;
inline constexpr int kSettingsChanged = 1;  // the working copy changed in this frame
inline constexpr int kSettingsApply = 2;    // "Apply" or "  OK  " was pressed in this frame

struct SettingsWindow {
    Settings working;                         // what the window edits, the administrator choice included
    std::optional<std::string> help_request;  // a help page address, taken by the application
    std::optional<Rect> last_rect;       // where the window was last drawn; nothing while closed
    bool open = false;
    bool restart_as_admin_request = false;  // "Restart as administrator now"; taken by the application
    SettingsTab tab = SettingsTab::General;  // kept across closing and opening

    // Opens the window over a fresh copy of the applied record (also when
    // it is open already: unapplied edits are dropped); the tab is kept.
    void open_from(const Settings& applied);

    // Draws the window while it is open, once per frame in any case:
    // kSettingsApply when "Apply" or "  OK  " was pressed in this frame,
    // kSettingsChanged when the working copy changed, else kSettingsUnchanged.
    // `is_admin`: whether the process runs as administrator (asked each frame).
    int show(bool is_admin);
};

// The record every reader of look and motion (theme, size units, lists and
// their columns, maps and their look, navigation) takes: the working copy
// while the window is open, else the applied record. The scan options, the
// update check and the test whether the scan settings changed since the
// last scan take the applied record, whatever the window shows.
const Settings& effective_settings(const Settings& applied, const SettingsWindow& window);

// Applies the working copy: first writes the administrator choice through
// `write_admin_mode` when it differs from the applied one, then copies the
// working copy over the applied record. True when the choice was written
// (the caller then drops a pending start-up question).
bool apply_working_copy(Settings& applied, const Settings& working,
                        const std::function<void(AdminMode)>& write_admin_mode);

// The value text of the shading sliders: the whole number nearest to
// v × 100 ("88" for 0.88 and 0.875, "0" for 0.004).
std::string shading_percent_text(float v);

// The "Skip files smaller than" box counts units of 1024 bytes: it shows a
// stored byte count divided by 1024 (rounded down) and accepts 0 to 2^54;
// a number it takes is stored times 1024, the largest saturating at the
// largest byte count.
std::int64_t min_size_box_value(std::uint64_t min_file_size);
std::uint64_t min_size_from_box(std::int64_t kb);

// Every control the window draws is noted in the frame's draw log
// (gui/draw_log.hpp): the label, or the row label for a slider or box, with
// whether it took input, whether it was shown selected or ticked, and the
// value text a number box showed; the page's own area is noted as "page".

}  // namespace quill
