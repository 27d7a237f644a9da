#pragma once
// The application state of the window: one struct per workspace and panel,
// aggregated here, with the construction, the save and the per-frame update
// that runs them in their order. Worker threads never touch it; they report
// through channels and shared records that the update polls.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/analysis/analysis_env.hpp"
#include "app/analysis/state.hpp"
#include "app/browser/browser.hpp"
#include "app/browser/browser_env.hpp"
#include "app/browser/dock.hpp"
#include "app/commands/commands_env.hpp"
#include "app/commands/fileops.hpp"
#include "app/commands/item_commands.hpp"
#include "app/files/files.hpp"
#include "app/files/files_env.hpp"
#include "app/files/pane_output.hpp"
#include "app/help/window.hpp"
#include "app/player/seq_player.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/admin_windows.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/help.hpp"
#include "app/shell/services.hpp"
#include "app/commands/transfers.hpp"
#include "app/places/places_env.hpp"
#include "app/remote/remote_env.hpp"
#include "app/shell/update_check.hpp"
#include "gui/icon_cache.hpp"
#include "gui/shell.hpp"
#include "gui/theme.hpp"
#include "gui/window.hpp"
#include "settings/settings.hpp"

namespace quill {

// What construction reads of the window framework's creation context,
// so that tests can build an App without a window.
struct AppStart {
    SettingsStore* store = nullptr;
    std::optional<gui::RendererState> renderer;
    std::optional<std::string> start_path;
    bool all_fs = false;
    std::optional<std::string> compare;
};

// The window's own bits around the workspaces.
struct ShellState {
    std::string renderer_text = "unknown";
    std::optional<Theme> applied_theme;
    std::optional<std::string> notice;  // shown under the toolbar until dismissed
    SettingsStore* store = nullptr;  // the store the App was built with, if any
    // Start-up's passing work (the fonts, the first listings, the icon and
    // file-type lookups, the drive list) leaves freed heap behind that the
    // allocator would keep for good. Once that work is done, `release_pages`
    // runs once: it hands the free pages back off the interface thread.
    bool startup_released = false;
    std::function<void()> release_pages;
};

struct TreePanel;

class App final : public gui::Application {
public:
    // Builds the application state (never fails).
    static std::unique_ptr<App> create(const AppStart& start);

    // gui::Application
    void update(gui::Frame& frame) override;
    void save(SettingsStore& store) override;
    std::chrono::nanoseconds auto_save_interval() const override { return std::chrono::seconds(30); }
    std::array<float, 4> clear_color() const override;
    bool persist_toolkit_state() const override { return true; }
    bool final_save_wanted() const override { return !admin.skip_final_save; }
    // The newest marks reach their file before the process ends.
    void exit_hook() override;

    // Saves into the store the App was built with (when there is one) and
    // writes it to disk.
    void save_now();

    // Settings the readers use: the settings window's working copy while it
    // is open, else the applied settings.
    const Settings& effective_settings() const { return quill::effective_settings(settings, settings_window); }
    Workspace workspace() const { return files.workspace; }
    // Shows another workspace, keeping the place between the file manager
    // and Storage Analysis (app/files/desks.hpp).
    void switch_workspace(Workspace to) { files_env.switch_workspace(to); }
    // Starts connecting to a server path on a worker ("Connecting to {}…");
    // the folder opens in the pane chosen before the call once it answers
    // (app/files/connect_dialog.hpp).
    void open_server_location(const std::string& path) { files_env.open_server_location(path); }

    Settings settings;
    SettingsWindow settings_window;
    AnalysisPage analysis;
    FilesState files{FilesPrefs{}};
    Browser browser;
    DockState dock;
    Ops ops;
    ItemCommandsState item_commands;
    HelpState help;
    HelpRegions help_regions;  // registered anew by each frame's panels
    AdminState admin;
    ShellState shell;
    // The update check and its notice.
    UpdateCheck update_check = UpdateCheck::from_build();
    // The map's OpenGL renderer (its shaders compiled and warmed up) is made
    // after the first frame when the window starts on a page without the
    // map, so that frame doesn't wait for it.
    bool map_renderer_due = false;
    bool first_frame_done = false;
    // Set by a drop target a drag of paths is over; cleared each frame
    // before the Files and Remote frame draws.
    bool drop_claimed = false;
    // The image-sequence player while it covers the window.
    std::optional<PlayerState> player;
    // The transfer jobs of copies, moves and syncs that involve a server.
    TransferQueue transfers;
    // The open Compare Folders window's comparison, none while it is closed.
    std::unique_ptr<CompareState> compare;
    // The preview shown by the Files pane, Quick Look and the Gallery's
    // large view, and the thumbnails the lists show, by file path.
    PreviewState preview;
    Thumbs thumbs;
    // The path box's suggestions while a place is typed into a pane bar.
    PathBoxState path_box;
    // The Tags and Note dialog, the Open With windows, the sidebar's Tags
    // rows, the New menu's templates and the short action jobs.
    PlacesState places;
    // The Remote workspace's windows: Site Manager, Connect to Server, the
    // questions, the connection log and server Properties.
    RemoteWindows remote;
    // The requests the workspaces posted for the App to route.
    Services services;
    // Routes the posted requests, oldest first.
    void route_requests();
    // Installs the App's answers to what the workspaces ask of the analysis.
    void answer_services();
    // The browser's folder tree as the Storage Analysis page shows it.
    TreePanel analysis_tree_panel(gui::Frame& frame);
    // The colour marks, tags and notes of items, saved in their own file.
    Marks marks;
    // The file-type icons every list draws, for the whole run.
    gui::IconCache icons;

    // What each workspace reaches of the window, made once over the members
    // above; a workspace's functions take its own, which an App converts to.
    CommandsEnv commands_env{settings, settings_window, ops, item_commands, marks, services,
                             transfers, files.prefs, compare};
    operator CommandsEnv&() { return commands_env; }
    operator const CommandsEnv&() const { return commands_env; }
    WindowReach window_reach{settings, settings_window, help, help_regions, icons, services};
    AnalysisEnv analysis_env{window_reach, analysis, ops, item_commands, files.workspace, commands_env};
    operator AnalysisEnv&() { return analysis_env; }
    operator const AnalysisEnv&() const { return analysis_env; }
    PlacesEnv places_env{ops, services, files.prefs, places};
    operator PlacesEnv&() { return places_env; }
    RemoteEnv remote_env{remote, files.prefs};
    operator RemoteEnv&() { return remote_env; }
    DockFollowed focused_tab = dock_followed(files);
    BrowserEnv browser_env{window_reach, analysis, browser, dock, drop_claimed, item_commands, ops, files.prefs,
                           path_box, analysis_env, focused_tab};
    operator BrowserEnv&() { return browser_env; }
    operator const BrowserEnv&() const { return browser_env; }
    FilesEnv files_env{window_reach, files, analysis, browser, dock, ops, item_commands, marks, drop_claimed,
                       places, remote, preview, thumbs, commands_env, analysis_env, places_env, remote_env, browser_env};
    operator FilesEnv&() { return files_env; }
    operator const FilesEnv&() const { return files_env; }
    // Every tab is read again; the paths that lie in the focused tab's
    // folder become selected there.
    void reload_all_tabs(const std::vector<std::string>& paths = {}, bool rename = false) {
        quill::reload_all_tabs(files_env, paths, rename);
    }
    // Opens the rename box for the item, replacing one that is open.
    void begin_rename(std::string path) { commands_env.begin_rename(std::move(path)); }

private:
    App() = default;
    // One frame of every workspace, between the routing of requests.
    void draw_frame(gui::Frame& frame);
    // A file operation's end, in the analysis and the file tabs.
    void file_op_finished(FileOpFinished done);
};

// A folder widget's drop target, claiming the pointer in `drop_claimed`.
inline std::optional<DropRequest> drop_target(App& app, const Response& response, std::string_view target) {
    return drop_target(app.drop_claimed, response, target);
}

// Context help: the page F1 opens for a pointer position (the settings
// window first, then the first region of the previous frame that holds it,
// then by situation).
std::string help_page_at(const App& app, std::optional<std::pair<float, float>> pointer);

}  // namespace quill
