/*
 * Ties the folder watcher to what the panes show, once per frame. folder_change_upkeep runs the
 * steps in order: cached column listings age, the folders still on screen go to the watcher, and
 * the changes it reports flag tabs and drop cached listings. Folders are compared by watch_key, so
 * different spellings of one path meet.
 */
#include "app/files/folder_upkeep.hpp"

#include <chrono>

#include "app/files/files_env.hpp"
#include "fsys/archive.hpp"
#include "fsys/listing_sources.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/frame.hpp"

namespace quill {
namespace {

bool watchable(const std::string& path) {
    return !path.empty() && !split_archive(path) && !is_server_path(path);
}

}  // namespace

FolderSet shown_folders(const FilesPanes& files) {
    FolderSet out;
    for (const Pane& pane : files.panes)
        for (const Tab& tab : pane.tabs)
            if (!tab.place().is_computer() && watchable(*tab.place().dir)) out.insert(watch_key(*tab.place().dir));
    for (const auto& [folder, listing] : files.columns_cache.entries)
        if (watchable(folder)) out.insert(watch_key(folder));
    return out;
}

// The check and the store happen under one lock, and a callback already in place stays. The stored
// lambda holds the shared pointer, which keeps the Repainter alive as long as the callback.
void install_watcher_waker(FolderWatcher& watcher, std::shared_ptr<Repainter> repaint) {
    if (!watcher.repaint || !repaint) return;
    std::lock_guard g(watcher.repaint->lock);
    if (!watcher.repaint->callback) watcher.repaint->callback = [r = std::move(repaint)] { r->request(); };
}

void set_watched_folders(FolderWatcher& watcher, const FolderSet& folders) { watcher.set_folders(folders); }

FolderSet take_changed_folders(FolderWatcher& watcher) { return watcher.changed_folders(); }

void forget_column_listing(ColumnsCache& cache, const std::string& folder) {
    auto it = cache.entries.find(folder);
    if (it == cache.entries.end()) {
        // The cache may hold the folder under another spelling of the same path.
        for (it = cache.entries.begin(); it != cache.entries.end(); ++it)
            if (watch_key(it->first) == watch_key(folder)) break;
        if (it == cache.entries.end()) return;
    }
    // The stop flag is raised first, because the entry that leads to it is gone after the erase.
    if (it->second.reader.stop) it->second.reader.stop->store(true);
    cache.entries.erase(it);
}

void age_columns_cache(ColumnsCache& cache) {
    ++cache.frame;
    std::erase_if(cache.entries, [&](auto& entry) {
        // A listing last used at frame 100 survives frame 699 and goes at frame 700.
        if (entry.second.last_used + kColumnsCacheAge > cache.frame) return false;
        if (entry.second.reader.stop) entry.second.reader.stop->store(true);
        return true;
    });
}

bool flag_changed_tabs(FilesPanes& files, const FolderSet& changed, double now) {
    if (changed.empty()) return false;
    bool any = false;
    for (Pane& pane : files.panes)
        for (Tab& tab : pane.tabs) {
            if (tab.place().is_computer() || !changed.count(watch_key(*tab.place().dir))) continue;
            // Changes at 10.0 and 10.4 leave 10.0, so a folder that keeps changing can't push its
            // time back.
            if (!tab.changed_at) tab.changed_at = now;
            any = true;
        }
    return any;
}

void folder_change_upkeep(FilesEnv& app, gui::Frame& frame) {
    FilesState& files = app.files;
    // Ageing comes before shown_folders, so a listing dropped now is no longer watched in this
    // same frame.
    age_columns_cache(files.columns_cache);
    files.remember_folder_looks();
    install_watcher_waker(files.watcher, frame.repaint);
    set_watched_folders(files.watcher, shown_folders(files));
    const FolderSet changed = take_changed_folders(files.watcher);
    if (changed.empty()) return;
    const double now = std::chrono::duration<double>(frame.now.time_since_epoch()).count();
    flag_changed_tabs(files, changed, now);
    for (const std::string& folder : changed) forget_column_listing(files.columns_cache, folder);
    frame.request_repaint();
}

}  // namespace quill
