#pragma once
// What the file manager's background jobs report, taken each frame without
// waiting: the standard folders, the status texts of short action jobs,
// the Copy Network Path text, and the results of connections. Each
// connection result belongs to its job: only the job the Connect to Server
// dialog started touches the dialog, and the pane a server opens in is
// kept with the job that opens it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "saved/places.hpp"

namespace quill {

struct FilesEnv;
struct FilesState;
namespace gui {
struct Frame;
}

// The message of a connection job (one per job).
struct ConnectedTo {
    std::string path;  // a server folder in its path form, or a mapped share
};
struct ConnectFailed {
    std::string text;
};
struct Disconnected {};
using ConnectResult = std::variant<ConnectedTo, ConnectFailed, Disconnected>;

// A running connection job: its number, its channel and the pane it opens in.
struct ConnectJob {
    std::uint64_t id = 0;
    Receiver<ConnectResult> rx;
    std::optional<std::size_t> pane;
};

// What the Connect to Server dialog keeps that a result changes.
struct ConnectDialog {
    std::optional<std::uint64_t> job;  // the connection it started, while it runs
    bool busy = false;
    std::string error;
    bool save = false;                       // "Add to Network & Remote"
    std::optional<SavedSite> site;           // the site to save once connected
    std::optional<std::size_t> editing;      // the saved site it opened, by position…
    std::optional<SavedSite> editing_site;   // …and as it was then
    std::optional<std::string> reconnect_share;  // the share to mount again at start, once mounted
};

// The jobs' receiving ends, kept in the Files state.
struct FilesJobs {
    std::optional<Receiver<std::string>> network_path_receiver;
    std::vector<ConnectJob> connections;
    std::uint64_t next_connection = 1;
    std::optional<ConnectDialog> connect_dialog;
    // Gives the next connection job's number and keeps its channel.
    std::uint64_t add_connection(Receiver<ConnectResult> rx, std::optional<std::size_t> pane);
};

// The first line of a text: up to the first line feed, without a carriage
// return before it.
std::string first_line(const std::string& text);

// Saves the dialog's site: over the site it opened when that is still at
// its position unchanged, else appended when the save choice is set.
void save_dialog_site(std::vector<SavedSite>& sites, const ConnectDialog& dialog);

// The five sections in their order; repaints while work is pending.
void collect_job_results(FilesEnv& app, gui::Frame& frame);

}  // namespace quill
