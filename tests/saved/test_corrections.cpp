// The corrections applied where saved values are used, as one table over
// the values a damaged or hand-edited record can hold (not-a-number,
// infinities, the extremes of the integer types).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "saved/corrections.hpp"

namespace quill {
namespace {

// Feeds ordinary, borderline and extreme values to the functions that correct saved settings and
// compares the results as text. The overloads of shown turn a result into a string, row does so
// for both the result and the expected value, and one loop compares the pairs. All the calls
// happen while the table is being built, before the first comparison. The memory size is passed in
// by the rows, so they give the same answers on any computer; only the last check asks for the
// real one.
std::string shown(Split s) { return std::string(EnumNames<Split>::names[static_cast<std::size_t>(s)]); }
std::string shown(const Location& l) { return l.dir ? "Dir(" + *l.dir + ")" : "Computer"; }
std::string shown(FrameSize s) { return fmt::format("{}x{}", s.width, s.height); }
// Takes the plain numbers; the overloads above win for their own types. Values are compared by
// their printed form, so 1.0 and 1u would both read "1", and a difference in type alone doesn't
// fail a row.
template <class T>
std::string shown(T v) {
    return fmt::format("{}", v);
}

struct Row {
    std::string label;
    std::string got;
    std::string want;
};
// The two types are separate because a result and its literal often differ, as with a 64-bit
// budget or an unsigned index.
template <class A, class B>
Row row(std::string label, A got, B want) {
    return Row{std::move(label), shown(got), shown(want)};
}

TEST(SavedCorrections, OneTableOfTheValuesInUse) {
    // NaN compares false with everything, so a plain test for "too small" or "too large" lets it
    // through. The rows want a set value for it, such as 0.5 for the split ratio and 320 for the
    // dock height, or the current preview width.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Infinity isn't handled alike everywhere: the dock height stops at the page's limit, 856 of
    // 1000, the transfers height falls back to 190, and the cache budget becomes the largest
    // integer.
    const float inf = std::numeric_limits<float>::infinity();
    // As a tab index this lands on the last tab, 2 of 3. As a budget it is the ceiling, needed
    // because converting a float of 2^64 or more to this type is undefined.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Cache settings count in these units, and 2^34 of them make 2^64 bytes. So 1.6e10 still fits
    // and is multiplied out exactly, while 1e30 goes to the ceiling.
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    // A quarter of this is the 4 GiB wanted for zero, negative and NaN settings. On 2 GiB a
    // quarter would be half a GiB, but the row wants a whole one.
    const std::optional<std::uint64_t> sixteen_gib = 16 * gib;
    const FrameSize hd{1920, 1080};
    // Scale 3 turns 1920x1080 into 640x360 but leaves this frame at 8x8, and frame_scale_in_use
    // then has to report 1, so that the scale and the size agree.
    const FrameSize tiny{8, 8};
    const std::vector<Row> rows{
        row("split ratio 0.05", split_ratio_in_use(0.05f), 0.5f),
        row("split ratio 0.06", split_ratio_in_use(0.06f), 0.06f),
        row("split ratio 0.94", split_ratio_in_use(0.94f), 0.94f),
        row("split ratio 0.95", split_ratio_in_use(0.95f), 0.5f),
        row("split ratio 1.5", split_ratio_in_use(1.5f), 0.5f),
        row("split ratio 0 (a desk's default)", split_ratio_in_use(0.0f), 0.5f),
        row("split ratio NaN", split_ratio_in_use(nan), 0.5f),
        row("preview width 50 keeps the current", preview_width_in_use(50.0f, 300.0f), 300.0f),
        row("preview width 50.5", preview_width_in_use(50.5f, 300.0f), 50.5f),
        row("preview width NaN keeps the current", preview_width_in_use(nan, 300.0f), 300.0f),
        row("last split Single", last_split_in_use(Split::Single), Split::Vertical),
        row("last split Horizontal", last_split_in_use(Split::Horizontal), Split::Horizontal),
        row("two panes with split Single", two_pane_split(Split::Single), Split::Vertical),
        row("tab 7 of 2", active_tab_in_use(7, 2), 1u),
        row("tab 1 of 2", active_tab_in_use(1, 2), 1u),
        row("tab u64 max of 3", active_tab_in_use(most, 3), 2u),
        row("tab of none", active_tab_in_use(5, 0), 0u),
        row("empty pane with a home", empty_pane_tab("/home/ana"), Location::folder("/home/ana")),
        row("empty pane with an empty home", empty_pane_tab(""), Location::computer()),
        row("empty pane without a home", empty_pane_tab(std::nullopt), Location::computer()),
        row("dock height NaN", dock_height_in_use(nan, 1000.0f), 320.0f),
        row("dock height -5", dock_height_in_use(-5.0f, 1000.0f), 140.0f),
        row("dock height 1e9", dock_height_in_use(1e9f, 1000.0f), 856.0f),
        row("dock height inf", dock_height_in_use(inf, 1000.0f), 856.0f),
        row("dock height 200", dock_height_in_use(200.0f, 1000.0f), 200.0f),
        row("dock height on a low page", dock_height_in_use(1e9f, 200.0f), 140.0f),
        row("dock height on a page of NaN", dock_height_in_use(500.0f, nan), 140.0f),
        row("transfers height 50", transfers_height_in_use(50.0f), 90.0f),
        row("transfers height 250", transfers_height_in_use(250.0f), 250.0f),
        row("transfers height NaN", transfers_height_in_use(nan), 190.0f),
        row("transfers height inf", transfers_height_in_use(inf), 190.0f),
        row("at once 0", transfers_at_once(0), 1u),
        row("at once 5", transfers_at_once(5), 5u),
        row("at once 12", transfers_at_once(12), 8u),
        row("at once 255", transfers_at_once(255), 8u),
        row("cache 2.5 GB", frame_budget_bytes(2.5f, sixteen_gib), 5 * gib / 2),
        row("cache -1: a quarter", frame_budget_bytes(-1.0f, sixteen_gib), 4 * gib),
        row("cache 0: a quarter", frame_budget_bytes(0.0f, sixteen_gib), 4 * gib),
        row("cache NaN: a quarter", frame_budget_bytes(nan, sixteen_gib), 4 * gib),
        row("cache -NaN: a quarter", frame_budget_bytes(-nan, sixteen_gib), 4 * gib),
        row("cache inf", frame_budget_bytes(inf, sixteen_gib), most),
        row("cache 1e30", frame_budget_bytes(1e30f, sixteen_gib), most),
        row("cache 1.6e10 (just under 2^64 bytes)", frame_budget_bytes(1.6e10f, sixteen_gib),
            static_cast<std::uint64_t>(1.6e10f) * gib),
        row("automatic on 2 GiB", frame_budget_bytes(0.0f, 2 * gib), gib),
        row("automatic, memory unknown", frame_budget_bytes(0.0f, std::nullopt), 4 * gib),
        row("budget shared by two", frame_budget_share(4 * gib, 2), 2 * gib),
        row("budget shared by none", frame_budget_share(4 * gib, 0), 4 * gib),
        row("fps 0", frame_interval_seconds(0.0f), 1.0),
        row("fps NaN", frame_interval_seconds(nan), 1.0),
        row("fps 0.5", frame_interval_seconds(0.5f), 1.0),
        row("fps 25", frame_interval_seconds(25.0f), 1.0 / 25.0),
        row("scale 0 on 1920x1080", scaled_frame_size(0, hd), hd),
        row("scale 1 on 1920x1080", scaled_frame_size(1, hd), hd),
        row("scale 3 on 1920x1080", scaled_frame_size(3, hd), FrameSize{640, 360}),
        row("scale 4294967295 on 1920x1080", scaled_frame_size(4294967295u, hd), hd),
        row("scale 0 on 8x8", scaled_frame_size(0, tiny), tiny),
        row("scale 2 on 8x8", scaled_frame_size(2, tiny), FrameSize{4, 4}),
        row("scale 3 on 8x8", scaled_frame_size(3, tiny), tiny),
        row("scale 4294967295 on 8x8", scaled_frame_size(4294967295u, tiny), tiny),
        row("scale 3 in use on 8x8", frame_scale_in_use(3, tiny), 1u),
    };
    // EXPECT lets the loop run on after a mismatch, so one run reports every wrong row by its
    // label.
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.label;
    // This computer's memory is known.
    EXPECT_GT(physical_memory_bytes().value_or(0), 0u);
}

}  // namespace
}  // namespace quill
