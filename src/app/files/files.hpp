#pragma once
// The Files and Remote workspaces: which workspace is shown, which desk is
// live, the panes and tabs with their listings, and the saved "files"
// record in use (fields nothing reads yet are handed back as they came),
// and the frame that runs both workspaces.
#include "app/browser/dock.hpp"
#include "app/files/files_state.hpp"
#include "app/files/job_results.hpp"
#include "app/files/watcher.hpp"
#include "app/files/sidebar.hpp"
#include "base/channel.hpp"
#include "fsys/marks.hpp"
#include "gui/frame.hpp"
#include "platform/network.hpp"
#include "saved/files.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace quill {

class SettingsWindow;
struct Settings;
struct FilesEnv;
struct Analysis;

// The tab a dragged item rests on: pane, tab and the input time (seconds)
// the rest began.
struct TabHover {
    std::size_t pane = 0;
    std::size_t tab = 0;
    double since = 0;
};

// The file-manager state of the application: the panes and tabs with their
// listings (files_state.hpp), the workspace shown and the jobs of the
// workspace.
struct FilesState : FilesPanes {
    // A run that ended on the Remote workspace starts with its own desk in
    // front, not the Files desk under the Remote toolbar.
    explicit FilesState(FilesPrefs saved) : FilesPanes(saved), workspace(saved.workspace) {
        if (workspace == Workspace::Remote) switch_desk(Workspace::Remote);
    }
    Workspace workspace;
    // The desk of panes that is live: the Remote workspace has its own.
    Workspace desk = Workspace::Files;
    // Makes the desk of the workspace live (desks.hpp); the other is parked.
    void switch_desk(Workspace to);
    // The folder watcher, started with the state; tabs hand it their folders.
    FolderWatcher watcher = start_folder_watcher();
    // The text of the Remote toolbar's quick connect box, for the run.
    std::string quick_connect_text;
    // The pane a server opens in once its connection is made.
    std::size_t connect_pane = 0;
    // The tab under a drag, while one rests on a tab.
    std::optional<TabHover> tab_hover;
    // The background jobs' receiving ends and the Connect to Server
    // dialog's share of their results.
    FilesJobs jobs;
    // The network connections last listed, the receiving end of the listing
    // still running (none once its list came) and whether the automatic
    // first listing has started.
    std::vector<platform::NetConnection> network_connections;
    std::optional<Receiver<std::vector<platform::NetConnection>>> network_listing;
    bool network_listing_started = false;
    // The sidebar's keyboard, renames, Quick access list and find text.
    SidebarState sidebar;
    // The record to save: the panes' places and looks with the workspace shown.
    FilesPrefs to_prefs() const {
        FilesPrefs p = FilesPanes::to_prefs();
        p.workspace = workspace;
        return p;
    }
};

// Shows another workspace; going to or from Remote swaps the desks.
void switch_workspace(FilesState& files, Workspace to);


// Keeps every live pane's current tab in step with its folder: reads and
// searches, re-reads after changes, arrangements; asks for the repaints
// that keep them coming while work is pending; a "#tag" search finds the
// items `marks` tags; folders that `scan` covers get its sizes.
void files_listing_upkeep(FilesState& files, const Marks& marks, const gui::Frame& frame,
                          const Analysis* scan = nullptr);

// The central frame of the Files and Remote workspaces, once a frame: the
// background work brought up to date in its order (folder changes, job
// results, listings), the windows of the workspace, then the status bar
// and the page with the panes.
void files_workspace_frame(FilesEnv& app, gui::Frame& frame);

// What the analysis dock sees of the focused tab of these panes, and does
// to them.
DockFollowed dock_followed(FilesPanes& files);

// The focused tab's key; none without panes.
std::optional<TabKey> focused_tab_key(const FilesPanes& files);

// In the focused pane's current tab: the name becomes the only selected,
// focused and anchor item, and the list scrolls to it.
void select_only(FilesPanes& files, const std::string& name);

// The focused tab's finished listing: its folder, its change counter and
// its entries; none while it reads, after an error, or on the drives page.
std::optional<FocusedListing> focused_listing(const FilesPanes& files);

// Starts a fresh listing of the network connections on a thread of its own;
// the list arrives through the Files state's receiving end, which replaces
// the earlier one, so a listing still running from before is thrown away.
using NetworkLister = std::function<std::vector<platform::NetConnection>()>;
void spawn_network_listing(FilesState& files, NetworkLister list = [] { return platform::list_network_connections(); });
void spawn_network_listing(FilesEnv& app);

}  // namespace quill
