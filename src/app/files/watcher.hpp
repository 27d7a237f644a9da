#pragma once
// The folder watcher of the Files and Remote workspaces: a thread
// "vornik-watch" that keeps the system's change notifications equal to the
// set of folders the tabs show, and the handle the Files workspace state
// keeps. The interface hands it whole sets (only when the set changes) and
// reads back which of them changed; it never waits for the watcher.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/repaint.hpp"
#include "platform/watch.hpp"

namespace quill {

// Folder paths as the watcher compares them: the caller's bytes with
// doubled separators and a trailing one dropped, letter case significant.
using FolderSet = std::set<std::string>;
std::string watch_key(std::string_view path);

// One changed path; `watch_ended` when the system ended the watch of this
// folder (it was removed or moved away), so it has to be watched anew.
struct WatchEvent {
    std::string path;
    bool watch_ended = false;
};

// The callback through which the event handler asks for a repaint, shared
// by the handle and the handler. `pending` keeps one request outstanding
// until the interface has read the events.
struct RepaintSlot {
    std::mutex lock;
    std::function<void()> callback;
    std::atomic<bool> pending{false};
};

// The request channel: whole sets, the newest waiting one wins. The watcher
// thread blocks on it; closing it ends the thread.
struct WatchRequests {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<FolderSet> queue;
    bool closed = false;
    bool send(FolderSet set);
    void close();
};

class FolderWatcher {
public:
    FolderWatcher() = default;
    FolderWatcher(FolderWatcher&& other) noexcept = default;
    FolderWatcher& operator=(FolderWatcher&& other) noexcept;
    ~FolderWatcher();

    // Hands the set over when it differs from the one handed last (or when
    // a watched folder's watch ended since), and records it.
    void set_folders(const FolderSet& folders);
    // The folders of the last set that changed since the last call.
    FolderSet changed_folders();
    // Installs the repaint request of the window framework.
    void set_repaint(std::shared_ptr<Repainter> repainter);

    Receiver<WatchEvent> events;
    std::shared_ptr<WatchRequests> requests;  // none when the thread could not start
    FolderSet last_requested;
    std::shared_ptr<RepaintSlot> repaint = std::make_shared<RepaintSlot>();

private:
    bool resend_ = false;
};

// Starts the thread; a thread that cannot start leaves the handle without
// requests (nothing is shown).
FolderWatcher start_folder_watcher();

// The body of "vornik-watch".
void watcher_thread(Sender<WatchEvent> events, std::shared_ptr<WatchRequests> requests,
                    std::shared_ptr<RepaintSlot> repaint);

// Called on the watcher thread before each folder's watch is added (tests
// act there); none by default.
void set_before_watch_hook(std::function<void(const std::string& folder)> hook);

// What the notifier's thread does with one notification: errors and reads
// are dropped; otherwise each path's parent (once in a row), then the path,
// go out as events, and the repaint slot is called unless a request is
// still outstanding.
void on_watch_event(const Sender<WatchEvent>& events, RepaintSlot& repaint,
                    const Result<platform::WatchNotice>& notice);

}  // namespace quill
