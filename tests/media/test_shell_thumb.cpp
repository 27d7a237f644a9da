/*
 * Makes real PDFs, clips and sound files in a temporary folder and checks the picture or the error
 * text that shell_thumbnail returns for them. The result is an expected value: the tests check
 * that it holds a picture before they read sizes, pixels and the from_cache flag. The fixture
 * points the thumbnail cache into the same folder, so a first request finds nothing stored and a
 * later one can be told apart from it. A last test covers the file URIs built by
 * platform::file_uri.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "media/shell_thumb.hpp"
#include "media_fixtures.hpp"
#include "platform/open.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

class ShellThumbTest : public ::testing::Test {
protected:
    // Has to run before a thumbnail is asked for. The variable belongs to the whole process, so
    // each test sets it again to its own folder; otherwise pictures would land in the user's cache
    // or in the folder of an earlier test.
    void SetUp() override {
        cache = dir.str() + "/cache";
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    std::string at(const std::string& name) const { return dir.str() + "/" + name; }
    testing::TempFolder dir;
    std::string cache;
};

TEST_F(ShellThumbTest, PdfPageFitsTheLongSide) {
    testing::write_pdf(at("portrait.pdf"), 300, 600);
    testing::write_pdf(at("landscape.pdf"), 600, 300);
    testing::write_pdf(at("square.pdf"), 400, 400);
    auto p = shell_thumbnail(at("portrait.pdf"), 1024);
    ASSERT_TRUE(p) << p.error();
    // 300 x 600 is scaled by 1024 / 600, which gives 512 x 1024.
    EXPECT_EQ(p->picture.height, 1024u);
    EXPECT_EQ(p->picture.width, 512u);
    auto l = shell_thumbnail(at("landscape.pdf"), 1024);
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(l->picture.width, 1024u);
    EXPECT_EQ(l->picture.height, 512u);
    auto s = shell_thumbnail(at("square.pdf"), 1024);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->picture.width, 1024u);
    // The page is white paper with a blue box at the lower left.
    const auto& px = p->picture.rgba;
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 255);
    // Row 1000 of 1024, column 40, in rows of 512 pixels with 4 bytes each. PDF coordinates start
    // at the bottom, so finding the box in a late row shows that the picture isn't upside down.
    // White also has blue at 255; the zero red tells the box from the paper.
    const std::size_t low = (std::size_t(1000) * 512 + 40) * 4;
    EXPECT_EQ(px[low + 2], 255);
    EXPECT_EQ(px[low + 0], 0);
}

TEST_F(ShellThumbTest, LockedOrDamagedPdfSaysSo) {
    testing::write_pdf(at("open.pdf"), 300, 400);
    ASSERT_TRUE(testing::run_quietly("qpdf --encrypt secret owner 256 -- '" + at("open.pdf") + "' '" +
                                     at("locked.pdf") + "'"));
    auto locked = shell_thumbnail(at("locked.pdf"), 256);
    ASSERT_FALSE(locked);
    EXPECT_TRUE(locked.error().starts_with("Couldn't draw the PDF: ")) << locked.error();
    // The header is valid, but no objects or trailer follow it.
    std::ofstream(at("broken.pdf")) << "%PDF-1.4\nnothing here";
    auto broken = shell_thumbnail(at("broken.pdf"), 256);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Couldn't draw the PDF: ")) << broken.error();
}

// A damaged PDF whose repair takes poppler minutes (a cross-reference
// table broken into thousands of trailer fragments, each repair walking all
// of them) is given up at the deadline, and meanwhile other PDFs still draw.
TEST_F(ShellThumbTest, PdfThatTakesTooLongIsGivenUpAndOthersStillDraw) {
    {
        std::ofstream out(at("fragments.pdf"), std::ios::binary);
        out << "%PDF-1.4\n1000202 00000 n \ntrailer\n<< /Size 5 /Root 1 0 re fR >>\nstartxref\n2780 n \n";
        for (int i = 0; i < 8000; ++i) out << "trailer\n<< /0 n \n";
        out << "trailer\n<< /\n%%EOF\n";
    }
    testing::write_pdf(at("good.pdf"), 300, 400);
    // Written by the worker and read only after join. It starts out holding a value, so the later
    // check fails if the worker stores no error.
    std::expected<ShellPicture, std::string> hostile;
    std::thread worker([&] { hostile = shell_thumbnail(at("fragments.pdf"), 256); });
    // The good one starts once the damaged one's child runs: its thread then
    // only waits. (A fork while another thread allocates can leave the child
    // stuck on the allocator's lock under the address sanitizer.)
    auto child_running = [] {
        // Linux lists the child processes of each thread in this file. A number that can be read
        // means that some thread has a child.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream children(task.path() / "children");
            std::string pid;
            if (children >> pid) return true;
        }
        return false;
    };
    // If no child is ever seen, the test goes on after 20 seconds instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!child_running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    auto good = shell_thumbnail(at("good.pdf"), 256);
    // The join comes before the assertions: a failed one returns from the test, and destroying a
    // thread that is still joinable ends the program.
    worker.join();
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->picture.height, 256u);
    ASSERT_FALSE(hostile);
    EXPECT_EQ(hostile.error(), "Couldn't draw the PDF: it took too long");
}

TEST_F(ShellThumbTest, VideoFrameIsCachedAndRemadeWhenTouched) {
    ASSERT_TRUE(testing::make_clip(at("clip.mp4"), 640, 360));
    auto first = shell_thumbnail(at("clip.mp4"), 256);
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(first->from_cache);
    EXPECT_EQ(first->picture.width, 256u);
    // 360 * 256 / 640 = 144.
    EXPECT_EQ(first->picture.height, 144u);
    const std::string cached = thumbnail_cache_path(at("clip.mp4"), 256);
    EXPECT_NE(cached.find(cache + "/thumbnails/large/"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(cached.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto again = shell_thumbnail(at("clip.mp4"), 256);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->from_cache);
    EXPECT_EQ(again->picture.width, 256u);
    // Equal bytes mean that storing and reading back the picture loses nothing.
    EXPECT_EQ(again->picture.rgba, first->picture.rgba);
    // A new modification time makes the cached picture stale.
    struct utimbuf times {1'600'000'000, 1'600'000'000};
    ASSERT_EQ(::utime(at("clip.mp4").c_str(), &times), 0);
    auto touched = shell_thumbnail(at("clip.mp4"), 256);
    ASSERT_TRUE(touched);
    EXPECT_FALSE(touched->from_cache);
    // Nothing of the write is left beside the cache file.
    int files = 0;
    // The picture was made twice by now, so a single file also shows that the second write
    // replaced the first.
    for (const auto& e : std::filesystem::directory_iterator(cache + "/thumbnails/large")) ++files, (void)e;
    EXPECT_EQ(files, 1);
}

TEST_F(ShellThumbTest, NoThumbnailCases) {
    // The name says video, but the contents can't be decoded as one.
    std::ofstream(at("random.mp4"), std::ios::binary) << std::string(4096, '\x5a');
    auto random = shell_thumbnail(at("random.mp4"), 256);
    ASSERT_FALSE(random);
    EXPECT_EQ(random.error(), "No thumbnail");
    std::ofstream(at("notes.txt")) << "words";
    EXPECT_EQ(shell_thumbnail(at("notes.txt"), 256).error(), "No thumbnail");
    ASSERT_TRUE(testing::make_tone(at("plain.wav"), 0.2));
    EXPECT_EQ(shell_thumbnail(at("plain.wav"), 256).error(), "No thumbnail");
    ::mkfifo(at("pipe.mp4").c_str(), 0600);
    // A pipe without a writer must give an answer rather than block.
    EXPECT_EQ(shell_thumbnail(at("pipe.mp4"), 256).error(), "No thumbnail");
}

TEST_F(ShellThumbTest, SoundShowsItsCover) {
    ASSERT_TRUE(testing::make_song_with_cover(at("song.mp3"), dir.str()));
    auto cover = shell_thumbnail(at("song.mp3"), 256);
    ASSERT_TRUE(cover) << cover.error();
    // A cover smaller than the asked size keeps its own 40 x 30 pixels.
    EXPECT_EQ(cover->picture.width, 40u);
    EXPECT_EQ(cover->picture.height, 30u);
    EXPECT_GT(cover->picture.rgba[0], 200);
    EXPECT_LT(cover->picture.rgba[1], 40);
}

// Escaping works on bytes of UTF-8: "Ü" gives %C3%9C. The percent sign is escaped too, or decoding
// would read it as the start of an escape.
TEST(FileUri, EscapesAllButPlainBytes) {
    EXPECT_EQ(platform::file_uri("/home/a b/Ünï.mp4"), "file:///home/a%20b/%C3%9Cn%C3%AF.mp4");
    EXPECT_EQ(platform::file_uri("/x/50%.pdf"), "file:///x/50%25.pdf");
}

}  // namespace
}  // namespace quill
