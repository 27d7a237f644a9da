/*
 * Checks how PreviewCache starts, replaces, orders and evicts background loads, and what
 * load_preview returns for local files, server paths and archive members. Apart from the last
 * test, the cache tests put a queue in place of cache.spawn: a first get returns null and queues a
 * load, run_all runs it on the test's own thread, and a later get takes the result in. SourcesTest
 * builds on the same temp folder and queue, adding fakes for servers and archives that count their
 * calls. The last test keeps real threads and holds them at a gate to count how many run at once.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fstream>

#include "media/preview_cache.hpp"
#include "picture_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Loads run when the test says, one by one, in the order they started.
struct HeldLoads {
    std::vector<std::function<void()>> bodies;
    void install(PreviewCache& cache) {
        // The lambda keeps a pointer to this object, so it must outlive the cache's use of spawn.
        // It does here: caches are locals of the test body and end before the fixture's members.
        cache.spawn = [this](std::function<void()> body) { bodies.push_back(std::move(body)); };
    }
    void run_all() {
        // The list is moved out first, so a body that spawns another load appends to the emptied
        // vector instead of disturbing the loop. Such a load waits for the next run_all.
        auto now = std::move(bodies);
        bodies.clear();
        for (auto& b : now) b();
    }
};

// GoogleTest builds a new fixture for each test, so neither files nor queued loads carry over.
class PreviewCacheTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = dir.str() + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its size is read. Binary mode keeps the byte count equal to the text's
        // length.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    PreviewItem item(const std::string& path, std::int64_t modified = 5) {
        // The size comes from disk, so the file must exist already. The modified time is just a
        // number from the caller, which lets a test make an item look changed without touching its
        // file.
        return PreviewItem{path.substr(path.rfind('/') + 1), static_cast<std::uint64_t>(fs::file_size(path)), modified};
    }
    // The content once the load finished.
    PreviewContent* settle(PreviewCache& cache, const std::string& path, const PreviewItem& it) {
        // A hit returns without running anything. On a miss this get has queued the load, run_all
        // runs it along with whatever else is waiting, and the second get picks up the result.
        if (auto* c = cache.get(nullptr, path, it)) return c;
        loads.run_all();
        return cache.get(nullptr, path, it);
    }
    testing::TempFolder dir;
    HeldLoads loads;
};

TEST_F(PreviewCacheTest, OnlyTheNewestLoadEnters) {
    PreviewCache cache;
    loads.install(cache);
    const std::string a = write("a.txt", "alpha"), b = write("b.txt", "beta");
    EXPECT_EQ(cache.get(nullptr, a, item(a)), nullptr);
    EXPECT_EQ(cache.get(nullptr, a, item(a)), nullptr);  // still loading: no second load
    EXPECT_EQ(loads.bodies.size(), 1u);
    // Asking for B while A is loading supersedes A, so A's first load no longer counts even though
    // its body still runs later.
    EXPECT_EQ(cache.get(nullptr, b, item(b)), nullptr);
    EXPECT_EQ(cache.get(nullptr, a, item(a)), nullptr);  // A again: B's result is lost too
    // The three bodies are A, B and A again; the repeated request for A while it was loading added
    // none.
    EXPECT_EQ(loads.bodies.size(), 3u);
    loads.run_all();
    auto* content = cache.get(nullptr, a, item(a));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(std::get<TextPreview>(*content).text, "alpha");
    // One entry after three finished loads shows that the first two results were dropped, not
    // merely reordered.
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.get(nullptr, b, item(b)), nullptr);
}

TEST_F(PreviewCacheTest, ALateResultStillEntersAtTheFront) {
    PreviewCache cache;
    loads.install(cache);
    const std::string a = write("a.txt", "alpha"), b = write("b.txt", "beta");
    settle(cache, a, item(a));
    // B's load finishes on the next line, but its result is not an entry until some later get
    // collects it.
    EXPECT_EQ(cache.get(nullptr, b, item(b)), nullptr);
    loads.run_all();
    // The pane shows A again; B's result is taken in on the way.
    ASSERT_NE(cache.get(nullptr, a, item(a)), nullptr);
    ASSERT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries.front().path, a);  // A moved to the front after B went in
    EXPECT_EQ(cache.entries.back().path, b);
}

TEST_F(PreviewCacheTest, NinthItemEvictsTheLeastRecent) {
    PreviewCache cache;
    loads.install(cache);
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) paths.push_back(write("f" + std::to_string(i) + ".txt", std::to_string(i)));
    for (int i = 0; i < 8; ++i) ASSERT_NE(settle(cache, paths[i], item(paths[i])), nullptr);
    // After eight loads the order from newest is f7 down to f0. Touching f0 leaves f1 last, so f8
    // pushes out f1 and not f0.
    ASSERT_NE(cache.get(nullptr, paths[0], item(paths[0])), nullptr);  // f0 becomes the most recent
    ASSERT_NE(settle(cache, paths[8], item(paths[8])), nullptr);
    EXPECT_EQ(cache.entries.size(), 8u);
    EXPECT_EQ(cache.peek(paths[1]), nullptr);
    EXPECT_NE(cache.peek(paths[0]), nullptr);
    // A changed time loads again; the old entry stays until pushed out.
    EXPECT_EQ(cache.get(nullptr, paths[8], item(paths[8], 6)), nullptr);
    // peek is given only a path, so it still finds the entry made with time 5, while the get with
    // time 6 misses.
    EXPECT_NE(cache.peek(paths[8]), nullptr);
}

TEST_F(PreviewCacheTest, SamePathByComponents) {
    // Doubled slashes, "." parts and a trailing slash make no difference. Case does, as does a
    // leading slash, and a component must match whole, so "b" is not "bc".
    EXPECT_TRUE(PreviewCache::same_path("/a/b/c.txt", "/a//b/./c.txt"));
    EXPECT_TRUE(PreviewCache::same_path("/a/b/", "/a/b"));
    EXPECT_FALSE(PreviewCache::same_path("/a/B", "/a/b"));
    EXPECT_FALSE(PreviewCache::same_path("/a/b", "/a/bc"));
    EXPECT_FALSE(PreviewCache::same_path("a/b", "/a/b"));
}

TEST_F(PreviewCacheTest, LocalKindsAndCaps) {
    const PreviewSources none;
    const std::string text = write("exact.bin", std::string(1'048'576, 'x'));
    EXPECT_TRUE(std::holds_alternative<TextPreview>(load_preview(text, PreviewKind::Other, 1'048'576, none).content));
    // The file is the same as in the line before; only the size argument grew by one. The cap is
    // therefore judged by the size passed in, and exactly 1,048,576 is still within it.
    EXPECT_TRUE(std::holds_alternative<NothingPreview>(load_preview(text, PreviewKind::Other, 1'048'577, none).content));
    // The explicit length is needed because the data holds zero bytes; without it the string would
    // end at the first one.
    const std::string binary = write("blob.bin", std::string("\x01\x00\x02\x00\x00\x00\x00\xff", 8));
    EXPECT_TRUE(std::holds_alternative<NothingPreview>(load_preview(binary, PreviewKind::Other, 8, none).content));
    // The same bytes give a different answer by kind: an unknown file shows nothing, while one
    // expected to be text is reported as not text.
    EXPECT_TRUE(std::holds_alternative<NotTextPreview>(load_preview(binary, PreviewKind::Text, 8, none).content));
    EXPECT_EQ(std::get<SoundPreview>(load_preview("/x/take.wav", PreviewKind::Sound, 1, none).content).path,
              "/x/take.wav");
    const std::string random = write("random.mp4", std::string(2000, 'r'));
    EXPECT_EQ(std::get<MessagePreview>(load_preview(random, PreviewKind::Video, 2000, none).content).text,
              "No picture of this video: the system has no thumbnailer for it");
    const std::string png = dir.str() + "/shot.png";
    testing::write_flat_png(png, 4000, 3000, 3, 8, 9);
    auto pic = std::get<PicturePreview>(load_preview(png, PreviewKind::Image, fs::file_size(png), none).content);
    // The longer side is brought down to 2048 and the other follows: 3000 * 2048 / 4000 = 1536.
    // shown_width keeps the original 4000.
    EXPECT_EQ(pic.width, 2048u);
    EXPECT_EQ(pic.height, 1536u);
    EXPECT_EQ(pic.shown_width, 4000u);
    EXPECT_EQ(pic.caption, "RGB, 8-bit");
    EXPECT_FALSE(pic.by_system);
    // A PNG signature with no valid chunks after it. Only the start of the message is compared, as
    // the reason follows it.
    const std::string corrupt = write("bad.png", "\x89PNG\r\n\x1a\nbroken");
    EXPECT_TRUE(std::get<MessagePreview>(load_preview(corrupt, PreviewKind::Image, 20, none).content)
                    .text.starts_with("Couldn't read the image: "));
}

// Server and archive reading through fakes that copy real local files.
class SourcesTest : public PreviewCacheTest {
protected:
    void SetUp() override {
        sound = write("take.wav", "RIFF....WAVE");
        sources.is_server = [](const std::string& p) { return p.starts_with("sftp://"); };
        sources.fetch_to_temp = [this](const std::string& p, std::uint64_t cap) -> std::expected<std::string, std::string> {
            // One entry per fetch, so the vector's size tells how many fetches ran and also
            // numbers the copies. The numbers matter because copy_file fails if its target exists.
            caps.push_back(cap);
            const std::string copy = dir.str() + "/fetched-" + std::to_string(caps.size()) + "-" + p.substr(p.rfind('/') + 1);
            // Whatever does not end in .wav gets the same short text, so a fetched clip.mp4 holds
            // no video.
            fs::copy_file(p.ends_with(".wav") ? sound : write("remote.txt", "remote text"), copy);
            return copy;
        };
        sources.split_archive = [](const std::string& p) -> std::optional<std::pair<std::string, std::string>> {
            // For "/a/pack.zip/song.wav" the match is at 7, giving "/a/pack.zip" and "song.wav". A
            // path that ends in ".zip" has no slash after it and so counts as the archive itself,
            // not a member.
            const auto at = p.find(".zip/");
            if (at == std::string::npos) return std::nullopt;
            return std::pair{p.substr(0, at + 4), p.substr(at + 5)};
        };
        sources.is_archive_name = [](std::string_view n) { return n.ends_with(".zip"); };
        sources.read_archive = [this](const std::string&) -> std::expected<std::vector<ArchiveListingEntry>, std::string> {
            return listing;
        };
        sources.temp_open_path = [this](const std::string&, const std::string& inner)
            -> std::expected<std::pair<std::string, std::string>, std::string> {
            // Each extraction gets its own folder, and the folder is returned beside the file so
            // that both can be removed afterwards.
            const std::string folder = dir.str() + "/extract-" + std::to_string(++extracted);
            fs::create_directories(folder);
            const std::string file = folder + "/" + inner.substr(inner.rfind('/') + 1);
            fs::copy_file(inner.ends_with(".wav") ? sound : write("inner.txt", "inside"), file);
            return std::pair{folder, file};
        };
    }
    std::string sound;
    PreviewSources sources;
    std::vector<std::uint64_t> caps;
    // What read_archive hands out, whichever archive is asked for; a test fills it before loading.
    std::vector<ArchiveListingEntry> listing;
    int extracted = 0;
};

TEST_F(SourcesTest, ServerCaps) {
    // Rows mostly come in pairs, on a limit and one byte above it: 64 MiB for video, 1 MiB for
    // other files, 256 MiB for text. pack.zip is over the 1 MiB limit yet is fetched, because its
    // name marks it as an archive. The sizes are only claimed, so no large file is made.
    const struct {
        const char* path;
        PreviewKind kind;
        std::uint64_t size;
        bool fetched;
    } cases[] = {
        {"sftp://h/clip.mp4", PreviewKind::Video, 67'108'864, true},
        {"sftp://h/clip.mp4", PreviewKind::Video, 67'108'865, false},
        {"sftp://h/blob.bin", PreviewKind::Other, 1'048'576, true},
        {"sftp://h/blob.bin", PreviewKind::Other, 1'048'577, false},
        {"sftp://h/pack.zip", PreviewKind::Other, 1'048'577, true},
        {"sftp://h/notes.txt", PreviewKind::Text, 268'435'456, true},
        {"sftp://h/notes.txt", PreviewKind::Text, 268'435'457, false},
    };
    for (const auto& c : cases) {
        const std::size_t before = caps.size();
        auto loaded = load_preview(c.path, c.kind, c.size, sources);
        EXPECT_EQ(caps.size() > before, c.fetched) << c.path << " " << c.size;
        if (!c.fetched) {
            EXPECT_TRUE(std::get<MessagePreview>(loaded.content).text.starts_with("Too big to preview from the server ("));
        }
    }
    // Copies that the content doesn't need are gone once loaded.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("fetched-")) << e.path();
}

TEST_F(SourcesTest, ArchiveMembersAndListings) {
    auto big = load_preview("/a/pack.zip/song.wav", PreviewKind::Sound, 268'435'457, sources);
    EXPECT_EQ(std::get<MessagePreview>(big.content).text, "Too big to preview from inside the archive");
    auto text = load_preview("/a/pack.zip/docs/readme.txt", PreviewKind::Text, 268'435'456, sources);
    EXPECT_EQ(std::get<TextPreview>(text.content).text, "inside");
    EXPECT_FALSE(fs::exists(dir.str() + "/extract-1"));  // the text no longer needs its copy
    for (int n : {2000, 2001}) {
        listing.clear();
        // The folder counts towards the limit: 2000 entries are 1 folder and 1,999 files and fit,
        // while 2001 are cut. The heading still gives the full 2,000 files when the list is
        // truncated.
        listing.push_back({"docs", 0, true});
        for (int i = 1; i < n; ++i) listing.push_back({"docs/f" + std::to_string(i), 10, false});
        const std::string zip = write("pack" + std::to_string(n) + ".zip", "PK");
        auto l = std::get<TextPreview>(load_preview(zip, PreviewKind::Other, 2, sources).content);
        EXPECT_EQ(l.truncated, n == 2001) << n;
        EXPECT_TRUE(l.text.starts_with(fmt::format("{} files, ", n == 2000 ? "1,999" : "2,000"))) << l.text.substr(0, 40);
        EXPECT_NE(l.text.find("\n\ndocs/\ndocs/f1  (10 bytes)\n"), std::string::npos);
    }
}

TEST_F(SourcesTest, SoundCopiesLiveAsLongAsTheirEntry) {
    PreviewCache cache;
    loads.install(cache);
    cache.sources = sources;
    const std::string member = "/a/pack.zip/take.wav";
    // Built by hand because item() reads the size from disk and these paths do not exist there. 12
    // is the length of the fake sound's content.
    PreviewItem it{"take.wav", 12, 3};
    ASSERT_EQ(cache.get(nullptr, member, it), nullptr);
    loads.run_all();
    auto* content = cache.get(nullptr, member, it);
    ASSERT_NE(content, nullptr);
    // The path is copied out because the content it comes from goes away with the entry, and the
    // path is needed after that.
    const std::string played = std::get<SoundPreview>(*content).path;
    EXPECT_TRUE(fs::exists(played));  // still there to be played
    const std::string server = "sftp://h/r/take.wav";
    ASSERT_EQ(cache.get(nullptr, server, it), nullptr);
    loads.run_all();
    const std::string fetched = std::get<SoundPreview>(*cache.get(nullptr, server, it)).path;
    EXPECT_TRUE(fs::exists(fetched));
    // Eight other items push both out; their copies go with them.
    for (int i = 0; i < 8; ++i) {
        // The cache holds eight entries, so eight newer ones leave no room for the two sounds.
        const std::string p = write("n" + std::to_string(i) + ".txt", "x");
        settle(cache, p, item(p));
    }
    EXPECT_FALSE(fs::exists(played));
    EXPECT_FALSE(fs::exists(fetched));
    // The extraction folder goes too, not just the file inside it.
    EXPECT_FALSE(fs::exists(fs::path(played).parent_path()));
}

TEST_F(SourcesTest, CacheDestructionRemovesItsCopies) {
    std::string played;
    {
        // The inner block ends the cache's life before the check, while the path outlives it.
        PreviewCache cache;
        loads.install(cache);
        cache.sources = sources;
        PreviewItem it{"take.wav", 12, 3};
        cache.get(nullptr, "/a/pack.zip/take.wav", it);
        loads.run_all();
        played = std::get<SoundPreview>(*cache.get(nullptr, "/a/pack.zip/take.wav", it)).path;
        ASSERT_TRUE(fs::exists(played));
    }
    EXPECT_FALSE(fs::exists(played));
}

TEST_F(PreviewCacheTest, AtMostTwoLoadsRun) {
    // Real threads; every load waits in its first stage until the gate opens.
    PreviewCache cache;
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int started = 0;
    cache.sources.split_archive = [&](const std::string&) -> std::optional<std::pair<std::string, std::string>> {
        std::unique_lock g(m);
        ++started;
        cv.notify_all();
        // Waiting releases the mutex, so other loads can get in and be counted while this one is
        // held.
        cv.wait(g, [&] { return open; });
        return std::nullopt;
    };
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) paths.push_back(write("s" + std::to_string(i) + ".txt", "x"));
    cache.get(nullptr, paths[0], item(paths[0]));
    {
        std::unique_lock g(m);
        // The first load must be known to be running before newer items are asked for; otherwise
        // it could be superseded before it started and the count would mean something else.
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(2), [&] { return started == 1; }));
    }
    // Holding the key down: four newer items while the first is busy.
    for (std::size_t i = 1; i < paths.size(); ++i) cache.get(nullptr, paths[i], item(paths[i]));
    {
        std::unique_lock g(m);
        cv.wait_for(g, std::chrono::seconds(2), [&] { return started >= 2; });
        // The mutex is let go during the sleep because a third load would need it to raise the
        // count. Sleeping with it held would hide the very thing being tested.
        g.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g.lock();
        EXPECT_EQ(started, 2);
        open = true;
        cv.notify_all();
    }
    PreviewContent* c = nullptr;
    // Results enter through get, so it is polled, for about three seconds at most, until the
    // newest item appears.
    for (int i = 0; i < 300 && !c; ++i) {
        c = cache.get(nullptr, paths[4], item(paths[4]));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cache.entries.size(), 1u);
    // The three superseded loads that had not started never ran, and the
    // first one's result was not sent.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(cache.entries.front().path, paths[4]);
}

}  // namespace
}  // namespace quill
