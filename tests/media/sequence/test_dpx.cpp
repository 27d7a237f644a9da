/*
 * Checks read_dpx and its small helpers against files that make_dpx builds in memory, so nothing
 * touches the disk. A test fills a DpxSpec, makes samples with ramp or by hand, and compares the
 * decoded floats, description and encoding with values worked out from those same samples. The
 * picture that comes back holds four floats a pixel in RGBA order whatever the file's channels, so
 * the indexes differ between samples and pixels. The failure cases damage one good file or change
 * one field or two of its spec, and compare the whole error sentence.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media/sequence/dpx.hpp"
#include "media/sequence/dpx_writer.hpp"

namespace quill {
namespace {

using testing::DpxSpec;
using testing::make_dpx;

// Distinct sample values within the bit size, in file order.
std::vector<std::uint32_t> ramp(const DpxSpec& s) {
    const std::size_t n = std::size_t(s.width) * s.height * testing::dpx_samples_a_pixel(s.descriptor);
    // 32 bits is handled apart because shifting a 32-bit one by 32 is undefined.
    const std::uint32_t max = s.bits >= 32 ? 0xFFFFFFFFu : (1u << s.bits) - 1;
    std::vector<std::uint32_t> v(n);
    // The modulus is 64-bit, so for 32-bit samples it is 2^32 and doesn't wrap to a division by
    // zero.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint32_t>((i * 2654435761u) % (max + 1ull));
    // The largest code must decode to exactly 1.0, which later tests look for in the first pixel.
    if (!v.empty()) v[0] = max;
    return v;
}

TEST(Dpx, EveryBitSizeAndPackingReadsBackInBothByteOrders) {
    const std::pair<int, int> kinds[] = {{8, 0}, {8, 1}, {8, 2}, {10, 0}, {10, 1}, {10, 2},
                                         {12, 0}, {12, 1}, {12, 2}, {16, 0}, {16, 1}, {16, 2}};
    for (auto [bits, packing] : kinds) {
        for (bool little : {false, true}) {
            SCOPED_TRACE(::testing::Message() << bits << "-bit packing " << packing << (little ? " LE" : " BE"));
            DpxSpec s{.little = little, .bits = std::uint8_t(bits), .packing = std::uint16_t(packing)};
            const auto samples = ramp(s);
            auto image = read_dpx(make_dpx(s, samples));
            ASSERT_TRUE(image) << image.error();
            ASSERT_EQ(image->width, 3u);
            ASSERT_EQ(image->height, 2u);
            // Full scale is the largest code, not the number of codes: 1023 for 10 bits, so code
            // 1023 gives 1.0.
            const float divisor = bits < 16 ? float((1u << bits) - 1) : 65535.0f;
            for (std::size_t p = 0; p < 6; ++p) {
                for (int k = 0; k < 3; ++k) EXPECT_EQ(image->pixels[p * 4 + k], float(samples[p * 3 + k]) / divisor);
                EXPECT_EQ(image->pixels[p * 4 + 3], 1.0f);
            }
            EXPECT_EQ(image->description, fmt::format("RGB, {}-bit log DPX", bits));
            EXPECT_EQ(image->encoding, FrameEncoding::Log);
        }
    }
}

TEST(Dpx, RowsTakeTheirWordsAndStartOnWordBoundaries) {
    EXPECT_EQ(dpx_row_bytes(6144, 10, 1), 8192u);      // a 2048-wide RGB scan: 2,048 words
    EXPECT_EQ(dpx_row_bytes(6144, 10, 0), 1920u * 4);  // packed: 1,920 words
    // Nine bytes round up to 12; nine 12-bit samples at two bytes take 18, rounded up to 20.
    EXPECT_EQ(dpx_row_bytes(9, 8, 0), 12u);
    EXPECT_EQ(dpx_row_bytes(9, 12, 1), 20u);
    // Zero is the answer for a layout with no row size, here 32-bit samples and packing 3.
    EXPECT_EQ(dpx_row_bytes(9, 32, 0), 0u);
    EXPECT_EQ(dpx_row_bytes(9, 10, 3), 0u);
}

// Packing 1 holds the 12 bits at the top of a 16-bit word and packing 2 at the bottom, so 4095 is
// stored as 0xFFF0 or 0x0FFF. Both must decode to the same floats.
TEST(Dpx, TwelveBitFilledMethodsGiveThePicture) {
    DpxSpec a{.bits = 12, .packing = 1};
    DpxSpec b{.bits = 12, .packing = 2};
    const auto samples = ramp(a);
    auto ia = read_dpx(make_dpx(a, samples));
    auto ib = read_dpx(make_dpx(b, samples));
    ASSERT_TRUE(ia && ib);
    EXPECT_EQ(ia->pixels, ib->pixels);
}

TEST(Dpx, OrientationFlipsAndMirrors) {
    // Grey 8-bit, 3 × 2: file rows (1 2 3) (4 5 6).
    const std::vector<std::uint32_t> samples{1, 2, 3, 4, 5, 6};
    struct Case {
        std::uint16_t orientation;
        // Orientation 1 reverses the samples in a row, 2 reverses the order of the rows, and 3
        // does both.
        std::vector<std::uint32_t> picture;  // rows from the top
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6}}, {1, {3, 2, 1, 6, 5, 4}}, {2, {4, 5, 6, 1, 2, 3}},
        {3, {6, 5, 4, 3, 2, 1}}, {5, {1, 2, 3, 4, 5, 6}},  // transposed ones read as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        DpxSpec s{.descriptor = 6, .transfer = 4, .bits = 8, .packing = 1, .orientation = c.orientation};
        auto image = read_dpx(make_dpx(s, samples));
        ASSERT_TRUE(image) << image.error();
        for (std::size_t p = 0; p < 6; ++p) EXPECT_EQ(image->pixels[p * 4], float(c.picture[p]) / 255.0f);
        EXPECT_EQ(image->description, "Grey, 8-bit video DPX");
        EXPECT_EQ(image->encoding, FrameEncoding::Display);
    }
}

TEST(Dpx, AbgrAndGreyGoToTheirChannels) {
    DpxSpec abgr{.width = 1, .height = 1, .descriptor = 52, .transfer = 2, .bits = 16, .packing = 1};
    auto a = read_dpx(make_dpx(abgr, {100, 200, 300, 400}));  // alpha, blue, green, red
    ASSERT_TRUE(a) << a.error();
    // The file's order is turned round to RGBA, so the last sample, 400, comes first.
    EXPECT_EQ(a->pixels, (std::vector<float>{400 / 65535.0f, 300 / 65535.0f, 200 / 65535.0f, 100 / 65535.0f}));
    EXPECT_EQ(a->description, "ABGR, 16-bit linear DPX");

    DpxSpec grey{.width = 1, .height = 1, .descriptor = 6, .transfer = 2, .bits = 16, .packing = 1};
    auto g = read_dpx(make_dpx(grey, {32768}));
    ASSERT_TRUE(g);
    const float v = 32768 / 65535.0f;
    EXPECT_EQ(g->pixels, (std::vector<float>{v, v, v, 1.0f}));
    EXPECT_EQ(g->description, "Grey, 16-bit linear DPX");
    EXPECT_EQ(g->encoding, FrameEncoding::Linear);
}

TEST(Dpx, TheLastRowNeedsNoPaddingAndAMissingElementOffsetFallsBack) {
    DpxSpec s{.bits = 8, .packing = 1, .pad_last_row = false};
    const auto bytes = make_dpx(s, ramp(s));
    // Three RGB pixels are 9 bytes: the first row is padded to 12 and the last stays at 9.
    EXPECT_EQ(bytes.size(), 2048u + 12 + 9);
    EXPECT_TRUE(read_dpx(bytes));

    DpxSpec zero{.bits = 10, .packing = 1, .element_offset = 0, .file_offset = 1024};
    auto image = read_dpx(make_dpx(zero, ramp(zero)));
    ASSERT_TRUE(image) << image.error();
    // The ramp starts with the largest code, so 1.0 here shows that the data was found at byte
    // 1024 through the file offset.
    EXPECT_EQ(image->pixels[0], 1.0f);
}

TEST(Dpx, EachFailureHasItsSentence) {
    DpxSpec good;
    const auto whole = make_dpx(good, ramp(good));
    // `n` must not pass the end of `whole`, which is 2072 bytes: the 2048-byte header and two rows
    // of three words.
    const auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(whole.begin(), whole.begin() + n); };
    const auto with = [&](DpxSpec s) { return make_dpx(s, ramp(s)); };
    DpxSpec wide = good;
    wide.width = 16385;
    DpxSpec zero_wide = good;
    zero_wide.width = 0;
    DpxSpec rle = good;
    rle.encoding = 1;
    DpxSpec odd = good;
    odd.descriptor = 100;
    DpxSpec floats = good;
    floats.bits = 32;
    floats.packing = 1;
    DpxSpec bad_packing = good;
    bad_packing.packing = 3;
    // A header that claims the largest picture over 2 KB of data: refused
    // before the picture's memory is taken.
    auto huge_bytes = whole;
    // These are the low two bytes of the big-endian width and height, so 0x40 and 0 make 0x4000.
    // That is one below the width refused above, so the size check passes and the missing data has
    // to be noticed instead.
    for (std::size_t at : {772u, 776u}) huge_bytes[at + 2] = 0x40, huge_bytes[at + 3] = 0;  // 16,384
    huge_bytes.resize(4096);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {"3 bytes", {'S', 'D', 'P'}, "This isn't a DPX file."},
        {"magic", {'P', 'N', 'G', ' ', 0, 0}, "This isn't a DPX file."},
        {"769 bytes", cut(769), "The DPX header is cut short."},
        {"770 bytes", cut(770), "The DPX header is cut short."},
        {"775 bytes", cut(775), "The DPX header is cut short."},
        {"779 bytes", cut(779), "The DPX header is cut short."},
        {"800 bytes", cut(800), "The DPX header is cut short."},
        {"wide", with(wide), "A DPX of 16385 × 2 can't be played."},
        {"zero", with(zero_wide), "A DPX of 0 × 2 can't be played."},
        {"rle", with(rle), "Run-length encoded DPX files aren't supported."},
        {"descriptor", with(odd), "DPX image type 100 isn't supported."},
        {"offset", cut(2000), "The DPX image data is missing."},
        {"mid-row", cut(whole.size() - 5), "The DPX image data is cut short."},
        {"32-bit", with(floats), "32-bit DPX (packing 1) isn't supported."},
        {"packing 3", with(bad_packing), "10-bit DPX (packing 3) isn't supported."},
        {"huge", huge_bytes, "The DPX image data is cut short."},
    };
    // The header cuts fall inside or just after a field: 769 bytes hold half the orientation, 775
    // and 779 lack the last byte of the width and height, and 800 stops before the descriptor. At
    // 2000 bytes the header is complete but the data offset of 2048 lies past the end, which has
    // its own sentence.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = read_dpx(c.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
    }
}

TEST(Dpx, HeaderValuesAreCheckedAgainstTheBytes) {
    const std::vector<std::uint8_t> b{1, 2, 3, 4};
    EXPECT_EQ(*dpx_u32_at(b, DpxOrder::Big, 0), 0x01020304u);
    EXPECT_EQ(*dpx_u32_at(b, DpxOrder::Little, 0), 0x04030201u);
    EXPECT_EQ(*dpx_u16_at(b, DpxOrder::Big, 2), 0x0304u);
    EXPECT_FALSE(dpx_u16_at(b, DpxOrder::Big, 3));
    EXPECT_FALSE(dpx_u32_at(b, DpxOrder::Big, 1));
    EXPECT_FALSE(dpx_u8_at(b, 4));
    // Adding 4 to this offset wraps round to 2, which would look in range if the end were computed
    // before it was compared.
    EXPECT_FALSE(dpx_u32_at(b, DpxOrder::Big, SIZE_MAX - 1));
}

}  // namespace
}  // namespace quill
