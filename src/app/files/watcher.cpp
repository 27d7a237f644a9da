/*
 * Watches folders on a detached thread and tells the interface which ones to read again.
 * set_folders puts a whole set of folders into a WatchRequests queue, and watcher_thread fits its
 * watches to the newest set. Notices pass through on_watch_event into a channel, which
 * changed_folders drains. The handle and the thread share the queue and the repaint slot, while
 * last_requested and resend_ belong to the handle and are used without a lock.
 */
#include "app/files/watcher.hpp"

#include <filesystem>
#include <system_error>

#include "base/path.hpp"
#include "base/thread.hpp"

namespace quill {

// Makes spellings of one folder compare equal: "/a//b/" gives "/a/b". The size test at the end
// keeps the root "/" from becoming empty.
std::string watch_key(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool WatchRequests::send(FolderSet set) {
    {
        std::lock_guard g(lock);
        if (closed) return false;
        queue.push_back(std::move(set));
    }
    wake.notify_one();
    return true;
}

void WatchRequests::close() {
    {
        std::lock_guard g(lock);
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        closed = true;
    }
    wake.notify_one();
}

FolderWatcher& FolderWatcher::operator=(FolderWatcher&& other) noexcept {
    if (this != &other) {
        // The thread holds its own share of the old queue, so replacing the pointer alone would
        // leave it waiting for good.
        if (requests) requests->close();
        events = std::move(other.events);
        requests = std::move(other.requests);
        last_requested = std::move(other.last_requested);
        repaint = std::move(other.repaint);
        resend_ = other.resend_;
    }
    return *this;
}

FolderWatcher::~FolderWatcher() {
    if (requests) requests->close();
}

void FolderWatcher::set_folders(const FolderSet& folders) {
    FolderSet keys;
    for (const auto& f : folders) keys.insert(watch_key(f));
    // An unchanged set is sent again only after a watch has ended, so calling this often costs no
    // extra requests.
    if (keys == last_requested && !resend_) return;
    resend_ = false;
    last_requested = keys;
    if (requests) requests->send(std::move(keys));
}

FolderSet FolderWatcher::changed_folders() {
    // Cleared before the events are read, so one that arrives during the loop can ask for another
    // repaint. Clearing it afterwards could lose that request.
    if (repaint) repaint->pending.store(false);
    FolderSet changed;
    while (auto ev = events.try_recv()) {
        std::string key = watch_key(ev->path);
        // Drops events for folders no longer asked for, and for entries inside a watched folder,
        // whose parent is reported separately.
        if (!last_requested.count(key)) continue;
        changed.insert(key);
        // The folder lost its watch: the next request gives it a new one.
        if (ev->watch_ended) resend_ = true;
    }
    return changed;
}

void FolderWatcher::set_repaint(std::shared_ptr<Repainter> repainter) {
    if (!repaint) return;
    // request_repaint runs the callback under this lock, so the old callback is not running any
    // more once it has been replaced.
    std::lock_guard g(repaint->lock);
    if (repainter) repaint->callback = [r = std::move(repainter)] { r->request(); };
    else repaint->callback = nullptr;
}

FolderWatcher start_folder_watcher() {
    FolderWatcher w;
    auto [event_tx, event_rx] = make_channel<WatchEvent>();
    w.events = std::move(event_rx);
    auto requests = std::make_shared<WatchRequests>();
    try {
        spawn_detached("vornik-watch", [tx = std::move(event_tx), requests, slot = w.repaint]() mutable {
            watcher_thread(std::move(tx), std::move(requests), std::move(slot));
        });
        w.requests = std::move(requests);
    } catch (const std::system_error&) {
        // No thread: the handle only records what it is asked.
    }
    return w;
}

namespace {

std::mutex g_hook_lock;
std::function<void(const std::string&)> g_before_watch;

// Asks for a repaint; one request stays outstanding until the interface
// reads the events.
void request_repaint(RepaintSlot& repaint) {
    if (repaint.pending.exchange(true)) return;
    std::lock_guard g(repaint.lock);
    if (repaint.callback) repaint.callback();
}

}  // namespace

void set_before_watch_hook(std::function<void(const std::string& folder)> hook) {
    std::lock_guard g(g_hook_lock);
    g_before_watch = std::move(hook);
}

void on_watch_event(const Sender<WatchEvent>& events, RepaintSlot& repaint,
                    const Result<platform::WatchNotice>& notice) {
    if (!notice) return;
    if (notice->kind == platform::WatchKind::Access) return;
    std::string last_parent;
    for (const auto& path : notice->paths) {
        switch (notice->kind) {
            case platform::WatchKind::Any: {
                // Entries of one folder name it once per notification.
                std::string parent = std::string(quill::parent(path));
                // A notice naming /a/x and /a/y sends /a, /a/x and /a/y: the parent because its
                // listing changed, the path because it may be a watched folder itself.
                if (!parent.empty() && parent != last_parent) {
                    events.send(WatchEvent{parent});
                    last_parent = std::move(parent);
                }
                events.send(WatchEvent{path});
                break;
            }
            case platform::WatchKind::Overflow: events.send(WatchEvent{path}); break;
            case platform::WatchKind::Ended: events.send(WatchEvent{path, true}); break;
            case platform::WatchKind::Access: break;
        }
    }
    // Comes after the sends, so that the reader it wakes finds the events.
    request_repaint(repaint);
}

void watcher_thread(Sender<WatchEvent> events, std::shared_ptr<WatchRequests> requests,
                    std::shared_ptr<RepaintSlot> repaint) {
    Sender<WatchEvent> handler_events = events;
    auto made = platform::make_change_notifier(
        [handler_events, repaint](const Result<platform::WatchNotice>& n) { on_watch_event(handler_events, *repaint, n); });
    if (!made) {
        // Later sends then return false instead of filling a queue that nobody reads.
        requests->close();
        return;
    }
    std::unique_ptr<platform::ChangeNotifier> notifier = std::move(*made);
    FolderSet watched;
    for (;;) {
        FolderSet wanted;
        {
            std::unique_lock g(requests->lock);
            requests->wake.wait(g, [&] { return requests->closed || !requests->queue.empty(); });
            if (requests->closed) break;
            // The newest waiting request wins; the others are dropped unapplied.
            wanted = std::move(requests->queue.back());
            requests->queue.clear();
        }
        // Runs with the queue's lock released, so set_folders does not wait while watches change.
        for (const auto& folder : watched)
            if (!wanted.count(folder)) (void)notifier->remove_watch(folder);
        // Collects only folders that have a watch. One whose add_watch failed is left out, and so
        // is tried again with the next set that names it.
        FolderSet next;
        for (const auto& folder : wanted) {
            // A kept folder whose watch the system ended is watched anew.
            if (watched.count(folder) && notifier->watching(folder)) {
                next.insert(folder);
                continue;
            }
            {
                // The hook runs with this lock held, so it must not call set_before_watch_hook,
                // which takes the same one.
                std::lock_guard g(g_hook_lock);
                if (g_before_watch) g_before_watch(folder);
            }
            if (notifier->add_watch(folder)) {
                next.insert(folder);
                continue;
            }
            // A folder that went between being shown and being watched is
            // read again, so that its pane says it is gone; no watch
            // follows, so it is told once.
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec)) {
                events.send(WatchEvent{folder});
                request_repaint(*repaint);
            }
        }
        watched = std::move(next);
    }
    watched.clear();
    notifier.reset();
}

}  // namespace quill
