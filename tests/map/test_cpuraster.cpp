/*
 * These tests render small lists of rects into a CPU image and compare single pixels with expected
 * colours. raster_size picks the pixel size for an area, render_cpu_tiles paints the rects in list
 * order over the background, and look values from Settings choose Classic or Modern shading. Two
 * helpers repeat the shading formulas pixel by pixel, and because the comparisons are exact to the
 * byte, they must change together with the raster.
 */
#include "map/cpuraster.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quill {
namespace {

constexpr Rgba kBackground{45, 45, 45, 255};

// The grid colour is unlike any tile or background colour here, so a grid pixel cannot be mistaken
// for shading.
TileLookValues classic_look(bool grid = false) {
    Settings s;
    s.tile_style = TileStyle::Classic;
    s.show_grid = grid;
    s.grid_color = Rgba{10, 20, 30, 255};
    return look_values(s);
}

// Relies on Modern being the style of default Settings; another default would break the glow test.
TileLookValues modern_look() { return look_values(Settings{}); }

TEST(RasterSize, CapsPixelsAndSides) {
    struct Case {
        MapRect area;
        double scale;
        std::uint32_t w, h;
    };
    // 100 M pixels are brought down to 16 M by scaling both sides by sqrt(0.16) = 0.4. The side
    // limit works on one axis alone: 20,000 becomes 8,192 while the height stays 10. An empty area
    // or a NaN or negative scale still yields one pixel, never a zero-sized image.
    const Case cases[] = {
        {{0, 0, 10000, 10000}, 1, 4000, 4000},  // 16 M pixels at most
        {{0, 0, 20000, 10}, 1, 8192, 10},       // 8,192 a side
        {{0, 0, 100.2, 50}, 1, 101, 50},        // rounded up
        {{0, 0, 100, 50}, 2, 200, 100},
        {{5, 5, 5, 5}, 1, 1, 1},  // degenerate: one pixel
        {{0, 0, 100, 50}, std::nan(""), 1, 1},
        {{0, 0, 100, 50}, -3, 1, 1},
    };
    for (const auto& c : cases) {
        const RasterSize got = raster_size(c.area, c.scale);
        EXPECT_EQ(got.width, c.w) << c.area.width() << " x " << c.area.height() << " at " << c.scale;
        EXPECT_EQ(got.height, c.h) << c.area.width() << " x " << c.area.height() << " at " << c.scale;
    }
    // The scale reported is the one really used, 4000 / 10000, not the 1 that was asked for.
    EXPECT_DOUBLE_EQ(raster_size({0, 0, 10000, 10000}, 1).scale_x, 0.4);
    const CpuImage img = render_cpu_tiles({0, 0, 10000, 10000}, 1, kBackground, classic_look(), {});
    EXPECT_EQ(img.pixels.size(), 4000u * 4000u);
    EXPECT_EQ(img.width_f, 4000.0f);
}

TEST(RasterSize, ALimitedSideStillCoversTheWholeArea) {
    // A rect at the far right end of a 20,000-unit strip lands in the last
    // pixels of the 8,192-pixel image, not beyond it.
    const MapRect area{0, 0, 20000, 10};
    // The final true marks the rect as flat, so its colour arrives unshaded and can be compared
    // directly. At the requested scale of 1 it would start at column 19,000, outside the image.
    const CpuRect end{{19000, 0, 20000, 10}, {}, {200, 0, 0, 255}, true};
    const CpuImage img = render_cpu_tiles(area, 1, kBackground, classic_look(), {&end, 1});
    ASSERT_EQ(img.width, 8192u);
    EXPECT_EQ(img.at(8191, 5), (Rgba{200, 0, 0, 255}));
    EXPECT_EQ(img.at(7790, 5), (Rgba{200, 0, 0, 255}));  // 19,000 × 0.4096 = 7,782.4
    EXPECT_EQ(img.at(7770, 5), kBackground);
}

TEST(CpuRaster, PixelEdgesRoundHalfAwayFromZero) {
    const MapRect area{0, 0, 10, 4};
    const Rgba red{255, 0, 0, 255};
    struct Case {
        double x0, x1;
        std::uint32_t first, end;  // columns covered: [first, end)
    };
    // 2.5 becomes 3, where rounding half to even would give 2. Edges outside the area are clipped
    // after rounding: -4 starts at column 0 and 30 ends at 10. Equal first and end stand for no
    // columns.
    const Case cases[] = {
        {2.5, 5.49, 3, 5},
        {2.49, 5.5, 2, 6},
        {3.2, 3.4, 0, 0},  // both edges round to column 3: nothing
        {-4, 1.5, 0, 2},
        {8.6, 30, 9, 10},
    };
    for (const auto& c : cases) {
        const CpuRect r{{c.x0, 0, c.x1, 4}, {}, red, true};
        const CpuImage img = render_cpu_tiles(area, 1, kBackground, classic_look(), {&r, 1});
        for (std::uint32_t x = 0; x < 10; ++x) {
            const bool inside = x >= c.first && x < c.end;
            EXPECT_EQ(img.at(x, 1), inside ? red : kBackground) << c.x0 << ".." << c.x1 << " column " << x;
        }
    }
}

TEST(CpuRaster, FlatRectsKeepTheirColourAndGetNoGrid) {
    const Rgba hidden{24, 24, 24, 255};
    // The half-transparent alpha must come out as 128: a flat rect replaces the pixel and is not
    // blended with the background.
    const Rgba marker{255, 214, 90, 128};
    const CpuRect rects[] = {{{0, 0, 5, 5}, {}, hidden, true}, {{5, 0, 10, 5}, {}, marker, true}};
    const CpuImage img = render_cpu_tiles({0, 0, 10, 5}, 1, kBackground, classic_look(true), rects);
    for (std::uint32_t y = 0; y < 5; ++y) {
        // The grid is switched on, and (0, 0) is where a shaded tile would show it, in both its
        // top row and left column.
        EXPECT_EQ(img.at(0, y), hidden);
        EXPECT_EQ(img.at(4, y), hidden);
        EXPECT_EQ(img.at(5, y), marker);
    }
}

// The Classic light at one pixel, as the raster computes it.
Rgba classic_expected(const CpuRect& r, const MapRect& area, double s, const TileLookValues& look, int x, int y) {
    const Cushion& c = r.cushion;
    // The slope of ax·x² + bx·x at the pixel's centre, in layout units. With x = 12, s = 2 and an
    // area starting at 10, the sample lies at 10 + 12.5 / 2 = 16.25.
    const double nx = 2 * c.ax * (area.x0 + (x + 0.5) / s) + c.bx;
    const double ny = 2 * c.ay * (area.y0 + (y + 0.5) / s) + c.by;
    // Cosine of the angle between the sun and the surface normal (-nx, -ny, 1), with the root
    // normalising the latter. Slopes facing away clamp to 0 and keep just the ambient part.
    const double cosine =
        std::clamp((look.sun[2] - look.sun[0] * nx - look.sun[1] * ny) / std::sqrt(nx * nx + ny * ny + 1), 0.0, 1.0);
    const double i = look.ambient + look.diffuse * cosine;
    auto ch = [&](std::uint8_t v) {
        // The cast truncates, so rounding here would be off by one on many pixels. The clamp comes
        // first because converting an out-of-range double to a byte is undefined.
        return static_cast<std::uint8_t>(std::clamp(v * static_cast<double>(look.brightness) * i, 0.0, 255.0));
    };
    return Rgba{ch(r.colour.r), ch(r.colour.g), ch(r.colour.b), 255};
}

TEST(CpuRaster, ClassicShadingFollowsTheCushion) {
    const MapRect area{10, 20, 42, 44};
    const double s = 2;
    CpuRect r{{12, 22, 40, 42}, {}, {180, 120, 60, 255}, false};
    // Two ridges add up in one cushion: one over the whole area, then a lower one over the rect
    // itself, 0.38 × 0.91 = 0.3458.
    add_ridge(r.cushion, {10, 20, 42, 44}, 0.38);
    add_ridge(r.cushion, r.rect, 0.38 * 0.91);
    const TileLookValues look = classic_look();
    const CpuImage img = render_cpu_tiles(area, s, kBackground, look, {&r, 1});
    ASSERT_EQ(img.width, 64u);
    ASSERT_EQ(img.height, 48u);
    // At 2 pixels per unit the rect covers columns 4..59 and rows 4..43, so every sample lies
    // inside it.
    for (int y = 4; y < 44; y += 3) {
        for (int x = 4; x < 60; x += 5) {
            EXPECT_EQ(img.at(x, y), classic_expected(r, area, s, look, x, y)) << x << "," << y;
        }
    }
    // Lit from the top left: the top-left corner is brighter than the bottom right.
    EXPECT_GT(img.at(12, 10).r, img.at(52, 40).r);
    EXPECT_EQ(img.at(0, 0), kBackground);
}

TEST(CpuRaster, ClassicGridDrawsTopRowAndLeftColumn) {
    const TileLookValues look = classic_look(true);
    const Rgba grid{10, 20, 30, 255};
    const CpuRect r{{2, 2, 8, 6}, {}, {200, 200, 200, 255}, false};
    const CpuImage img = render_cpu_tiles({0, 0, 10, 8}, 1, kBackground, look, {&r, 1});
    for (int x = 2; x < 8; ++x) EXPECT_EQ(img.at(x, 2), grid) << x;
    for (int y = 2; y < 6; ++y) EXPECT_EQ(img.at(2, y), grid) << y;
    // The bottom-right pixel stays shaded: the right and bottom edges get no line of their own.
    EXPECT_NE(img.at(7, 5), grid);
    EXPECT_NE(img.at(3, 3), grid);

    // In a one-pixel tile the top row and left column are that pixel, so nothing of the tile's
    // colour is left.
    const CpuRect dot{{4, 4, 5, 5}, {}, {200, 200, 200, 255}, false};
    const CpuImage one = render_cpu_tiles({0, 0, 10, 8}, 1, kBackground, look, {&dot, 1});
    EXPECT_EQ(one.at(4, 4), grid);
}

// The Modern glow at one pixel of a rect of wr x hr pixels.
Rgba modern_expected(Rgba colour, std::uint32_t wr, std::uint32_t hr, std::uint32_t px, std::uint32_t py) {
    const float fw = static_cast<float>(wr), fh = static_cast<float>(hr);
    if (std::min(wr, hr) < 3) {
        auto d = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v / 255.0f * 0.75f * 255.0f, 0.f, 255.f)); };
        return Rgba{d(colour.r), d(colour.g), d(colour.b), 255};
    }
    // The glow is a radial gradient with its focus up and left of the middle, at (0.425 w, 0.4 h),
    // and an outer circle centred on the rect with radius 0.78 of the longer side.
    const float c0x = 0.425f * fw, c0y = 0.4f * fh;
    const float dx = 0.5f * fw - c0x, dy = 0.5f * fh - c0y;
    const float rr = 0.78f * std::max(fw, fh);
    const float a = dx * dx + dy * dy - rr * rr;
    const float qx = px + 0.5f - c0x, qy = py + 0.5f - c0y;
    const float b = qx * dx + qy * dy;
    // t solves |q - t·d| = t·rr, the circle through this pixel. The focus lies inside the outer
    // circle, so a is negative and the minus root is the one that gives t ≥ 0.
    const float t = std::clamp((b - std::sqrt(std::max(b * b - a * (qx * qx + qy * qy), 0.0f))) / a, 0.0f, 1.0f);
    const bool ring = wr >= 7 && hr >= 7 && (px == 0 || py == 0 || px + 1 == wr || py + 1 == hr);
    auto ch = [&](std::uint8_t v8) {
        const float c = v8 / 255.0f;
        const float lite = c + (1 - c) * 0.38f;
        // Three colour stops: lightened at t = 0, the plain colour at 0.55, and 0.42 of it at 1.
        // For c = 0.5 that is 0.69, 0.5 and 0.21.
        const float v = t < 0.55f ? lite + (c - lite) * (t / 0.55f) : c + (0.42f * c - c) * ((t - 0.55f) / 0.45f);
        return static_cast<std::uint8_t>(std::clamp(v * (ring ? 0.5f : 1.0f) * 255.0f, 0.0f, 255.0f));
    };
    return Rgba{ch(colour.r), ch(colour.g), ch(colour.b), 255};
}

TEST(CpuRaster, ModernGlowWithItsRingFromSevenBySeven) {
    const Rgba colour{226, 122, 230, 255};
    struct Case {
        std::uint32_t w, h;
        bool ring;
    };
    for (const Case c : {Case{7, 7, true}, Case{6, 20, false}, Case{20, 6, false}, Case{30, 12, true},
                         Case{2, 9, false}}) {
        // Whole-number edges make the pixel size exactly w by h; the offset (3, 2) is added back
        // when reading the image.
        const CpuRect r{{3, 2, 3.0 + c.w, 2.0 + c.h}, {}, colour, false};
        const CpuImage img = render_cpu_tiles({0, 0, 40, 30}, 1, kBackground, modern_look(), {&r, 1});
        for (std::uint32_t y = 0; y < c.h; ++y) {
            for (std::uint32_t x = 0; x < c.w; ++x) {
                ASSERT_EQ(img.at(3 + x, 2 + y), modern_expected(colour, c.w, c.h, x, y))
                    << c.w << "x" << c.h << " at " << x << "," << y;
            }
        }
        if (c.w >= 3 && c.h >= 3) {
            // The ring halves the outermost pixels only from 7 x 7 on.
            const Rgba corner = img.at(3, 2 + c.h / 2);
            // Both samples are on the middle row, the first in the outermost column and the second
            // beside it. The glow changes little between them, so a drop below 0.75 can only come
            // from the halving ring.
            const Rgba inner = img.at(4, 2 + c.h / 2);
            EXPECT_EQ(corner.r < inner.r * 0.75, c.ring) << c.w << "x" << c.h;
        }
    }
    // Under 3 pixels on a side: the colour at 0.75, flat.
    const CpuRect thin{{0, 0, 2, 10}, {}, {200, 100, 40, 255}, false};
    const CpuImage img = render_cpu_tiles({0, 0, 10, 10}, 1, kBackground, modern_look(), {&thin, 1});
    EXPECT_EQ(img.at(1, 5), (Rgba{150, 75, 30, 255}));
}

TEST(CpuRaster, LaterRectsOverwriteEarlierOnes) {
    // The second rect lies wholly inside the first, so (7, 7) shows which one was painted last.
    const CpuRect rects[] = {{{0, 0, 10, 10}, {}, {1, 2, 3, 255}, true}, {{5, 5, 10, 10}, {}, {9, 9, 9, 255}, true}};
    const CpuImage img = render_cpu_tiles({0, 0, 10, 10}, 1, kBackground, classic_look(), rects);
    EXPECT_EQ(img.at(2, 2), (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(img.at(7, 7), (Rgba{9, 9, 9, 255}));
    // The texture upload reads the pixels as bytes: red first, alpha last.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(img.pixels.data());
    // Byte 0 is the red of the first pixel, {1, 2, 3, 255}, and byte 3 its alpha.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 255);
}

}  // namespace
}  // namespace quill
