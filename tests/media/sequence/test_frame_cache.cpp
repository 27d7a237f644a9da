/*
 * Drives the cache behind start_frame_cache with a loader that tests can hold shut and open path
 * by path, so that a read can be stopped midway while slot states are examined. The cache tests
 * pass in slots, a byte budget, a scale, a loader and a number of loaders, then poll with
 * wait_until because reads finish on other threads. The gate and the loader threads meet in one
 * GateState under its mutex, whose call log shows which slots were picked and in what order. The
 * assertions compare that log with the slot states and with the bytes that usage() counts. The
 * last two tests use load_frame on DPX files written to a temporary directory, since they check
 * real pixel buffers and sizes.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "support/channel_wait.hpp"
#include "media/sequence/dpx_writer.hpp"
#include "media/sequence/frame_cache.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

using testing::wait_until;

// A loader the test opens frame by frame: each read waits until its path is
// let through; frames are 10 × 10 pixels at scale 1 (800 bytes). The loader
// shares the gate's state, so a loader thread still running after the test
// touches nothing that is gone.
struct GateState {
    // Guards the fields below. Tests that look into the state directly must take it too, as loader
    // threads may be writing.
    std::mutex lock;
    std::condition_variable changed;
    // Logged when a read begins, before it waits at the gate, so a blocked read already counts in
    // call_count().
    std::vector<std::pair<std::string, std::uint32_t>> calls;
    std::set<std::string> open;
    bool all_open = false;
    int in_flight = 0, most_in_flight = 0;
};

// Declare it before the cache in a test: locals go in reverse order, so the cache handle goes
// first and the destructor here then frees the reads still held.
struct Gate {
    std::shared_ptr<GateState> state = std::make_shared<GateState>();

    FrameLoader loader() {
        // The shared pointer is captured by value, so copies of the loader all report to the same
        // state that the gate's methods use.
        return [state = state](const std::string& path, std::uint32_t scale) -> std::expected<Frame, std::string> {
            std::unique_lock guard(state->lock);
            state->calls.emplace_back(path, scale);
            state->most_in_flight = std::max(state->most_in_flight, ++state->in_flight);
            state->changed.notify_all();
            // Waiting releases the mutex, which lets other loaders log their calls and the test
            // open paths meanwhile. The condition is tested before sleeping, so a path opened
            // earlier passes straight through.
            state->changed.wait(guard, [&] { return state->all_open || state->open.contains(path); });
            // Counted down before the failure branches, so a read that throws or returns an error
            // leaves the count as well.
            --state->in_flight;
            // The path's prefix picks the outcome: "oom3" throws as a failed allocation would,
            // "bad1" returns an error, and other names give a frame.
            if (path.starts_with("oom")) throw std::bad_alloc();
            if (path.starts_with("bad")) return std::unexpected("Couldn't read the image: broken " + path);
            Frame f;
            // Whole-number division: scale 2 gives 5 × 5 pixels, and scale 4 gives 2 × 2.
            f.width = f.height = 10 / scale;
            f.pixels.assign(std::size_t(f.width) * f.height * 4, 0);
            return f;
        };
    }
    // An opened path stays open, so a later read of the same slot isn't held again.
    void let_through(const std::string& path) {
        std::lock_guard guard(state->lock);
        state->open.insert(path);
        state->changed.notify_all();
    }
    void open_all() {
        std::lock_guard guard(state->lock);
        state->all_open = true;
        state->changed.notify_all();
    }
    // Returns a copy made under the lock, so the caller can compare it while loaders go on
    // logging.
    std::vector<std::string> paths() {
        std::lock_guard guard(state->lock);
        std::vector<std::string> out;
        for (auto& [p, s] : state->calls) out.push_back(p);
        return out;
    }
    std::size_t call_count() {
        std::lock_guard guard(state->lock);
        return state->calls.size();
    }
    ~Gate() { open_all(); }
};

// A null name becomes an empty slot, which stands for a gap in the sequence.
std::vector<std::optional<std::string>> slots(std::initializer_list<const char*> names) {
    std::vector<std::optional<std::string>> out;
    for (const char* n : names) out.push_back(n ? std::optional<std::string>(n) : std::nullopt);
    return out;
}

// Each path is its slot's number as text, so the call log can be read as a list of slots.
std::vector<std::optional<std::string>> numbered(int n) {
    std::vector<std::optional<std::string>> out;
    for (int i = 0; i < n; ++i) out.push_back(std::to_string(i));
    return out;
}

// 10 × 10 pixels × 4 samples × 2 bytes, at scale 1.
constexpr std::uint64_t kFrame = 800;

// With a single loader the call log is exactly the order in which slots were picked; more loaders
// could log theirs interleaved.
TEST(FrameCache, ReadsFromThePlayheadOnPastGapsAndAroundTheEnd) {
    Gate gate;
    gate.open_all();
    auto cache = start_frame_cache(slots({"0", "1", nullptr, "3", "4"}), 100 * kFrame, 1, gate.loader(), 1);
    ASSERT_TRUE(wait_until([&] { return cache->status(4).state == FrameState::Ready; }));
    EXPECT_EQ(gate.paths(), (std::vector<std::string>{"0", "1", "3", "4"}));
    EXPECT_EQ(cache->status(2).state, FrameState::Missing);
    // A slot past the end answers like a gap instead of failing.
    EXPECT_EQ(cache->status(5).state, FrameState::Missing);
    // The pair is bytes held, then the budget. The gap adds nothing, so four frames make 3200
    // bytes.
    EXPECT_EQ(cache->usage(), (std::pair<std::uint64_t, std::uint64_t>{4 * kFrame, 100 * kFrame}));
    std::vector<std::uint8_t> flags;
    cache->slot_flags(flags);
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{kSlotInMemory, kSlotInMemory, kSlotBad, kSlotInMemory, kSlotInMemory}));
}

TEST(FrameCache, TheOrderFollowsThePlayheadAndTheDirection) {
    struct Case {
        const char* what;
        std::uint64_t playhead;
        // The sign sets the way, not the size: -5 from slot 0 still goes back one slot at a time,
        // to 4, 3, 2, 1.
        std::int64_t direction;
        std::vector<std::string> order;
    } cases[] = {
        {"at the last slot forward", 4, +1, {"4", "0", "1", "2", "3"}},
        {"backward", 2, -1, {"2", "1", "0", "4", "3"}},
        {"backward from 0", 0, -5, {"0", "4", "3", "2", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gate gate;
        // The first read is let through only once the playhead is placed.
        auto cache = start_frame_cache(numbered(5), 100 * kFrame, 1, gate.loader(), 1);
        // Slot 0 is now held at the gate. Were it let through before the playhead moved, the
        // loader could pick slot 1 next and spoil the order under test.
        ASSERT_TRUE(wait_until([&] { return gate.call_count() == 1; }));
        cache->set_playhead(c.playhead, c.direction);
        gate.let_through("0");
        ASSERT_TRUE(wait_until([&] { return cache->status(0).state == FrameState::Ready; }));
        gate.open_all();
        ASSERT_TRUE(wait_until([&] { return cache->usage().first == 5 * kFrame; }));
        auto paths = gate.paths();
        paths.erase(paths.begin());  // slot 0, read before the playhead moved
        // Slot 0 is already in memory and isn't read twice, so it drops out of the expected order:
        // from playhead 4 forward, 4, 0, 1, 2, 3 becomes 4, 1, 2, 3.
        std::vector<std::string> expected;
        for (const auto& p : c.order)
            if (p != "0") expected.push_back(p);
        EXPECT_EQ(paths, expected);
    }
}

TEST(FrameCache, ABudgetUnderOneFrameStillReadsThePlayhead) {
    Gate gate;
    gate.open_all();
    auto cache = start_frame_cache(numbered(4), kFrame / 2, 1, gate.loader(), 2);
    ASSERT_TRUE(wait_until([&] { return cache->status(0).state == FrameState::Ready; }));
    // Polling can't show that something doesn't happen, so a fixed pause gives the loaders time to
    // start a second read if they were going to.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.call_count(), 1u);  // the loaders wait for the playhead to move
    cache->set_playhead(2, 1);
    ASSERT_TRUE(wait_until([&] { return cache->status(2).state == FrameState::Ready; }));
    EXPECT_EQ(cache->status(0).state, FrameState::Waiting);  // evicted for the playhead's frame
    // 800 bytes held against a budget of 400: the playhead's frame is kept even though it alone
    // exceeds the budget.
    EXPECT_EQ(cache->usage().first, kFrame);
}

TEST(FrameCache, MovingOnEvictsTheFramesBehindThePlayhead) {
    Gate gate;
    gate.open_all();
    // The budget of 2400 bytes is full after slots 0, 1 and 2, so the reads stop at three until
    // the playhead moves.
    auto cache = start_frame_cache(numbered(6), 3 * kFrame, 1, gate.loader(), 1);
    ASSERT_TRUE(wait_until([&] { return cache->status(2).state == FrameState::Ready; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(gate.call_count(), 3u);
    // Backward from 4: slots 4 and 3 come in. Going down from 4 the farthest
    // ahead are 5 (not read), then 0, then 1: those two make room, 2 stays.
    cache->set_playhead(4, -1);
    // The one loader reads 4 before 3, so slot 3 being ready means both have come in.
    ASSERT_TRUE(wait_until([&] { return cache->status(3).state == FrameState::Ready; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(cache->status(4).state, FrameState::Ready);
    EXPECT_EQ(cache->status(2).state, FrameState::Ready);
    EXPECT_EQ(cache->status(0).state, FrameState::Waiting);
    EXPECT_EQ(cache->status(1).state, FrameState::Waiting);
    EXPECT_EQ(cache->usage().first, 3 * kFrame);
}

TEST(FrameCache, LoweringTheBudgetEvictsTheFarthestAheadAtOnce) {
    Gate gate;
    gate.open_all();
    auto cache = start_frame_cache(numbered(5), 100 * kFrame, 1, gate.loader(), 1);
    ASSERT_TRUE(wait_until([&] { return cache->usage().first == 5 * kFrame; }));
    // Eviction is measured from the playhead. Left at slot 0, the farthest ahead would be 4 and 3
    // rather than 0 and 4.
    cache->set_playhead(1, 1);
    cache->set_budget(3 * kFrame);
    // Checked without polling, because the eviction has to be done by the time set_budget returns.
    EXPECT_EQ(cache->usage(), (std::pair<std::uint64_t, std::uint64_t>{3 * kFrame, 3 * kFrame}));
    // From 1 forward the farthest ahead are 0, then 4.
    EXPECT_EQ(cache->status(0).state, FrameState::Waiting);
    EXPECT_EQ(cache->status(4).state, FrameState::Waiting);
    for (int s : {1, 2, 3}) EXPECT_EQ(cache->status(s).state, FrameState::Ready);
}

TEST(FrameCache, ANewScaleDropsReadsInFlightAndReadsAgain) {
    Gate gate;
    auto cache = start_frame_cache(numbered(2), 100 * kFrame, 1, gate.loader(), 1);
    ASSERT_TRUE(wait_until([&] { return gate.call_count() == 1; }));
    EXPECT_EQ(cache->status(0).state, FrameState::Loading);
    EXPECT_EQ(cache->loading_count(), 1u);
    // The scale changes while slot 0's read at scale 1 is still held at the gate, so that read
    // comes back with a frame of the wrong size.
    cache->set_scale(2);
    gate.open_all();
    ASSERT_TRUE(wait_until([&] { return cache->status(1).state == FrameState::Ready; }));
    ASSERT_TRUE(wait_until([&] { return cache->status(0).state == FrameState::Ready; }));
    EXPECT_EQ(cache->frame(0)->width, 5u);  // the full-size read never entered
    // Two frames of 5 × 5 pixels × 8 bytes, 200 each; the dropped read leaves no bytes in the
    // count.
    EXPECT_EQ(cache->usage().first, 2 * 200u);
    std::lock_guard guard(gate.state->lock);
    EXPECT_EQ(gate.state->calls.front(), (std::pair<std::string, std::uint32_t>{"0", 1}));
    // Slot 0 at scale 1, then slots 0 and 1 at scale 2.
    EXPECT_EQ(gate.state->calls.size(), 3u);
}

TEST(FrameCache, FailuresAreKeptUntilTheScaleChanges) {
    Gate gate;
    gate.open_all();
    auto cache = start_frame_cache(slots({"0", "bad1", "2", "oom3"}), 100 * kFrame, 1, gate.loader(), 2);
    ASSERT_TRUE(wait_until([&] { return cache->status(2).state == FrameState::Ready; }));
    ASSERT_TRUE(wait_until([&] { return cache->status(1).state == FrameState::Failed; }));
    EXPECT_EQ(cache->status(1).failure, "Couldn't read the image: broken bad1");
    // A frame the memory can't hold fails alone; its loader goes on.
    ASSERT_TRUE(wait_until([&] { return cache->status(3).state == FrameState::Failed; }));
    // The loader threw std::bad_alloc here rather than returning an error, so this text comes from
    // the cache, which must catch the exception on the loader's thread.
    EXPECT_EQ(cache->status(3).failure, "Couldn't read it: there isn't enough memory for this frame");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(gate.call_count(), 4u);  // not tried again
    std::vector<std::uint8_t> flags;
    cache->slot_flags(flags);
    // A failed read has the same flag as a gap; status() tells the two apart.
    EXPECT_EQ(flags[1], kSlotBad);
    cache->set_scale(4);
    // The new scale clears the failures too, so all four slots are read again: 4 + 4 = 8 calls.
    ASSERT_TRUE(wait_until([&] { return gate.call_count() == 8u; }));
}

// While no frame's size is known, one read beside the playhead's at a time:
// frames of gigabytes must not all be held by every loader at once.
TEST(FrameCache, UntilAFrameIsStoredOneReadAtATime) {
    Gate gate;
    auto cache = start_frame_cache(numbered(8), 100 * kFrame, 1, gate.loader(), 4);
    ASSERT_TRUE(wait_until([&] { return gate.call_count() == 1; }));
    // Time for the other three loaders to start a read, which they must not do while slot 0 is
    // held.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.call_count(), 1u);
    gate.let_through("0");
    // Now the size is known: the four loaders read together.
    ASSERT_TRUE(wait_until([&] { return gate.call_count() == 5; }));
    {
        std::lock_guard guard(gate.state->lock);
        // Five calls have begun and slot 0's has left the gate, which leaves four held together.
        EXPECT_EQ(gate.state->in_flight, 4);
    }
    gate.open_all();
}

TEST(FrameCache, StoppingEndsTheLoaders) {
    // Weak pointers outlive the block without keeping the caches alive, so they expire once the
    // last owner has let go.
    std::weak_ptr<FrameCache> watched, empty_watched;
    {
        Gate gate;
        gate.open_all();
        auto cache = start_frame_cache(numbered(3), 100 * kFrame, 1, gate.loader(), 3);
        // A cache without slots gives its loaders nothing to read, yet they must end as well.
        auto empty = start_frame_cache({}, 100 * kFrame, 1, gate.loader(), 2);
        watched = cache.shared();
        empty_watched = empty.shared();
        ASSERT_TRUE(wait_until([&] { return cache->usage().first == 3 * kFrame; }));
        EXPECT_EQ(empty->status(0).state, FrameState::Missing);
    }  // the handles go: stop
    // Polled, so a cache may outlast its handle for a moment.
    EXPECT_TRUE(wait_until([&] { return watched.expired() && empty_watched.expired(); }));
}

// One loader fewer than the processors, but at least one and at most eight. Zero, which
// std::thread::hardware_concurrency gives when the count is unknown, yields three.
TEST(FrameCache, LoaderCountFollowsTheProcessor) {
    EXPECT_EQ(frame_loader_count(0), 3u);
    EXPECT_EQ(frame_loader_count(1), 1u);
    EXPECT_EQ(frame_loader_count(2), 1u);
    EXPECT_EQ(frame_loader_count(6), 5u);
    EXPECT_EQ(frame_loader_count(64), 8u);
}

TEST(FrameCache, AFrameLetGoLendsItsBufferToTheNextRead) {
    // Two real DPX frames and room for one: moving on evicts the first, and
    // the second (a little shorter) is read into the first one's pixels,
    // with its own values, and counts for the whole buffer it holds.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("quill-frame-pool-{}", ::getpid());
    std::filesystem::create_directories(dir);
    constexpr std::uint32_t kW = 64, kH = 32;
    std::vector<std::optional<std::string>> files;
    for (int f = 0; f < 2; ++f) {
        // The second frame has 24 rows against 32, so it fits in the first one's buffer without a
        // new allocation.
        testing::DpxSpec spec{.width = kW, .height = f == 0 ? kH : kH - 8, .descriptor = 50, .transfer = 2,
                              .bits = 10, .packing = 1};
        std::vector<std::uint32_t> samples(std::size_t(kW) * spec.height * 3);
        // The offset of 300 makes the frames differ (0, 7, 14 against 300, 307, 314), so pixels
        // left over from the first would show. The remainder keeps samples within 10 bits.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 7 + f * 300) % 1024;
        files.push_back((dir / fmt::format("{}.dpx", f)).string());
        testing::write_bytes(*files.back(), testing::make_dpx(spec, samples));
    }
    // Room for one frame.
    const auto one = load_frame(*files[0], 1);
    ASSERT_TRUE(one) << one.error();
    const std::uint64_t frame_bytes = one->byte_size();
    // The buffer the loader finds at hand for the second frame.
    auto lent = std::make_shared<std::atomic<const std::uint16_t*>>(nullptr);
    // Captures the shared pointer by value, as the loader runs on the cache's thread; the atomic
    // lets the test read the address from its own.
    const FrameLoader loader = [lent](const std::string& path, std::uint32_t scale) {
        // Must look before load_frame runs, while the spare buffer is still waiting to be taken.
        if (path.ends_with("1.dpx")) *lent = spare_frame_pixels().data();
        return load_frame(path, scale);
    };
    auto cache = start_frame_cache(files, frame_bytes, 1, loader, 1);
    ASSERT_TRUE(wait_until([&] { return cache->status(0).state == FrameState::Ready; }));
    // Kept for comparing addresses and not read through, since slot 0's frame is evicted below.
    const std::uint16_t* first = cache->frame(0)->pixels.data();
    cache->set_playhead(1, 1);
    ASSERT_TRUE(wait_until([&] { return cache->status(1).state == FrameState::Ready; }));
    EXPECT_EQ(cache->status(0).state, FrameState::Waiting);
    const auto second = cache->frame(1);
    EXPECT_EQ(lent->load(), first);
    EXPECT_EQ(second->pixels.data(), first);
    EXPECT_EQ(cache->usage().first, frame_bytes);
    // A separate load outside the cache gives the values to compare with. std::equal gets both
    // ends of both ranges, so a difference in length fails too.
    const auto fresh = load_frame(*files[1], 1);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(std::equal(second->pixels.begin(), second->pixels.end(), fresh->pixels.begin(), fresh->pixels.end()));
    cache->stop();
    std::filesystem::remove_all(dir);
}

TEST(FrameCache, TenBitScansAreHeldInTheirFilesBytes) {
    // 10-bit RGB in filled words, both methods and byte orders: each frame
    // the cache holds counts about what its file takes (a word a pixel),
    // not the 8 bytes a pixel of half-float RGBA, and what the cache says it
    // uses is what its frames hold.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("quill-frame-held-{}", ::getpid());
    std::filesystem::create_directories(dir);
    constexpr std::uint32_t kW = 256, kH = 64;
    std::vector<std::optional<std::string>> files;
    std::uint64_t file_bytes = 0;
    for (const auto& [little, packing] : {std::pair{false, 1}, {true, 1}, {false, 2}, {true, 2}}) {
        testing::DpxSpec spec{.little = little, .width = kW, .height = kH, .descriptor = 50, .transfer = 1,
                              .bits = 10, .packing = std::uint16_t(packing)};
        std::vector<std::uint32_t> samples(std::size_t(kW) * kH * 3);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 13 + packing) % 1024;
        const auto bytes = testing::make_dpx(spec, samples);
        file_bytes = bytes.size();
        files.push_back((dir / fmt::format("{}.dpx", files.size())).string());
        testing::write_bytes(*files.back(), bytes);
    }
    // A budget of 1 GiB is far above the four small frames, so nothing is evicted and the sum
    // below covers them all.
    auto cache = start_frame_cache(files, 1ull << 30, 1, load_frame, 2);
    ASSERT_TRUE(wait_until([&] {
        for (std::size_t i = 0; i < files.size(); ++i)
            if (cache->status(i).state != FrameState::Ready) return false;
        return true;
    }));
    std::uint64_t held = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto frame = cache->frame(i);
        ASSERT_TRUE(frame);
        // The pixel words take 256 × 64 × 4 = 65,536 bytes. Half-float RGBA would take 131,072,
        // well over the file's size plus a quarter.
        EXPECT_LE(frame->byte_size(), file_bytes * 5 / 4) << *files[i];
        // The lower bound catches a frame that reports less than its packed words need.
        EXPECT_GE(frame->byte_size(), 4ull * kW * kH) << *files[i];
        held += frame->byte_size();
    }
    EXPECT_EQ(cache->usage().first, held);
    cache->stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quill
