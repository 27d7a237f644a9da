#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "media/picture_fixtures.hpp"
#include "media/sequence/dpx.hpp"
#include "media/sequence/dpx_writer.hpp"
#include "media/sequence/frame.hpp"

namespace quill {
namespace {

class FrameFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("quill-frame-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

std::vector<std::uint8_t> grey_dpx(std::uint32_t w, std::uint32_t h) {
    testing::DpxSpec s{.width = w, .height = h, .descriptor = 6, .transfer = 2, .bits = 8, .packing = 1};
    std::vector<std::uint32_t> samples(std::size_t(w) * h);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 256;
    return testing::make_dpx(s, samples);
}

TEST_F(FrameFiles, TheExtensionPicksTheDecoderAndTheLayoutTheWords) {
    const auto dpx = grey_dpx(8, 8);
    testing::write_bytes(at("a.0001.DPX"), dpx);
    auto upper = load_frame(at("a.0001.DPX"), 1);
    ASSERT_TRUE(upper) << upper.error();
    EXPECT_EQ(upper->description, "Grey, 8-bit linear DPX");
    EXPECT_EQ(upper->encoding, FrameEncoding::Linear);
    testing::write_bytes(at("a.dpx.bak"), dpx);
    auto bak = load_frame(at("a.dpx.bak"), 1);
    ASSERT_FALSE(bak);
    EXPECT_TRUE(bak.error().starts_with("Couldn't read it: ")) << bak.error();

    testing::write_flat_png(at("p.exr"), 4, 4, 3, 8, 10);
    auto disguised = load_frame(at("p.exr"), 1);
    ASSERT_FALSE(disguised);
    EXPECT_TRUE(disguised.error().starts_with("Couldn't read the image: ")) << disguised.error();

    testing::write_flat_png(at("p.0001.unknown"), 4, 4, 1, 16, 65535);
    auto sniffed = load_frame(at("p.0001.unknown"), 1);
    ASSERT_TRUE(sniffed) << sniffed.error();
    EXPECT_EQ(sniffed->description, "Grey, 16-bit");
    EXPECT_EQ(sniffed->encoding, FrameEncoding::Display);
    EXPECT_EQ(half_to_float(sniffed->pixels[0]), 1.0f);

    testing::write_flat_png(at("rgba.png"), 4, 4, 4, 8, 255);
    EXPECT_EQ(load_frame(at("rgba.png"), 1)->description, "RGB, 8-bit");
    testing::write_exr(at("f.exr"), 4, 4, 0.25f, 0.5f, 2.0f, 1.0f);
    auto exr = load_frame(at("f.exr"), 1);
    ASSERT_TRUE(exr) << exr.error();
    EXPECT_EQ(exr->description, "RGB, float, linear");
    EXPECT_EQ(exr->encoding, FrameEncoding::Linear);
    EXPECT_EQ(half_to_float(exr->pixels[2]), 2.0f);
}

TEST_F(FrameFiles, OnlyRegularFilesWithinTwoGigabytesAreRead) {
    const std::string big = at("big.0001.dpx");
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2'147'483'649LL), 0);  // sparse: nothing is written
        ::close(fd);
    }
    auto too_big = load_frame(big, 1);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "Too big to play.");

    const std::string fifo = at("pipe.0001.dpx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto piped = load_frame(fifo, 1);  // must not wait for a writer
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error(), "Couldn't read it: not a regular file");

    auto missing = load_frame(at("none.png"), 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't read it: No such file or directory");
}

TEST(FrameSize, ShrinksOnlyPicturesFourTimesTheDivisor) {
    struct Case {
        std::uint32_t w, h, scale, out_w, out_h;
    } cases[] = {
        {2048, 1556, 4, 512, 389}, {2048, 1556, 2, 1024, 778}, {12, 40, 4, 12, 40},
        {16, 16, 4, 4, 4},         {15, 16, 4, 15, 16},        {9, 9, 1, 9, 9}, {9, 9, 0, 9, 9},
    };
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
    testing::DpxSpec spec{.width = 7, .height = 5, .descriptor = 52, .transfer = 1, .bits = 10, .packing = 0,
                          .orientation = 3};
    std::vector<std::uint32_t> samples(7 * 5 * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 37) % 1024;
    const auto bytes = testing::make_dpx(spec, samples);
    auto floats = read_dpx(bytes);
    auto frame = frame_from_bytes("x.dpx", bytes, 1);
    ASSERT_TRUE(floats && frame);
    ASSERT_EQ(frame->pixels.size(), floats->pixels.size());
    for (std::size_t i = 0; i < floats->pixels.size(); ++i) EXPECT_EQ(frame->pixels[i], float_to_half(floats->pixels[i]));
    EXPECT_EQ(frame->description, "ABGR, 10-bit log DPX");
    EXPECT_EQ(frame->encoding, FrameEncoding::Log);
}

TEST(FrameSize, TheBoxShrinkAveragesEachBlock) {
    // A 4 × 4 ramp shrunk by 2: each output pixel is its 2 × 2 block's mean.
    std::vector<float> source(16 * 4);
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k) source[i * 4 + k] = float(i);
    std::vector<float> row(2 * 4);
    downscale_rows(1, row, source, 4, 2, 0.25f);
    EXPECT_EQ(row[0], (8 + 9 + 12 + 13) / 4.0f);
    EXPECT_EQ(row[4], (10 + 11 + 14 + 15) / 4.0f);
}

TEST(HalfFloats, RoundToNearestEvenAndKeepInfinityAndNaN) {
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
    std::vector<float> in;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(float_to_half(c.in), c.out);
        in.push_back(c.in);
    }
    EXPECT_TRUE(std::isnan(half_to_float(float_to_half(NAN))));
    // The fast conversion gives the same bits over many values, NaN included.
    for (int i = 0; i < 100000; ++i) in.push_back(std::ldexp(float(i) / 1000.0f - 50.0f, i % 40 - 20));
    in.push_back(NAN);
    in.push_back(-NAN);
    std::vector<std::uint16_t> fast(in.size()), portable(in.size());
    floats_to_halves(in, fast);
    floats_to_halves_portable(in, portable);
    EXPECT_EQ(fast, portable);
}

TEST(DisplayConversion, ViewsExposureAndTheOddValues) {
    const std::uint16_t grey = float_to_half(0.18f);
    EXPECT_EQ(view_to_display(grey, View::Srgb, 1.0f), 118);
    EXPECT_EQ(view_to_display(float_to_half(95.0f / 1023), View::Log, 1.0f), 0);
    EXPECT_EQ(view_to_display(float_to_half(685.0f / 1023), View::Log, 1.0f), 255);
    EXPECT_EQ(view_to_display(float_to_half(0.5f), View::Raw, 1.0f), 128);
    EXPECT_EQ(view_to_display(float_to_half(0.5f), View::Raw, 2.0f), 255);
    EXPECT_EQ(view_to_display(float_to_half(0.01f), View::Rec709, 1.0f), 11);  // 4.5 × 0.01 × 255
    for (View v : {View::Srgb, View::Rec709, View::Log, View::Raw}) {
        SCOPED_TRACE(int(v));
        EXPECT_EQ(view_to_display(0x7E00, v, 1.0f), 0);    // NaN
        EXPECT_EQ(view_to_display(0x7C00, v, 1.0f), 255);  // +inf
        EXPECT_EQ(view_to_display(0xFC00, v, 1.0f), 0);    // -inf
        EXPECT_EQ(view_to_display(float_to_half(-3.0f), v == View::Log ? View::Raw : v, 1.0f), 0);
        EXPECT_EQ(view_to_display(float_to_half(1.0f), v, 0.0f), 0);  // no light at all
    }
    const auto table = build_display_table(View::Srgb, 1.0f);
    const std::uint16_t px[4] = {grey, float_to_half(1.0f), 0, float_to_half(0.0f)};
    EXPECT_EQ(display_pixel_by_table(*table, px), (std::array<std::uint8_t, 4>{118, 255, 0, 255}));
}

TEST(DisplayConversion, LutsBlendBetweenTheirEntries) {
    Lut one_d{.entries = {{0, 0, 0}, {1, 1, 1}}, .size = 2};
    const std::uint16_t half_px[4] = {float_to_half(0.5f), float_to_half(0.5f), float_to_half(0.5f), 0};
    EXPECT_EQ(display_pixel_by_lut(one_d, 1.0f, half_px), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    // Exposure goes first; values past the domain clamp to its ends.
    EXPECT_EQ(display_pixel_by_lut(one_d, 4.0f, half_px), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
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
    EXPECT_EQ(display_pixel_by_lut(identity, 1.0f, mixed), (std::array<std::uint8_t, 4>{25, 153, 255, 255}));
    const std::uint16_t nan_px[4] = {0x7E00, 0x7E00, 0x7E00, 0};
    EXPECT_EQ(display_pixel_by_lut(identity, 1.0f, nan_px), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(DisplayConversion, AutomaticFollowsTheEncoding) {
    EXPECT_EQ(auto_view(FrameEncoding::Linear), View::Srgb);
    EXPECT_EQ(auto_view(FrameEncoding::Display), View::Raw);
    EXPECT_EQ(auto_view(FrameEncoding::Log), View::Log);
}

}  // namespace
}  // namespace quill
