#pragma once
// The Files and Remote workspaces. Today they keep which workspace is shown,
// which desk is live and the saved "files" record as it was read (handed
// back whole at every save, so no field is lost that nothing uses yet), and
// draw an empty frame with the Files toolbar row; panes, tabs and lists
// come with the file manager.
#include "app/files/watcher.hpp"
#include "app/help/window.hpp"
#include "app/shell/transfers.hpp"
#include "app/shell/help.hpp"
#include "base/channel.hpp"
#include "gui/frame.hpp"
#include "platform/network.hpp"
#include "saved/files.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace quill {

class SettingsWindow;
struct Settings;
struct App;

struct FilesState {
    explicit FilesState(FilesPrefs prefs) : workspace(prefs.workspace), prefs_(std::move(prefs)) {}
    Workspace workspace;
    // The desk of panes that is live: the Remote workspace has its own.
    Workspace desk = Workspace::Files;
    // Swaps the live desk of panes for the other workspace's one.
    void switch_desk(Workspace to) { desk = to; }
    // The record to save: the one read at start with the live workspace.
    // The folder watcher, started with the state; tabs hand it their folders.
    FolderWatcher watcher = start_folder_watcher();
    // The transfer jobs of copies, moves and syncs that involve a server.
    TransferQueue transfers;
    // Stand-in until tabs exist: how often every tab was asked to read again.
    int reload_all_requests = 0;
    // The network connections last listed, the receiving end of the listing
    // still running (none once its list came) and whether the automatic
    // first listing has started.
    std::vector<platform::NetConnection> network_connections;
    std::optional<Receiver<std::vector<platform::NetConnection>>> network_listing;
    bool network_listing_started = false;
    FilesPrefs to_prefs() const {
        FilesPrefs p = prefs_;
        p.workspace = workspace;
        return p;
    }

private:
    FilesPrefs prefs_;
};

// Shows another workspace; going to or from Remote swaps the desks.
void switch_workspace(FilesState& files, Workspace to);

// The switcher as the toolbars draw it: compact below 1000 points; a click
// switches the workspace.
void workspace_buttons(FilesState& files, const gui::Frame& frame);

// The Files and Remote row of the toolbar: the switcher, then at the right
// end "⊞ Analysis", "View ⏷", Help and the settings glyph.
void files_toolbar(FilesState& files, HelpState& help, SettingsWindow& settings_window, const Settings& settings,
                   const gui::Frame& frame);

// The central frame of the Files and Remote workspaces. Each frame it takes
// the network listing's list when it came, and starts the first listing of
// the run by itself.
void files_workspace_frame(FilesState& files, HelpRegions& help_regions, gui::Frame& frame);

// Starts a fresh listing of the network connections on a thread of its own;
// the list arrives through the Files state's receiving end, which replaces
// the earlier one, so a listing still running from before is thrown away.
using NetworkLister = std::function<std::vector<platform::NetConnection>()>;
void spawn_network_listing(FilesState& files, NetworkLister list = platform::list_network_connections);
void spawn_network_listing(App& app);

}  // namespace quill
