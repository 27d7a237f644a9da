#pragma once
// What every workspace's panels reach of the window around them: the
// settings (with the settings window's working copy), context help, the
// file-type icons and the queue of requests to the App. A workspace's own
// reach (AnalysisEnv, FilesEnv) starts from this one.
#include "app/help/window.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/help.hpp"
#include "app/shell/services.hpp"
#include "gui/icon_cache.hpp"
#include "settings/settings.hpp"

namespace quill {

struct WindowReach {
    Settings& settings;
    SettingsWindow& settings_window;
    HelpState& help;
    HelpRegions& help_regions;  // registered anew by each frame's panels
    gui::IconCache& icons;
    Services& services;

    // The settings the panels read: the settings window's working copy
    // while it is open, else the applied settings.
    const Settings& effective_settings() const { return quill::effective_settings(settings, settings_window); }
};

}  // namespace quill
