// The folder watcher on real temporary folders with inotify: coalesced
// requests, changes reported for the watched folder, a folder removed and
// made again, a queue overflow, and names that are not UTF-8.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <map>
#include <thread>

#include "app/files/watcher.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The inotify watches of this process: inode -> watch descriptor.
std::map<unsigned long, int> inotify_watches() {
    std::map<unsigned long, int> out;
    // The listing also holds the descriptor that the iterator itself has open, and a descriptor
    // can close before it is looked at, so a link that can't be read is skipped, not thrown.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = fs::read_symlink(fd.path(), ec);
        if (ec || target.string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        std::string line;
        while (std::getline(info, line)) {
            unsigned wd = 0;
            unsigned long ino = 0;
            // Both numbers are hexadecimal: "inotify wd:2 ino:1f" gives out[31] = 2. Lines such as
            // "pos:" or "flags:" match neither conversion and are passed over.
            if (std::sscanf(line.c_str(), "inotify wd:%x ino:%lx", &wd, &ino) == 2) out[ino] = static_cast<int>(wd);
        }
    }
    return out;
}

// Gives 0 for a path that isn't there: stat fails and the zeroed struct stays as it was.
unsigned long inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

// Waits until the watches are those of exactly these folders.
bool wait_for_watches(const std::vector<fs::path>& folders, std::chrono::milliseconds limit = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto w = inotify_watches();
        // Equal counts plus every inode found means the two sets are equal, as long as no folder
        // is listed twice. The count takes in every inotify watch of the process, not just those
        // of one watcher.
        bool same = w.size() == folders.size();
        for (const auto& f : folders) same = same && w.count(inode(f));
        if (same) return true;
        // Checked after the comparison, so the watches are looked at at least once, however short
        // the limit.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// Gathers reports until `want` different folders have come or the limit has passed; on a timeout
// it returns what it has, perhaps nothing. A `want` higher than the expected count makes it listen
// for the whole limit, which shows that no further folder is reported.
FolderSet changed_within(FolderWatcher& w, std::chrono::milliseconds limit, std::size_t want = 1) {
    FolderSet all;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& f : w.changed_folders()) all.insert(f);
        if (all.size() >= want) break;
        std::this_thread::sleep_for(5ms);
    }
    return all;
}

// The temporary stream closes at the end of the statement, so the file is made, written and closed
// before this returns.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Members are destroyed in reverse order, so the watcher goes before the folder it watches.
struct Watcher : ::testing::Test {
    testing::TempFolder root;
    FolderWatcher watcher = start_folder_watcher();
    fs::path make(const std::string& name) {
        fs::create_directories(root.path() / name);
        return root.path() / name;
    }
};

TEST_F(Watcher, OnlyTheNewestWaitingRequestIsApplied) {
    auto a = make("A"), b = make("B"), c = make("C");
    watcher.set_folders({a.string(), b.string()});
    ASSERT_TRUE(wait_for_watches({a, b}));
    // A watch that is removed and added again gets another descriptor, so an unchanged number
    // shows that the watch was kept.
    const int a_watch = inotify_watches()[inode(a)];
    {
        // Both requests wait when the thread wakes.
        std::lock_guard g(watcher.requests->lock);
        // Pushed straight into the queue under one lock: with two calls of set_folders the thread
        // could take the first request before the second was there.
        watcher.requests->queue.push_back({a.string(), b.string(), c.string()});
        watcher.requests->queue.push_back({a.string()});
    }
    watcher.requests->wake.notify_one();
    ASSERT_TRUE(wait_for_watches({a}));
    EXPECT_EQ(inotify_watches()[inode(a)], a_watch);  // A's watch was not touched
    // The requests above bypassed set_folders, which records this set. It names B and C too, so
    // their absence from the result can't be put down to it.
    watcher.last_requested = {a.string(), b.string(), c.string()};
    touch(b / "x");
    touch(c / "x");
    touch(a / "x");
    // Only one folder is expected, so asking for three waits out the full second and gives a late
    // report of B or C time to show.
    EXPECT_EQ(changed_within(watcher, 1s, 3), FolderSet{a.string()});
}

TEST_F(Watcher, FileMadeInFolderReportsTheFolderWithinASecond) {
    auto f = make("F");
    watcher.set_folders({f.string() + "/"});  // a trailing separator names the same folder
    ASSERT_TRUE(wait_for_watches({f}));
    int repaints = 0;
    struct Counter final : Repainter {
        int& n;
        explicit Counter(int& c) : n(c) {}
        void request() override { ++n; }
        void request_after(std::chrono::milliseconds) override {}
    };
    watcher.set_repaint(std::make_shared<Counter>(repaints));
    touch(f / "new.txt");
    EXPECT_EQ(changed_within(watcher, 1s), FolderSet{f.string()});
    EXPECT_GE(repaints, 1);
    // Subfolders' contents are not watched.
    auto sub = make("F/S");
    // Making S is itself a change in F; its report is taken here so that the check below sees only
    // what deep.txt causes.
    changed_within(watcher, 200ms);
    touch(sub / "deep.txt");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(watcher.changed_folders().empty());
    // An empty set removes every watch.
    watcher.set_folders({});
    EXPECT_TRUE(wait_for_watches({}));
}

TEST_F(Watcher, FolderRemovedAndMadeAgainIsWatchedAtTheNextRequest) {
    auto f = make("F");
    watcher.set_folders({f.string()});
    ASSERT_TRUE(wait_for_watches({f}));
    // Works because F is still empty; fs::remove doesn't delete a folder with content.
    fs::remove(f);
    // Its watch ended: it counts as changed.
    EXPECT_EQ(changed_within(watcher, 1s), FolderSet{f.string()});
    fs::create_directories(f);
    watcher.set_folders({f.string()});  // the same set, sent again
    // The new folder needs a new watch, as the old one ended with the old folder. inode(f) is read
    // afresh here, so it is the new folder's.
    ASSERT_TRUE(wait_for_watches({f}));
    touch(f / "again.txt");
    EXPECT_EQ(changed_within(watcher, 1s), FolderSet{f.string()});
}

TEST_F(Watcher, OverflowReportsEveryWatchedFolder) {
    auto a = make("A"), b = make("B");
    // The repaint callback runs on the notifier's thread: holding it there
    // keeps the system's queue from being read until it overflows.
    std::promise<void> release;
    // If an assertion ends the test early, `release` is destroyed and its broken promise makes
    // this future ready, so the notifier isn't left waiting.
    std::shared_future<void> released = release.get_future().share();
    struct Blocking final : Repainter {
        std::shared_future<void> gate;
        std::promise<void> entered;
        std::once_flag once;
        void request() override {
            // request() can run again for later notifications, and a second set_value would throw.
            // After the release the wait below returns at once.
            std::call_once(once, [&] { entered.set_value(); });
            gate.wait();
        }
        void request_after(std::chrono::milliseconds) override {}
    };
    auto blocking = std::make_shared<Blocking>();
    blocking->gate = released;
    auto held = blocking->entered.get_future();
    watcher.set_repaint(blocking);
    watcher.set_folders({a.string(), b.string()});
    ASSERT_TRUE(wait_for_watches({a, b}));
    touch(a / "first");
    // The notifier is now held in the callback.
    ASSERT_EQ(held.wait_for(10s), std::future_status::ready) << "the change was never reported";
    // Stays at 16384 if the system's limit can't be opened.
    int limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    // Reckons on at least two queued events per file: a limit of 16384 gives 10192 files and 20384
    // events or more.
    for (int i = 0; i < limit / 2 + 2000; ++i) {
        int fd = ::open((a / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    release.set_value();
    // An overflow event names no watch, so the folders that lost events can't be told apart and B
    // has to be reported with A.
    FolderSet changed = changed_within(watcher, 5s, 2);
    EXPECT_EQ(changed, (FolderSet{a.string(), b.string()}));  // B changed nothing itself
}

TEST_F(Watcher, NameThatIsNotUtf8IsWatchedByItsBytes) {
    // The byte 0xff never occurs in valid UTF-8.
    const std::string name = root.str() + "/caf\xff";
    ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    watcher.set_folders({name});
    ASSERT_TRUE(wait_for_watches({fs::path(name)}));
    touch(fs::path(name) / "x");
    EXPECT_EQ(changed_within(watcher, 1s), FolderSet{name});
}

TEST(WatcherWithoutThread, RecordsRequestsAndReportsNothing) {
    // Default construction starts no thread, so the request is only recorded.
    FolderWatcher idle;
    idle.set_folders({"/tmp"});
    EXPECT_EQ(idle.last_requested, FolderSet{"/tmp"});
    EXPECT_TRUE(idle.changed_folders().empty());
}

TEST(WatchEvents, AccessAndErrorsAreDroppedOthersSendParentThenPath) {
    auto [tx, rx] = make_channel<WatchEvent>();
    RepaintSlot slot;
    int repaints = 0;
    slot.callback = [&] { ++repaints; };
    on_watch_event(tx, slot, fail("broken"));
    on_watch_event(tx, slot, platform::WatchNotice{platform::WatchKind::Access, {"/a/b"}});
    EXPECT_FALSE(rx.try_recv());
    EXPECT_EQ(repaints, 0);
    on_watch_event(tx, slot, platform::WatchNotice{platform::WatchKind::Any, {"/a/b", "/a/c"}});
    std::vector<std::string> got;
    while (auto e = rx.try_recv()) got.push_back(e->path);
    // Both paths have the parent /a, which is sent once and ahead of them.
    EXPECT_EQ(got, (std::vector<std::string>{"/a", "/a/b", "/a/c"}));  // the folder once per notification
    EXPECT_EQ(repaints, 1);
    // A second notice before the interface read the events adds no request.
    on_watch_event(tx, slot, platform::WatchNotice{platform::WatchKind::Any, {}});
    EXPECT_EQ(repaints, 1);
}

TEST(WatchKey, SeparatorsDoNotMakePathsDiffer) {
    EXPECT_EQ(watch_key("/a//b/"), "/a/b");
    // The root keeps its only separator, though a trailing one is dropped elsewhere.
    EXPECT_EQ(watch_key("/"), "/");
    EXPECT_NE(watch_key("/A"), watch_key("/a"));
}

}  // namespace
}  // namespace quill
