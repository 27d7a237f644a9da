/*
 * Tests picture decoding and thumbnails on files the tests make themselves, with encoder
 * libraries, with ImageMagick's convert or byte by byte. Most tests write into the fixture's
 * temporary folder and go through thumb, which measures the file and calls image_thumbnail; others
 * call the decoders directly to see the full image or the kind of error. Files that are cut short
 * or claim more than they hold are decoded under a time limit or with the process's memory
 * measured, so that a hang or a huge allocation shows up as a failed test. The thumbnail gate's
 * on_wait hook and the media words are shared by the whole process, so a test that sets them puts
 * them back.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <jpeglib.h>
#include <qoi.h>
#include <webp/encode.h>
#include <zlib.h>

#include "media/picture.hpp"
#include "media/picture_codecs.hpp"
#include "media/words.hpp"
#include "picture_fixtures.hpp"
#include "support/resident_memory.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;
using Decoded = std::expected<DecodedImage, DecodeError>;

// Decodes each of the files' bytes in turn on a thread of its own and waits
// ten seconds at most for the lot: a decoder that never returns fails the
// test, naming the file it is stuck in, instead of holding up the run (its
// thread is left behind).
struct Watched {
    // One result per file, in the order given. It is empty when the time ran out, even if some
    // files had finished.
    std::vector<Decoded> results;
    std::optional<std::size_t> stuck;  // the file still decoding when the time ran out
};
Watched decode_watched(std::vector<std::string> files, PictureFormat format) {
    // What the caller and the decoding thread share. Both hold it through a shared_ptr, because
    // after a timeout the caller returns while the thread may still be reading `files` and adding
    // results.
    struct Run {
        std::mutex lock;
        std::condition_variable cv;
        std::vector<std::string> files;
        std::vector<Decoded> results;
        bool done = false;
    };
    auto run = std::make_shared<Run>();
    run->files = std::move(files);
    std::thread([run, format] {
        for (const std::string& bytes : run->files) {
            // Decoding happens outside the lock. With the lock held here, the caller couldn't take
            // it back when its ten seconds are over and would hang along with the decoder.
            Decoded r = decode_picture_bytes(bytes, format, DecodeLimits{}, 0);
            std::lock_guard g(run->lock);
            run->results.push_back(std::move(r));
        }
        std::lock_guard g(run->lock);
        run->done = true;
        run->cv.notify_all();
    }).detach();
    std::unique_lock g(run->lock);
    // Results are added in order, so their count is the index of the file being decoded: with
    // three results, files 0 to 2 are done and file 3 is the stuck one.
    if (!run->cv.wait_for(g, 10s, [&] { return run->done; })) return {{}, run->results.size()};
    // The results can be moved out because `done` is set after the last one, and the thread
    // doesn't touch them again.
    return {std::move(run->results), std::nullopt};
}

// A Radiance RGBE file of w × h in memory from RGB floats; its scanlines
// run-length coded from 8 pixels wide.
std::string rgbe_file(int w, int h, const std::vector<float>& rgb) {
    std::string out;
    // stb hands the file over in pieces, so the callback appends. It captures nothing, as a C
    // function pointer requires, and gets the string through the context argument.
    stbi_write_hdr_to_func(
        [](void* to, void* data, int size) { static_cast<std::string*>(to)->append(static_cast<char*>(data), size); },
        &out, w, h, 3, rgb.data());
    return out;
}

// Where the pixels of a Radiance file begin: after the blank line and the
// size line.
std::size_t rgbe_data_start(const std::string& file) {
    // The +2 steps over both newlines to the size line, and the +1 below steps over the newline
    // that ends it. Both must be there, so this is for complete files.
    const std::size_t size_line = file.find("\n\n") + 2;
    return file.find('\n', size_line) + 1;
}

// A 16 × 3 picture with runs (flat stretches) and literals (a ramp).
std::vector<float> runs_and_ramps() {
    std::vector<float> rgb(16 * 3 * 3);
    // The left eight pixels are 0.5 in each channel and pack into runs. The right eight climb by
    // 0.1 a pixel, from 0.1 at x = 8 in the first row's red to 1.2 at the last pixel's blue, and
    // differ enough to be stored as literals.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) rgb[(y * 16 + x) * 3 + c] = x < 8 ? 0.5f : 0.1f * float(x - 7 + c + y);
    return rgb;
}

// Gives each test a temporary folder and short ways to name, measure and thumbnail a file in it.
class PictureTest : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return dir.str() + "/" + name; }
    std::uint64_t size_of(const std::string& path) const {
        // The struct starts zeroed and stat's result isn't checked, so a missing file has size 0.
        // That lets thumb take a missing path through to image_thumbnail, whose own error is then
        // tested.
        struct stat st {};
        ::stat(path.c_str(), &st);
        return static_cast<std::uint64_t>(st.st_size);
    }
    std::expected<DecodedPicture, std::string> thumb(const std::string& path, std::uint32_t edge = 256,
                                                     bool hdr = false) {
        // The caller supplies the size, and image_thumbnail can refuse a file by that number
        // before opening it.
        return image_thumbnail(path, hdr, size_of(path), edge);
    }
    // Runs ImageMagick's convert on the arguments; false when it failed.
    bool convert(const std::string& args) { return std::system(("convert " + args + " 2>/dev/null").c_str()) == 0; }
    testing::TempFolder dir;
};

TEST_F(PictureTest, LargePngScalesToTheEdgeAndKeepsItsSize) {
    const std::string p = at("wide.png");
    testing::write_flat_png(p, 4000, 2000, 3, 8, 200);
    auto t = thumb(p);
    ASSERT_TRUE(t) << t.error();
    // The longer side becomes 256, a factor of 15.625, and 2000 divided by the same factor is 128.
    // The picture's own size is reported separately from the thumbnail's.
    EXPECT_EQ(t->width, 256u);
    EXPECT_EQ(t->height, 128u);
    EXPECT_EQ(t->image_width, 4000u);
    EXPECT_EQ(t->image_height, 2000u);
    EXPECT_EQ(t->description, "RGB, 8-bit");
    // Thumbnails have four bytes a pixel whatever the file holds, so this RGB file gains an alpha
    // of 255. Averaging one flat colour must give back exactly 200.
    ASSERT_EQ(t->pixels.size(), 256u * 128 * 4);
    EXPECT_EQ(t->pixels[0], 200);
    EXPECT_EQ(t->pixels[3], 255);
}

TEST_F(PictureTest, PngThumbnailsMadeRowByRowMatchTheWholePicturesScaling) {
    // Each layout against the same file decoded whole and then scaled.
    struct Case {
        // The sizes are mostly uneven, so that output pixels cover fractions of source rows and
        // columns. At edge 256 the 90 × 70 picture isn't scaled at all, while at 64 it is. The
        // interlaced one can't be finished row by row, because its later passes fill in rows all
        // over the picture.
        int w, h, channels, bits;
        bool interlaced;
    };
    const Case cases[] = {
        {1000, 7, 3, 8, false},   {300, 299, 4, 8, false}, {513, 257, 1, 8, false}, {257, 600, 2, 8, false},
        {640, 480, 3, 16, false}, {200, 100, 4, 16, false}, {300, 40, 3, 8, true},   {90, 70, 1, 8, false},
    };
    for (const Case& c : cases) {
        const std::string name = fmt::format("{}x{}-{}-{}{}.png", c.w, c.h, c.channels, c.bits, c.interlaced ? "-i" : "");
        std::vector<std::uint16_t> samples(std::size_t(c.w) * c.h * c.channels);
        // The same seed each time gives the same noise in every run, so a failure can be repeated.
        // Noise rather than a flat colour makes a misplaced row or a wrong weight show.
        std::uint32_t seed = 12345;
        for (auto& v : samples) {
            // The unsigned product wraps, which is well defined. The shift drops the lowest bits,
            // which repeat after a short cycle in this kind of generator.
            seed = seed * 1103515245u + 12345u;
            v = static_cast<std::uint16_t>((seed >> 8) % (c.bits == 16 ? 65536 : 256));
        }
        const std::string plain = at("plain-" + name), p = at(name);
        testing::write_png(plain, c.w, c.h, c.channels, c.bits, samples);
        // The PNG24 and PNG32 prefixes pin the pixel layout; left to itself, convert may choose a
        // palette or grey when the colours allow it.
        if (c.interlaced) ASSERT_TRUE(convert(fmt::format("'{}' -interlace PNG 'PNG{}:{}'", plain, c.channels == 4 ? 32 : 24, p)));
        else std::filesystem::rename(plain, p);
        for (std::uint32_t edge : {256u, 64u}) {
            auto whole = decode_picture(p, DecodeLimits{});
            ASSERT_TRUE(whole) << name;
            // The reference: the whole picture in memory, scaled in one go. The thumbnail has to
            // match it to the last byte, not just roughly.
            const DecodedPicture expected = picture_from_image(*whole, edge, false, whole->width, whole->height);
            auto t = thumb(p, edge);
            ASSERT_TRUE(t) << name << ": " << t.error();
            EXPECT_EQ(t->width, expected.width) << name;
            EXPECT_EQ(t->height, expected.height) << name;
            EXPECT_EQ(t->image_width, std::uint32_t(c.w)) << name;
            EXPECT_EQ(t->description, expected.description) << name;
            // Comparing inside EXPECT_TRUE keeps a failure from printing two long lists of bytes.
            EXPECT_TRUE(t->pixels == expected.pixels) << name << " at edge " << edge;
        }
    }
}

TEST(DecodeGate, ADecodeWaitsWhileOthersHoldItsRoomAndOneAloneAlwaysRuns) {
    DecodeGate gate(100);
    {
        DecodeGate::Ticket huge(gate);
        // 500 is more than the gate's 100, yet it is let in because nothing else holds room.
        // Without that rule a picture larger than the budget would wait for ever. The ticket gives
        // the room back when the block ends.
        huge.hold(500);  // alone: never waits
        EXPECT_EQ(gate.held(), 500u);
    }
    EXPECT_EQ(gate.held(), 0u);
    std::promise<std::uint64_t> waiting;
    // The hook tells the test that a ticket has started to wait, so it needs no sleeping or
    // guessing. A promise can be set once, and this test expects one wait.
    gate.on_wait = [&](std::uint64_t bytes) { waiting.set_value(bytes); };
    auto first = std::make_unique<DecodeGate::Ticket>(gate);
    // 80 are held, and the 50 asked for next would make 130 of 100, so the second ticket has to
    // wait.
    first->hold(80);
    std::promise<void> held;
    std::thread second([&] {
        DecodeGate::Ticket t(gate);
        t.hold(50);
        held.set_value();
    });
    auto held_future = held.get_future();
    EXPECT_EQ(waiting.get_future().get(), 50u);  // paused at the gate
    // Still 80: bytes that are waiting don't count as held.
    EXPECT_EQ(gate.held(), 80u);
    // Destroying the first ticket is what lets the second thread go on; joining before this would
    // hang.
    first.reset();
    held_future.get();
    second.join();
    EXPECT_EQ(gate.held(), 0u);
}

TEST_F(PictureTest, WholePictureThumbnailsWaitAtTheGateAndPngsRowByRowDoNot) {
    const std::string tiff = at("whole.tif"), png = at("rows.png");
    testing::write_float_tiff(tiff, 600, 400, 0.25f);
    testing::write_flat_png(png, 600, 400, 3, 8, 90);
    // This is the gate that the thumbnails themselves use, so a ticket taken here competes with
    // them directly.
    DecodeGate& gate = thumbnail_decode_gate();
    // The whole budget is taken; a decode that waits says so, and the PNG
    // check lets the room go at once so that nothing hangs.
    auto full = std::make_unique<DecodeGate::Ticket>(gate);
    // 201,326,592 bytes are 192 MiB. The figure has to fill the gate, or the TIFF further down
    // would pass without waiting.
    full->hold(201'326'592);
    std::mutex lock;
    std::vector<std::uint64_t> waits;
    std::promise<void> tiff_waits;
    bool release_on_wait = true;
    // The hook runs on whichever thread is waiting. In the first half it frees the room, so a PNG
    // that did wait would end in a failed check and not a hang. In the second half it reports to
    // the test and leaves the room taken.
    gate.on_wait = [&](std::uint64_t bytes) {
        std::lock_guard g(lock);
        waits.push_back(bytes);
        if (release_on_wait) full.reset();
        else tiff_waits.set_value();
    };
    auto t = thumb(png);
    ASSERT_TRUE(t) << t.error();
    // Empty means that the PNG thumbnail finished while the gate was full, so it asked for no room
    // there.
    EXPECT_TRUE(waits.empty());
    {
        // The flag is changed under the lock because the hook reads it on another thread.
        std::lock_guard g(lock);
        release_on_wait = false;
    }
    // The TIFF needs a thread of its own, since it stays blocked until this one gives the room
    // back.
    auto later = std::async(std::launch::async, [&] { return thumb(tiff); });
    tiff_waits.get_future().get();
    {
        std::lock_guard g(lock);
        ASSERT_EQ(waits.size(), 1u);
        // 600 × 400 pixels of three 4-byte floats come to 2,880,000 bytes: the decoded size is
        // what is asked for, not the file's.
        EXPECT_EQ(waits[0], 600u * 400 * 3 * 4);  // RGB floats
    }
    full.reset();
    auto done = later.get();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->width, 256u);
    // The hook refers to this test's local variables and the gate outlives them, so it has to be
    // cleared before the test returns.
    gate.on_wait = nullptr;
    EXPECT_EQ(gate.held(), 0u);
}

TEST_F(PictureTest, SmallPicturesAreNotEnlarged) {
    const std::string p = at("small.png");
    // Both sides are below the edge of 256, so the picture keeps its size.
    testing::write_flat_png(p, 100, 80, 3, 8, 10);
    auto t = thumb(p);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 100u);
    EXPECT_EQ(t->height, 80u);
}

TEST_F(PictureTest, BoxFilterAveragesWhatItCovers) {
    // Two columns, black and white, become one grey pixel.
    const std::string p = at("two.png");
    // The mean of 0 and 255 is 127.5, rounded up to 128. The stored values are averaged as they
    // are; averaging in linear light would give 188.
    testing::write_png(p, 2, 1, 1, 8, {0, 255});
    auto t = thumb(p, 1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 1u);
    EXPECT_EQ(t->pixels[0], 128);
}

TEST_F(PictureTest, DescriptionsFollowTheDecodedDepth) {
    const struct {
        int channels, bits;
        const char* text;
    } cases[] = {
        {1, 8, "Grey, 8-bit"},   {2, 8, "Grey + alpha, 8-bit"},   {3, 8, "RGB, 8-bit"},   {4, 8, "RGBA, 8-bit"},
        {1, 16, "Grey, 16-bit"}, {2, 16, "Grey + alpha, 16-bit"}, {3, 16, "RGB, 16-bit"}, {4, 16, "RGBA, 16-bit"},
    };
    for (const auto& c : cases) {
        const std::string p = at("d" + std::to_string(c.channels) + "_" + std::to_string(c.bits) + ".png");
        // The value has to fit the depth: 40000 is beyond an 8-bit sample.
        testing::write_flat_png(p, 8, 4, c.channels, c.bits, c.bits == 16 ? 40000 : 100);
        auto t = thumb(p);
        ASSERT_TRUE(t) << c.text << ": " << t.error();
        EXPECT_EQ(t->description, c.text);
    }
}

TEST_F(PictureTest, HdrShowsLinearLightThroughTheSrgbCurve) {
    const std::string p = at("grey.exr");
    // 0.18 in linear light is about 0.461 on the sRGB curve, and 0.461 × 255 rounds to 118.
    // Without the curve it would be 46.
    testing::write_exr(p, 8, 8, 0.18f, 0.18f, 0.18f, 1.0f);
    auto t = thumb(p, 256, true);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->description, "RGBA, 32-bit float · linear, shown as sRGB");
    EXPECT_EQ(t->pixels[0], 118);
    EXPECT_EQ(t->pixels[3], 255);
    // Values above 1 are clipped; alpha premultiplies.
    const std::string q = at("bright.exr");
    // Red 4.0 is clipped to 1 and then multiplied by the alpha of 0.5: 127.5, stored as 128.
    // Clipping after the multiplication would give 2.0 and so 255.
    testing::write_exr(q, 2, 2, 4.0f, 0.0f, 1.0f, 0.5f);
    auto b = thumb(q, 256, true);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixels[0], 128);
    EXPECT_EQ(b->pixels[1], 0);
    EXPECT_EQ(b->pixels[3], 128);
}

TEST_F(PictureTest, PremultipliedAlpha) {
    const std::string p = at("clear.png");
    // The first pixel has colour but an alpha of 0, so it must come out as four zeros. The second
    // is 200 at alpha 128: 200 × 128 / 255 is 100.4, stored as 100.
    testing::write_png(p, 2, 1, 4, 8, {255, 100, 50, 0, 200, 200, 200, 128});
    auto t = thumb(p);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::vector<std::uint8_t>(t->pixels.begin(), t->pixels.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(t->pixels[4], 100);
    EXPECT_EQ(t->pixels[7], 128);
}

TEST_F(PictureTest, ClaimedHugeSizeIsRefusedBeforeDecoding) {
    const std::string p = at("huge.png");
    // The height is one more than 16384, and the file ends after its header. The message about
    // size, not one about damage, shows that the claim was judged before any pixels were read.
    testing::write_png_header_only(p, 16384, 16385);
    EXPECT_LT(size_of(p), 100u);
    auto t = thumb(p);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Too large to preview safely.");
    // Within the sides but beyond the memory limit: refused too.
    DecodeLimits tight;
    // 100 × 100 × 3 samples of one byte are 30,000 bytes and over the limit of 1000, while 10 × 10
    // × 3 is 300 and passes.
    tight.max_bytes = 1000;
    EXPECT_FALSE(check_picture_size(100, 100, 3, 1, tight));
    EXPECT_TRUE(check_picture_size(10, 10, 3, 1, tight));
}

TEST_F(PictureTest, FilesAbove256MiBAreNotOpened) {
    // The size in the message is worded by this function. Setting a simple one makes the text
    // predictable: 300 × 1048576 bytes become "300.0 MB".
    set_media_words([](std::uint64_t b) { return std::to_string(b / 1048576) + ".0 MB"; }, nullptr);
    const std::string p = at("sparse.png");
    {
        std::ofstream f(p, std::ios::binary);
    }
    // Growing an empty file this way leaves a hole, so it reports 300 MiB without that much being
    // written.
    ASSERT_EQ(::truncate(p.c_str(), 300ll * 1048576), 0);
    // Reading it would fail as a PNG; the size alone decides.
    auto t = thumb(p);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Too big to preview (300.0 MB).");
    // The words are shared by the process, so later tests would otherwise get this function too.
    set_media_words(nullptr, nullptr);
}

TEST_F(PictureTest, BadInputGivesTheDecodersWords) {
    const std::string corrupt = at("bad.png");
    // The signature is right, so the file is taken for a PNG, and the failure then comes from the
    // decoder at the first chunk.
    std::ofstream(corrupt, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "garbage that is no chunk";
    auto t = thumb(corrupt);
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().starts_with("Couldn't read the image: ")) << t.error();
    const std::string empty = at("empty.png");
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_FALSE(thumb(empty));
    // size_of gives 0 for this path, and the answer still has to be the system's reason for not
    // opening the file.
    auto gone = thumb(at("missing.png"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Couldn't open it: No such file or directory");
    const std::string text = at("notes.jpg");
    // Plain words match no signature, so the name's .jpg decides and the JPEG decoder gets to
    // complain.
    std::ofstream(text) << "just words";
    auto words = thumb(text);
    ASSERT_FALSE(words);
    EXPECT_TRUE(words.error().starts_with("Couldn't read the image: ")) << words.error();
}

TEST_F(PictureTest, FormatsByContentThenByName) {
    // A PNG named .dat is still a PNG.
    const std::string p = at("picture.dat");
    testing::write_flat_png(p, 4, 4, 3, 8, 7);
    auto t = thumb(p);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->description, "RGB, 8-bit");
    EXPECT_EQ(sniff_picture("GIF89a"), PictureFormat::Gif);
    EXPECT_EQ(sniff_picture("random"), PictureFormat::Unknown);
    // A TGA file has no signature at its start, so its name has to tell. Capitals in the extension
    // count as well.
    EXPECT_EQ(picture_format_of_name("/a/b/Shot.TGA"), PictureFormat::Tga);
}

// One row per format: each file is 6 × 4 pixels made by ImageMagick or by
// the libraries themselves, and comes back at that size with the expected
// description.
TEST_F(PictureTest, EveryFormatDecodes) {
    std::vector<std::uint8_t> rgb(6 * 4 * 3, 90);
    ASSERT_TRUE(stbi_write_bmp(at("a.bmp").c_str(), 6, 4, 3, rgb.data()));
    ASSERT_TRUE(stbi_write_tga(at("a.tga").c_str(), 6, 4, 3, rgb.data()));
    ASSERT_TRUE(stbi_write_jpg(at("a.jpg").c_str(), 6, 4, 3, rgb.data(), 90));
    std::vector<float> hdr(6 * 4 * 3, 0.5f);
    ASSERT_TRUE(stbi_write_hdr(at("a.hdr").c_str(), 6, 4, 3, hdr.data()));
    // The colour has three different channels, so that red, which is checked below, would give
    // itself away if it were swapped with blue.
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' " + at("a.gif")));
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' " + at("a.webp")));
    ASSERT_TRUE(convert("-size 6x4 xc:'rgba(90,90,90,0.5)' -define webp:lossless=true " + at("alpha.webp")));
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' -depth 16 " + at("a16.tif")));
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' -depth 8 -compress lzw " + at("a8.tif")));
    testing::write_float_tiff(at("af.tif"), 6, 4, 0.5f);
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' -depth 8 " + at("a.ppm")));
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,90,90)' -depth 8 -colorspace gray " + at("a.pgm")));
    // With "-compress none" convert writes the text form of the format, without it the binary
    // form; the two are read by different rules.
    ASSERT_TRUE(convert("-size 6x4 xc:white -compress none " + at("plain.pbm")));
    ASSERT_TRUE(convert("-size 6x4 xc:white " + at("raw.pbm")));
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' -depth 16 " + at("a16.ppm")));
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' -depth 8 -compress none " + at("plain.ppm")));
    ASSERT_TRUE(convert("-size 16x16 xc:'rgb(90,60,30)' " + at("bmp.ico")));
    // PNG32 keeps an alpha channel though the picture is opaque, hence RGBA in the table.
    ASSERT_TRUE(convert("-size 6x4 xc:'rgb(90,60,30)' PNG32:" + at("inner.png")));
    testing::write_exr(at("a.exr"), 6, 4, 0.5f, 0.5f, 0.5f, 1.0f);
    {
        std::vector<std::uint8_t> px(6 * 4 * 4, 90);
        qoi_desc desc{6, 4, 4, 0};
        int len = 0;
        void* data = qoi_encode(px.data(), &desc, &len);
        ASSERT_TRUE(data);
        std::ofstream(at("a.qoi"), std::ios::binary).write(static_cast<const char*>(data), len);
        // qoi_encode allocates its result with malloc, so the caller releases it with free.
        std::free(data);
    }
    // `hdr` is what thumb is told about the file. It is set for the two formats whose description
    // mentions linear light; the float TIFF is opened without it and its text stops at "float".
    const struct {
        const char* file;
        const char* description;
        bool hdr;
    } cases[] = {
        {"a.bmp", "RGB, 8-bit", false},          {"a.tga", "RGB, 8-bit", false},
        {"a.jpg", "RGB, 8-bit", false},          {"a.hdr", "RGB, 32-bit float · linear, shown as sRGB", true},
        {"a.webp", "RGB, 8-bit", false},         {"alpha.webp", "RGBA, 8-bit", false},
        {"a16.tif", "RGB, 16-bit", false},       {"a8.tif", "RGB, 8-bit", false},
        {"af.tif", "RGB, 32-bit float", false},  {"a.ppm", "RGB, 8-bit", false},
        {"a.pgm", "Grey, 8-bit", false},         {"plain.pbm", "Grey, 8-bit", false},
        {"raw.pbm", "Grey, 8-bit", false},       {"a16.ppm", "RGB, 16-bit", false},
        {"plain.ppm", "RGB, 8-bit", false},      {"a.exr", "RGBA, 32-bit float · linear, shown as sRGB", true},
        {"a.qoi", "RGBA, 8-bit", false},         {"inner.png", "RGBA, 8-bit", false},
    };
    for (const auto& c : cases) {
        auto t = thumb(at(c.file), 256, c.hdr);
        ASSERT_TRUE(t) << c.file << ": " << t.error();
        EXPECT_EQ(t->width, 6u) << c.file;
        EXPECT_EQ(t->height, 4u) << c.file;
        EXPECT_EQ(t->description, c.description) << c.file;
        ASSERT_FALSE(t->pixels.empty()) << c.file;
        if (std::string_view(c.file).find("pbm") != std::string_view::npos) {
            // In a bitmap a stored 0 means white, so a reader that took the bits as they are would
            // show black here.
            EXPECT_EQ(t->pixels[0], 255) << c.file;
        } else if (std::string_view(c.file) == "af.tif") {
            // 0.5 in linear light is about 0.735 on the sRGB curve, and 0.735 × 255 rounds to 188.
            EXPECT_EQ(t->pixels[0], 188);  // floats are linear light
        } else if (std::string_view(c.file) == "a.qoi") {
            // 90 × 90 / 255 is 31.8.
            EXPECT_EQ(t->pixels[0], 32);  // 90 at alpha 90, premultiplied
        } else if (!c.hdr && std::string_view(c.file) != "alpha.webp") {
            // The tolerance of 3 allows for the lossy formats. alpha.webp is left out because its
            // half alpha is multiplied in, which takes 90 down to about 45.
            EXPECT_NEAR(t->pixels[0], 90, 3) << c.file;
        }
    }
    // An icon holds its picture as a bitmap: it decodes at its own size.
    auto icon = thumb(at("bmp.ico"));
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 16u);
    EXPECT_EQ(icon->height, 16u);
    EXPECT_NEAR(icon->pixels[0], 90, 3);
}

// Radiance files whose run-length data is short, empty or inconsistent:
// each ends within the watchdog with the decoder's words, whatever format
// the caller took it for.
TEST(RadianceFiles, HostileFilesEndWithinTheWatchdog) {
    // The bytes 2, 2 and then the width as two bytes open a run-length coded scanline. The length
    // of 4 is given because the third byte is zero, where a plain literal would end.
    const std::string row8 = testing::rgbe_header(8, 1) + std::string("\x02\x02\x00\x08", 4);
    // A count byte above 128 is a run of count minus 128 pixels: \x88 is a run of 8, which fills
    // the width, and \x89 is one of 9, which is past it. Up to 128 it is a literal of that many
    // bytes, so \x08 followed by three bytes ends too early, and a count of 0 moves nothing
    // forward.
    const struct {
        const char* what;
        std::string bytes;
        PictureFormat format;
    } cases[] = {
        {"a literal of no pixels (50 bytes)", row8 + std::string(1, '\0'), PictureFormat::Hdr},
        {"the same, named as a TGA", row8 + std::string(1, '\0'), PictureFormat::Tga},
        {"ends after the scanline's header", row8, PictureFormat::Hdr},
        {"ends inside a literal", row8 + "\x08\x10\x20\x30", PictureFormat::Hdr},
        {"ends after a run's count", row8 + "\x88", PictureFormat::Hdr},
        {"ends after a channel", row8 + "\x88\x40", PictureFormat::Hdr},
        {"claims a second row it doesn't hold",
         testing::rgbe_header(8, 2) + std::string("\x02\x02\x00\x08", 4) + "\x88\x40\x88\x40\x88\x40\x88\x81",
         PictureFormat::Hdr},
        {"a run past the width", row8 + "\x89\x40", PictureFormat::Hdr},
        {"a literal past the width", row8 + "\x09" + std::string(9, '\x40'), PictureFormat::Hdr},
        {"a scanline longer than the picture", testing::rgbe_header(8, 1) + std::string("\x02\x02\x00\x09", 4),
         PictureFormat::Hdr},
        {"old-style pixels that end early", testing::rgbe_header(8, 2) + std::string(12, '\x80'), PictureFormat::Hdr},
        {"narrow pixels that end early", testing::rgbe_header(4, 2) + std::string(12, '\x80'), PictureFormat::Hdr},
        {"no size line", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", PictureFormat::Hdr},
    };
    // Guards the construction: if the header helper changed or the zero bytes were lost, the first
    // case would no longer be the one it is described as.
    EXPECT_EQ(cases[0].bytes.size(), 50u);
    for (const auto& c : cases) {
        // One file per call, so each case has the full ten seconds and a stuck one doesn't use up
        // the time of the rest.
        Watched w = decode_watched({c.bytes}, c.format);
        if (w.stuck) {
            ADD_FAILURE() << c.what << ": still decoding after 10 s";
            continue;
        }
        ASSERT_EQ(w.results.size(), 1u);
        if (w.results[0]) {
            ADD_FAILURE() << c.what << ": decoded";
            continue;
        }
        // The kind is checked as well as the text, and for the file given as a TGA too: its
        // contents mark it as Radiance, whatever the caller said.
        EXPECT_EQ(w.results[0].error().kind, DecodeError::Kind::Corrupt) << c.what;
        EXPECT_FALSE(w.results[0].error().text.empty()) << c.what;
    }
}

// Every cut of a valid file, and every byte of its pixels set to 0 in
// turn: each decoding ends within the watchdog, a cut one with an error.
TEST(RadianceFiles, CutAndZeroedMutantsEndWithinTheWatchdog) {
    const std::string valid = rgbe_file(16, 3, runs_and_ramps());
    const std::size_t data = rgbe_data_start(valid);
    std::vector<std::string> mutants;
    std::vector<std::string> names;
    // The first cut keeps the header alone and the last one lacks a single byte, so there is a cut
    // at every position in the pixel data.
    for (std::size_t n = data; n < valid.size(); ++n) {
        mutants.push_back(valid.substr(0, n));
        names.push_back("cut at " + std::to_string(n) + " of " + std::to_string(valid.size()));
    }
    // The cuts come first in the list, so an index below this number must end in an error. From
    // there on come the zeroed files, which may decode.
    const std::size_t cuts = mutants.size();
    for (std::size_t at = data; at < valid.size(); ++at) {
        std::string m = valid;
        // A byte that is already 0 would give the valid file again.
        if (m[at] == '\0') continue;
        m[at] = '\0';
        mutants.push_back(std::move(m));
        names.push_back("byte " + std::to_string(at) + " set to 0");
    }
    // All the mutants share one limit of ten seconds.
    Watched w = decode_watched(mutants, PictureFormat::Hdr);
    // The name is looked up when the assertion fails and not otherwise, so the empty optional
    // isn't read on a good run.
    ASSERT_FALSE(w.stuck) << names[*w.stuck] << ": still decoding after 10 s";
    ASSERT_EQ(w.results.size(), mutants.size());
    for (std::size_t i = 0; i < mutants.size(); ++i) {
        if (i < cuts) {
            EXPECT_FALSE(w.results[i]) << names[i];
        } else if (w.results[i]) {
            // A zeroed byte may only change a colour, so decoding is allowed here, but then the
            // size from the untouched header has to hold.
            EXPECT_EQ(w.results[i]->width, 16u) << names[i];
            EXPECT_EQ(w.results[i]->height, 3u) << names[i];
        }
    }
}

TEST(RadianceFiles, ValidFilesStillDecode) {
    const std::vector<float> rgb = runs_and_ramps();
    // Old-style pixels in a picture wide enough for runs: 128, 64, 32 at
    // exponent 129 are 1, 0.5 and 0.25.
    std::string old_style = testing::rgbe_header(8, 2);
    // A channel is its byte times 2 to the power of exponent minus 136, so 128 at 129 is 128 / 128
    // = 1. The first byte isn't 2, so these pixels can't be mistaken for the start of a run-length
    // scanline. Sixteen of them fill 8 × 2.
    for (int i = 0; i < 16; ++i) old_style += "\x80\x40\x20\x81";
    std::string narrow = testing::rgbe_header(4, 2);
    // Four pixels wide is below the 8 that run-length scanlines need, so a reader has to take
    // these as plain pixels.
    for (int i = 0; i < 8; ++i) narrow += "\x80\x40\x20\x81";
    const struct {
        const char* what;
        std::string bytes;
        std::uint32_t w, h;
        std::vector<float> expect;  // the first pixels' RGB
    } cases[] = {
        {"run-length scanlines", rgbe_file(16, 3, rgb), 16, 3, std::vector<float>(rgb.begin(), rgb.end())},
        {"old-style pixels, 8 wide", old_style, 8, 2, {1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f}},
        {"narrow pixels", narrow, 4, 2, {1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f}},
    };
    for (const auto& c : cases) {
        Watched w = decode_watched({c.bytes}, PictureFormat::Hdr);
        ASSERT_FALSE(w.stuck) << c.what;
        ASSERT_TRUE(w.results[0]) << c.what << ": " << w.results[0].error().text;
        const DecodedImage& img = *w.results[0];
        EXPECT_EQ(img.width, c.w) << c.what;
        EXPECT_EQ(img.height, c.h) << c.what;
        ASSERT_EQ(img.depth, SampleDepth::F32);
        ASSERT_EQ(img.channels, 3);
        // The image's data is raw bytes. The depth and channel count are asserted first because
        // reading them as floats, three a pixel, is right for that layout only.
        const auto* f = reinterpret_cast<const float*>(img.data.data());
        // The format keeps 8 bits a channel under a shared exponent. For a brightest channel
        // between 1 and 2 that is a step of 1/128, about 0.008, so 0.01 covers the loss.
        for (std::size_t i = 0; i < c.expect.size(); ++i) EXPECT_NEAR(f[i], c.expect[i], 0.01f) << c.what << " " << i;
    }
}

// Tiny files whose headers claim pictures within the limits but far beyond
// what their bytes can hold are refused before anything that size is
// allocated.
TEST_F(PictureTest, TinyFilesClaimingHugePicturesAreRefusedCheaply) {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int k = 0; k < n; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
        return s;
    };
    // 16384 × 8192 at 24 bits a pixel.
    const std::string bmp = "BM" + le(70, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(16384, 4) + le(8192, 4) +
                            le(1, 2) + le(24, 2) + le(0, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(0, 4) +
                            std::string(16, '\x40');
    // An 18-byte header: type 2 is uncompressed colour, and \x18 is 24 bits a pixel. The lengths
    // are given because the strings contain zero bytes.
    const std::string tga = std::string("\0\0\x02", 3) + std::string(9, '\0') + le(16384, 2) + le(8192, 2) +
                            "\x18\x20" + std::string(16, '\x40');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"huge.ppm", "P6\n16384 8192\n255\n" + std::string(16, '\x40')},
        {"huge16.pgm", "P5\n16384 8192\n65535\n" + std::string(16, '\x40')},
        {"huge.pbm", "P4\n16384 16384\n" + std::string(16, '\x40')},
        {"plain.ppm", "P3\n16384 8192\n255\n1 2 3 4 5 6\n"},
        {"plain.pbm", "P1\n16384 16384\n0 1 0 1\n"},
        {"huge.bmp", bmp},
        {"huge.tga", tga},
    };
    for (const auto& c : cases) {
        std::ofstream(at(c.name), std::ios::binary) << c.bytes;
        // False when the peak counter couldn't be restarted. The refusal is still checked then,
        // but the memory isn't, because an older peak would say nothing about this file.
        const bool measured = testing::restart_peak();
        const std::uint64_t before = testing::status_kb("VmRSS");
        auto t = thumb(at(c.name));
        const std::uint64_t peak = testing::status_kb("VmHWM");
        EXPECT_FALSE(t) << c.name;
        if (measured && before > 0) {
            // 64 × 1024 kB are 64 MiB. Taking the smaller of the two values first keeps the
            // unsigned difference at 0, and not at a huge number, when the peak is below the
            // starting size.
            EXPECT_LT(peak - std::min(peak, before), 64u * 1024) << c.name << ": the peak grew by this many kB";
        }
    }
}

// Bytes in little- and big-endian order, for pictures made by hand.
std::string le_bytes(std::uint64_t v, int n) {
    // The lowest byte goes first: 0x1234 in two bytes is 34 12. Bits beyond n bytes are dropped.
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}
// The highest byte goes first: 0x1234 in two bytes is 12 34.
std::string be_bytes(std::uint64_t v, int n) {
    std::string s;
    for (int k = n - 1; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}
// Filler that is the same in every run and not all one value: 11, 48, 85 and so on, modulo 256. As
// 37 is odd, 256 bytes pass before it repeats.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 + 11);
    return s;
}

// The length counts the data alone, while the checksum covers the type and the data. Both have to
// be right, or a reader would refuse the file for its chunks before it gets to what a test is
// about.
std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be_bytes(data.size(), 4) + body + be_bytes(crc, 4);
}

// A PNG of w × h RGBA, every sample 0, whose one IDAT holds its first
// `rows` rows at deflate's strongest setting.
std::string png_of_rows(std::uint32_t w, std::uint32_t h, std::uint32_t rows) {
    // Each row is w × 4 samples and one filter byte in front, where 0 means no filter. With `rows`
    // below h the compressed data is sound but the picture is incomplete.
    std::string raw(std::size_t(rows) * (w * 4 + 1), '\0');
    // n goes in as the room available, the worst case for this input, and comes back as the bytes
    // written, so the resize has to follow the call.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::string z(n, '\0');
    ::compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9);
    z.resize(n);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           png_chunk("IHDR", be_bytes(w, 4) + be_bytes(h, 4) + std::string("\x08\x06\x00\x00\x00", 5)) +
           png_chunk("IDAT", z) + png_chunk("IEND", "");
}

// A JPEG of w × h in one grey level (grey or RGB by `components`), Huffman
// tables made for it, baseline or progressive.
std::string flat_jpeg(std::uint32_t w, std::uint32_t h, int components, int quality, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before the compressor is created, because creating it
    // can already report through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and enlarges it as needed. `mem` and `size` have their
    // final values after jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the colour space set above and overwrite other settings, so quality,
    // Huffman optimisation and progression come after them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.optimize_coding = TRUE;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w) * components, 200);
    for (std::uint32_t y = 0; y < h; ++y) {
        // One row serves the whole height because the picture is flat.
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string s(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return s;
}

// A real 16 × 16 JPEG whose frame header is made to claim w × h.
std::string jpeg_claiming(std::uint32_t w, std::uint32_t h, bool progressive) {
    std::string s = flat_jpeg(16, 16, 3, 75, progressive);
    // \xFF\xC0 opens a baseline frame header and \xFF\xC2 a progressive one. After the marker come
    // two bytes of length and one of precision, so the size starts 5 bytes in, with the height
    // before the width.
    const std::size_t sof = s.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    s.replace(sof + 5, 4, be_bytes(h, 2) + be_bytes(w, 2));
    return s;
}

// A little-endian TIFF of w × h 8-bit grey in one strip of `count` bytes at
// the end of the header, compressed as `compression` says.
std::string tiff_claiming(std::uint32_t w, std::uint32_t h, std::uint16_t compression, std::uint32_t count) {
    // The directory's entries, in rising order of tag as TIFF requires. Type 3 is a 16-bit and
    // type 4 a 32-bit value; written low byte first in a 4-byte field, both read correctly.
    const struct {
        std::uint16_t tag, type;
        std::uint32_t value;
    } entries[] = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, compression}, {262, 3, 1},
                   {273, 4, 0}, {277, 3, 1}, {278, 4, h}, {279, 4, count}};
    const std::uint32_t n = sizeof entries / sizeof entries[0];
    // 8 bytes of file header, 2 for the number of entries, 12 for each of the nine and 4 for the
    // next directory's offset put the strip at byte 122. Tag 273, the strip's offset, is 0 in the
    // table and gets this value as it is written.
    const std::uint32_t data_at = 8 + 2 + 12 * n + 4;
    std::string s = "II" + le_bytes(42, 2) + le_bytes(8, 4) + le_bytes(n, 2);
    for (const auto& e : entries)
        s += le_bytes(e.tag, 2) + le_bytes(e.type, 2) + le_bytes(1, 4) +
             le_bytes(e.tag == 273 ? data_at : e.value, 4);
    // 64 bytes follow whatever `count` claims, so a large count points far beyond the end of the
    // file.
    return s + le_bytes(0, 4) + pattern(64);
}

// A real 16 × 16 OpenEXR whose data window is made to claim w × h.
std::string exr_claiming(const std::string& path, int w, int h) {
    // Starting from a file the library wrote keeps the rest of the header valid, so the changed
    // window is the one thing that doesn't add up.
    testing::write_exr(path, 16, 16, 0.5f, 0.5f, 0.5f, 1.0f);
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length of 17 takes in the zero bytes that end the attribute's name and its type. After
    // them come 4 bytes of size and 8 for the upper-left corner. The lower-right corner is
    // inclusive, so a width of 4000 is stored as 3999.
    const std::string name("dataWindow\0box2i\0", 17);
    const std::size_t at = s.find(name) + name.size() + 4 + 8;  // past the size and the corner at 0, 0
    s.replace(at, 8, le_bytes(w - 1, 4) + le_bytes(h - 1, 4));
    return s;
}

// Small files of each format whose headers claim pictures within the limits
// that their bytes can't hold, and what the thumbnail says of each.
struct Hostile {
    const char* name;
    std::string bytes;
    std::string says;           // the thumbnail's sentence, or its start
    bool bounded_ahead = true;  // refused before the claimed samples are reserved
};
std::vector<Hostile> hostile_pictures(const std::string& folder) {
    const std::string ends = "Couldn't read the image: the file ends early";
    // WebP, lossy: a key frame of 15384 × 8847 (the frame tag says a shown
    // frame whose first partition is 100 bytes).
    const std::string vp8 = le_bytes(0 | (1 << 4) | (100 << 5), 3) + "\x9d\x01\x2a" + le_bytes(15384, 2) +
                            le_bytes(8847, 2) + pattern(196);
    // After the signature byte, width minus 1 and height minus 1 take 14 bits each in one
    // little-endian number, which is why the height is shifted by 14.
    const std::string vp8l = "\x2f" + le_bytes((15384 - 1) | ((8847 - 1) << 14), 4) + pattern(196);
    // The outer size counts "WEBP", the chunk's 8 bytes of header and the chunk itself, but not
    // the first 8 bytes of the file.
    auto riff = [](const std::string& kind, const std::string& chunk) {
        return "RIFF" + le_bytes(4 + 8 + chunk.size(), 4) + "WEBP" + kind + le_bytes(chunk.size(), 4) + chunk;
    };
    // GIF: a 4096 × 4096 screen holding a 1 × 1 frame.
    const std::string gif = "GIF89a" + le_bytes(4096, 2) + le_bytes(4096, 2) + std::string("\x80\x00\x00", 3) +
                            std::string("\0\0\0\xff\xff\xff", 6) + "," + le_bytes(0, 4) + le_bytes(1, 2) +
                            le_bytes(1, 2) + std::string("\x00\x02\x02\x44\x01\x00;", 8);
    // One literal RGB pixel (\xfe) and one run of 62 (\xfd) give 63 pixels out of the 64 million
    // claimed, followed by the format's end marker.
    const std::string qoi = "qoif" + be_bytes(8000, 4) + be_bytes(8000, 4) + std::string("\x03\x00", 2) +
                            std::string("\xfe\x10\x20\x30\xfd", 5) + std::string(7, '\0') + "\x01";
    // The compressed data is sound but ends after the first of 8000 rows.
    const std::string png = png_of_rows(8000, 8000, 1);
    // An icon whose one entry is that PNG.
    const std::string ico = std::string("\0\0\1\0\1\0", 6) + std::string("\0\0\0\0\1\0\x20\0", 8) +
                            le_bytes(png.size(), 4) + le_bytes(22, 4) + png;
    // The lossless WebP is the one entry not bounded ahead, so just its refusal and the memory
    // peak are checked. strip.tif claims 256 million bytes in a strip that has 64. In the HDR row
    // \x17\x70 is 6000, the same width as in its header, so the scanline isn't refused for a
    // mismatch and decoding goes on until the bytes run out.
    return {
        {"lossy.webp", riff("VP8 ", vp8), ends},
        {"lossless.webp", riff("VP8L", vp8l), "Couldn't read the image: damaged WebP", false},
        {"screen.gif", gif, ends},
        {"rows.png", png, ends},
        {"rows.ico", ico, ends},
        {"baseline.jpg", jpeg_claiming(16000, 10000, false), ends},
        {"progressive.jpg", jpeg_claiming(16000, 10000, true), ends},
        {"strip.tif", tiff_claiming(16000, 16000, COMPRESSION_NONE, 16000u * 16000u), ends},
        {"lzw.tif", tiff_claiming(16000, 16000, COMPRESSION_LZW, 60), ends},
        {"runs.qoi", qoi, ends},
        {"window.exr", exr_claiming(folder + "/real.exr", 4000, 4000), "Couldn't read the image: "},
        {"rle.hdr", testing::rgbe_header(6000, 6000) + "\x02\x02\x17\x70" + pattern(40),
         ends},
    };
}

// Each is refused with its sentence, whole or as a thumbnail, and the
// memory it takes stays far below what its header claims: nothing near
// the claimed size is reserved ahead (for the formats whose bytes bound
// what they decode to) and the peak grows by little.
TEST_F(PictureTest, HostileFilesOfEveryFormatTakeOnlyWhatTheirBytesCanDecodeTo) {
    for (const Hostile& c : hostile_pictures(dir.str())) {
        SCOPED_TRACE(c.name);
        // Keeps the comparison honest: the memory limits below mean something because the files
        // themselves are about a kilobyte at most.
        ASSERT_LT(c.bytes.size(), 1100u);
        const std::string path = at(c.name);
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::uint64_t reserved = 0;
        DecodeLimits limits;
        // Called with the sizes a decoder is about to set aside, of which the largest is kept. It
        // can show a large reservation that the resident peak would miss because the memory was
        // never written to.
        limits.reserve = [&](std::uint64_t bytes) { reserved = std::max(reserved, bytes); };
        const bool measured = testing::restart_peak();
        const std::uint64_t before = testing::status_kb("VmRSS");
        // The bytes are decoded directly with the hook in place, then once more from disk as a
        // thumbnail, which takes its own path for some formats. Both fall within the one memory
        // measurement.
        auto whole = decode_picture_bytes(c.bytes, sniff_picture(c.bytes), limits, 0);
        auto t = thumb(path);
        const std::uint64_t peak = testing::status_kb("VmHWM");
        EXPECT_FALSE(whole);
        EXPECT_FALSE(t) << "opened";
        // There is no error text to read if the thumbnail was made, so the sentence is checked on
        // failure alone.
        if (!t) {
            EXPECT_TRUE(t.error().starts_with(c.says)) << t.error();
        }
        if (c.bounded_ahead) {
            // 64 MiB is far below what the headers claim, such as 256 million bytes for the TIFFs.
            EXPECT_LT(reserved, 64u << 20) << "reserved ahead";
        }
        if (measured && before > 0) {
            EXPECT_LT(peak - std::min(peak, before), 64u * 1024) << "peak growth in kB";
        }
    }
}

// The most compressible files each format can hold (one colour throughout,
// at the encoders' strongest settings) still open at their full size: the
// weighing above refuses only what no file's bytes can decode to.
TEST_F(PictureTest, FlatPicturesAtTheirFormatsStrongestCompressionStillOpen) {
    const std::uint32_t w = 4096, h = 4096;
    // About 50 MB of white pixels, shared as input by the WebP, QOI and TIFF encoders.
    const std::vector<std::uint8_t> white(std::size_t(w) * h * 3, 255);
    std::vector<std::pair<const char*, std::string>> files;
    // The same builder as for the short PNG, but with all h rows, so this one is complete.
    files.emplace_back("flat.png", png_of_rows(w, h, h));
    for (bool lossless : {false, true}) {
        std::uint8_t* out = nullptr;
        const std::size_t n = lossless ? WebPEncodeLosslessRGB(white.data(), w, h, w * 3, &out)
                                       : WebPEncodeRGB(white.data(), w, h, w * 3, 0, &out);
        files.emplace_back(lossless ? "lossless.webp" : "lossy.webp",
                           std::string(reinterpret_cast<char*>(out), n));
        // The WebP library allocated the output, so its own function frees it; the bytes were
        // copied into the list first.
        WebPFree(out);
    }
    // Quality 1 on a flat picture leaves almost nothing to store. Grey baseline and colour
    // progressive are both tried because they spend their bytes differently.
    files.emplace_back("flat.jpg", flat_jpeg(w, h, 1, 1, false));
    files.emplace_back("progressive.jpg", flat_jpeg(w, h, 3, 1, true));
    {
        const qoi_desc desc{w, h, 3, QOI_SRGB};
        int n = 0;
        void* q = qoi_encode(white.data(), &desc, &n);
        files.emplace_back("flat.qoi", std::string(static_cast<char*>(q), std::size_t(n)));
        std::free(q);
    }
    for (int compression : {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW, COMPRESSION_PACKBITS}) {
        // The three rounds reuse one path. That works because each file is read into memory before
        // the next one replaces it.
        const std::string path = at("flat.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        // All rows go into a single strip, which gives the compressor the longest stretch of equal
        // bytes and lets one call write the picture.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        // The deflate level belongs to the codec, so libtiff knows the tag only once that
        // compression has been set.
        if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
        TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(white.data()), tmsize_t(white.size()));
        // Closing writes the directory, so the file can't be read back before this.
        TIFFClose(tif);
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(compression == COMPRESSION_LZW ? "lzw.tif" : compression == COMPRESSION_PACKBITS ? "packbits.tif" : "deflate.tif",
                           std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(fmt::format("{}, {} bytes", name, bytes.size()));
        auto img = decode_picture_bytes(bytes, sniff_picture(bytes), DecodeLimits{}, 0);
        // An estimate of what the bytes can hold that was too strict would refuse one of these
        // first.
        ASSERT_TRUE(img) << img.error().text;
        EXPECT_EQ(img->width, w);
        EXPECT_EQ(img->height, h);
    }
}

// Tiled TIFFs without compression whose tiles are not a multiple of 1 KiB,
// or whose tile byte counts claim more than a tile holds (the reader takes
// what a tile needs): each decodes at its own size and colour.
TEST_F(PictureTest, TiledTiffsDecode) {
    // An empty `{}` takes the helper's default layout. The 16-bit grey 0x8080 is 128 × 257, which
    // is exactly 128 in 8 bits. In the palette file each pixel is index 3, whose red is at full
    // and green at 0. The single 16 × 16 RGB tile needs 768 bytes, so a count of 900 claims more
    // than it holds.
    const struct {
        const char* name;
        testing::TiledTiff tiff;
        std::uint32_t counts;  // every tile's byte count; 0 leaves libtiff's
        const char* description;
        std::uint8_t red, green;  // the first pixel's, as shown
    } cases[] = {
        {"rgb.tif", {}, 0, "RGB, 8-bit", 90, 90},
        {"rgb-counts-larger.tif", {}, 1024, "RGB, 8-bit", 90, 90},
        {"grey16-counts-larger.tif", {.spp = 1, .bits = 16, .value = 0x8080}, 1024, "Grey, 16-bit", 128, 128},
        {"rgba.tif", {.spp = 4, .value = 255}, 2048, "RGBA, 8-bit", 255, 255},
        {"palette.tif", {.value = 3, .palette = true, .map_red = 0xFFFF}, 0, "RGBA, 8-bit", 255, 0},
        {"lzw.tif", {.compression = COMPRESSION_LZW}, 0, "RGB, 8-bit", 90, 90},
        {"one-tile.tif", {.w = 10, .h = 7, .tile = 16}, 900, "RGB, 8-bit", 90, 90},
    };
    for (const auto& c : cases) {
        const std::string p = at(c.name);
        testing::write_tiled_tiff(p, c.tiff);
        if (c.counts) {
            // The counts are changed in the finished file, so the pixels stay as libtiff wrote
            // them and just the directory disagrees.
            ASSERT_TRUE(testing::set_tile_byte_counts(p, c.counts)) << c.name;
        }
        auto t = thumb(p);
        if (!t) {
            ADD_FAILURE() << c.name << ": " << t.error();
            continue;
        }
        EXPECT_EQ(t->width, std::uint32_t(c.tiff.w)) << c.name;
        EXPECT_EQ(t->height, std::uint32_t(c.tiff.h)) << c.name;
        EXPECT_EQ(t->description, c.description) << c.name;
        EXPECT_NEAR(t->pixels[0], c.red, 1) << c.name;
        EXPECT_NEAR(t->pixels[1], c.green, 1) << c.name;
        // The last pixel too: the tiles at the right and bottom edges.
        EXPECT_NEAR(t->pixels[t->pixels.size() - 4], c.red, 1) << c.name;
    }
    // Tiles whose byte counts are short of a tile are refused.
    const std::string short_tiles = at("short.tif");
    testing::write_tiled_tiff(short_tiles, {});
    // Unlike a count that is too large, this one leaves pixels without data, so the file has to be
    // refused and not filled in.
    ASSERT_TRUE(testing::set_tile_byte_counts(short_tiles, 700));
    EXPECT_FALSE(thumb(short_tiles));
}

TEST_F(PictureTest, LargeJpegShrinksWhileDecoding) {
    std::vector<std::uint8_t> rgb(std::size_t(4000) * 3000 * 3, 120);
    ASSERT_TRUE(stbi_write_jpg(at("photo.jpg").c_str(), 4000, 3000, 3, rgb.data(), 80));
    // The JPEG library can decode at a reduced scale. At one eighth, 4000 × 3000 becomes 500 ×
    // 375, still above the 256 asked for, so the box filter has enough to work from and most of
    // the full-size work is saved. full_width keeps the size in the file.
    auto image = decode_picture(at("photo.jpg"), DecodeLimits{}, 256);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 500u);
    EXPECT_EQ(image->full_width, 4000u);
    auto t = thumb(at("photo.jpg"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 256u);
    EXPECT_EQ(t->height, 192u);
    // The thumbnail still reports the file's own size, not the 500 it was decoded at.
    EXPECT_EQ(t->image_width, 4000u);
    EXPECT_EQ(t->image_height, 3000u);
}

}  // namespace
}  // namespace quill
