/*
 * Pins the colours of map tiles to exact values, from the single rules up to tile_colour, which
 * combines them. The first tests call the palette, extension, age, change and dimming functions
 * directly. The fixture tests then set fields of one TileColourCaptures and ask for tiles by path,
 * where an empty result means that the tile is hidden. A path lists child positions from the root
 * down, so {2, 1} is the second child of the third child and {} is the root itself.
 */
#include "mapcolours.hpp"

#include <gtest/gtest.h>

#include "categories.hpp"
#include "map_trees.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

// Each cast keeps the low eight bits: for 0xF98686 the shift by 8 leaves 0xF986, which becomes
// 0x86. Alpha is always 255.
Rgba rgb(std::uint32_t hex) {
    return Rgba{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 255};
}

// The sixteen fixed colours go by position alone, so one made-up extension serves for all of them.
// The last argument picks the classic set when true. The order of the tables matters as much as
// their values.
TEST(Palette, ClassicAndModernGoldenValues) {
    const std::uint32_t classic[16] = {0xF98686, 0x86B2F9, 0xD3F986, 0xF986EF, 0x86F9EB, 0xF9CF86, 0xAC86F9, 0x8DF986,
                                       0xF986B7, 0x86D8F9, 0xF2F986, 0xE786F9, 0x86F9CA, 0xF9A786, 0x8694F9, 0xBDF986};
    const std::uint32_t modern[16] = {0xE27AE6, 0xB8D36A, 0x61C9B8, 0x6FE0E0, 0xF0B45F, 0x7AA7F5, 0xF08585, 0xC7A3F5,
                                      0xE8C27A, 0xEF7FB4, 0xD8D06A, 0x9DB0C8, 0x7FD9A0, 0xA68AF0, 0xF28D72, 0x8FC7F0};
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(palette_colour("x", i, true), rgb(classic[i])) << "classic " << i;
        EXPECT_EQ(palette_colour("x", i, false), rgb(modern[i])) << "modern " << i;
    }
}

// From position 16 on, the extension alone decides the colour, so it must come out the same at 16,
// 17 and 500. The classic shade is the modern one with 18 taken off each channel: 0xE5C6D0 gives
// 0xD3B4BE.
TEST(Palette, SoftHashedColoursFromPosition16) {
    struct Case {
        const char* ext;
        std::uint32_t modern, classic;
    };
    const Case cases[] = {
        {"", 0xE5C6D0, 0xD3B4BE},  // hue 341
        {"zip", 0xE5DAC6, 0xD3C8B4},
        {"psd", 0xD6E5C6, 0xC4D3B4},
        {"tmp", 0xE5C6E1, 0xD3B4CF},
    };
    for (const auto& c : cases) {
        for (std::size_t pos : {16u, 17u, 500u}) {
            EXPECT_EQ(palette_colour(c.ext, pos, false), rgb(c.modern)) << c.ext << " at " << pos;
            EXPECT_EQ(palette_colour(c.ext, pos, true), rgb(c.classic)) << c.ext << " at " << pos;
        }
    }
}

// The order of the totals decides, and files without an extension take a place like the others: ""
// is second here and gets the second colour.
TEST(Palette, BuildAssignsByPositionInTheTotals) {
    const std::vector<ExtStat> totals = {{"jpg", 900, 3}, {"", 500, 2}, {"txt", 10, 1}};
    const ExtColourMap map = build_extension_colours(totals, false);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("jpg"), kModernPalette[0]);
    EXPECT_EQ(map.at(""), kModernPalette[1]);
    EXPECT_EQ(map.at("txt"), kModernPalette[2]);
    EXPECT_EQ(build_extension_colours(totals, true).at("jpg"), rgb(0xF98686));
}

TEST(ExtensionColour, LooksUpExactThenLowerCaseThenGrey) {
    const ExtColourMap map = {{"jpg", {1, 2, 3, 255}}, {"Raw", {4, 5, 6, 255}}, {"", {7, 8, 9, 255}}};
    struct Case {
        const char* ext;
        Rgba want;
    };
    const Case cases[] = {
        {"jpg", {1, 2, 3, 255}}, {"JPG", {1, 2, 3, 255}}, {"Raw", {4, 5, 6, 255}},
        {"RAW", kUnknownExtensionColour},  // lower-cased "raw" is not stored either
        {"", {7, 8, 9, 255}},    {"png", kUnknownExtensionColour},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_colour(map, c.ext), c.want) << c.ext;
    EXPECT_EQ(extension_colour({}, ""), kUnknownExtensionColour);
}

// Only a dot with text on both sides starts an extension, and the last such dot counts. A folder
// has none, even when its name looks like a picture's.
TEST(ExtensionColour, ExtensionOfANode) {
    struct Case {
        ScanNode node;
        const char* ext;
    };
    const Case cases[] = {
        {file_node("archive.tar.gz", 1), "gz"}, {file_node(".bashrc", 1), ""}, {file_node("notes.", 1), ""},
        {file_node("README", 1), ""},           {folder_node("pics.jpg", {}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(node_extension(c.node), c.ext) << c.node.name;
}

// Between two stops the channels are blended by the logarithm of the age. Two days fits ln(1 + 2)
// / ln(1 + 7) = 0.528 of the way from the newest colour to the 7-day one, fractions cut off: green
// is 64 + 81 × 0.528 = 106.8, so 106. Future times count as new. For INT64_MIN a plain now - mtime
// would overflow.
TEST(AgeColour, StopsOnALogarithmicScale) {
    const std::int64_t now = 1'750'000'000;
    const std::int64_t day = 86400;
    struct Case {
        const char* what;
        std::int64_t mtime;
        Rgba want;
    };
    const Case cases[] = {
        {"this second", now, {235, 64, 52, 255}},
        {"in the future", now + 1000 * day, {235, 64, 52, 255}},
        {"two days", now - 2 * day, {240, 106, 45, 255}},
        {"exactly 7 days", now - 7 * day, {245, 145, 40, 255}},
        {"exactly 30 days", now - 30 * day, {228, 205, 60, 255}},
        {"exactly a year", now - 365 * day, {95, 185, 90, 255}},
        {"exactly 3 years", now - 1095 * day, {50, 150, 175, 255}},
        {"10 years", now - 3650 * day, {70, 80, 175, 255}},
        {"beyond 3,650 days", now - 3651 * day, kAgeOldestColour},
        {"unknown time (0)", 0, kAgeOldestColour},
        {"far past", INT64_MIN, kAgeOldestColour},
    };
    for (const auto& c : cases) EXPECT_EQ(age_colour(c.mtime, now), c.want) << c.what;
}

// A leaf of the older state; -1 marks an entry that wasn't there, unlike 0, which is an empty one
// that can grow.
ChangeTree change_leaf(std::int64_t old_size) {
    ChangeTree t;
    t.old_size = old_size;
    return t;
}

// Growth is blended by its share of the old size, from {164, 126, 82} at almost nothing to {245,
// 150, 40} at double. The root went from 100 to 130, a share of 0.3, so red is 164 + 81 × 0.3 =
// 188. An old size of 0 allows no such division and gets the full colour at once.
TEST(ChangeColour, NewGrewShrankSame) {
    ChangeTree tree;
    tree.old_size = 100;
    tree.children = {change_leaf(-1), change_leaf(0), change_leaf(1'000'000'000), change_leaf(50), change_leaf(70),
                     change_leaf(10)};
    struct Case {
        const char* what;
        NodePath path;
        std::uint64_t size;
        Rgba want;
    };
    const Case cases[] = {
        {"new", {0}, 5, kChangeNewColour},
        {"grew from 0", {1}, 1, {245, 150, 40, 255}},
        {"grew a little", {2}, 1'000'000'001, {164, 126, 82, 255}},
        {"doubled", {3}, 100, {245, 150, 40, 255}},
        {"shrank", {4}, 60, kChangeShrankColour},
        {"unchanged", {5}, 10, kChangeSameColour},
        {"path leaves the tree", {9}, 10, kChangeSameColour},
        {"root grew by 30 %", {}, 130, {188, 133, 69, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(change_colour(&tree, c.path, c.size), c.want) << c.what;
    EXPECT_EQ(change_colour(nullptr, NodePath{0}, 5), kChangeSameColour);
}

TEST(DimColour, FifteenPercentIncludingAlpha) {
    // 255 × 0.15 = 38.25 is cut to 38, for alpha too.
    EXPECT_EQ(dim_colour({255, 100, 0, 255}), (Rgba{38, 15, 0, 38}));
}

// GoogleTest builds a new fixture for each test, so what one test sets in caps doesn't reach the
// next.
struct TileColourFixture : ::testing::Test {
    ScanNode tree = folder_node("root", {file_node("a.jpg", 5000, 1'700'000'000), file_node("b.TXT", 300),
                                         folder_node("sub", {file_node("c.jpg", 20), file_node("d", 10)})});
    TileColourCaptures caps;

    void SetUp() override {
        caps.ext_colours = {{"jpg", {200, 10, 10, 255}}, {"txt", {10, 200, 10, 255}}};
        caps.now = 1'700'000'000;
    }
    const ScanNode& node(const NodePath& p) { return *node_at(tree, p); }
    // Finds the node and colours it by the same path, which holds only while tiles come from the
    // full tree; for a reduced tree, call tile_colour with both.
    std::optional<TileColour> colour(const NodePath& p) { return tile_colour(caps, node(p), p); }
};

TEST_F(TileColourFixture, TypeModeUsesTheExtensionColour) {
    EXPECT_EQ(colour({0}), (TileColour{{200, 10, 10, 255}, {200, 10, 10, 255}}));
    EXPECT_EQ(colour({1})->draw, (Rgba{10, 200, 10, 255}));  // "TXT" falls back to "txt"
    EXPECT_EQ(colour({2, 1})->draw, kUnknownExtensionColour);
}

// The highlight matches without regard to case. Only draw is dimmed; base keeps the full colour.
TEST_F(TileColourFixture, HighlightDimsEverythingElse) {
    caps.highlight = "JPG";
    EXPECT_EQ(colour({0})->draw, (Rgba{200, 10, 10, 255}));
    EXPECT_EQ(colour({1})->draw, dim_colour({10, 200, 10, 255}));
    EXPECT_EQ(colour({1})->base, (Rgba{10, 200, 10, 255}));
    EXPECT_EQ(colour({2})->draw.a, 38);  // a folder differs from any highlight
}

// The lower limit is inclusive and the upper one exclusive: b.TXT, of exactly 300 bytes, passes
// "at least 300" and is hidden by "below 300". A category mask of 0 and a null pattern restrict
// nothing.
TEST_F(TileColourFixture, FilterHidesTiles) {
    struct Case {
        const char* what;
        std::uint64_t min, max;
        std::uint16_t categories;
        const char* pattern;
        std::vector<bool> visible;  // a.jpg, b.TXT, c.jpg, d
    };
    const Case cases[] = {
        {"max 0 sets no upper limit", 0, 0, 0, nullptr, {true, true, true, true}},
        {"at least 300", 300, 0, 0, nullptr, {true, true, false, false}},
        {"below 300", 0, 300, 0, nullptr, {false, false, true, true}},
        {"images only", 0, 0, category_bit(FileCategory::Image), nullptr, {true, false, true, false}},
        {"pattern", 0, 0, 0, "*.txt", {false, true, false, false}},
    };
    const NodePath paths[] = {{0}, {1}, {2, 0}, {2, 1}};
    for (const auto& c : cases) {
        caps.filter_active = true;
        caps.min_size = c.min;
        caps.max_size = c.max;
        caps.categories = c.categories;
        // The cases share one caps, so a pattern left from an earlier case would go on filtering
        // the later ones.
        caps.pattern.reset();
        if (c.pattern) caps.pattern = std::make_shared<const Pattern>(*Pattern::compile(c.pattern, false, false));
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(colour(paths[i]).has_value(), c.visible[i]) << c.what << " " << i;
    }
}

TEST_F(TileColourFixture, DuplicatesOnlyLooksUpScanTreePaths) {
    auto dups = std::make_shared<NodePathSet>();
    dups->insert(NodePath{2, 0});
    caps.duplicates = dups;
    caps.duplicates_only = true;
    EXPECT_FALSE(colour({0}));
    EXPECT_TRUE(colour({2, 0}));

    // Tiles built from a reduced tree: its position 0 is the full tree's 2.
    auto index = std::make_shared<FilteredIndex>();
    index->positions = {2};
    // Each level has its own index: the outer one turns 0 into 2, the nested one for that folder
    // turns 0 into 0, so {0, 0} becomes {2, 0}, which is in the set. 5 is past the outer index's
    // single entry.
    index->folders.push_back(FilteredFolder{0, FilteredIndex{{0}, {}}});
    caps.path_map = index;
    const ScanNode& c_jpg = node({2, 0});
    EXPECT_TRUE(tile_colour(caps, c_jpg, NodePath{0, 0}));
    EXPECT_FALSE(tile_colour(caps, c_jpg, NodePath{5, 0}));  // not in the reduced tree
}

// The file's time equals caps.now, so its age is zero and it gets the newest colour.
TEST_F(TileColourFixture, AgeAndChangeModes) {
    caps.mode = ColourMode::Age;
    EXPECT_EQ(colour({0})->draw, (Rgba{235, 64, 52, 255}));
    caps.mode = ColourMode::Change;
    EXPECT_EQ(colour({0})->draw, kChangeSameColour);  // no comparison loaded
    auto changes = std::make_shared<ChangeTree>();
    changes->children = {change_leaf(-1)};
    caps.changes = changes;
    EXPECT_EQ(colour({0})->draw, kChangeNewColour);
    EXPECT_EQ(node_colour(ColourMode::Change, caps.ext_colours, changes.get(), node({0}), NodePath{0}, 0),
              kChangeNewColour);
    EXPECT_EQ(node_colour(ColourMode::Type, caps.ext_colours, nullptr, node({2}), NodePath{2}, 0),
              kUnknownExtensionColour);
}

}  // namespace
}  // namespace quill
