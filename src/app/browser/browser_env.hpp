#pragma once
// What the scan browser, the analysis dock and the path box reach of the
// window around them: what every workspace does (settings, context help,
// icons, the queue of requests to the App), their own state, the analysis
// and the commands they hand items to, and the saved record of the panes
// (the dock's look, favourites and recent places). What they see of the
// file manager's panes comes in as a parameter (`DockFollowed`, the pane's
// place, the text typed into its path box). The App holds one for the
// whole run.
#include <optional>
#include <string>

#include "app/analysis/analysis_env.hpp"
#include "app/browser/browser.hpp"
#include "app/browser/dock.hpp"
#include "app/browser/path_box.hpp"
#include "app/shell/window_reach.hpp"
#include "saved/files.hpp"

namespace quill {

struct BrowserEnv : WindowReach {
    AnalysisPage& analysis;
    Browser& browser;
    DockState& dock;
    bool& drop_claimed;  // set by a drop target a drag of paths is over
    ItemCommandsState& item_commands;
    Ops& ops;
    FilesPrefs& files_prefs;
    PathBoxState& path_box;  // the path box's suggestions
    AnalysisEnv& analysis_env;
    // What the dock and the Analyse button see of the focused Files tab.
    const DockFollowed& focused_tab;

    Workspace workspace() const { return analysis_env.workspace(); }
    operator AnalysisEnv&() const { return analysis_env; }
    operator CommandsEnv&() const { return analysis_env.commands; }
};

}  // namespace quill
