#pragma once
// An 8-bit colour: red, green, blue, alpha; the one colour type of the
// settings, the palettes and the map.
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

}  // namespace quill
