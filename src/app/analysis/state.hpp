#pragma once
// The state of the Storage Analysis page that lives beside the analysis in
// the application state: the running scan, the drive list, the live tree's
// opened folders and remembered orders, the analyses kept after being
// replaced, where the analysis's unreadable items lie, and the folder
// chooser while it is open.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "drives.hpp"
#include "gui/frame.hpp"
#include "gui/panels.hpp"
#include "kept.hpp"
#include "scan.hpp"
#include "scanjob.hpp"
#include "settings.hpp"

namespace quill {

class App;

// The folders a scan could not list, in the order the walk met them. The
// walk's threads append; the interface reads it once the scan reported.
struct UnreadableLog {
    std::mutex lock;
    std::vector<std::string> paths;
};

// The running scan.
struct ScanJob {
    std::optional<std::uint64_t> drive_estimate;  // used bytes of the drive whose root is scanned
    Receiver<ScanResult> result;
    std::string path;  // exactly as given to the worker
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<ScanProgress> progress;
    std::shared_ptr<LiveNode> live_root;
    bool refresh = false;  // graft the result into the current tree
    std::shared_ptr<UnreadableLog> unreadable_log;
};

// A replaced analysis kept so it can be put back without scanning again.
struct KeptAnalysis {
    std::string root_path;
    std::vector<ExtStat> exts;
    std::optional<Settings> settings;
    std::shared_ptr<const ScanNode> tree;
    float scan_secs = 0;
    std::uint64_t analysed_at = 0;
};

// The folder chooser's answer: a chosen folder (its bytes as the system
// gave them), nothing when the user cancelled, or why it could not open.
using FolderChoice = Result<std::optional<std::string>>;

// Shared identity of a live folder, for the opened set and remembered orders.
using LiveKey = const LiveNode*;

struct AnalysisPage {
    std::optional<ScanJob> scan;

    // The drive list and the listing that runs.
    std::vector<Drive> drives;
    std::vector<std::string> wsl;
    std::optional<Receiver<DriveList>> drive_job;

    // The live tree of the scanning view: opened folders (held, so a key
    // never names a freed node) and each folder's subfolders in the order
    // they were last shown.
    std::map<LiveKey, std::shared_ptr<LiveNode>> live_open;
    std::map<LiveKey, std::vector<std::shared_ptr<LiveNode>>> live_rows_cache;

    // The rest of the current analysis.
    float scan_secs = 0;
    std::uint64_t analysed_at = 0;
    TileStyle ext_colour_style = TileStyle::Modern;
    // Where each unreadable item of the whole analysis lies (the folder
    // that could not be listed, or the scanned folder when the walk could
    // not tell); its size is the analysis's unreadable count.
    std::vector<std::string> unreadable_at;
    // Folders refreshed in place, with the Unix seconds of the refresh.
    std::vector<std::pair<std::string, std::uint64_t>> refreshed;

    // Replaced analyses, newest first (the limits are kept.hpp's).
    std::vector<KeptAnalysis> kept;
    // What the analysis dock recorded of the analysis on show.
    DockCaches dock_caches;

    // The folder box's text came from the folder chooser or the command
    // line as these bytes; the box shows them readable, the scan takes
    // the bytes while the box still shows exactly that.
    std::optional<std::string> picked_path;

    // The folder chooser while it is open.
    std::optional<Receiver<FolderChoice>> browse_job;
    std::optional<std::string> browse_error;
    std::optional<bool> chooser_available;  // looked up once

    // Where each drive row's Scan button was drawn in the last frame.
    std::vector<gui::Rect> drive_scan_buttons;
    // Where the map's buttons were drawn in the last frame: the scan bar's
    // navigation group (Back, Forward, Zoom to selection, Zoom out, Whole
    // map), and the filters row's Treemap and Sunburst.
    std::array<gui::Rect, 5> map_toolbar_buttons{};
    std::array<gui::Rect, 2> map_style_buttons{};

    // The window's repaint requests, for workers to ask for a frame.
    std::shared_ptr<gui::Repainter> repaint;

    // Lets tests stand in for the system's folder listing of new scans.
    std::function<void(ScanOptions&)> adjust_options;
};

// The page state of an application.
AnalysisPage& analysis_page(App& app);
const AnalysisPage& analysis_page(const App& app);

}  // namespace quill
