#pragma once
// What the Storage Analysis page reaches of the window around it: its own
// state, the settings, context help, the icons, the item commands it hands
// a clicked tile to, the queue of requests to the App, and which workspace
// is on show. The App holds one for the whole run; nothing reached from
// here is another workspace's.
#include <string>

#include "app/analysis/state.hpp"
#include "app/commands/commands_env.hpp"
#include "app/help/window.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/help.hpp"
#include "app/shell/services.hpp"
#include "gui/icon_cache.hpp"
#include "saved/enums.hpp"
#include "settings/settings.hpp"

namespace quill {

struct AnalysisEnv {
    AnalysisPage& analysis;
    Settings& settings;
    SettingsWindow& settings_window;
    HelpState& help;
    HelpRegions& help_regions;  // registered anew by each frame's panels
    gui::IconCache& icons;
    Services& services;
    Ops& ops;
    ItemCommandsState& item_commands;
    const Workspace& shown;  // the workspace on show
    CommandsEnv& commands;

    Workspace workspace() const { return shown; }
    const Settings& effective_settings() const { return quill::effective_settings(settings, settings_window); }
    void begin_rename(std::string path) { commands.begin_rename(std::move(path)); }
    operator CommandsEnv&() const { return commands; }
};

}  // namespace quill
