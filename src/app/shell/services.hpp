#pragma once
// What a workspace may ask of the application around it. A workspace keeps
// its own state and reaches no other workspace's: what it wants done
// elsewhere (such as opening the image-sequence player, or showing another
// workspace) it posts here as a request, and the App, the only code that
// knows every workspace, routes the requests in the order they came, before
// and after each frame's drawing. What a workspace must know of the
// analysis on show it asks here too, and the App answers.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fsys/tree_update.hpp"
#include "media/sequence/player.hpp"
#include "saved/enums.hpp"
#include "saved/panes.hpp"
#include "scan/scan.hpp"

namespace quill {

// Open the image-sequence player over the window on these sequences (the
// first two), replacing an open player.
struct OpenSequencePlayer {
    std::vector<FrameList> lists;
};

// Show this workspace.
struct SwitchWorkspace {
    Workspace to = Workspace::Files;
};

// A file operation ended: bring the analysis up to date with what it read
// again, and the file tabs with the items it produced or changed (the last
// one shown in the analysis, and opened for renaming when `rename` says so).
struct FileOpFinished {
    std::vector<TreeUpdate> tree_updates;
    std::vector<std::string> changed_items;
    bool rename = false;
};

// Show a place in the file manager's focused pane, in a new tab after the
// current one when `new_tab` says so; with `select`, exactly those names of
// it are selected (nothing happens while no pane exists).
struct OpenLocation {
    Location place;
    bool new_tab = false;
    std::optional<std::vector<std::string>> select;
};

// Analyse a folder: scan it (or read it again inside the analysis on show)
// and open the Files workspace's analysis dock on it.
struct AnalyseFolder {
    std::string folder;
};

// Connect to a server address off the interface thread; its folder opens,
// once the server answers, in this pane (the focused one when it is gone),
// or in the pane chosen before when none is named.
struct ConnectToServer {
    std::string address;
    std::optional<std::size_t> pane;
};

// Carry out the path box's command at this position of its list.
struct RunAddressCommand {
    std::size_t position = 0;
};

using Request = std::variant<OpenSequencePlayer, SwitchWorkspace, FileOpFinished, OpenLocation, AnalyseFolder,
                             ConnectToServer, RunAddressCommand>;

// What the analysis on show tells the file commands.
struct AnalysisFacts {
    std::optional<std::string> root;   // the scanned folder, while a tree is shown
    std::optional<std::string> focus;  // the folder in view, as a file-system path
    ScanOptions options;               // how a changed place is read again
};

// The queue of requests between the workspaces and the App.
class Services {
public:
    void post(Request request) { queue_.push_back(std::move(request)); }
    // The requests posted so far, oldest first; the queue is empty after.
    std::vector<Request> take() { return std::exchange(queue_, {}); }
    bool pending() const { return !queue_.empty(); }

    // Answered by the App: the analysis's facts, and the entry of the tree
    // on show that a file-system path names (none outside it). Unset, they
    // answer as if no analysis were shown.
    std::function<AnalysisFacts()> analysis_facts;
    std::function<const ScanNode*(std::string_view path)> scanned_item;
    AnalysisFacts facts() const { return analysis_facts ? analysis_facts() : AnalysisFacts{}; }
    const ScanNode* scanned(std::string_view path) const { return scanned_item ? scanned_item(path) : nullptr; }

private:
    std::vector<Request> queue_;
};

}  // namespace quill
