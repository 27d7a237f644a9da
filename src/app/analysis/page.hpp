#pragma once
// The Storage Analysis page: its panels in their order, the scan bar of the
// toolbar row, the drive list (the start page before the first analysis,
// the "Select drive" window after it), and the side panel's frame.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/analysis/state.hpp"
#include "app/analysis/map_toolbar.hpp"
#include "app/analysis/treemap_widget.hpp"
#include "gui/frame.hpp"

namespace quill {

// The folder tree above the map, which another workspace draws: its body,
// the help page of the view it shows, what the map's model says of it, and
// where the map was placed in the frames the map draws.
struct TreePanel {
    std::function<void()> draw;
    std::string_view help_page;
    FileManagerFacts file_manager = [](TreemapModel&) {};
    std::function<void(const Rect&)> map_placed = [](const Rect&) {};
    // The heights that show five rows of its list, its least, and two rows
    // (0: any).
    float least_height = 0, two_rows_height = 0;
};

// The page's panels below the toolbar, drawn each frame.
void storage_analysis_page(AnalysisEnv& app, gui::Frame& frame, const TreePanel& tree_panel);

// The Storage Analysis row of the toolbar.
void scan_bar(AnalysisEnv& app, gui::Frame& frame);

// What "Drives…" does: with an analysis it opens or closes the drive
// window (listing the drives anew when it opens); before the first
// analysis, where the drive list is the page itself, it only lists them
// anew.
void drives_clicked(AnalysisEnv& app);

// What the map's buttons act on this frame: the tree shown, the focus and
// selection, the map style and the application's map view.
MapNavModel map_nav_model(AnalysisEnv& app);

// The Drive column's text of a drive.
std::string drive_name(const Drive& drive);

// The used share of a drive (0 when its total is 0 or its free space
// exceeds it).
float used_fraction(const Drive& drive);

// Opens the folder chooser off the interface thread, in the folder box's
// folder; nothing when one is open already.
void browse_for_folder(AnalysisEnv& app);

// Takes the folder chooser's answer when it came: a chosen folder replaces
// the folder box and is scanned; cancelling changes nothing.
void poll_folder_chooser(AnalysisEnv& app, const gui::Frame& frame);

// Uses a chosen folder: the box shows it readable and the scan takes its
// bytes.
void use_picked_folder(AnalysisEnv& app, std::string path);

}  // namespace quill
