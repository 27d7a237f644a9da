/*
 * Turns stored settings and system figures into usable values, leaving the stored ones untouched.
 * The functions share no state and depend on their arguments alone, except physical_memory_bytes,
 * which asks the system. Its result fits the optional argument of frame_budget_bytes, whose budget
 * frame_budget_share can then divide. scaled_frame_size takes its divisor from frame_scale_in_use,
 * so both agree on when a frame is reduced.
 */
#include "saved/corrections.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quill {

// Not-a-number fails both comparisons and so gives 0.5.
float split_ratio_in_use(float stored) { return stored > 0.05f && stored < 0.95f ? stored : 0.5f; }

float preview_width_in_use(float stored, float current) { return stored > 50.0f ? stored : current; }

Split last_split_in_use(Split stored) { return stored == Split::Single ? Split::Vertical : stored; }

Split two_pane_split(Split stored) { return last_split_in_use(stored); }

std::size_t active_tab_in_use(std::uint64_t active, std::size_t tabs) {
    if (tabs == 0) return 0;
    // Compared in 64 bits before narrowing, so a huge index can't wrap into range.
    return active < tabs ? static_cast<std::size_t>(active) : tabs - 1;
}

Location empty_pane_tab(std::optional<std::string_view> home) {
    if (!home || home->empty()) return Location::computer();
    return Location::folder(std::string(*home));
}

float dock_height_in_use(float stored, float page_height) {
    // max() keeps 140 when the page height is not a number.
    const float highest = std::max(kDockMinHeight, page_height - kDockPageMargin);
    const float height = std::isnan(stored) ? kDockDefaultHeight : stored;
    // clamp needs its bounds in order, which max() ensured: a page of 200 leaves 56, so both
    // bounds are 140.
    return std::clamp(height, kDockMinHeight, highest);
}

float transfers_height_in_use(float stored) {
    if (!std::isfinite(stored)) return kTransfersDefaultHeight;
    return std::max(stored, kTransfersMinHeight);
}

unsigned transfers_at_once(std::uint8_t stored) { return std::clamp<unsigned>(stored, 1, 8); }

std::uint64_t frame_budget_bytes(float cache_gb, std::optional<std::uint64_t> physical_memory) {
    if (cache_gb > 0.0f) {
        // In double, compared before the conversion: a float beyond 2^64
        // (or infinity) converted to an integer would be undefined.
        const double bytes = static_cast<double>(cache_gb) * static_cast<double>(kGiB);
        constexpr double limit = 18446744073709551616.0;  // 2^64
        if (bytes >= limit) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(bytes);
    }
    if (!physical_memory || *physical_memory == 0) return 4 * kGiB;
    // 16 GiB gives 4 GiB; 2 GiB would give half of one and is raised to 1 GiB.
    return std::max(*physical_memory / 4, kGiB);
}

std::optional<std::uint64_t> physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    const auto p = static_cast<std::uint64_t>(pages);
    const auto s = static_cast<std::uint64_t>(page_size);
    // Dividing first detects a product past 64 bits without computing it.
    if (p > std::numeric_limits<std::uint64_t>::max() / s) return std::numeric_limits<std::uint64_t>::max();
    return p * s;
}

std::uint64_t frame_budget_share(std::uint64_t budget, unsigned sequences) {
    // Zero sequences count as one, which avoids dividing by zero.
    return budget / std::max(sequences, 1u);
}

double frame_interval_seconds(float fps) {
    const double rate = fps >= 1.0f ? static_cast<double>(fps) : 1.0;  // false for not-a-number
    return 1.0 / rate;
}

std::uint32_t frame_scale_in_use(std::uint32_t scale, FrameSize frame) {
    if (scale < 2) return 1;
    // 4 × scale in 64 bits: it overflows 32 bits for the largest scales.
    const std::uint64_t least = 4 * static_cast<std::uint64_t>(scale);
    // Scale 4 needs 16 pixels each way: 4096 × 15 stays at 1.
    return frame.width >= least && frame.height >= least ? scale : 1;
}

FrameSize scaled_frame_size(std::uint32_t scale, FrameSize frame) {
    const std::uint32_t n = frame_scale_in_use(scale, frame);
    // The divisor is at least 1, and division drops the remainder: 1001 × 501 at scale 2 gives 500
    // × 250.
    return FrameSize{frame.width / n, frame.height / n};
}

}  // namespace quill
