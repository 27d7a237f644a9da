/*
 * Checks the path from a picture file to display bytes: loading by name or from memory, shrinking,
 * half-float conversion, and views and LUTs. Many tests compare two routes to one result, such as
 * load_frame against frame_from_bytes, a frame kept as 10-bit words against its halves, or a
 * reused buffer against a fresh one, and ask for equality to the bit. Tests that need the disk use
 * the FrameFiles fixture and its temporary directory; the others build their DPX bytes or frames
 * in memory. Colour expectations are worked out by hand for a few values.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <limits>
#include <optional>

#include "media/picture_fixtures.hpp"
#include "media/sequence/dpx.hpp"
#include "media/sequence/dpx_writer.hpp"
#include "media/sequence/file_bytes.hpp"
#include "media/sequence/frame.hpp"

namespace quill {
namespace {

// Gives a test its own directory and removes it afterwards. Tests take paths from at(), and
// several write the same name again in a loop, so a file there lasts just until the next case
// overwrites it.
class FrameFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("quill-frame-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
        std::filesystem::create_directories(dir_);
    }
    // Runs after a failed ASSERT too, so files from a test that stopped early are also removed.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

std::vector<std::uint8_t> grey_dpx(std::uint32_t w, std::uint32_t h) {
    testing::DpxSpec s{.width = w, .height = h, .descriptor = 6, .transfer = 2, .bits = 8, .packing = 1};
    std::vector<std::uint32_t> samples(std::size_t(w) * h);
    // Codes climb from 0 to 255 and start again, so pictures of more than 256 pixels repeat
    // values.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 256;
    return testing::make_dpx(s, samples);
}

// A DPX layout filled with scattered codes (the first the largest), for
// the tests that read one file two ways.
struct DpxLayoutCase {
    std::uint8_t descriptor, bits;
    std::uint16_t packing, orientation;
    bool little;
    std::uint32_t w, h;
    std::uint32_t offset = 2048;  // of the image data
    bool pad_last_row = true;

    std::string name() const {
        return fmt::format("descriptor {} {}-bit packing {} orientation {}{} {}x{} at {}", descriptor, bits, packing,
                           orientation, little ? " LE" : " BE", w, h, offset);
    }
    std::vector<std::uint8_t> bytes() const {
        // The offset goes into both header fields, so the element's own field and the file's agree
        // on where the data starts.
        testing::DpxSpec spec{.little = little, .width = w, .height = h, .descriptor = descriptor, .transfer = 1,
                              .bits = bits, .packing = packing, .orientation = orientation,
                              .element_offset = offset, .file_offset = offset, .pad_last_row = pad_last_row};
        std::vector<std::uint32_t> samples(std::size_t(w) * h * testing::dpx_samples_a_pixel(descriptor));
        // Fine for the bit sizes used here, 8 to 16; 32 would make the shift undefined.
        const std::uint32_t max = (1u << bits) - 1;
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint32_t((i * 2654435761u) % (max + 1ull));
        // Needs at least one pixel, since an empty picture would have no first sample to set.
        samples[0] = max;
        return testing::make_dpx(spec, samples);
    }
};

TEST_F(FrameFiles, TheExtensionPicksTheDecoderAndTheLayoutTheWords) {
    const auto dpx = grey_dpx(8, 8);
    testing::write_bytes(at("a.0001.DPX"), dpx);
    auto upper = load_frame(at("a.0001.DPX"), 1);
    ASSERT_TRUE(upper) << upper.error();
    EXPECT_EQ(upper->description, "Grey, 8-bit linear DPX");
    EXPECT_EQ(upper->encoding, FrameEncoding::Linear);
    // The last extension counts, and that is "bak", so the name doesn't select the DPX decoder
    // even though the bytes are a good DPX file.
    testing::write_bytes(at("a.dpx.bak"), dpx);
    auto bak = load_frame(at("a.dpx.bak"), 1);
    ASSERT_FALSE(bak);
    EXPECT_TRUE(bak.error().starts_with("Couldn't read it: ")) << bak.error();

    // Here the name wins over the content: a sound PNG called .exr goes to the EXR decoder and
    // fails there, with no second try as a PNG.
    testing::write_flat_png(at("p.exr"), 4, 4, 3, 8, 10);
    auto disguised = load_frame(at("p.exr"), 1);
    ASSERT_FALSE(disguised);
    EXPECT_TRUE(disguised.error().starts_with("Couldn't read the image: ")) << disguised.error();

    // An extension that means nothing leaves the choice to the content, so this PNG is recognised.
    // Its samples of 65535 are full scale for 16 bits and become 1.0.
    testing::write_flat_png(at("p.0001.unknown"), 4, 4, 1, 16, 65535);
    auto sniffed = load_frame(at("p.0001.unknown"), 1);
    ASSERT_TRUE(sniffed) << sniffed.error();
    EXPECT_EQ(sniffed->description, "Grey, 16-bit");
    EXPECT_EQ(sniffed->encoding, FrameEncoding::Display);
    EXPECT_EQ(half_to_float(sniffed->pixels[0]), 1.0f);

    // The alpha channel isn't mentioned in the description: four channels still read as "RGB".
    testing::write_flat_png(at("rgba.png"), 4, 4, 4, 8, 255);
    EXPECT_EQ(load_frame(at("rgba.png"), 1)->description, "RGB, 8-bit");
    testing::write_exr(at("f.exr"), 4, 4, 0.25f, 0.5f, 2.0f, 1.0f);
    auto exr = load_frame(at("f.exr"), 1);
    ASSERT_TRUE(exr) << exr.error();
    EXPECT_EQ(exr->description, "RGB, float, linear");
    EXPECT_EQ(exr->encoding, FrameEncoding::Linear);
    // Index 2 is the blue of the first pixel, and 2.0 shows that values above 1 aren't clamped on
    // loading.
    EXPECT_EQ(half_to_float(exr->pixels[2]), 2.0f);
}

TEST_F(FrameFiles, OnlyRegularFilesWithinTwoGigabytesAreRead) {
    const std::string big = at("big.0001.dpx");
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // 2 GiB is 2,147,483,648 bytes, so this file is one byte over the limit.
        ASSERT_EQ(::ftruncate(fd, 2'147'483'649LL), 0);  // sparse: nothing is written
        ::close(fd);
    }
    auto too_big = load_frame(big, 1);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "Too big to play.");

    const std::string fifo = at("pipe.0001.dpx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open of a FIFO for reading waits until something opens it for writing.
    // Nothing does here, so a loader that opened it that way would hang the test instead of
    // failing it.
    auto piped = load_frame(fifo, 1);  // must not wait for a writer
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error(), "Couldn't read it: not a regular file");

    auto missing = load_frame(at("none.png"), 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't read it: No such file or directory");
}

TEST_F(FrameFiles, DpxFilesReadBandByBandGiveThePictureOfTheirWholeBytes) {
    // A DPX file at full size is read where its rows are decoded, band by
    // band, not whole first: every layout must give, bit for bit, what its
    // whole bytes give. The tall 2K frames take many bands (a band holds
    // 256 KiB of rows, split unevenly between threads); the small ones fit
    // in the header's first read; one keeps its data past that read.
    const DpxLayoutCase cases[] = {
        {50, 10, 1, 0, false, 2048, 301}, {50, 10, 2, 2, true, 2048, 97},  {50, 10, 1, 1, false, 2047, 64},
        {52, 10, 0, 3, false, 333, 211},  {6, 10, 1, 0, true, 1999, 131},  {51, 12, 2, 0, true, 1024, 150},
        {50, 12, 0, 2, false, 701, 90},   {50, 16, 0, 0, false, 1500, 120}, {6, 8, 1, 2, true, 4001, 77},
        {50, 8, 0, 1, false, 3, 2},       {50, 10, 1, 0, false, 7, 5, 900}, {50, 10, 1, 0, true, 9, 4, 8192},
        {50, 10, 1, 0, false, 2048, 40, 2048, false}, {6, 16, 1, 3, false, 5, 3, 812, false},
    };
    // The two routes get the same bytes: `whole` decodes them from memory and `read` from the
    // file. The form is compared before the raw pixels, because the same bytes would mean
    // something else in another form.
    for (const DpxLayoutCase& c : cases) {
        SCOPED_TRACE(c.name());
        const auto bytes = c.bytes();
        testing::write_bytes(at("f.0001.dpx"), bytes);
        auto whole = frame_from_bytes("f.0001.dpx", bytes, 1);
        auto read = load_frame(at("f.0001.dpx"), 1);
        ASSERT_TRUE(whole) << whole.error();
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->width, c.w);
        EXPECT_EQ(read->height, c.h);
        EXPECT_EQ(read->description, whole->description);
        EXPECT_EQ(read->encoding, whole->encoding);
        EXPECT_EQ(read->form, whole->form);
        ASSERT_EQ(read->pixels.size(), whole->pixels.size());
        // The elements are 16 bits wide, so the byte count is twice their number.
        EXPECT_EQ(std::memcmp(read->pixels.data(), whole->pixels.data(), whole->pixels.size() * 2), 0);
    }

    // Files that fail give the sentence their whole bytes give: cut in the
    // last row, in an early band, inside the header, or before the data.
    testing::DpxSpec spec{.width = 2048, .height = 200, .bits = 10, .packing = 1};
    const auto full = testing::make_dpx(spec, std::vector<std::uint32_t>(2048 * 200 * 3, 511));
    // A row is 2048 words or 8192 bytes, so the second cut falls 17 bytes into row 40. 700 bytes
    // end inside the header, and 2000 bytes hold its fields but stop before the data at 2048.
    for (std::size_t keep : {full.size() - 5, std::size_t(2048 + 40 * 8192 + 17), std::size_t(700), std::size_t(0),
                             std::size_t(2000)}) {
        SCOPED_TRACE(fmt::format("{} bytes kept", keep));
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(keep));
        testing::write_bytes(at("cut.0001.dpx"), cut);
        auto whole = frame_from_bytes("cut.0001.dpx", cut, 1);
        auto read = load_frame(at("cut.0001.dpx"), 1);
        ASSERT_FALSE(whole);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), whole.error());
    }
}

// An EXR of distinct half values, many line blocks tall, its data window
// starting away from the origin.
std::vector<Imf::Rgba> write_varied_exr(const std::string& path, int w, int h, Imf::Compression compression,
                                        Imf::RgbaChannels channels) {
    // Box corners are inclusive, hence the - 1: a width of 37 from column 3 ends at column 39. The
    // display window is larger than the data window, so a reader that confuses the two gets the
    // wrong size.
    Imf::Header header(Imath::Box2i({0, 0}, {w + 9, h + 19}), Imath::Box2i({3, 11}, {3 + w - 1, 11 + h - 1}));
    header.compression() = compression;
    std::vector<Imf::Rgba> px(std::size_t(w) * h);
    // Blue runs from -40 up to 56 and alpha can pass 1, so a decoder that clamps or drops signs is
    // caught. The values differ along both axes, which shows up swapped rows or columns.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] =
                Imf::Rgba(float(x) / 8.0f, float(y) * 0.37f, float((x * 31 + y * 17) % 97) - 40.0f, float(x + y) / 64.0f);
    Imf::RgbaOutputFile file(path.c_str(), header, channels);
    // The library addresses a pixel as base + x + y × stride in data window coordinates. Moving
    // the base back by 3 columns and 11 rows makes the window's first pixel, (3, 11), land on
    // px[0].
    file.setFrameBuffer(px.data() - 3 - std::ptrdiff_t(11) * w, 1, std::size_t(w));
    file.writePixels(h);
    return px;
}

// Comparing bits tells 0 from -0, which comparing the values would not.
std::uint16_t bits_of(half h) { return h.bits(); }

TEST_F(FrameFiles, ExrFramesKeepTheFilesHalvesOnEveryCompression) {
    struct Case {
        Imf::Compression compression;
        Imf::RgbaChannels channels;
    } cases[] = {{Imf::ZIP_COMPRESSION, Imf::WRITE_RGBA}, {Imf::PIZ_COMPRESSION, Imf::WRITE_RGBA},
                 {Imf::NO_COMPRESSION, Imf::WRITE_RGB},   {Imf::ZIPS_COMPRESSION, Imf::WRITE_RGB},
                 {Imf::B44_COMPRESSION, Imf::WRITE_RGBA}, {Imf::RLE_COMPRESSION, Imf::WRITE_RGBA}};
    // Both sides are odd, so halving the picture leaves a column and a row over.
    const int w = 37, h = 203;  // several line blocks of each compression, decoded on the library's threads
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("compression {} channels {}", int(c.compression), int(c.channels)));
        const std::string path = at("v.exr");
        const auto written = write_varied_exr(path, w, h, c.compression, c.channels);
        // What the file holds, read back by the library alone on one thread.
        std::vector<Imf::Rgba> expected(written.size());
        {
            // Zero threads makes the library decode on the calling thread. The expected values
            // come from the file rather than from what was written because B44 is lossy, so the
            // written pixels needn't be what it holds.
            Imf::RgbaInputFile in(path.c_str(), 0);
            const Imath::Box2i dw = in.dataWindow();
            in.setFrameBuffer(expected.data() - dw.min.x - std::ptrdiff_t(dw.min.y) * w, 1, std::size_t(w));
            in.readPixels(dw.min.y, dw.max.y);
        }
        auto frame = load_frame(path, 1);
        ASSERT_TRUE(frame) << frame.error();
        ASSERT_EQ(frame->width, std::uint32_t(w));
        ASSERT_EQ(frame->height, std::uint32_t(h));
        EXPECT_EQ(frame->description, "RGB, float, linear");
        EXPECT_EQ(frame->encoding, FrameEncoding::Linear);
        // Mismatches are counted and checked once, so a wrong decoder gives one failure for a case
        // and not one for each of its 7,511 pixels.
        std::size_t differ = 0;
        for (std::size_t p = 0; p < expected.size(); ++p) {
            const std::uint16_t* got = frame->pixels.data() + 4 * p;
            differ += got[0] != bits_of(expected[p].r) || got[1] != bits_of(expected[p].g) ||
                      got[2] != bits_of(expected[p].b) || got[3] != bits_of(expected[p].a);
        }
        EXPECT_EQ(differ, 0u);
        // These files have no alpha channel, and the frame must fill it in as opaque.
        if (c.channels == Imf::WRITE_RGB) {
            EXPECT_EQ(half_to_float(frame->pixels[3]), 1.0f);
        }

        // Half size: each pixel the mean of its 2 × 2 block of those values.
        auto half_size = load_frame(path, 2);
        ASSERT_TRUE(half_size) << half_size.error();
        // Integer division drops the odd edge: 37 × 203 becomes 18 × 101, and the last column and
        // row belong to no block.
        ASSERT_EQ(half_size->width, std::uint32_t(w / 2));
        ASSERT_EQ(half_size->height, std::uint32_t(h / 2));
        // First, middle and last positions are sampled; the last ones catch an error in how the
        // odd edge is left out.
        for (std::uint32_t y : {0u, 7u, std::uint32_t(h / 2 - 1)}) {
            for (std::uint32_t x : {0u, 5u, std::uint32_t(w / 2 - 1)}) {
                const auto at_px = [&](std::uint32_t xx, std::uint32_t yy) { return expected[yy * w + xx]; };
                const float mean_b = (float(at_px(2 * x, 2 * y).b) + float(at_px(2 * x + 1, 2 * y).b) +
                                      float(at_px(2 * x, 2 * y + 1).b) + float(at_px(2 * x + 1, 2 * y + 1).b)) /
                                     4.0f;
                // Blue stands for the other channels here, as it has negative values as well as
                // positive. The mean is taken in float and rounded to a half once, at the end.
                EXPECT_EQ(half_size->pixels[(std::size_t(y) * (w / 2) + x) * 4 + 2], float_to_half(mean_b));
            }
        }
    }
}

TEST_F(FrameFiles, ACutExrFailsItsFrameAlone) {
    const std::string path = at("cut.exr");
    write_varied_exr(path, 64, 300, Imf::ZIP_COMPRESSION, Imf::WRITE_RGBA);
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Makes sure the file is long enough that the fixed cuts at 40 and 400 bytes fall near its
    // start.
    ASSERT_GT(bytes.size(), 4000u);
    // Cut in the header, in the offset table and in the middle of the blocks.
    for (std::size_t keep : {std::size_t(40), std::size_t(400), bytes.size() / 2, bytes.size() - 3}) {
        SCOPED_TRACE(keep);
        // A view of the front of `bytes`, not a copy. Even with 3 bytes missing from the end, the
        // whole frame must fail rather than come back with part of its picture.
        const std::span<const std::uint8_t> part(bytes.data(), keep);
        auto frame = frame_from_bytes("cut.exr", part, 1);
        ASSERT_FALSE(frame);
        EXPECT_TRUE(frame.error().starts_with("Couldn't read the image: ")) << frame.error();
    }
}

TEST_F(FrameFiles, AReusedBufferGivesEachFileItsOwnBytes) {
    const auto write = [&](const std::string& name, std::size_t n, std::uint8_t fill) {
        testing::write_bytes(at(name), std::vector<std::uint8_t>(n, fill));
        return at(name);
    };
    // Shared by the cases on purpose: it still holds the last file's bytes when the next one is
    // read, so the returned count is what says how much of it is valid.
    std::vector<std::uint8_t> buffer;
    struct Case {
        std::size_t size;
        std::uint64_t limit;
        std::optional<std::size_t> got;  // nothing: too big
    } cases[] = {{100, 1000, 100}, {10, 1000, 10}, {0, 1000, 0}, {200'000, 1'000'000, 200'000}, {50, 49, {}}, {7, 7, 7}};
    std::size_t largest = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes, limit {}", c.size, c.limit));
        // Adding 1 keeps the fill from being 0, and the sizes give different fills: 101 for 100
        // bytes, 11 for 10. Bytes left from an earlier case therefore don't match and lower the
        // count below. The limit itself is allowed: 7 bytes pass a limit of 7, while 50 fail one
        // of 49.
        const std::uint8_t fill = std::uint8_t(c.size % 251 + 1);
        auto got = read_regular_file_into(write("f.bin", c.size, fill), c.limit, buffer);
        if (!c.got) {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.error().too_big);
            continue;
        }
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(*got, *c.got);
        largest = std::max(largest, c.size);
        EXPECT_GE(buffer.size(), largest);  // never shrunk
        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + std::ptrdiff_t(*got), fill), std::ptrdiff_t(*got));
    }

    // One loader thread: a small frame after a larger one is read alone.
    testing::write_bytes(at("big.dpx"), grey_dpx(64, 64));
    testing::write_bytes(at("small.dpx"), grey_dpx(4, 4));
    // Loaded first so that anything kept between loads is larger than the next file needs; the
    // result itself isn't used.
    ASSERT_TRUE(load_frame(at("big.dpx"), 1));
    auto small = load_frame(at("small.dpx"), 1);
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->width, 4u);
    auto alone = frame_from_bytes("small.dpx", grey_dpx(4, 4), 1);
    EXPECT_EQ(small->pixels, alone->pixels);
}

TEST(FrameSize, ShrinksOnlyPicturesFourTimesTheDivisor) {
    struct Case {
        std::uint32_t w, h, scale, out_w, out_h;
    } cases[] = {
        {2048, 1556, 4, 512, 389}, {2048, 1556, 2, 1024, 778}, {12, 40, 4, 12, 40},
        {16, 16, 4, 4, 4},         {15, 16, 4, 15, 16},        {9, 9, 1, 9, 9}, {9, 9, 0, 9, 9},
    };
    // Both sides must be at least four times the divisor. With 4 that is 16, so 16 × 16 shrinks to
    // 4 × 4, while 12 × 40 and 15 × 16 keep their size because of one short side. A divisor of 0
    // acts like 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} / {}", c.w, c.h, c.scale));
        auto frame = frame_from_bytes("x.dpx", grey_dpx(c.w, c.h), c.scale);
        ASSERT_TRUE(frame) << frame.error();
        EXPECT_EQ(frame->width, c.out_w);
        EXPECT_EQ(frame->height, c.out_h);
        EXPECT_EQ(frame->pixels.size(), std::size_t(c.out_w) * c.out_h * 4);
    }
}

TEST(FrameSize, FullSizeDpxRowsBecomeTheHalvesOfTheirValues) {
    // Full size reads straight into the frame's form (a 10-bit RGB scan's
    // own words, else halves); every layout must give, as halves, the
    // halves of the floats read_dpx gives (odd widths leave part of a row's
    // last word; 7 × 5 also splits the rows between threads unevenly).
    const DpxLayoutCase cases[] = {
        {52, 10, 0, 3, false, 7, 5},  {50, 10, 1, 0, false, 7, 5},   {50, 10, 2, 0, true, 7, 5},
        {50, 10, 1, 1, true, 5, 3},   {50, 10, 1, 2, false, 2, 37},  {6, 10, 1, 0, false, 7, 5},
        {6, 10, 1, 3, true, 4, 4},    {51, 10, 1, 0, false, 7, 5},   {52, 10, 2, 1, true, 3, 3},
        {50, 8, 0, 0, false, 5, 5},   {6, 8, 1, 2, true, 9, 4},      {50, 12, 0, 0, true, 7, 5},
        {50, 12, 1, 3, false, 7, 5},  {51, 12, 2, 0, true, 3, 8},    {50, 16, 0, 0, false, 7, 5},
        {6, 16, 1, 1, true, 6, 2},    {52, 16, 2, 0, false, 2, 2},   {50, 10, 1, 0, false, 2048, 3},
    };
    for (const DpxLayoutCase& c : cases) {
        SCOPED_TRACE(c.name());
        const auto bytes = c.bytes();
        auto floats = read_dpx(bytes);
        auto frame = frame_from_bytes("x.dpx", bytes, 1);
        ASSERT_TRUE(floats) << floats.error();
        ASSERT_TRUE(frame) << frame.error();
        // Brings either form to four halves a pixel, so words and halves can be compared in one
        // loop.
        const auto halves = frame_halves(*frame);
        ASSERT_EQ(halves.size(), floats->pixels.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < floats->pixels.size(); ++i)
            differ += halves[i] != float_to_half(floats->pixels[i]);
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(frame->description, floats->description);
        EXPECT_EQ(frame->encoding, FrameEncoding::Log);
    }
}

TEST(FrameSize, TenBitScansKeptAsWordsShowAsTheirHalvesWouldThroughEveryViewAndLut) {
    // A 10-bit RGB scan is kept as its file's words; through every view,
    // exposure and LUT it must show exactly as the frame of its halves.
    Lut cube;
    // Two points a side make eight entries with red fastest. The output red follows the input
    // green, green follows blue, and blue falls as red rises, so a mix-up of channels or of their
    // order changes the result.
    cube.size = 2;
    cube.is_3d = true;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) cube.entries.push_back({0.1f + 0.8f * g, 0.2f + 0.5f * b, 0.9f - 0.7f * r});
    Lut ramp;
    ramp.size = 3;
    ramp.entries = {{0, 0, 0}, {0.7f, 0.5f, 0.2f}, {1, 1, 1}};
    for (const auto& [little, packing] : {std::pair{false, 1}, {true, 2}}) {
        SCOPED_TRACE(fmt::format("little {} packing {}", little, packing));
        testing::DpxSpec spec{.little = little, .width = 37, .height = 11, .descriptor = 50, .transfer = 1,
                              .bits = 10, .packing = std::uint16_t(packing)};
        std::vector<std::uint32_t> samples(std::size_t(spec.width) * spec.height * 3);
        // 37 shares no factor with 1024 and there are 1,221 samples, so all 1,024 possible codes
        // occur.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 37 + 5) % 1024;
        auto words = frame_from_bytes("s.dpx", testing::make_dpx(spec, samples), 1);
        ASSERT_TRUE(words) << words.error();
        // Checked first, because if the frame were already halves the comparisons below would
        // prove nothing about words.
        ASSERT_EQ(words->form, FrameForm::Words);
        // Four bytes a pixel, half of what four 16-bit halves take.
        EXPECT_EQ(words->byte_size(), 4u * spec.width * spec.height);
        // The same picture built by hand as halves, to serve as the reference for the display
        // functions.
        Frame halves;
        halves.width = words->width;
        halves.height = words->height;
        const auto values = frame_halves(*words);
        halves.pixels.assign(values.begin(), values.end());
        for (View view : {View::Raw, View::Srgb, View::Rec709, View::Log})
            for (float e : {1.0f, 0.25f, 4.0f}) {
                const auto table = build_display_table(view, e);
                EXPECT_EQ(display_frame_by_table(*words, *table), display_frame_by_table(halves, *table))
                    << int(view) << " " << e;
            }
        for (const Lut* lut : {&cube, &ramp})
            EXPECT_EQ(display_frame_by_lut(*words, *lut, 2.0f), display_frame_by_lut(halves, *lut, 2.0f));
    }
}

TEST(FrameSize, DpxFailuresAreTheSameAtEverySize) {
    testing::DpxSpec spec{.width = 5, .height = 4, .bits = 10, .packing = 1};
    // A row is 15 samples in 5 words, or 20 bytes.
    auto bytes = testing::make_dpx(spec, std::vector<std::uint32_t>(5 * 4 * 3, 7));
    bytes.resize(bytes.size() - 30);  // the last row cut
    for (std::uint32_t scale : {1u, 2u}) {
        auto frame = frame_from_bytes("x.dpx", bytes, scale);
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error(), "The DPX image data is cut short.");
    }
}

TEST(FrameSize, TheBoxShrinkAveragesEachBlock) {
    // A 4 × 4 ramp shrunk by 2: each output pixel is its 2 × 2 block's mean.
    std::vector<float> source(16 * 4);
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k) source[i * 4 + k] = float(i);
    std::vector<float> row(2 * 4);
    // Makes output row 1 alone, from source rows 2 and 3, which hold 8 to 15. The arguments 4 and
    // 2 are the source width and the block side, and 0.25 is one over the four pixels of a block.
    // The results are 10.5 and 12.5.
    downscale_rows(1, row, source, 4, 2, 0.25f);
    EXPECT_EQ(row[0], (8 + 9 + 12 + 13) / 4.0f);
    EXPECT_EQ(row[4], (10 + 11 + 14 + 15) / 4.0f);
}

TEST(HalfFloats, RoundToNearestEvenAndKeepInfinityAndNaN) {
    // 65504 is the largest finite half. 65520 lies midway between it and 65536, and that tie goes
    // to infinity, while 65519 still rounds down.
    struct Case {
        float in;
        std::uint16_t out;
    } cases[] = {
        {0.0f, 0x0000},      {-0.0f, 0x8000},    {1.0f, 0x3C00},    {65504.0f, 0x7BFF}, {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},  {1e10f, 0x7C00},    {-1e10f, 0xFC00},  {INFINITY, 0x7C00}, {5.9604645e-8f, 0x0001},
        {2.9802322e-8f, 0x0000},  // half the smallest subnormal: a tie, to even (0)
        {8.940697e-8f, 0x0002},   // 1.5 × the smallest: a tie, to even (2)
        {1.0009766f, 0x3C01},     {1.00048828125f, 0x3C00},  // a tie between 1 and the next: even
        {1.00146484375f, 0x3C02},  // a tie between 0x3C01 and 0x3C02: even
    };
    // The table's values, ties included, are collected to go through both bulk conversions as
    // well.
    std::vector<float> in;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(float_to_half(c.in), c.out);
        in.push_back(c.in);
    }
    // Tested with isnan because a NaN doesn't compare equal, even to itself.
    EXPECT_TRUE(std::isnan(half_to_float(float_to_half(NAN))));
    // The fast conversion gives the same bits over many values, NaN included.
    for (int i = 0; i < 100000; ++i) in.push_back(std::ldexp(float(i) / 1000.0f - 50.0f, i % 40 - 20));
    in.push_back(NAN);
    in.push_back(-NAN);
    // Both outputs are sized beforehand, as the conversions write into existing storage. The
    // inputs run from magnitudes too small for a half to ones too large, so subnormals and
    // overflow are compared too.
    std::vector<std::uint16_t> fast(in.size()), portable(in.size());
    floats_to_halves(in, fast);
    floats_to_halves_portable(in, portable);
    EXPECT_EQ(fast, portable);
}

TEST(DisplayConversion, ViewsExposureAndTheOddValues) {
    const std::uint16_t grey = float_to_half(0.18f);
    // The sRGB curve takes 0.18 to about 0.461, and × 255 that is 117.7, rounded to 118.
    EXPECT_EQ(view_to_display(grey, View::Srgb, 1.0f), 118);
    // Codes 95 and 685 of a 10-bit scan are the black and white ends of the log view.
    EXPECT_EQ(view_to_display(float_to_half(95.0f / 1023), View::Log, 1.0f), 0);
    EXPECT_EQ(view_to_display(float_to_half(685.0f / 1023), View::Log, 1.0f), 255);
    EXPECT_EQ(view_to_display(float_to_half(0.5f), View::Raw, 1.0f), 128);
    // Exposure is a plain factor, not a number of stops: 0.5 × 2 reaches full white.
    EXPECT_EQ(view_to_display(float_to_half(0.5f), View::Raw, 2.0f), 255);
    EXPECT_EQ(view_to_display(float_to_half(0.01f), View::Rec709, 1.0f), 11);  // 4.5 × 0.01 × 255
    for (View v : {View::Srgb, View::Rec709, View::Log, View::Raw}) {
        SCOPED_TRACE(int(v));
        EXPECT_EQ(view_to_display(0x7E00, v, 1.0f), 0);    // NaN
        EXPECT_EQ(view_to_display(0x7C00, v, 1.0f), 255);  // +inf
        EXPECT_EQ(view_to_display(0xFC00, v, 1.0f), 0);    // -inf
        // The log view is replaced by Raw for this check, so nothing is claimed here about
        // negative values in it.
        EXPECT_EQ(view_to_display(float_to_half(-3.0f), v == View::Log ? View::Raw : v, 1.0f), 0);
        EXPECT_EQ(view_to_display(float_to_half(1.0f), v, 0.0f), 0);  // no light at all
    }
    const auto table = build_display_table(View::Srgb, 1.0f);
    // The last value is alpha. It is 0 here, yet the output is 255, as the display pixel is opaque
    // whatever the frame's alpha.
    const std::uint16_t px[4] = {grey, float_to_half(1.0f), 0, float_to_half(0.0f)};
    EXPECT_EQ(display_pixel_by_table(*table, px), (std::array<std::uint8_t, 4>{118, 255, 0, 255}));
}

TEST(DisplayConversion, LutsBlendBetweenTheirEntries) {
    Lut one_d{.entries = {{0, 0, 0}, {1, 1, 1}}, .size = 2};
    const std::uint16_t half_px[4] = {float_to_half(0.5f), float_to_half(0.5f), float_to_half(0.5f), 0};
    // Halfway between the two entries is 0.5, and 127.5 rounds up to 128.
    EXPECT_EQ(display_pixel_by_lut(one_d, 1.0f, half_px), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    // Exposure goes first; values past the domain clamp to its ends.
    EXPECT_EQ(display_pixel_by_lut(one_d, 4.0f, half_px), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    // With the domain widened to 4, an input of 2.0 lies halfway along the table and gives the
    // same 128 as 0.5 did before.
    Lut ranged = one_d;
    ranged.domain_max = {4, 4, 4};
    const std::uint16_t two[4] = {float_to_half(2.0f), float_to_half(2.0f), float_to_half(2.0f), 0};
    EXPECT_EQ(display_pixel_by_lut(ranged, 1.0f, two), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));

    // An identity 3-D table of 5 points gives each channel back, red fastest.
    Lut identity{.size = 5, .is_3d = true};
    for (int b = 0; b < 5; ++b)
        for (int g = 0; g < 5; ++g)
            for (int r = 0; r < 5; ++r) identity.entries.push_back({r / 4.0f, g / 4.0f, b / 4.0f});
    // half(0.1) is 0.09998: 25.49 rounds to 25.
    const std::uint16_t mixed[4] = {float_to_half(0.1f), float_to_half(0.6f), float_to_half(1.0f), 0};
    // The points are 0.25 apart, so 0.6 falls between the third and fourth and must be blended
    // back to 0.6, or 153.
    EXPECT_EQ(display_pixel_by_lut(identity, 1.0f, mixed), (std::array<std::uint8_t, 4>{25, 153, 255, 255}));
    // A NaN can't choose a table position; it has to come out as black, like the table's first
    // entry.
    const std::uint16_t nan_px[4] = {0x7E00, 0x7E00, 0x7E00, 0};
    EXPECT_EQ(display_pixel_by_lut(identity, 1.0f, nan_px), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(DisplayConversion, AKeptBufferGivesWhatAFreshOneGives) {
    const auto frame_of = [](std::uint32_t w, std::uint32_t h, std::uint16_t seed) {
        Frame f;
        f.width = w;
        f.height = h;
        f.pixels.resize(std::size_t(w) * h * 4);
        // The product is cut to 16 bits. As 7919 is odd and the first frame has 108,000 values,
        // that frame holds all 65,536 bit patterns, NaNs and infinities among them.
        for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = std::uint16_t(i * 7919u + seed);
        return f;
    };
    const auto table = build_display_table(View::Srgb, 1.0f);
    const Lut lut{.entries = {{0, 0, 0}, {1, 0.5f, 0.25f}}, .size = 2};
    std::vector<std::uint8_t> kept;
    // Larger, smaller, the same size again: each conversion stands alone.
    for (auto [w, h] : {std::pair{300u, 90u}, std::pair{7u, 3u}, std::pair{7u, 3u}, std::pair{130u, 400u}}) {
        SCOPED_TRACE(fmt::format("{}x{}", w, h));
        const Frame f = frame_of(w, h, std::uint16_t(w));
        // The same buffer also passes between the table and the LUT conversion, so leftovers of
        // either kind would show. Comparing whole vectors checks the length too: after 300 × 90,
        // the 7 × 3 result must not keep the old tail.
        display_frame_by_table(f, *table, kept);
        EXPECT_EQ(kept, display_frame_by_table(f, *table));
        display_frame_by_lut(f, lut, 2.0f, kept);
        EXPECT_EQ(kept, display_frame_by_lut(f, lut, 2.0f));
    }
}

// Linear light needs the sRGB curve, values already encoded for display go through unchanged, and
// log values need the log view.
TEST(DisplayConversion, AutomaticFollowsTheEncoding) {
    EXPECT_EQ(auto_view(FrameEncoding::Linear), View::Srgb);
    EXPECT_EQ(auto_view(FrameEncoding::Display), View::Raw);
    EXPECT_EQ(auto_view(FrameEncoding::Log), View::Log);
}

}  // namespace
}  // namespace quill
