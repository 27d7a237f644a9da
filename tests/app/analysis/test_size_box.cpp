// The size box's typed input, text and conversion, the Sizes histogram's
// ranges and the duplicate candidates' walk, on a small tree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/analysis/size_box.hpp"
#include "base/units.hpp"
#include "scan/categories.hpp"
#include "support/map_trees.hpp"
#include "app/drawn_items.hpp"
#include "gui/harness.hpp"
#include <imgui.h>

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

// Checks how typed sizes, byte counts and labels convert into one another, how a tree's files are
// sorted into size ranges, and how large files are collected with their paths. A second part draws
// the size box and a long row list in a headless window and types into the box. The unit setting
// is shared global state that parsing reads, so tests that switch it must put Binary back; this
// fixture does so after each of its tests.
class SizeBox : public ::testing::Test {
protected:
    void TearDown() override { set_active_size_units(SizeUnits::Binary); }
};

TEST_F(SizeBox, TypedTextFollowsTheUnitSetting) {
    struct Case {
        SizeUnits units;
        const char* text;
        std::optional<std::uint64_t> bytes;  // none: the value stays
    };
    // A bare number counts as megabytes: "500" is 500 * 1024 * 1024 = 524,288,000 in Binary and
    // 500,000,000 in Decimal. Empty text and "off" in any case mean 0, while unreadable text gives
    // no value at all. Both unit systems share one cap of 10^15 bytes, so 2000 TB is cut in half.
    const Case cases[] = {
        {SizeUnits::Binary, "500", 524'288'000},
        {SizeUnits::Decimal, "500", 500'000'000},
        {SizeUnits::Binary, "2 GB", 2'147'483'648},
        {SizeUnits::Decimal, "2 GB", 2'000'000'000},
        {SizeUnits::Binary, "", 0},
        {SizeUnits::Binary, "off", 0},
        {SizeUnits::Binary, " OFF ", 0},
        {SizeUnits::Binary, "0", 0},
        {SizeUnits::Binary, "5 parsecs", std::nullopt},
        {SizeUnits::Binary, "lots", std::nullopt},
        {SizeUnits::Decimal, "2000 TB", 1'000'000'000'000'000},
        {SizeUnits::Binary, "99999999999999999999999 TB", 1'000'000'000'000'000},
    };
    for (const Case& c : cases) {
        set_active_size_units(c.units);
        const std::optional<double> v = typed_size_box_value(c.text);
        ASSERT_EQ(v.has_value(), c.bytes.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(size_box_bytes(*v), *c.bytes) << c.text;
        }
    }
}

TEST_F(SizeBox, TheValueBecomesBytesSafely) {
    // Converting a NaN, negative or too large double straight to an unsigned integer is undefined
    // in C++, so these inputs must be clamped to 0 or the maximum first.
    EXPECT_EQ(size_box_bytes(std::nan("")), 0u);
    EXPECT_EQ(size_box_bytes(-5), 0u);
    EXPECT_EQ(size_box_bytes(-std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ(size_box_bytes(1e30), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(size_box_bytes(std::numeric_limits<double>::infinity()), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(size_box_bytes(1023.9), 1023u);
    EXPECT_EQ(size_box_text(0), "off");
    // Half a byte truncates to 0 bytes, so it reads as "off" like a true zero.
    EXPECT_EQ(size_box_text(0.5), "off");
    EXPECT_EQ(size_box_text(500), "500 B");
    EXPECT_EQ(size_box_text(524'288'000), "500.0 MB");
    // Dragging: 1 % per point, never less than 64 KiB per point.
    EXPECT_EQ(size_box_speed(0), 65536);
    // One percent of 100e9 is 1e9, well over the floor; the floor applies below 6,553,600 bytes.
    EXPECT_NEAR(size_box_speed(100e9), 1e9, 1);
}

TEST(SizeHistogram, BucketEdgesAndKinds) {
    EXPECT_EQ(size_bucket_of(0), 0u);
    EXPECT_EQ(size_bucket_of(1023), 0u);
    EXPECT_EQ(size_bucket_of(1024), 1u);
    // The last range starts at exactly 10 * 1024^3 bytes and has no upper end.
    EXPECT_EQ(size_bucket_of(10'737'418'239ull), 7u);
    EXPECT_EQ(size_bucket_of(10'737'418'240ull), 8u);
    EXPECT_EQ(size_bucket_of(std::numeric_limits<std::uint64_t>::max()), 8u);
    const ScanNode tree = folder_node("r", {file_node("a.mp3", 1023), file_node("b.mkv", 1024), file_node("c.txt", 1024),
                                       folder_node("sub", {file_node("d.mp3", 10'737'418'240ull)})});
    SizeBuckets all{};
    // A mask of 0 means no category filter, so all four files count, including the one in the
    // subfolder.
    size_histogram(tree, 0, all);
    EXPECT_EQ(all[0], (SizeBucket{1, 1023}));
    EXPECT_EQ(all[1], (SizeBucket{2, 2048}));
    EXPECT_EQ(all[8], (SizeBucket{1, 10'737'418'240ull}));
    SizeBuckets av{};
    size_histogram(tree, category_bit(FileCategory::Audio) | category_bit(FileCategory::Video), av);
    EXPECT_EQ(av[1], (SizeBucket{1, 1024}));  // the .txt is left out
    // The buckets are added to.
    size_histogram(tree, 0, av);
    // a.mp3 was counted once by the filtered call and again by this one.
    EXPECT_EQ(av[0].files, 2u);
}

TEST(LargeFiles, DepthFirstWithPathsAboveTheThreshold) {
    const ScanNode tree = folder_node("r", {folder_node("big", {file_node("one.bin", 3'000'000), file_node("small.bin", 10)}),
                                       file_node("mb.bin", 1'048'576), file_node("empty", 0)});
    // Tree order: big (3,000,010), mb.bin, empty.
    std::vector<LargeFile> out;
    NodePath path;
    std::string fs = "/data";
    // The walk uses path and fs as working buffers and must hand both back as it got them, since
    // the second call below reuses them.
    collect_large_files(tree, 1'048'576, path, fs, out);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(fs, "/data");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (LargeFile{{0, 0}, "/data/big/one.bin", 3'000'000}));
    // A file exactly at the threshold is included, and the path holds child indexes from the root.
    EXPECT_EQ(out[1], (LargeFile{{1}, "/data/mb.bin", 1'048'576}));
    out.clear();
    collect_large_files(tree, 1, path, fs, out);
    EXPECT_EQ(out.size(), 3u);  // every file but the empty one
    for (const LargeFile& f : out) EXPECT_NE(f.fs_path, "/data/empty");
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// A window with one size box and a list of 10,000 rows.
class SizeFrames final : public gui::Application {
public:
    void update(gui::Frame& frame) override {
        frame.panels->panel(gui::PanelSide::Top, "box", {.min_size = 40}, [&] {
            if (size_box("least", size)) ++changes;
        });
        frame.panels->central("rows", [&] {
            // The callback gets a half-open range, and its rows must be 20 high to match the row
            // height passed here.
            row_list("list", 20, 10000, [&](std::size_t first, std::size_t end) {
                drawn_first = first;
                drawn_end = end;
                for (std::size_t i = first; i < end; ++i) ImGui::Dummy(ImVec2(10, 20));
            });
        });
    }
    void save(SettingsStore&) override {}
    std::uint64_t size = 1'048'576;
    int changes = 0;
    std::size_t drawn_first = 0, drawn_end = 0;
};

TEST(SizeBoxWidget, AClickLetsTheUserTypeAndBadTextKeepsTheSize) {
    set_active_size_units(SizeUnits::Decimal);
    gui::Harness h;
    SizeFrames frames;
    h.set_app(&frames);
    h.frames(2);
    const auto box = testing::drawn_in_window(h, "##panel-box", "least", "##drag");
    ASSERT_TRUE(box);
    const float x = (box->min_x + box->max_x) / 2, y = (box->min_y + box->max_y) / 2;
    // Clicking switches the box to text entry; the old text is then selected and erased so the new
    // text replaces it, and Enter commits. Frames run between the steps so that each input is
    // handled before the next.
    auto type_into = [&](const std::string& text) {
        h.click(x, y);
        h.frames(2);
        h.key(gui::Key::A, gui::kCtrl);
        h.frame();
        h.key(gui::Key::Backspace);
        h.frame();
        h.type(text);
        h.frame();
        h.key(gui::Key::Enter);
        h.frames(2);
    };
    type_into("2 GB");
    EXPECT_EQ(frames.size, 2'000'000'000u);
    // The whole edit reports a single change, on commit and not per keystroke.
    EXPECT_EQ(frames.changes, 1);
    type_into("lots");
    EXPECT_EQ(frames.size, 2'000'000'000u);
    type_into("off");
    EXPECT_EQ(frames.size, 0u);
    set_active_size_units(SizeUnits::Binary);
    // Only the rows in view are drawn.
    EXPECT_EQ(frames.drawn_first, 0u);
    // The bounds are loose because the count depends on the window height: 10 rows take 200 points
    // and 60 take 1,200, far from all 10,000.
    EXPECT_GT(frames.drawn_end, 10u);
    EXPECT_LT(frames.drawn_end, 60u);
}

}  // namespace
}  // namespace quill
