#pragma once
// What the Files and Remote workspaces reach of the window around them:
// their own state (the panes and the panels kept with them), the analysis
// and the scan browser they open items in and place between workspaces,
// the operations, the item commands, the marks, the settings, context help,
// the icons and the queue of requests to the App; and the narrower reach of
// each library below, which the workspaces hand on to it. The App holds one
// for the whole run.
#include <string>
#include <vector>

#include "app/analysis/analysis_env.hpp"
#include "app/browser/browser_env.hpp"
#include "app/commands/commands_env.hpp"
#include "app/files/files.hpp"
#include "app/places/places_env.hpp"
#include "app/remote/remote_env.hpp"

namespace quill {

struct FilesEnv {
    FilesState& files;
    AnalysisPage& analysis;
    Browser& browser;
    DockState& dock;
    Ops& ops;
    ItemCommandsState& item_commands;
    Marks& marks;
    Settings& settings;
    SettingsWindow& settings_window;
    HelpState& help;
    HelpRegions& help_regions;  // registered anew by each frame's panels
    gui::IconCache& icons;
    Services& services;
    bool& drop_claimed;  // set by a drop target a drag of paths is over
    CommandsEnv& commands_env;
    AnalysisEnv& analysis_env;
    PlacesEnv& places_env;
    RemoteEnv& remote_env;
    BrowserEnv& browser_env;

    Workspace workspace() const { return files.workspace; }
    const Settings& effective_settings() const { return quill::effective_settings(settings, settings_window); }
    void begin_rename(std::string path) { commands_env.begin_rename(std::move(path)); }
    // Shows another workspace, keeping the place between the file manager
    // and Storage Analysis (desks.cpp).
    void switch_workspace(Workspace to);
    // Starts connecting to a server path on a worker ("Connecting to {}…");
    // the folder opens in the pane chosen before the call once it answers
    // (connect_dialog.cpp).
    void open_server_location(const std::string& path);

    operator CommandsEnv&() const { return commands_env; }
    operator AnalysisEnv&() const { return analysis_env; }
    operator PlacesEnv&() const { return places_env; }
    operator RemoteEnv&() const { return remote_env; }
    operator BrowserEnv&() const { return browser_env; }
};

}  // namespace quill
