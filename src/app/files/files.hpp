#pragma once
// The Files and Remote workspaces: which workspace is shown, which desk is
// live, the panes and tabs with their listings, and the saved "files"
// record in use (fields nothing reads yet are handed back as they came).
// They draw an empty frame with the Files toolbar row until the panes are
// drawn.
#include "app/files/files_state.hpp"
#include "app/files/watcher.hpp"
#include "app/help/window.hpp"
#include "app/shell/transfers.hpp"
#include "app/shell/help.hpp"
#include "base/channel.hpp"
#include "gui/frame.hpp"
#include "platform/network.hpp"
#include "saved/files.hpp"
#include "fsys/compare.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace quill {

class SettingsWindow;
struct Settings;
struct App;

// The file-manager state of the application: the panes and tabs with their
// listings (files_state.hpp), the workspace shown and the jobs of the
// workspace.
struct FilesState : FilesPanes {
    explicit FilesState(FilesPrefs saved, FilesStarters starters = {})
        : FilesPanes(saved, std::move(starters)), workspace(saved.workspace) {}
    Workspace workspace;
    // The desk of panes that is live: the Remote workspace has its own.
    Workspace desk = Workspace::Files;
    // Swaps the live desk of panes for the other workspace's one.
    void switch_desk(Workspace to) { desk = to; }
    // The folder watcher, started with the state; tabs hand it their folders.
    FolderWatcher watcher = start_folder_watcher();
    // The transfer jobs of copies, moves and syncs that involve a server.
    TransferQueue transfers;
    // The open Compare Folders window's comparison, none while it is closed.
    std::unique_ptr<CompareState> compare;
    // Stand-in until tabs exist: how often every tab was asked to read again.
    int reload_all_requests = 0;
    // The network connections last listed, the receiving end of the listing
    // still running (none once its list came) and whether the automatic
    // first listing has started.
    std::vector<platform::NetConnection> network_connections;
    std::optional<Receiver<std::vector<platform::NetConnection>>> network_listing;
    bool network_listing_started = false;
    // The record to save: the panes' places and looks with the workspace shown.
    FilesPrefs to_prefs() const {
        FilesPrefs p = FilesPanes::to_prefs();
        p.workspace = workspace;
        return p;
    }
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

// Keeps every live pane's current tab in step with its folder: reads and
// searches, re-reads after changes, arrangements; asks for the repaints
// that keep them coming while work is pending.
void files_listing_upkeep(FilesState& files, const gui::Frame& frame);

// The central frame of the Files and Remote workspaces. Each frame it takes
// the network listing's list when it came (starting the first listing of
// the run by itself) and keeps the panes' listings up to date.
void files_workspace_frame(FilesState& files, HelpRegions& help_regions, gui::Frame& frame);

// Starts a fresh listing of the network connections on a thread of its own;
// the list arrives through the Files state's receiving end, which replaces
// the earlier one, so a listing still running from before is thrown away.
using NetworkLister = std::function<std::vector<platform::NetConnection>()>;
void spawn_network_listing(FilesState& files, NetworkLister list = platform::list_network_connections);
void spawn_network_listing(App& app);

}  // namespace quill
