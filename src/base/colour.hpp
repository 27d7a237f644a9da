#pragma once
// An 8-bit colour: red, green, blue, alpha; the one colour type of the
// settings, the palettes and the map.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quill {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Rgba hex(std::uint32_t rgb) {
    return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
}

// The relative luminance of an opaque colour, 0 (black) to 1 (white), as
// contrast ratios take it: relative_luminance(hex(0xffffff)) == 1.
inline double relative_luminance(Rgba c) {
    auto channel = [](std::uint8_t v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

// The contrast ratio of two opaque colours, 1 to 21; text reads at 4.5 or
// more: contrast_ratio(hex(0), hex(0xffffff)) == 21.
inline double contrast_ratio(Rgba a, Rgba b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace quill
