#pragma once
// The CPU map raster: when no GPU tile renderer exists, each tile is also
// drawn into an RGBA image on its build thread. It reproduces the shading
// that does not depend on the pointer: the Classic cushion light with its
// grid, the Modern radial glow with its hairline edge, and flat fills.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "map/tilelook.hpp"
#include "map/treemap.hpp"

namespace quill {

// One rectangle for the raster, in drawing order.
struct CpuRect {
    MapRect rect;  // layout units, unclipped
    Cushion cushion;
    Rgba colour;
    bool flat = false;  // fill with the colour, no shading
};

// RGBA pixels, rows top to bottom, each row left to right; in memory the
// bytes of a pixel are red, green, blue, alpha.
struct CpuImage {
    std::vector<std::uint32_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float width_f = 0;
    float height_f = 0;

    Rgba at(std::uint32_t x, std::uint32_t y) const;
};

struct RasterSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Pixels per layout unit on each axis. Equal, unless a side was limited
    // to 8,192 pixels: that axis is then squeezed so the image still covers
    // the whole area.
    double scale_x = 1;
    double scale_y = 1;
};

// The image size for an area at a scale: at most 16,000,000 pixels (the
// scale lowered to fit) and at most 8,192 on a side.
RasterSize raster_size(const MapRect& area, double scale);

CpuImage render_cpu_tiles(const MapRect& area, double scale, Rgba background, const TileLookValues& look,
                          std::span<const CpuRect> rects);

// Runs `draw(y0, y1)` over bands of rows [y0, y1) that together make
// 0..height: on the TBB pool when `work` (pixels plus rectangles) is large
// enough, else in one call. Bands never share a row.
void for_each_band(std::uint32_t height, std::size_t work,
                   const std::function<void(std::uint32_t, std::uint32_t)>& draw);

}  // namespace quill
