// The kept list of replaced analyses: the size limit, the two-entry list,
// the same-root rules, the take-back by leading path, and that nothing
// dropped is freed on the thread that retires it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "scan/kept.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Records on which thread a tree was let go.
struct FreeProbe {
    // Guards freed_on, which the tree's deleter writes on whichever thread lets go of the last
    // reference.
    std::mutex lock;
    std::condition_variable changed;
    // Empty until the deleter has run. The tests dereference it without the lock only after wait()
    // has returned true; the single write is over by then.
    std::optional<std::thread::id> freed_on;

    // The predicate is tested before sleeping, so a free that came before the call is seen too.
    // False means the limit ran out with the tree still held.
    bool wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock g(lock);
        return changed.wait_for(g, limit, [&] { return freed_on.has_value(); });
    }
    bool freed() {
        std::lock_guard g(lock);
        return freed_on.has_value();
    }
};

// `tag` tells two analyses of the same root apart, which `root_path` alone cannot do.
struct Analysis {
    std::string root_path;
    std::shared_ptr<const ScanNode> tree;
    int tag = 0;
};

// An analysis whose tree tells `probe` where it was freed.
Analysis analysis(std::string root, std::uint64_t files, const std::shared_ptr<FreeProbe>& probe = nullptr,
                  int tag = 0) {
    // `files` is set directly and no children are built, so a tree of 2,000,001 files costs a
    // single node.
    auto* node = new ScanNode;
    node->is_dir = true;
    node->files = files;
    // The deleter holds its own share of the probe, so the probe outlives the tree on whatever
    // thread that ends. The node is deleted before the report, so a waiter that wakes knows the
    // memory is already gone.
    std::shared_ptr<const ScanNode> tree(node, [probe](const ScanNode* n) {
        delete n;
        if (!probe) return;
        std::lock_guard g(probe->lock);
        probe->freed_on = std::this_thread::get_id();
        probe->changed.notify_all();
    });
    return Analysis{std::move(root), std::move(tree), tag};
}

std::vector<std::string> roots(const std::vector<Analysis>& kept) {
    std::vector<std::string> out;
    for (const auto& a : kept) out.push_back(a.root_path);
    return out;
}

TEST(Kept, TheFileLimitAndAnEmptyRootDecideWhatIsKept) {
    struct Case {
        std::string root;
        std::uint64_t files;
        bool kept;
    };
    // The limit is inclusive: 2,000,000 files are kept and one more is not. An empty root is
    // refused even for a small tree.
    const Case cases[] = {
        {"/data", 0, true},
        {"/data", 2'000'000, true},
        {"/data", 2'000'001, false},
        {"", 10, false},
    };
    for (const auto& c : cases) {
        std::vector<Analysis> kept;
        DockCaches caches;
        auto probe = std::make_shared<FreeProbe>();
        // "/other" equals none of the roots above, so a drop here can come only from the file
        // count or the empty root, not from the same-root rule.
        retire_analysis(kept, caches, analysis(c.root, c.files, probe), "/other");
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.root << " " << c.files;
        if (!c.kept) {
            // This must stop the test on a timeout, because the next line dereferences freed_on.
            ASSERT_TRUE(probe->wait()) << c.files;
            EXPECT_NE(*probe->freed_on, std::this_thread::get_id()) << "freed on the retiring thread";
        } else {
            EXPECT_FALSE(probe->freed());
        }
    }
    EXPECT_FALSE(keepable(nullptr, "/data"));
}

TEST(Kept, ThreeFoldersInARowKeepTheTwoNewestAndFreeTheOldestElsewhere) {
    std::vector<Analysis> kept;
    DockCaches caches;
    auto oldest = std::make_shared<FreeProbe>();
    retire_analysis(kept, caches, analysis("/a", 5, oldest), "/b");
    retire_analysis(kept, caches, analysis("/b", 5), "/c");
    // The list is ordered newest first, so the entry at the back is the one to go when a third
    // arrives.
    EXPECT_EQ(roots(kept), (std::vector<std::string>{"/b", "/a"}));
    EXPECT_FALSE(oldest->freed());
    retire_analysis(kept, caches, analysis("/c", 5), "/d");
    EXPECT_EQ(roots(kept), (std::vector<std::string>{"/c", "/b"}));
    ASSERT_TRUE(oldest->wait());
    EXPECT_NE(*oldest->freed_on, std::this_thread::get_id());
}

TEST(Kept, ARescanDropsTheOlderCopyAndKeepsTheOutgoingOneFirst) {
    std::vector<Analysis> kept;
    DockCaches caches;
    auto first = std::make_shared<FreeProbe>();
    retire_analysis(kept, caches, analysis("/data", 5, first, 1), "/x");
    retire_analysis(kept, caches, analysis("/x", 5, nullptr, 2), "/data");  // back to /data: its copy goes
    EXPECT_EQ(roots(kept), (std::vector<std::string>{"/x"}));
    ASSERT_TRUE(first->wait());
    EXPECT_NE(*first->freed_on, std::this_thread::get_id());

    // Scanning /x again while /x is shown: the outgoing /x is kept as the
    // newest, its older copy dropped.
    auto older_x = std::make_shared<FreeProbe>();
    // Starts the second half from an empty list, so the size of 1 checked below counts nothing but
    // "/x".
    kept.clear();
    retire_analysis(kept, caches, analysis("/x", 5, older_x, 3), "/y");
    retire_analysis(kept, caches, analysis("/x", 5, nullptr, 4), "/x");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].tag, 4);
    ASSERT_TRUE(older_x->wait());
    EXPECT_NE(*older_x->freed_on, std::this_thread::get_id());
}

TEST(Kept, RetiringEmptiesTheDockCaches) {
    std::vector<Analysis> kept;
    DockCaches caches;
    caches.folders = {{"/a/b", 3}, {"/a/c", 1}};
    // One file over the limit, so this analysis is not kept; the caches must be emptied all the
    // same.
    retire_analysis(kept, caches, analysis("/a", 2'000'001), "/b");
    EXPECT_TRUE(caches.folders.empty());
}

TEST(Kept, TakeBackFindsTheFirstRootThatLeadsTheFolder) {
    std::vector<Analysis> kept;
    // The order matters: the search runs from the front, and the longer root stands before the
    // shorter one.
    kept.push_back(analysis("/srv/media", 1, nullptr, 1));
    kept.push_back(analysis("/srv", 1, nullptr, 2));
    // "/srv/media" does not lead "/srv/med"; the later "/srv" does.
    auto partial = take_kept_analysis(kept, "/srv/med");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->tag, 2);
    EXPECT_EQ(roots(kept), (std::vector<std::string>{"/srv/media"}));
    kept.push_back(analysis("/srv", 1, nullptr, 2));
    // Both roots lead this folder, and the one nearer the front wins, so tag 1 comes back. The
    // trailing "/" makes no difference.
    auto taken = take_kept_analysis(kept, "/srv/media/films/");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->tag, 1);
    EXPECT_EQ(roots(kept), (std::vector<std::string>{"/srv"}));
    EXPECT_FALSE(take_kept_analysis(kept, "/home").has_value());
    EXPECT_EQ(kept.size(), 1u);
}

TEST(Kept, LeadingPathsCompareWholeComponents) {
    struct Case {
        const char* root;
        const char* folder;
        bool leads;
    };
    // Repeated and trailing slashes are folded, so "/a//b" leads "/a/b/c", while "/a/b" does not
    // lead "/a/bc" because the last component differs. Case counts, a relative root never leads an
    // absolute folder, an empty root leads nothing, and bytes that are not valid UTF-8 compare as
    // they are.
    const Case cases[] = {
        {"/a/b", "/a/b", true},       {"/a/b", "/a/b/c", true},    {"/a/b/", "/a/b/c", true},
        {"/a/b", "/a/bc", false},     {"/a//b", "/a/b/c", true},   {"/a/b", "/a/b//c/", true},
        {"/", "/anything", true},     {"/a/b/c", "/a/b", false},   {"", "/a", false},
        {"a/b", "/a/b", false},       {"/A", "/a", false},         {"/a/\xff", "/a/\xff/x", true},
    };
    for (const auto& c : cases) EXPECT_EQ(leads_path(c.root, c.folder), c.leads) << c.root << " " << c.folder;
}

}  // namespace
}  // namespace quill
