#pragma once
// The interface side of the folder watcher: each frame the folders on
// screen go to the watcher (only when they changed), the folders it
// reported come back, and the tabs showing them are flagged for a re-read
// after a short delay. Cached Columns listings age and go when unused.
#include <cstdint>
#include <string>

#include "app/files/watcher.hpp"

namespace quill {

struct FilesEnv;
struct FilesPanes;
struct ColumnsCache;
namespace gui {
struct Frame;
}

// Frames a cached Columns listing survives without use.
inline constexpr std::uint64_t kColumnsCacheAge = 600;

// The folders of this computer that the live desk shows: every tab's
// folder and every cached Columns listing's, leaving out server paths and
// paths through archives.
FolderSet shown_folders(const FilesPanes& files);

// Puts the repaint request into the watcher's waker slot unless one is there.
void install_watcher_waker(FolderWatcher& watcher, std::shared_ptr<Repainter> repaint);
// Hands the watcher the set when it differs from the watched one.
void set_watched_folders(FolderWatcher& watcher, const FolderSet& folders);
// The watched folders reported changed since the last call.
FolderSet take_changed_folders(FolderWatcher& watcher);
// Drops a folder's cached Columns listing, stopping its read.
void forget_column_listing(ColumnsCache& cache, const std::string& folder);
// Raises the cache's frame number and drops the listings unused for
// kColumnsCacheAge frames.
void age_columns_cache(ColumnsCache& cache);
// Flags every tab (of every live pane) whose folder is in `changed` with
// the time `now`, keeping an earlier unhandled change's time; gives
// whether any was flagged.
bool flag_changed_tabs(FilesPanes& files, const FolderSet& changed, double now);

// The whole upkeep of one frame of the Files or Remote workspace.
void folder_change_upkeep(FilesEnv& app, gui::Frame& frame);

}  // namespace quill
