#pragma once
// The application state of the window: everything the interface shows and
// keeps between frames, its construction, its save and its per-frame update.
// Worker threads never touch it; they report through channels and shared
// records that the update polls.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/admin_windows.hpp"
#include "app/analysis/state.hpp"
#include "app/placeholders.hpp"
#include "app/sunburst.hpp"
#include "gui/shell.hpp"
#include "gui/window.hpp"
#include "scan.hpp"
#include "settings.hpp"

namespace quill {

enum class TreeSort : std::uint8_t { Name = 0, Size = 1, Files = 2, LastChange = 3 };

// A panel's screen rectangle and its help page; F1 looks the pointer up in
// the list of the previous frame, first match in registration order.
struct HelpRegion {
    gui::Rect rect;
    std::string page;
};

// The pieces of the window framework's creation context that construction
// reads, so that tests can build an App without a window.
struct AppStart {
    SettingsStore* store = nullptr;
    std::optional<gui::RendererState> renderer;
    std::optional<std::string> start_path;
    bool all_fs = false;
    std::optional<std::string> compare;
};

enum class SideTab : std::uint8_t { FileTypes = 0, Sizes = 1, Changes = 2, Duplicates = 3, Sequences = 4 };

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
    bool final_save_wanted() const override { return !skip_final_save; }

    // Saves into the store the App was built with (when there is one) and
    // writes it to disk.
    void save_now();

    // Settings the readers use: the settings window's working copy while it
    // is open, else the applied settings.
    const Settings& effective_settings() const { return quill::effective_settings(settings, settings_window); }
    Workspace workspace() const { return files.workspace; }
    void switch_workspace(Workspace to);

    // --- scan-tree navigation ---
    // The shown tree: the reduced tree while a filtered view is in force.
    const ScanNode* shown_tree() const;
    // The file-system path of a node of the shown tree; nothing when the
    // path leaves the tree (callers then refuse the command).
    std::optional<std::string> node_fs_path(const NodePath& path) const;
    void expand_to_node(NodePath path);
    void visible_tree_rows(const ScanNode& node, NodePath& path, std::vector<NodePath>& out) const;
    void install_filtered_view(std::optional<FilteredView> view);

    // --- placeholders of the Storage Analysis workspace ---
    void start_scan();
    void set_custom_filter(const std::string& pattern);
    void open_snapshot(const std::string& file);
    void refresh_drives();
    void set_scan_result(std::shared_ptr<const ScanNode> tree, std::string root, std::vector<ExtStat> exts);

    // Settings
    Settings settings;
    SettingsWindow settings_window;
    std::optional<Settings> scan_settings;

    // Scan and tree
    ScanState scan;  // the running scan's progress, while one runs (its job is in `analysis`)
    AnalysisPage analysis;
    std::string scan_text;
    std::string root_path;
    std::shared_ptr<const ScanNode> tree;
    std::vector<ExtStat> ext_stats;
    std::map<std::string, std::uint32_t> ext_colours;
    bool all_fs = false;
    std::uint64_t last_unreadable = 0;
    bool drive_picker_open = false;
    bool drives_job_running = false;

    // Navigation
    NodePath focus;
    std::optional<NodePath> selection;
    std::set<NodePath> expanded;
    std::optional<std::vector<NodePath>> tree_rows;
    TreeSort sort_column = TreeSort::Size;
    bool sort_descending = true;
    bool scroll_to_selection = false;

    // Filters, views, comparison
    CustomFilter custom;
    std::optional<FilteredView> filtered;
    MapView map_view;
    TreemapState treemap;  // what the treemap widget keeps between frames
    std::optional<gui::Rect> map_area;
    SunburstState sunburst;  // what the sunburst keeps between frames
    std::uint32_t view_generation = 0;
    std::optional<std::string> highlight_ext;
    bool side_figures_cached = false;

    // Side panel
    SideTab side_tab = SideTab::FileTypes;
    std::uint64_t dupe_min_size = 1'048'576;

    // Other workspaces and panels
    FilesState files{FilesPrefs{}};
    Browser browser;
    Dock dock;
    Ops ops;
    HelpState help;
    std::vector<HelpRegion> help_regions;
    std::optional<std::string> notice;

    // Window and shell
    std::string renderer_text = "unknown";
    std::optional<Theme> applied_theme;
    bool admin_prompt_pending = false;
    bool elevation_failed_open = false;
    bool drop_claimed = false;
    bool is_admin = false;
    std::optional<std::string> elevation_failure;  // why the last relaunch did not happen
    bool skip_final_save = false;  // set after handing over to an elevated copy
    SettingsStore* store = nullptr;
    gui::Rect toolbar_rect;
    AdminActions admin_actions = default_admin_actions();

    // What construction started, for the log of a test.
    std::vector<std::string> started;

private:
    App() = default;
};

// The renderer description shown in the help window's About view.
std::string renderer_description(const std::optional<gui::RendererState>& renderer);

}  // namespace quill
