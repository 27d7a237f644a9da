/*
 * Drives the thumbnail store frame by frame, as a list on screen would: get asks for a cell's
 * picture, dispatch hands the requests to worker threads, and collect_ready takes finished
 * pictures, uploads them and trims old ones. Most tests replace the picture maker with a fake
 * whose gate holds the workers, which makes the queue's order and contents predictable. Others
 * fill the entries by hand or run the real decoder on files. A request that isn't repeated in the
 * next frame leaves the queue, so waiting loops must keep asking.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "base/repaint.hpp"
#include "media/thumbs.hpp"
#include "picture_fixtures.hpp"
#include "app/frames_until.hpp"
#include "support/channel_wait.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// A picture maker that records the jobs in the order workers took them and
// holds every job until the test opens the gate.
struct FakeMaker : std::enable_shared_from_this<FakeMaker> {
    // Guards order and open, which the workers and the test both use.
    std::mutex lock;
    // Workers wait on it for the gate and the test waits on it for taken jobs. Both kinds of
    // waiter share it, so signals use notify_all; waking just one could pick the wrong kind.
    std::condition_variable cv;
    std::vector<std::string> order;
    bool open = false;
    // Atomic because a test polls it without taking the lock.
    std::atomic<int> made{0};

    // shared_from_this needs an owner, so a FakeMaker has to be created through a shared_ptr
    // before this is called.
    std::function<std::optional<ThumbPicture>(const ThumbRequest&)> maker() {
        // Workers may still be inside a job when the test ends: they keep
        // the maker alive.
        return [this, self = shared_from_this()](const ThumbRequest& job) -> std::optional<ThumbPicture> {
            std::unique_lock g(lock);
            order.push_back(job.path);
            cv.notify_all();
            // Waiting gives up the lock, so other workers can still record their jobs while this
            // one is held.
            cv.wait(g, [&] { return open; });
            ++made;
            // Paths ending in ".bad" stand for files that can't be decoded; the rest give a 16 x 8
            // picture of 512 bytes.
            if (job.path.ends_with(".bad")) return std::nullopt;
            return ThumbPicture{std::vector<std::uint8_t>(16 * 8 * 4, 255), 16, 8};
        };
    }
    // Waits until at least n jobs were taken, finished or not. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    void wait_taken(std::size_t n) {
        std::unique_lock g(lock);
        ASSERT_TRUE(cv.wait_for(g, 5s, [&] { return order.size() >= n; }));
    }
    // The gate stays open from here on, so jobs taken later run straight through.
    void release() {
        std::lock_guard g(lock);
        open = true;
        cv.notify_all();
    }
};

struct CountingRepainter : Repainter {
    std::atomic<int> delayed{0};
    void request() override {}
    void request_after(std::chrono::milliseconds) override { ++delayed; }
};

// A store whose workers make every picture at once (open) or hold each
// job until the gate opens; one worker when held.
struct OpenStore {
    std::shared_ptr<FakeMaker> fake = std::make_shared<FakeMaker>();
    Thumbs thumbs;
    // The gate, the maker and the worker count are set before the first request, so no worker can
    // see them half prepared.
    explicit OpenStore(bool open = true) {
        fake->open = open;
        thumbs.make = fake->maker();
        if (!open) thumbs.workers = 1;
    }
};

// Runs frames until the entry leaves Waiting or ten seconds pass. Each frame
// draws the cells still waiting again, as a list does: a job no frame asks
// for leaves the queue.
void frames_until_settled(Thumbs& thumbs, const std::string& path) {
    testing::frames_until(
        [&] {
            // Asks only for paths already in the map, each with its own stamp, and does so before
            // dispatch, which would otherwise drop them.
            for (const auto& [p, e] : thumbs.entries)
                if (e.state == Thumbs::State::Waiting) thumbs.get(p, e.stamp, 0);
            thumbs.dispatch();
            thumbs.collect_ready(nullptr);
        },
        [&] {
            auto it = thumbs.entries.find(path);
            // A missing entry counts as not settled yet.
            return it != thumbs.entries.end() && it->second.state != Thumbs::State::Waiting;
        },
        10s);
}

TEST(Thumbs, NewestFrameFirstThenCellOrder) {
    OpenStore store(false);
    FakeMaker& fake = *store.fake;
    Thumbs& thumbs = store.thumbs;
    thumbs.get("/a", 1, 10);
    thumbs.get("/b", 1, 10);
    thumbs.dispatch();
    thumbs.collect_ready(nullptr);
    fake.wait_taken(1);  // the worker holds /a
    // /b was first asked for in the earlier frame and keeps that age though it is drawn again. The
    // new /c and /d go ahead of it in cell order.
    for (const char* p : {"/a", "/b", "/c", "/d"}) thumbs.get(p, 1, 10);
    thumbs.dispatch();
    EXPECT_EQ(thumbs.jobs->list.size(), 3u);  // /a is taken and not queued twice
    fake.release();
    fake.wait_taken(4);
    EXPECT_EQ(fake.order, (std::vector<std::string>{"/a", "/c", "/d", "/b"}));
}

TEST(Thumbs, JobsOfCellsNotDrawnLeaveTheQueue) {
    OpenStore store(false);
    FakeMaker& fake = *store.fake;
    Thumbs& thumbs = store.thumbs;
    thumbs.get("/busy", 1, 10);
    thumbs.dispatch();
    fake.wait_taken(1);
    for (const char* p : {"/busy", "/x", "/y", "/z"}) thumbs.get(p, 1, 10);
    thumbs.dispatch();
    // The single worker is held at the gate, so the list can't shrink while the test looks at it.
    ASSERT_EQ(thumbs.jobs->list.size(), 3u);
    // This frame draws only /busy and /z. The untaken jobs /x and /y lose their entries as well as
    // their places in the queue, so a later get would start them afresh.
    thumbs.get("/busy", 1, 10);
    thumbs.get("/z", 1, 10);
    thumbs.dispatch();
    EXPECT_EQ(thumbs.jobs->list, (std::vector<ThumbRequest>{{"/z", 1, 10}}));
    EXPECT_FALSE(thumbs.entries.contains("/x"));
    EXPECT_FALSE(thumbs.entries.contains("/y"));
    // The job a worker took stays; its entry waits for the result.
    EXPECT_EQ(thumbs.entries.at("/busy").state, Thumbs::State::Waiting);
    fake.release();
}

TEST(Thumbs, AtMostTwelveUploadsAFrame) {
    auto fake_owner = std::make_shared<FakeMaker>();
    FakeMaker& fake = *fake_owner;
    fake.open = true;
    Thumbs thumbs;
    thumbs.make = fake.maker();
    thumbs.workers = 4;
    int uploads = 0;
    // Names are "thumb:" followed by the path. The count is raised before it is returned, so the
    // handles start at 1 and none is zero.
    thumbs.upload = [&](const std::string& name, const ThumbPicture& pic) -> std::uintptr_t {
        EXPECT_TRUE(name.starts_with("thumb:/p"));
        EXPECT_EQ(pic.width, 16u);
        return static_cast<std::uintptr_t>(++uploads);
    };
    for (int i = 0; i < 20; ++i) thumbs.get("/p" + std::to_string(i), 1, 10);
    thumbs.dispatch();
    // The fake counts a picture before the worker has passed it on, hence the short sleep after
    // this wait.
    ASSERT_TRUE(testing::wait_until([&] { return fake.made == 20; }));
    std::this_thread::sleep_for(20ms);  // the last sends
    CountingRepainter repaint;
    // True means that pictures are left over: 12 of the 20 are uploaded and one delayed repaint is
    // asked for, so that another frame comes for the rest.
    EXPECT_TRUE(thumbs.collect_ready(&repaint));
    EXPECT_EQ(uploads, 12);
    EXPECT_EQ(repaint.delayed, 1);
    EXPECT_EQ(thumbs.texture_bytes, 12u * 16 * 8 * 4);
    // The second call takes the remaining 8 and reports that nothing is left.
    EXPECT_FALSE(thumbs.collect_ready(&repaint));
    EXPECT_EQ(uploads, 20);
    auto ready = thumbs.get("/p3", 1, 10);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->width, 16.0f);
}

TEST(Thumbs, FailedPicturesStayFailedUntilTheFileChanges) {
    OpenStore store;
    Thumbs& thumbs = store.thumbs;
    thumbs.get("/broken.bad", 7, 10);
    frames_until_settled(thumbs, "/broken.bad");
    ASSERT_EQ(thumbs.entries.at("/broken.bad").state, Thumbs::State::Failed);
    // With the same stamp the failure is remembered and no request is made. Stamp 8 stands for a
    // changed file and is queued again.
    EXPECT_FALSE(thumbs.get("/broken.bad", 7, 10));
    EXPECT_TRUE(thumbs.requests.empty());
    EXPECT_FALSE(thumbs.get("/broken.bad", 8, 10));
    EXPECT_EQ(thumbs.requests.size(), 1u);
}

TEST(Thumbs, NewStampReleasesTheOldTexture) {
    OpenStore store;
    Thumbs& thumbs = store.thumbs;
    std::vector<std::uintptr_t> released;
    thumbs.upload = [](const std::string&, const ThumbPicture&) -> std::uintptr_t { return 77; };
    thumbs.release = [&](std::uintptr_t t) { released.push_back(t); };
    thumbs.get("/f.png", 1, 10);
    frames_until_settled(thumbs, "/f.png");
    ASSERT_EQ(thumbs.entries.at("/f.png").state, Thumbs::State::Ready);
    EXPECT_EQ(thumbs.texture_bytes, 512u);
    // The new stamp gives no picture at all rather than the outdated one. By the end of dispatch
    // the old handle is released and its 512 bytes are taken off the total.
    EXPECT_FALSE(thumbs.get("/f.png", 2, 11));
    thumbs.dispatch();
    EXPECT_EQ(released, (std::vector<std::uintptr_t>{77}));
    EXPECT_EQ(thumbs.texture_bytes, 0u);
    EXPECT_EQ(thumbs.entries.at("/f.png").state, Thumbs::State::Waiting);
}

TEST(Thumbs, TrimSparesWhatTheLastFrameDrew) {
    OpenStore store;
    Thumbs& thumbs = store.thumbs;
    thumbs.get("/start", 1, 10);
    frames_until_settled(thumbs, "/start");
    // Entries and texture_bytes are replaced by hand, so they must be reset together; trimming
    // goes by the total.
    thumbs.entries.clear();
    thumbs.texture_bytes = 0;
    constexpr std::uint64_t MiB = 1'048'576;
    // 48 pictures of 256 KiB: 12 MiB, nothing trimmed.
    thumbs.frame = 1000;
    const std::uint64_t now = thumbs.frame;
    for (int i = 0; i < 48; ++i) {
        // A 256 x 256 picture with 4 bytes a pixel takes 256 KiB. These were last drawn in frame
        // 0, yet they stay because the total is small.
        thumbs.entries["/s" + std::to_string(i)] = {Thumbs::State::Ready, 1, {1, 256, 256}, 0, 256 * 1024};
        thumbs.texture_bytes += 256 * 1024;
    }
    thumbs.collect_ready(nullptr);
    EXPECT_EQ(thumbs.entries.size(), 48u);
    thumbs.entries.clear();
    thumbs.texture_bytes = 0;
    // 170 pictures of 1 MiB: 30 drawn in the last frame, 140 older ones
    // drawn in frames 1 … 140 (the oldest first to go).
    for (int i = 0; i < 170; ++i) {
        // The collect_ready call above moved the counter to now + 1, so the first 30 count as
        // drawn in the latest frame. The others get 1 for /t30 up to 140 for /t169.
        const std::uint64_t drawn = i < 30 ? now + 1 : static_cast<std::uint64_t>(i - 29);
        thumbs.entries["/t" + std::to_string(i)] = {Thumbs::State::Ready, 1, {1, 512, 512}, drawn, MiB};
        thumbs.texture_bytes += MiB;
    }
    thumbs.collect_ready(nullptr);  // the counter moves to now + 2
    // 170 MiB is brought down to 120 by dropping the 50 oldest, /t30 to /t79. /t80, drawn in frame
    // 51, is the first old one to stay.
    EXPECT_EQ(thumbs.texture_bytes, 120 * MiB);
    EXPECT_EQ(thumbs.entries.size(), 120u);
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(thumbs.entries.contains("/t" + std::to_string(i)));
    for (int i = 30; i < 80; ++i) EXPECT_FALSE(thumbs.entries.contains("/t" + std::to_string(i))) << i;
    EXPECT_TRUE(thumbs.entries.contains("/t80"));
}

TEST(Thumbs, WorkerCounts) {
    const struct {
        unsigned threads, workers;
    } cases[] = {{16, 4}, {8, 4}, {7, 3}, {6, 3}, {2, 1}, {1, 1}, {0, 2}};
    for (const auto& c : cases) EXPECT_EQ(thumb_worker_count(c.threads), c.workers) << c.threads;
}

TEST(Thumbs, RealPicturesThroughThePool) {
    testing::TempFolder dir;
    const std::string png = dir.str() + "/wide.png";
    testing::write_flat_png(png, 1000, 500, 3, 8, 50);
    const std::string bad = dir.str() + "/bad.png";
    std::ofstream(bad) << "not a png";
    // No maker is set, so the store's own decoder runs on the files.
    Thumbs thumbs;
    thumbs.get(png, 1, 0);
    thumbs.get(bad, 1, 9);
    frames_until_settled(thumbs, png);
    // The wait before this one also redrew the bad file while it was waiting, so its job was not
    // dropped.
    frames_until_settled(thumbs, bad);
    ASSERT_EQ(thumbs.entries.at(png).state, Thumbs::State::Ready);
    EXPECT_EQ(thumbs.entries.at(png).picture.width, 256.0f);
    EXPECT_EQ(thumbs.entries.at(png).picture.height, 128.0f);
    EXPECT_EQ(thumbs.entries.at(bad).state, Thumbs::State::Failed);
}

// Four Radiance files whose run-length data would spin a decoder are asked
// for first, one for each worker: they fail, and the picture asked for
// after them still appears (within ten seconds, or the test fails).
TEST(Thumbs, HostileFilesFreeTheirWorkers) {
    testing::TempFolder dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.str() + "/spin" + std::to_string(i) + ".hdr");
        // The bytes open a run-length coded row of width 8, then give a run of length zero, which
        // fills no pixels. The length 5 is passed because the data contains zero bytes.
        std::ofstream(paths.back(), std::ios::binary)
            << testing::rgbe_header(8, 1) << std::string("\x02\x02\x00\x08\x00", 5);
    }
    const std::string png = dir.str() + "/after.png";
    testing::write_flat_png(png, 40, 20, 3, 8, 50);
    paths.push_back(png);
    Thumbs thumbs;
    thumbs.workers = 4;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Each frame draws every cell again, as the lists do.
    auto frame = [&] {
        // The four damaged files come first in paths, so they are queued ahead of the good picture
        // and can occupy all four workers.
        for (const std::string& p : paths) thumbs.get(p, 1, 0);
        thumbs.dispatch();
        thumbs.collect_ready(nullptr);
        std::this_thread::sleep_for(10ms);
    };
    auto state = [&](const std::string& p) {
        auto it = thumbs.entries.find(p);
        // A path without an entry is treated as still waiting, which keeps the loops below
        // running.
        return it == thumbs.entries.end() ? Thumbs::State::Waiting : it->second.state;
    };
    // Checks the half-open range from..to: (4, 5) is the good picture alone and (0, 4) the damaged
    // files. Both loops share one deadline.
    auto settled = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (state(paths[i]) == Thumbs::State::Waiting) return false;
        return true;
    };
    while (std::chrono::steady_clock::now() < deadline && !settled(4, 5)) frame();
    ASSERT_EQ(state(png), Thumbs::State::Ready) << "no thumbnail within 10 s";
    EXPECT_EQ(thumbs.entries.at(png).picture.width, 40.0f);
    while (std::chrono::steady_clock::now() < deadline && !settled(0, 4)) frame();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(state(paths[i]), Thumbs::State::Failed) << paths[i];
}

TEST(Thumbs, ServerImagesAreCopiedAndTheCopyDeleted) {
    testing::TempFolder dir;
    const std::string source = dir.str() + "/source.png";
    testing::write_flat_png(source, 300, 300, 3, 8, 20);
    std::vector<std::string> copies;
    ThumbSources sources;
    sources.is_server = [](const std::string& p) { return p.starts_with("sftp://"); };
    sources.fetch_to_temp = [&](const std::string&, std::uint64_t limit) -> std::optional<std::string> {
        // 25,165,824 bytes is 24 MiB, the most that may be fetched from a server.
        EXPECT_EQ(limit, 25'165'824u);
        const std::string copy = dir.str() + "/copy" + std::to_string(copies.size()) + ".png";
        // Hands out a fresh copy each time, because make_thumb_picture deletes the file it is
        // given; the source has to survive.
        std::filesystem::copy_file(source, copy);
        copies.push_back(copy);
        return copy;
    };
    // A size exactly at the limit is still accepted.
    auto pic = make_thumb_picture({"sftp://host/r/shot.png", 1, 25'165'824}, sources);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 256u);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(copies[0]));
    // One byte over the limit is refused, and so is a small video on a server. The unchanged
    // number of copies below shows that both are turned down before anything is fetched.
    EXPECT_FALSE(make_thumb_picture({"sftp://host/r/shot.png", 1, 25'165'825}, sources));
    EXPECT_FALSE(make_thumb_picture({"sftp://host/r/clip.mp4", 1, 100}, sources));
    EXPECT_EQ(copies.size(), 1u);
}

}  // namespace
}  // namespace quill
