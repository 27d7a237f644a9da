#pragma once
// The file commands under the Storage Analysis item commands: the Refresh
// Selected and Remove Empty Folders jobs, and the windows the commands open
// (SHA-256, Properties, the folder chooser of Move to).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/batch_rename.hpp"
#include "app/commands/fileop_jobs.hpp"
#include "app/commands/fileops.hpp"
#include "app/shell/typed_path_box.hpp"
#include "app/commands/more_options.hpp"
#include "app/commands/properties.hpp"
#include "base/channel.hpp"
#include "scan/scan.hpp"

namespace quill {

struct CommandsEnv;
struct Settings;
namespace gui {
struct Frame;
}

// Items copied or cut for a later Paste Into Folder.
struct ItemClipboard {
    std::vector<std::string> items;
    bool cut = false;
};

// The "SHA-256" window: the file, its size, the job's byte counter and
// stop flag, and its one answer (the digest or an error's text).
struct Sha256Window {
    std::string path;
    std::uint64_t total = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> counter;
    std::shared_ptr<std::atomic<bool>> stop;
    Receiver<std::string> result;
    std::optional<std::string> answer;
    bool open = true;
};

// The folder chooser of Move to, answered on a worker.
struct MoveChooser {
    std::vector<std::string> items;
    Receiver<Result<std::optional<std::string>>> answer;
};

struct ItemCommandsState {
    ItemClipboard clipboard;
    std::optional<Sha256Window> sha256;
    std::optional<MoveChooser> move_chooser;
    std::optional<PropertiesWindow> properties;
    // The batch rename window while it is open.
    std::optional<BatchRename> batch_rename;
    // Where a batch rename keeps its journal while it runs: the data
    // folder; none for an App built without a store (its renames keep none).
    std::optional<std::string> rename_journal_folder;
    // Tests: stops a batch rename, its Undo or its Redo at a moment.
    BatchRenameHook batch_rename_hook;
    // The status bar's Undo button was clicked; the Undo starts after the
    // workspace is drawn.
    bool undo_clicked = false;
    // Text for the system clipboard, handed over at the start of the next
    // windows pass.
    std::optional<std::string> pending_clipboard;
    // A typed path box stands in when no chooser can be shown.
    std::optional<std::pair<std::vector<std::string>, TypedPath>> move_box;  // items, typed folder
    // Show More Options' menu while it is open.
    std::shared_ptr<MoreOptionsMenu> more_options;
};

// How a batch rename, its Undo or Redo runs: the journal folder and hook.
inline BatchRenameRun batch_rename_run(const ItemCommandsState& state) {
    return {state.rename_journal_folder, state.batch_rename_hook};
}

// The last component of a path, trailing slashes ignored (empty for "/");
// not base/path's name, as a server root gives its "user@host:port" here.
std::string last_name(std::string_view path);
// The folder that holds the item ("/" for a top-level item); empty
// without one.
std::string parent_or_empty(std::string_view path);

// Move to: asks for the target folder off the interface thread (the system's
// chooser, titled "Move to folder", opened in the first item's parent; a typed
// path box where there is none), then moves every item into it.
void start_move_to(CommandsEnv& app, std::vector<std::string> items);

// The "SHA-256" window on a file of `size` bytes, its digest worked out on
// a worker.
void start_sha256(CommandsEnv& app, const std::string& path, std::uint64_t size);

// The windows of the item commands, once a frame after the workspace.
void item_windows(CommandsEnv& app, gui::Frame& frame);

// Refresh Selected for a path, under the status label.
void start_refresh(CommandsEnv& app, std::string label, std::string path);

// The jobs' thread bodies; each sends one FileOpReport.
void refresh_job(std::string path, JobContext context);
void remove_empty_folders_job(std::string path, JobContext context);

// "No empty folders found.", "Removed 1 empty folder.", "Removed 1,234 empty folders.".
std::string removed_empty_folders_text(std::uint64_t count);

// Adds the item to the scan's exclusion lists of the settings (a folder's
// path to the folders, a file's name to the names), once; gives the line.
std::string exclude_from_scan(Settings& settings, const std::string& path, const std::string& name, bool folder);

}  // namespace quill
