#pragma once
// What the Files and Remote workspaces reach of the window around them:
// what every workspace does (settings, context help, icons, the queue of
// requests to the App), their own state (the panes and the panels kept with
// them), the state of the libraries below whose windows and panels they
// show (the places, the Remote windows, the preview and the thumbnails),
// the analysis and the scan browser they open items in and place between
// workspaces, the operations, the item commands and the marks; and the
// narrower reach of each library below, which they hand on to it. The App
// holds one for the whole run.
#include <string>
#include <vector>

#include "app/analysis/analysis_env.hpp"
#include "app/browser/browser_env.hpp"
#include "app/commands/commands_env.hpp"
#include "app/files/files.hpp"
#include "app/places/places_env.hpp"
#include "app/preview/preview.hpp"
#include "app/remote/remote_env.hpp"
#include "app/shell/window_reach.hpp"

namespace quill {

struct FilesEnv : WindowReach {
    FilesState& files;
    AnalysisPage& analysis;
    Browser& browser;
    DockState& dock;
    Ops& ops;
    ItemCommandsState& item_commands;
    Marks& marks;
    bool& drop_claimed;  // set by a drop target a drag of paths is over
    // The places' own state (the Tags and Note dialog, the Open With
    // windows, the sidebar's Tags rows, the templates) and the Remote
    // workspace's windows.
    PlacesState& places;
    RemoteWindows& remote;
    // The preview the pane, Quick Look and the Gallery's large view show,
    // and the thumbnails of the lists (the preview library's).
    PreviewState& preview;
    Thumbs& thumbs;
    CommandsEnv& commands_env;
    AnalysisEnv& analysis_env;
    PlacesEnv& places_env;
    RemoteEnv& remote_env;
    BrowserEnv& browser_env;

    Workspace workspace() const { return files.workspace; }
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
