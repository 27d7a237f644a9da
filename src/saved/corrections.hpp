#pragma once
// The saved records keep every value as it was read; these helpers bring a
// value into range where it is used. None of them fails, and each one gives
// a usable value for anything the notation reads (not-a-number, infinities,
// the extremes of the integer types).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "saved/enums.hpp"
#include "saved/panes.hpp"

namespace quill {

// --- panes and desks --------------------------------------------------------

// The first pane's share of two panes: the stored ratio when it lies
// strictly between 0.05 and 0.95, else an even split (0.5).
float split_ratio_in_use(float stored);

// The preview pane's width: the stored one when it is more than 50 points,
// else the width the pane has now.
float preview_width_in_use(float stored, float current);

// The arrangement that turning two panes on again uses: Single stands for
// Vertical.
Split last_split_in_use(Split stored);

// The arrangement of a desk that shows two panes: Single stands for Vertical.
Split two_pane_split(Split stored);

// The current tab of a pane rebuilt with `tabs` tabs: past the last tab, the
// last one (0 when there are none).
std::size_t active_tab_in_use(std::uint64_t active, std::size_t tabs);

// The one tab of a pane saved without tabs: the home folder (the value of
// $HOME), or the Computer page when there is none.
Location empty_pane_tab(std::optional<std::string_view> home);

// --- panels -----------------------------------------------------------------

// The lowest and the default height of the analysis dock, in points.
inline constexpr float kDockMinHeight = 140.0f;
inline constexpr float kDockDefaultHeight = 320.0f;
// The room the page keeps above the dock.
inline constexpr float kDockPageMargin = 144.0f;

// The dock's height on a page `page_height` points high: at least 140 and
// at most the page less 144 (never below 140). A height that is not a
// number starts from the default.
float dock_height_in_use(float stored, float page_height);

inline constexpr float kTransfersMinHeight = 90.0f;
inline constexpr float kTransfersDefaultHeight = 190.0f;

// The Transfers panel's height: at least 90 points, no maximum; a height
// that is not a finite number gives the default.
float transfers_height_in_use(float stored);

// How many transfers the queue runs at once: 0 counts as 1, more than 8 as 8.
unsigned transfers_at_once(std::uint8_t stored);

// --- the sequence player ----------------------------------------------------

inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The memory decoded frames may use. Above 0, `cache_gb` × 2^30 bytes (at
// most the largest 64-bit value); anything else (0, negative, not a number)
// is automatic: a quarter of the computer's memory, at least 2^30 bytes, or
// 4 × 2^30 bytes when the amount is not known.
std::uint64_t frame_budget_bytes(float cache_gb, std::optional<std::uint64_t> physical_memory);

// The computer's physical memory in bytes; nothing when the system can't
// tell.
std::optional<std::uint64_t> physical_memory_bytes();

// Each played sequence's share of the budget (one, or two when comparing).
std::uint64_t frame_budget_share(std::uint64_t budget, unsigned sequences);

// Seconds between two frames: 1 / max(fps, 1); not a number plays at 1.
double frame_interval_seconds(float fps);

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};

// The divisor frames of `frame`'s size are read with: `scale` when it is 2
// or more and the frame is at least 4 × scale pixels both ways, else 1.
std::uint32_t frame_scale_in_use(std::uint32_t scale, FrameSize frame);

// The size a frame is read at.
FrameSize scaled_frame_size(std::uint32_t scale, FrameSize frame);

}  // namespace quill
