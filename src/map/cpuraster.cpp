/*
 * Draws map rectangles into an RGBA image on the CPU. raster_size picks the image size and the
 * scale of each axis; render_cpu_tiles then fills the background, rounds each rectangle to pixel
 * edges and hands for_each_band a function that draws a band of rows. Each band walks the whole
 * rectangle list in order, so a later rectangle covers an earlier one. The bands write to one
 * pixel buffer without a lock, which works only because each draw call stays inside its own rows.
 */
#include "map/cpuraster.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace quill {

Rgba CpuImage::at(std::uint32_t x, std::uint32_t y) const {
    const auto b = std::bit_cast<std::array<std::uint8_t, 4>>(pixels[static_cast<std::size_t>(y) * width + x]);
    return Rgba{b[0], b[1], b[2], b[3]};
}

namespace {

// The image holds at most this many pixels, and this many on a side.
constexpr double kRasterMaxPixels = 16'000'000.0;
constexpr std::uint32_t kRasterMaxSide = 8192;

// Pixel value of one RGBA colour, in the image's memory order.
std::uint32_t pixel_of(Rgba c) { return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{c.r, c.g, c.b, c.a}); }

// Saturating conversion of a non-negative pixel count; NaN gives 0.
std::uint32_t saturate_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// Rounds to the nearest pixel edge (halves away from zero) and clamps to 0..limit.
std::uint32_t pixel_edge(double v, std::uint32_t limit) {
    // Two tiles that share a layout edge get the same pixel edge, so no gap or overlap opens
    // between them: an edge at 10.5 becomes 11, which ends the left tile (exclusive) and starts
    // the right one.
    const double r = std::round(v);
    if (!(r > 0)) return 0;
    if (r >= static_cast<double>(limit)) return limit;
    return static_cast<std::uint32_t>(r);
}

std::uint8_t to_channel(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }
std::uint8_t to_channel_f(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// Half-open: x1 and y1 are the first column and row outside, so x0 >= x1 or y0 >= y1 means nothing
// to draw.
struct PixelRect {
    std::uint32_t x0, y0, x1, y1;
};

struct Raster {
    CpuImage& img;
    double ax0, ay0, sx, sy;
    const TileLookValues& look;

    std::uint32_t* row(std::uint32_t y) { return img.pixels.data() + static_cast<std::size_t>(y) * img.width; }

    // Does not clip to a band; the caller must cut the rows first, or two threads could write the
    // same row.
    void fill(const PixelRect& p, std::uint32_t value) {
        for (std::uint32_t y = p.y0; y < p.y1; ++y) std::fill(row(y) + p.x0, row(y) + p.x1, value);
    }

    // Shades the rows of p that lie in [band_y0, band_y1).
    void classic(const PixelRect& p, const CpuRect& r, std::uint32_t band_y0, std::uint32_t band_y1) {
        const std::uint32_t row0 = std::max(p.y0, band_y0), row1 = std::min(p.y1, band_y1);
        const Cushion& c = r.cushion;
        // The surface slope at layout position X is 2 * ax * X + bx, and pixel x has its centre at
        // ax0 + (x + 0.5) / sx. This is split into a step (gx) and a start (hx). With ax 0.01, bx
        // -1, ax0 0 and sx 2, pixel 100 lies at 50.25 and has slope 100 * 0.01 - 0.995 = 0.005.
        const double gx = 2 * c.ax / sx, gy = 2 * c.ay / sy;
        const double hx = 2 * c.ax * (ax0 + 0.5 / sx) + c.bx;
        const double hy = 2 * c.ay * (ay0 + 0.5 / sy) + c.by;
        const double lx = look.sun[0], ly = look.sun[1], lz = look.sun[2];
        const double ambient = look.ambient, diffuse = look.diffuse, brightness = look.brightness;
        const double cr = r.colour.r * brightness, cg = r.colour.g * brightness, cb = r.colour.b * brightness;
        for (std::uint32_t y = row0; y < row1; ++y) {
            const double ny = y * gy + hy;
            const double ny2 = ny * ny + 1;
            const double lit_y = lz - ly * ny;
            std::uint32_t* out = row(y);
            for (std::uint32_t x = p.x0; x < p.x1; ++x) {
                const double nx = x * gx + hx;
                // The normal is (-nx, -ny, 1); its dot product with the sun, over its length, is
                // the cosine. Sides turned away from the sun go negative and are clamped to 0,
                // which leaves them the ambient light alone.
                const double cosine = std::clamp((lit_y - lx * nx) / std::sqrt(nx * nx + ny2), 0.0, 1.0);
                const double i = ambient + diffuse * cosine;
                out[x] = pixel_of(Rgba{to_channel(cr * i), to_channel(cg * i), to_channel(cb * i), 255});
            }
        }
        if (look.grid_on) {
            const std::uint32_t g = pixel_of(look.grid_colour);
            // Only the band holding the tile's first row draws the top line, while each band draws
            // its own part of the left line.
            if (p.y0 >= row0 && p.y0 < row1) std::fill(row(p.y0) + p.x0, row(p.y0) + p.x1, g);
            for (std::uint32_t y = row0; y < row1; ++y) row(y)[p.x0] = g;
        }
    }

    // Draws the rows of p that lie in [band_y0, band_y1).
    void modern(const PixelRect& p, const CpuRect& r, std::uint32_t band_y0, std::uint32_t band_y1) {
        // Sizes come from the whole tile, not the band, so the glow runs on unbroken from one band
        // to the next.
        const std::uint32_t wr = p.x1 - p.x0, hr = p.y1 - p.y0;
        const std::uint32_t row0 = std::max(p.y0, band_y0), row1 = std::min(p.y1, band_y1);
        const float c[3] = {r.colour.r / 255.0f, r.colour.g / 255.0f, r.colour.b / 255.0f};
        if (std::min(wr, hr) < 3) {
            auto dark = [](float v) { return to_channel_f(v * 0.75f * 255.0f); };
            fill(PixelRect{p.x0, row0, p.x1, row1}, pixel_of(Rgba{dark(c[0]), dark(c[1]), dark(c[2]), 255}));
            return;
        }
        const float fw = static_cast<float>(wr), fh = static_cast<float>(hr);
        const float c0x = 0.425f * fw, c0y = 0.4f * fh;
        const float dx = 0.5f * fw - c0x, dy = 0.5f * fh - c0y;
        const float rr = 0.78f * std::max(fw, fh);
        // Negative for each tile drawn here, as the centre offset is small against the radius, so
        // the division by a below never meets zero. A 100 x 100 tile has offset (7.5, 10) and
        // radius 78: a = 156.25 - 6084 = -5927.75.
        const float a = dx * dx + dy * dy - rr * rr;
        float lite[3], dark[3];
        for (int k = 0; k < 3; ++k) {
            lite[k] = c[k] + (1 - c[k]) * 0.38f;
            dark[k] = 0.42f * c[k] - c[k];
        }
        const bool ring = wr >= 7 && hr >= 7;
        for (std::uint32_t y = row0; y < row1; ++y) {
            const float qy = static_cast<float>(y - p.y0) + 0.5f - c0y;
            const float by = qy * dy, qy2 = qy * qy;
            const bool edge_row = ring && (y == p.y0 || y + 1 == p.y1);
            std::uint32_t* out = row(y);
            for (std::uint32_t x = p.x0; x < p.x1; ++x) {
                const float qx = static_cast<float>(x - p.x0) + 0.5f - c0x;
                const float b = qx * dx + by;
                // t is the non-negative root of |q - t * d| = t * rr: 0 at the bright focus, 1 on
                // the outer circle. Since a is negative, subtracting the square root picks that
                // root.
                const float t = std::clamp((b - std::sqrt(std::max(b * b - a * (qx * qx + qy2), 0.0f))) / a, 0.0f, 1.0f);
                const bool edge = edge_row || (ring && (x == p.x0 || x + 1 == p.x1));
                const float shade = edge ? 0.5f : 1.0f;
                std::uint8_t ch[3];
                for (int k = 0; k < 3; ++k) {
                    const float v = t < 0.55f ? lite[k] + (c[k] - lite[k]) * (t / 0.55f)
                                              : c[k] + dark[k] * ((t - 0.55f) / 0.45f);
                    ch[k] = to_channel_f(v * shade * 255.0f);
                }
                out[x] = pixel_of(Rgba{ch[0], ch[1], ch[2], 255});
            }
        }
    }
};

}  // namespace

RasterSize raster_size(const MapRect& area, double scale) {
    const double w = area.width(), h = area.height();
    double s = scale;
    // Pixels grow with the square of the scale, hence the root: 8000 x 8000 units at scale 1 would
    // be 64,000,000 pixels, so s becomes 0.5 and the image 4000 x 4000.
    if (w * h * scale * scale > kRasterMaxPixels) s = std::sqrt(kRasterMaxPixels / (w * h));
    RasterSize out;
    out.scale_x = out.scale_y = s;
    const std::uint32_t full_w = saturate_u32(std::ceil(w * s));
    const std::uint32_t full_h = saturate_u32(std::ceil(h * s));
    out.width = std::max<std::uint32_t>(1, std::min(full_w, kRasterMaxSide));
    out.height = std::max<std::uint32_t>(1, std::min(full_h, kRasterMaxSide));
    // A side cut to the limit would otherwise show only the start of the
    // area stretched over all of it.
    if (full_w > kRasterMaxSide) out.scale_x = kRasterMaxSide / w;
    // The axes are cut independently: an area of 20000 x 100 at scale 1 gives 8192 x 100 pixels,
    // with scale_x 0.4096 and scale_y still 1.
    if (full_h > kRasterMaxSide) out.scale_y = kRasterMaxSide / h;
    return out;
}

CpuImage render_cpu_tiles(const MapRect& area, double scale, Rgba background, const TileLookValues& look,
                          std::span<const CpuRect> rects) {
    const RasterSize size = raster_size(area, scale);
    CpuImage img;
    img.width = size.width;
    img.height = size.height;
    img.width_f = static_cast<float>(size.width);
    img.height_f = static_cast<float>(size.height);
    img.pixels.assign(static_cast<std::size_t>(size.width) * size.height, pixel_of(background));

    // Pixel rectangles in drawing order; each band of rows then draws the
    // rectangles that reach it, in that order, on its own thread. Bands
    // never share a pixel, so the result is the same as one pass.
    std::vector<PixelRect> prects(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const MapRect& m = rects[i].rect;
        prects[i] = PixelRect{pixel_edge((m.x0 - area.x0) * size.scale_x, img.width),
                              pixel_edge((m.y0 - area.y0) * size.scale_y, img.height),
                              pixel_edge((m.x1 - area.x0) * size.scale_x, img.width),
                              pixel_edge((m.y1 - area.y0) * size.scale_y, img.height)};
    }
    const Raster raster{img, area.x0, area.y0, size.scale_x, size.scale_y, look};
    auto draw_band = [&](std::uint32_t band_y0, std::uint32_t band_y1) {
        // The shared raster is const and the drawing methods are not, so each call works on its
        // own copy, which still refers to the same image.
        Raster r = raster;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const PixelRect& full = prects[i];
            if (full.x0 >= full.x1 || full.y0 >= full.y1) continue;
            if (full.y1 <= band_y0 || full.y0 >= band_y1) continue;
            const CpuRect& cr = rects[i];
            if (cr.flat) {
                r.fill(PixelRect{full.x0, std::max(full.y0, band_y0), full.x1, std::min(full.y1, band_y1)},
                       pixel_of(cr.colour));
            } else if (look.modern) {
                r.modern(full, cr, band_y0, band_y1);
            } else {
                r.classic(full, cr, band_y0, band_y1);
            }
        }
    };
    for_each_band(img.height, static_cast<std::size_t>(img.width) * img.height + rects.size() * 16, draw_band);
    return img;
}

void for_each_band(std::uint32_t height, std::size_t work,
                   const std::function<void(std::uint32_t, std::uint32_t)>& draw) {
    if (work < 200'000) {
        draw(0, height);
        return;
    }
    constexpr std::uint32_t kBand = 16;
    const std::uint32_t bands = (height + kBand - 1) / kBand;
    // TBB may pass several bands in one range, so draw must accept any whole number of them.
    // Rounding up keeps a short last band: a height of 100 gives 7 bands, the last being rows 96
    // to 99. The call returns after all ranges are done, so capturing by reference works.
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, bands), [&](const tbb::blocked_range<std::uint32_t>& b) {
        draw(b.begin() * kBand, std::min(height, b.end() * kBand));
    });
}

}  // namespace quill
