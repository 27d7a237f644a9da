/*
 * Works only from its arguments: nothing is drawn or kept between calls, so the functions can run
 * in any order.
 */
#include "app/preview/preview_math.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/shell/format.hpp"
#include "scan/categories.hpp"

namespace quill {

float fit_scale(float area_w, float area_h, float w, float h) {
    const float a = area_w / w, b = area_h / h;
    float fit;
    // For finite sizes only 0 / 0 gives NaN. An area of 400 × 300 and a picture of 800 × 400 give
    // 0.5 and 0.75, so 0.5.
    if (std::isnan(a)) fit = b;
    else if (std::isnan(b)) fit = a;
    else fit = std::min(a, b);
    if (std::isnan(fit)) return 1;
    return std::min(fit, 1.0f);
}

ZoomStep zoom_about_pointer(float scale, float pan_x, float pan_y, float dy, std::optional<std::pair<float, float>> p,
                            float cx, float cy) {
    const float z = std::clamp(scale * std::exp(dy / 200.0f), 0.02f, 32.0f);
    ZoomStep out{z, pan_x, pan_y};
    // The pan follows the clamped z, so at either limit nothing drifts. At scale 1 and pan 0, a
    // pointer 100 right of the centre and z = 2 give pan_x = 0 + 100 - 200 = -100.
    if (p && scale > 0) {
        const float dx = p->first - (cx + pan_x), dyp = p->second - (cy + pan_y);
        out.pan_x = pan_x + dx - (z / scale) * dx;
        out.pan_y = pan_y + dyp - (z / scale) * dyp;
    }
    return out;
}

CheckerColours checker_colours(bool dark) {
    const Rgba base = dark ? Rgba{0x26, 0x27, 0x2B, 255} : Rgba{0xFF, 0xFF, 0xFF, 255};
    const Rgba muted = dark ? Rgba{0x96, 0x99, 0xA1, 255} : Rgba{0x5F, 0x64, 0x6D, 255};
    auto mix = [&](float t) {
        auto ch = [&](std::uint8_t b, std::uint8_t m) {
            return static_cast<std::uint8_t>(std::clamp<long>(std::lround(b + (m - b) * t), 0, 255));
        };
        return Rgba{ch(base.r, muted.r), ch(base.g, muted.g), ch(base.b, muted.b), 255};
    };
    // In red, white becomes 236 and 213. In the dark theme the first is the darker one: 51 against
    // 67.
    return {mix(0.12f), mix(0.26f)};
}

bool checker_cells_fit(float w, float h) {
    const double cols = std::ceil(w / 10.0), rows = std::ceil(h / 10.0);
    return cols >= 1 && rows >= 1 && cols * rows <= 40000;
}

std::pair<float, float> quick_look_size(float sw, float sh) {
    return {std::max(0.72f * sw, 420.0f), std::max(0.78f * sh, 320.0f)};
}

// The cut by width comes last and beats the 120: 80 × 100 gives max(55, 120) = 120, then 96.
float preview_picture_height(float w, float h) { return std::min(std::max(0.55f * h, 120.0f), 1.2f * w); }

std::string sound_time_text(double seconds) {
    const auto s = seconds > 0 && std::isfinite(seconds) ? static_cast<std::uint64_t>(seconds) : 0;
    if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace quill
