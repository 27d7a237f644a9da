// Change notification through inotify: one watch descriptor per folder
// inode (two paths to one folder share it), read by a thread that polls the
// inotify descriptor and an eventfd that asks it to end.
#include "platform/watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/path.hpp"
#include "base/thread.hpp"

namespace quill::platform {
namespace {

// IN_ONLYDIR makes adding a watch fail when the path isn't a folder. IN_IGNORED and IN_Q_OVERFLOW,
// which handle_batch also looks for, aren't listed because the kernel sends them unasked.
constexpr std::uint32_t kMask = IN_ONLYDIR | IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// Callers change the two maps under lock_ while the reader thread turns raw events into paths
// through the same maps and passes notices to the handler. The handler runs on the reader thread,
// so it must not destroy the notifier: the destructor would then join its own thread.
class InotifyNotifier final : public ChangeNotifier {
public:
    InotifyNotifier(int inotify_fd, int stop_fd, WatchHandler handler)
        : fd_(inotify_fd), stop_fd_(stop_fd), handler_(std::move(handler)) {
        // Started in the body, once every member is ready, because read_loop uses them at once.
        reader_ = std::thread([this] {
            set_thread_name("vornik-inotify");
            read_loop();
        });
    }
    ~InotifyNotifier() override {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
        // Joined before the descriptors are closed, so the reader never polls a closed or reused
        // number.
        reader_.join();
        ::close(fd_);
        ::close(stop_fd_);
    }

    Result<void> add_watch(const std::string& folder) override {
        std::lock_guard g(lock_);
        // Called under the lock: an event for a new descriptor could otherwise reach handle_batch
        // before the maps know it and be dropped.
        int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
        if (wd < 0) return fail(std::string("Couldn't watch the folder: ") + std::strerror(errno));
        auto old = by_path_.find(folder);
        // The path now leads to another inode, such as a folder deleted and made again: with 3
        // recorded and 4 returned, the path leaves 3's list before it joins 4's.
        if (old != by_path_.end() && old->second != wd) forget_path_locked(folder);
        if (by_path_.emplace(folder, wd).second) by_wd_[wd].push_back(folder);
        return {};
    }

    Result<void> remove_watch(const std::string& folder) override {
        std::lock_guard g(lock_);
        auto it = by_path_.find(folder);
        if (it == by_path_.end()) return fail("The folder isn't watched.");
        // Copied first, since forgetting the path invalidates the iterator.
        int wd = it->second;
        forget_path_locked(folder);
        // The descriptor stays while another path to the same folder uses it.
        if (by_wd_.find(wd) == by_wd_.end() && ::inotify_rm_watch(fd_, wd) != 0)
            return fail(std::string("Couldn't stop watching the folder: ") + std::strerror(errno));
        return {};
    }

    bool watching(const std::string& folder) const override {
        std::lock_guard g(lock_);
        return by_path_.count(folder) > 0;
    }

private:
    // The caller holds lock_. A descriptor's entry goes with its last path, which is how
    // remove_watch tells that the kernel's watch is no longer needed.
    void forget_path_locked(const std::string& folder) {
        auto it = by_path_.find(folder);
        if (it == by_path_.end()) return;
        auto wd_it = by_wd_.find(it->second);
        if (wd_it != by_wd_.end()) {
            auto& v = wd_it->second;
            v.erase(std::remove(v.begin(), v.end(), folder), v.end());
            if (v.empty()) by_wd_.erase(wd_it);
        }
        by_path_.erase(it);
    }

    void read_loop() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                handler_(fail(std::string("The change notifier failed: ") + std::strerror(errno)));
                return;
            }
            // Checked before the events, so a stop doesn't wait for queued changes to be handled.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            // Let a burst gather so that one read takes many events: fewer
            // wake-ups for the thread that makes the changes.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue comes back here instead of holding
            // the thread where a stop can't reach it.
            if (n <= 0) continue;
            handle_batch(buffer, static_cast<std::size_t>(n));
        }
    }

    // One read's events: the entries' paths go out as one notice; ended
    // watches and an overflow as notices of their own.
    void handle_batch(const char* buffer, std::size_t size) {
        WatchNotice changed{WatchKind::Any, {}};
        std::vector<WatchNotice> extra;
        {
            std::lock_guard g(lock_);
            for (std::size_t off = 0; off + sizeof(inotify_event) <= size;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                // `len` counts the name with its padding: a 16-byte header and a `len` of 16 put
                // the next event 32 bytes on.
                off += sizeof(inotify_event) + ev->len;
                // Tested before the look-up, because an overflow carries descriptor -1 and would
                // be skipped as unknown. Lost events could belong to any folder, so the notice
                // names every watched path.
                if (ev->mask & IN_Q_OVERFLOW) {
                    WatchNotice all{WatchKind::Overflow, {}};
                    for (const auto& [path, wd] : by_path_) all.paths.push_back(path);
                    extra.push_back(std::move(all));
                    continue;
                }
                auto it = by_wd_.find(ev->wd);
                if (it == by_wd_.end()) continue;  // a watch removed a moment ago
                if (ev->mask & IN_IGNORED) {
                    // Copies the paths before the entry holding them is erased.
                    WatchNotice ended{WatchKind::Ended, it->second};
                    for (const auto& p : it->second) by_path_.erase(p);
                    by_wd_.erase(it);
                    extra.push_back(std::move(ended));
                    continue;
                }
                // A folder watched as /a and /b reports a new file x as both /a/x and /b/x.
                for (const auto& folder : it->second) {
                    std::string path = ev->len > 0 && ev->name[0] ? join(folder, ev->name) : folder;
                    // One path once in a row (made, then written and closed).
                    if (changed.paths.empty() || changed.paths.back() != path) changed.paths.push_back(std::move(path));
                }
            }
        }
        // Called with the lock released, so the handler may add or remove watches. Changed paths
        // go first, even when a watch ended earlier in the batch.
        if (!changed.paths.empty()) handler_(changed);
        for (auto& notice : extra) handler_(notice);
    }

    int fd_;
    int stop_fd_;
    WatchHandler handler_;
    mutable std::mutex lock_;
    // The maps mirror each other: a path recorded here with a descriptor stands once in that
    // descriptor's list.
    std::unordered_map<std::string, int> by_path_;
    std::map<int, std::vector<std::string>> by_wd_;
    std::thread reader_;
};

}  // namespace

Result<std::unique_ptr<ChangeNotifier>> make_change_notifier(WatchHandler handler) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return fail(std::string("Couldn't start the change notifier: ") + std::strerror(errno));
    int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
        ::close(fd);
        return fail(std::string("Couldn't start the change notifier: ") + std::strerror(errno));
    }
    // A constructor that throws runs no destructor, so the descriptors are closed here when the
    // thread can't start.
    try {
        return std::unique_ptr<ChangeNotifier>(new InotifyNotifier(fd, stop, std::move(handler)));
    } catch (const std::system_error&) {
        ::close(fd);
        ::close(stop);
        return fail("Couldn't start the change notifier's thread.");
    }
}

}  // namespace quill::platform
