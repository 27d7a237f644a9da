// The listing upkeep of a pane with scripted readers, workers run by hand
// and a frame clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/files/listing_upkeep.hpp"
#include "base/natural_order.hpp"

namespace quill {
namespace {

// Size defaults to 1, so entries made without a size tie under a size sort and fall back to name
// order.
FolderEntry named(std::string name, std::uint64_t size = 1) {
    FolderEntry e;
    e.name = std::move(name);
    e.size = size;
    return e;
}

// Entries "n{count-1}" … "n0": the reverse of their name order.
std::vector<FolderEntry> backwards(std::size_t count, std::size_t from = 0) {
    std::vector<FolderEntry> out;
    // The test runs before the decrement, so the body sees count-1 down to 0, and a count of 0
    // adds nothing instead of wrapping the unsigned index. With count 10000 and from 10000 the
    // names run from "n19999" to "n10000".
    for (std::size_t i = count; i-- > 0;) out.push_back(named("n" + std::to_string(from + i)));
    return out;
}

// Drives update_listing one pass at a time. The starters keep the sending end of every reader and
// queue worker bodies, so a test decides between which passes messages and results arrive. The
// lambdas capture this and write to the vectors below.
class Upkeep : public ::testing::Test {
protected:
    Upkeep() {
        pane.tabs.emplace_back(Location::folder("/data"));
        in.starters.read = [this](std::string path) {
            reads.push_back(path);
            auto [tx, rx] = make_channel<ListingMsg>();
            // Reads and searches put their senders in one list in the order they start, so a
            // re-read after the first listing is senders[1].
            senders.push_back(std::move(tx));
            return FolderReader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
        };
        in.starters.search = [this](std::string folder, std::string query, bool, bool, std::shared_ptr<const TagPathSet>) {
            searches.push_back(query);
            auto [tx, rx] = make_channel<ListingMsg>();
            senders.push_back(std::move(tx));
            return FolderReader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
        };
        in.starters.spawn_worker = [this](std::function<void()> body) { workers.push_back(std::move(body)); };
        // Waits are recorded, not slept; tests move time on by setting in.now.
        in.repaint_after = [this](double s) { repaints.push_back(s); };
        in.wall_clock = [] { return std::time_t{1700000000}; };
        in.sequences = false;  // "n1", "n2", … would fold into one sequence row
    }
    Tab& tab() { return pane.tab(); }
    void pass() { update_listing(pane, in); }
    // Needs a pass beforehand: the read that pass starts creates the sender, and at() throws
    // without one.
    Sender<ListingMsg>& reader_end() { return senders.at(0); }
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        // The order holds indexes into the reader's entries, so names must be looked up in that
        // same listing.
        for (auto i : tab().order) out.push_back(tab().reader->entries()[i].name);
        return out;
    }
    void run_workers() {
        // The queue is emptied before the bodies run, so one that queued another worker would not
        // disturb this loop.
        auto bodies = std::move(workers);
        workers.clear();
        for (auto& b : bodies) b();
    }
    // A done listing of these entries, arranged.
    void listed(std::vector<FolderEntry> entries) {
        // The first pass starts the read, the second takes in the messages, and the third picks up
        // the result if a worker was needed.
        pass();
        reader_end().send(ListingMsg::batch(std::move(entries)));
        reader_end().send(ListingMsg::done());
        pass();
        run_workers();
        pass();
    }

    Pane pane;
    ListingInputs in;
    std::vector<std::string> reads, searches;
    std::vector<Sender<ListingMsg>> senders;
    std::vector<std::function<void()>> workers;
    std::vector<double> repaints;
};

TEST_F(Upkeep, UpTo3000EntriesAreArrangedInTheFrameTheyArrive) {
    for (std::size_t n : {std::size_t{3000}, std::size_t{3001}}) {
        SCOPED_TRACE(n);
        // A fresh pane and empty queues make senders[0] this round's reader and keep the worker
        // count from carrying over.
        pane = Pane();
        pane.tabs.emplace_back(Location::folder("/data"));
        senders.clear();
        workers.clear();
        pass();
        reader_end().send(ListingMsg::batch(backwards(n)));
        reader_end().send(ListingMsg::done());
        pass();
        if (n == 3000) {
            EXPECT_TRUE(workers.empty());
            ASSERT_EQ(tab().order.size(), n);
            EXPECT_EQ(shown().front(), "n0");
        } else {
            ASSERT_EQ(workers.size(), 1u);
            EXPECT_TRUE(tab().order.empty());  // the previous arrangement stays until the worker's comes
            run_workers();
            pass();
            ASSERT_EQ(tab().order.size(), n);
            EXPECT_EQ(shown().front(), "n0");
            // Equal generations mean that the arrangement was made from the listing as it now
            // stands.
            EXPECT_EQ(tab().arranged->generation, tab().reader->generation);
        }
    }
}

TEST_F(Upkeep, ALargeReadIsAppendedUnsortedAndSortedAtDone) {
    pass();  // the read starts and the empty listing is arranged at once
    EXPECT_EQ(reads, (std::vector<std::string>{"/data"}));
    for (int part = 0; part < 5; ++part) {
        reader_end().send(ListingMsg::batch(backwards(10000, part * 10000)));
        pass();
        // 10,000 entries are over the 3,000 limit, yet no worker starts while the read is still
        // going on.
        EXPECT_TRUE(workers.empty());
        ASSERT_EQ(tab().order.size(), (part + 1) * 10000u);
        EXPECT_TRUE(std::is_sorted(tab().order.begin(), tab().order.end()));  // arrival order
        EXPECT_TRUE(tab().groups.empty());
    }
    reader_end().send(ListingMsg::done());
    pass();
    ASSERT_EQ(workers.size(), 1u);
    run_workers();
    pass();
    const auto names = shown();
    ASSERT_EQ(names.size(), 50000u);
    EXPECT_EQ(names[0], "n0");
    EXPECT_EQ(names[1], "n1");
    // Natural order puts the highest number last; plain byte order would end with "n9999".
    EXPECT_EQ(names.back(), "n49999");
}

TEST_F(Upkeep, ASortChangeDiscardsTheRunningWorker) {
    std::vector<FolderEntry> entries = backwards(5000);
    entries[10].size = 999;  // "n4989", the largest
    pass();
    reader_end().send(ListingMsg::batch(entries));
    reader_end().send(ListingMsg::done());
    pass();
    ASSERT_EQ(workers.size(), 1u);
    pane.sort = FSort::Size;
    // Holding the first body back keeps that worker unfinished while the sort setting changes
    // under it.
    auto first = std::move(workers);
    workers.clear();
    pass();  // still waiting for the first worker
    EXPECT_TRUE(workers.empty());
    first[0]();
    pass();  // its result doesn't fit the settings: thrown away, a new worker starts
    EXPECT_TRUE(tab().order.empty());
    ASSERT_EQ(workers.size(), 1u);
    run_workers();
    pass();
    ASSERT_EQ(tab().order.size(), 5000u);
    EXPECT_EQ(shown().front(), "n4989");
}

TEST_F(Upkeep, AReadEndingWhileTheWorkerRunsIsArrangedInFullAfterwards) {
    pass();
    // These are "n4999" down to "n1000"; the lower numbers come later, so appending alone can't
    // give the final order.
    reader_end().send(ListingMsg::batch(backwards(4000, 1000)));
    pass();  // appended while it arrives
    EXPECT_TRUE(workers.empty());
    pane.sort = FSort::Size;
    pass();  // other settings: a worker for the 4,000 so far
    ASSERT_EQ(workers.size(), 1u);
    // Sent before the worker runs but not taken in until the next pass, so the worker's result
    // lacks these 1,000 entries.
    reader_end().send(ListingMsg::batch(backwards(1000)));
    reader_end().send(ListingMsg::done());
    run_workers();
    pass();  // the first result, the late tail after it, and a full arrangement asked for
    ASSERT_EQ(workers.size(), 1u);
    run_workers();
    pass();
    const auto names = shown();
    ASSERT_EQ(names.size(), 5000u);
    // All sizes are 1, so the size sort is decided by name alone, from "n0" to "n4999".
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const std::string& a, const std::string& b) { return natural_cmp(a, b) < 0; }));
    EXPECT_EQ(tab().arranged->generation, tab().reader->generation);
}

TEST(UpkeepDelay, AReReadWaitsLongerForLargerFolders) {
    const struct {
        std::size_t entries;
        double delay;
    } cases[] = {{0, 0.25}, {20000, 1.25}, {100000, 5.25}, {500000, 5.25}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(reread_delay(c.entries), c.delay) << c.entries;
}

TEST_F(Upkeep, AChangeIsReReadAfterTheDelayAndSwappedInWhole) {
    listed({named("a"), named("b"), named("c")});
    tab().selection = {"a", "c"};
    tab().changed_at = 10.0;
    in.now = 10.2;
    pass();
    EXPECT_EQ(senders.size(), 1u);  // not yet
    ASSERT_FALSE(repaints.empty());
    // Three entries wait 0.25 + 3/20000 = 0.25015 s, of which 0.2 have passed. The tolerance
    // covers the extra 0.00015.
    EXPECT_NEAR(repaints.back(), 0.05, 1e-3);
    in.now = 10.3;
    pass();
    ASSERT_EQ(senders.size(), 2u);
    // The mark is cleared when the re-read starts, so the same change doesn't ask for another one.
    EXPECT_FALSE(tab().changed_at);
    senders[1].send(ListingMsg::batch({named("a"), named("b")}));
    senders[1].send(ListingMsg::done());
    pass();
    EXPECT_EQ(shown().size(), 3u);  // the old listing stays while the re-read is arranged
    run_workers();
    pass();
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b"}));
    // "c" is not in the new listing and leaves the selection, while "a" stays selected.
    EXPECT_EQ(tab().selection, (std::set<std::string>{"a"}));
}

TEST_F(Upkeep, AReReadWithUnreadableItemsIsInstalledARefusedOneIsDroppedAGoneFolderShown) {
    listed({named("a"), named("b")});
    // Some items couldn't be read: the re-read still replaces the listing.
    tab().changed_at = 0.0;
    in.now = 1.0;
    pass();
    ASSERT_EQ(senders.size(), 2u);
    senders[1].send(ListingMsg::batch({named("a"), named("b"), named("new")}));
    // A note still completes the listing, unlike the message passed to done() further down, which
    // refuses it.
    senders[1].send(ListingMsg::done_with_note("1 item couldn't be read."));
    pass();
    run_workers();
    pass();
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_EQ(tab().reader->error, "1 item couldn't be read.");
    // A re-read refused: the last listing stays on screen.
    tab().changed_at = 1.0;
    in.now = 2.0;
    pass();
    ASSERT_EQ(senders.size(), 3u);
    senders[2].send(ListingMsg::done("You don't have permission to open this folder."));
    pass();
    EXPECT_FALSE(tab().refresh);
    // A refused re-read brings nothing to arrange, so no worker is queued.
    EXPECT_TRUE(workers.empty());
    EXPECT_EQ(shown().size(), 3u);
    // The folder itself is gone: the list says so and shows nothing of it.
    tab().changed_at = 2.0;
    in.now = 3.0;
    pass();
    ASSERT_EQ(senders.size(), 4u);
    // This arrives through done() like the refusal above and differs in its text, yet here the old
    // listing is given up.
    senders[3].send(ListingMsg::done("This folder doesn't exist (any more)."));
    pass();
    EXPECT_FALSE(tab().refresh);
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(tab().folder_gone());
}

TEST_F(Upkeep, SearchesFollowTheTrimmedFilterAndIgnoreChanges) {
    pane.search_subfolders = true;
    pane.filter = "shot";
    pass();
    pane.filter = " shot ";
    pass();
    // Both passes count as one search: " shot " trims to the query already running.
    EXPECT_EQ(searches, (std::vector<std::string>{"shot"}));
    tab().changed_at = 0.0;
    pass();
    // In a search the change mark is dropped without starting a re-read.
    EXPECT_FALSE(tab().changed_at);
    pane.filter = "shot2";
    pass();
    EXPECT_EQ(searches.size(), 2u);
    // "#" alone is no tag filter.
    pane.search_subfolders = false;
    pane.filter = "#  ";
    pass();
    EXPECT_EQ(searches.size(), 2u);
    EXPECT_FALSE(tab().search);
    pane.filter = "#Red";
    pass();
    // A tag filter searches even with search_subfolders off, and its query keeps the "#".
    EXPECT_EQ(searches.back(), "#Red");
}

TEST_F(Upkeep, APendingFocusIsFoundOrGivenUp) {
    // Set before the listing exists, so the name has to wait until the entries have arrived.
    tab().pending_focus = "b";
    tab().selection = {"a"};
    listed({named("a"), named("b")});
    EXPECT_EQ(tab().focused_name, "b");
    EXPECT_EQ(tab().anchor, "b");
    // Finding the focus moves the focused name and the anchor but leaves the selection alone.
    EXPECT_EQ(tab().selection, (std::set<std::string>{"a"}));
    tab().pending_focus = "zzz";
    tab().rename_after_focus = true;
    pass();
    EXPECT_FALSE(tab().pending_focus);
    // The rename request is dropped together with the focus it was waiting for, so it can't apply
    // to a later one.
    EXPECT_FALSE(tab().rename_after_focus);
}

TEST_F(Upkeep, GroupsOnlyInDetails) {
    pane.group = FGroup::Size;
    listed({named("a", 0), named("b", 20000)});
    // 0 and 20,000 bytes fall into different size groups.
    EXPECT_EQ(tab().groups.size(), 2u);
    pane.view = FView::Icons;
    pass();
    // pane.group is still Size here; the view alone removes the groups, and going back to Details
    // restores them in one pass without a worker being run.
    EXPECT_TRUE(tab().groups.empty());
    pane.view = FView::Details;
    pass();
    EXPECT_EQ(tab().groups.size(), 2u);
}

}  // namespace
}  // namespace quill
