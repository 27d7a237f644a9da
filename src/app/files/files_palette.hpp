#pragma once
// The thirteen colours the Files and Remote workspaces draw with, one set
// for the light theme and one for the dark, built afresh every frame from
// the visuals in force so a theme change shows in the next frame.
#include <array>
#include <cstdint>

#include "base/colour.hpp"

namespace quill {

struct FilesPalette {
    Rgba panel, side, base, base_alt, inset, line, hover, accent, accent_tint, pressed, text, text_strong, text_muted;
};

// The two sets, light first, each in the field order above.
inline constexpr std::array<Rgba, 26> kFilesPaletteColours{{
    {233, 234, 237, 255}, {242, 243, 245, 255}, {255, 255, 255, 255}, {247, 248, 250, 255}, {255, 255, 255, 255},
    {214, 216, 221, 255}, {236, 238, 242, 255}, {31, 99, 214, 255},   {211, 226, 251, 255}, {226, 228, 233, 255},
    {31, 34, 39, 255},    {11, 12, 14, 255},    {95, 100, 109, 255},
    {27, 28, 31, 255},    {32, 33, 37, 255},    {38, 39, 43, 255},    {41, 42, 47, 255},    {21, 22, 24, 255},
    {54, 56, 61, 255},    {49, 51, 57, 255},    {77, 142, 247, 255},  {44, 69, 110, 255},   {58, 61, 68, 255},
    {220, 221, 224, 255}, {244, 245, 247, 255}, {150, 153, 161, 255},
}};

// The set of the dark visuals or of the light ones.
constexpr FilesPalette files_palette(bool dark) {
    const std::size_t o = dark ? 13 : 0;
    const auto& c = kFilesPaletteColours;
    return FilesPalette{c[o + 0], c[o + 1], c[o + 2],  c[o + 3],  c[o + 4],  c[o + 5], c[o + 6],
                        c[o + 7], c[o + 8], c[o + 9], c[o + 10], c[o + 11], c[o + 12]};
}

// a + (b − a) × t per channel, rounded to the nearest integer and clamped.
constexpr Rgba mix_tone(Rgba a, Rgba b, float t) {
    auto one = [t](std::uint8_t x, std::uint8_t y) {
        float v = static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t + 0.5f;
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        return static_cast<std::uint8_t>(v);
    };
    return Rgba{one(a.r, b.r), one(a.g, b.g), one(a.b, b.b), one(a.a, b.a)};
}

}  // namespace quill
