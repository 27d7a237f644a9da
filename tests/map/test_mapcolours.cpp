/*
 * Pins down how a node of a scanned tree gets its tile colour, and how settings and filter become
 * one tile look. The colour functions are tried first on their own, by extension, age and change,
 * then through tile_colour, where a filled TileColourCaptures decides whether a tile is drawn and
 * whether it is dimmed. Later tests go from Settings and TileLookInputs to look values, a 64-bit
 * look key, match sets with their markers, and the TileLook that bundles them. Nodes are named
 * throughout by paths of child positions, so the order of children in the sample trees matters.
 * The last test measures label contrast on these same colours.
 */
#include "map/mapcolours.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cmath>
#include <functional>

#include "scan/categories.hpp"
#include "support/map_trees.hpp"
#include "map/tilelook.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

// Unpacks 0xRRGGBB into an opaque colour. The casts keep just the low eight bits of each shifted
// value, so 0xF98686 gives {249, 134, 134, 255}.
Rgba rgb(std::uint32_t hex) {
    return Rgba{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 255};
}

TEST(Palette, ClassicAndModernGoldenValues) {
    // The extension passed below is "x" for all 16 positions, so the differing colours can come
    // only from the position. A change to either table shows here as a changed literal.
    const std::uint32_t classic[16] = {0xF98686, 0x86B2F9, 0xD3F986, 0xF986EF, 0x86F9EB, 0xF9CF86, 0xAC86F9, 0x8DF986,
                                       0xF986B7, 0x86D8F9, 0xF2F986, 0xE786F9, 0x86F9CA, 0xF9A786, 0x8694F9, 0xBDF986};
    const std::uint32_t modern[16] = {0xE27AE6, 0xB8D36A, 0x61C9B8, 0x6FE0E0, 0xF0B45F, 0x7AA7F5, 0xF08585, 0xC7A3F5,
                                      0xE8C27A, 0xEF7FB4, 0xD8D06A, 0x9DB0C8, 0x7FD9A0, 0xA68AF0, 0xF28D72, 0x8FC7F0};
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(palette_colour("x", i, true), rgb(classic[i])) << "classic " << i;
        EXPECT_EQ(palette_colour("x", i, false), rgb(modern[i])) << "modern " << i;
    }
}

TEST(Palette, SoftHashedColoursFromPosition16) {
    // From position 16 on the fixed palettes are used up and the colour follows from the extension
    // alone: 16, 17 and 500 must agree. In these rows the classic colour is the modern one with 18
    // less in each channel, as in 0xE5 - 0x12 = 0xD3.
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

TEST(Palette, BuildAssignsByPositionInTheTotals) {
    // The index in this list picks the palette slot, not the extension or the byte count as such.
    // The entry without an extension takes up a slot like the others, so "txt" lands on slot 2
    // rather than 1.
    const std::vector<ExtStat> totals = {{"jpg", 900, 3}, {"", 500, 2}, {"txt", 10, 1}};
    const ExtColourMap map = build_extension_colours(totals, false);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("jpg"), kModernPalette[0]);
    EXPECT_EQ(map.at(""), kModernPalette[1]);
    EXPECT_EQ(map.at("txt"), kModernPalette[2]);
    EXPECT_EQ(build_extension_colours(totals, true).at("jpg"), rgb(0xF98686));
}

// The lower-case step changes the name asked for, never the names stored. "JPG" therefore finds
// "jpg", while "Raw" can be reached only by its exact spelling.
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
    // With an empty map even the entry for files without an extension is absent, so the lookup
    // ends on the grey instead of failing.
    EXPECT_EQ(extension_colour({}, ""), kUnknownExtensionColour);
}

TEST(ExtensionColour, ExtensionOfANode) {
    struct Case {
        ScanNode node;
        const char* ext;
    };
    // Only the part after the last dot counts, a leading dot starts no extension, and a trailing
    // dot leaves an empty one. The folder row shows that a dot in a folder's name is ignored, so a
    // folder never takes a file type's colour.
    const Case cases[] = {
        {file_node("archive.tar.gz", 1), "gz"}, {file_node(".bashrc", 1), ""}, {file_node("notes.", 1), ""},
        {file_node("README", 1), ""},           {folder_node("pics.jpg", {}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(node_extension(c.node), c.ext) << c.node.name;
}

// Colours are interpolated between fixed stops by the logarithm of the age. Two days fits ln(1 +
// 2) / ln(1 + 7) = 0.528 of the way from the first stop to the 7-day stop: green is 64 + 81 ×
// 0.528 = 106.8, cut to 106. A linear scale would give 87.
TEST(AgeColour, StopsOnALogarithmicScale) {
    const std::int64_t now = 1'750'000'000;
    const std::int64_t day = 86400;
    struct Case {
        const char* what;
        std::int64_t mtime;
        Rgba want;
    };
    // The rows also fix the edges. A future time counts as brand new, and 0 means unknown, not
    // 1970. For INT64_MIN the plain difference now - mtime does not fit in 64 bits, so the age has
    // to be settled without relying on that subtraction.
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

// Makes a childless entry of the comparison tree. An old size of -1 marks an item that was not
// there before, which differs from 0, an item that existed and was empty.
ChangeTree change_leaf(std::int64_t old_size) {
    ChangeTree t;
    t.old_size = old_size;
    return t;
}

TEST(ChangeColour, NewGrewShrankSame) {
    ChangeTree tree;
    tree.old_size = 100;
    // Positions here are the first step of the paths below: path {3} reads old size 50 and is
    // compared with the size given in its row.
    tree.children = {change_leaf(-1), change_leaf(0), change_leaf(1'000'000'000), change_leaf(50), change_leaf(70),
                     change_leaf(10)};
    struct Case {
        const char* what;
        NodePath path;
        std::uint64_t size;
        Rgba want;
    };
    // Growth mixes between {164, 126, 82} for the slightest increase and {245, 150, 40} once the
    // size has doubled. The root went from 100 to 130, so it lies 0.3 of the way: red 164 + 81 ×
    // 0.3 = 188.3, cut to 188. Growth from 0 has no ratio and takes the full colour.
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
    // Without a comparison tree nothing can be called new or grown, so the neutral colour comes
    // back for any size.
    EXPECT_EQ(change_colour(nullptr, NodePath{0}, 5), kChangeSameColour);
}

TEST(DimColour, FifteenPercentIncludingAlpha) {
    // Each channel is multiplied by 0.15 and cut to a whole number: 255 gives 38.25, so 38, and
    // 100 gives 15. Alpha shrinks along with the colour, so the tile also lets more of the
    // background through.
    EXPECT_EQ(dim_colour({255, 100, 0, 255}), (Rgba{38, 15, 0, 38}));
}

// Shared setup for tile_colour. The paths are {0} a.jpg, {1} b.TXT, {2} sub, {2, 0} c.jpg and {2,
// 1} d, and each test changes caps before asking for colours.
struct TileColourFixture : ::testing::Test {
    ScanNode tree = folder_node("root", {file_node("a.jpg", 5000, 1'700'000'000), file_node("b.TXT", 300),
                                         folder_node("sub", {file_node("c.jpg", 20), file_node("d", 10)})});
    TileColourCaptures caps;

    void SetUp() override {
        caps.ext_colours = {{"jpg", {200, 10, 10, 255}}, {"txt", {10, 200, 10, 255}}};
        // Equal to the modification time of a.jpg, which makes its age zero and its colour the
        // newest one in the age test.
        caps.now = 1'700'000'000;
    }
    // Dereferences the lookup directly, so the path must name a node that exists in the tree.
    const ScanNode& node(const NodePath& p) { return *node_at(tree, p); }
    // An empty result means that the filter hides the tile. That is why tests of hiding look at
    // has_value and tests of colour go straight through the arrow.
    std::optional<TileColour> colour(const NodePath& p) { return tile_colour(caps, node(p), p); }
};

TEST_F(TileColourFixture, TypeModeUsesTheExtensionColour) {
    // With no highlight set, draw and base are the same colour.
    EXPECT_EQ(colour({0}), (TileColour{{200, 10, 10, 255}, {200, 10, 10, 255}}));
    EXPECT_EQ(colour({1})->draw, (Rgba{10, 200, 10, 255}));  // "TXT" falls back to "txt"
    // d has no extension and the fixture's map has no entry for that, hence the grey.
    EXPECT_EQ(colour({2, 1})->draw, kUnknownExtensionColour);
}

TEST_F(TileColourFixture, HighlightDimsEverythingElse) {
    // Upper case on purpose: the highlight is compared without regard to case and still picks
    // a.jpg.
    caps.highlight = "JPG";
    EXPECT_EQ(colour({0})->draw, (Rgba{200, 10, 10, 255}));
    EXPECT_EQ(colour({1})->draw, dim_colour({10, 200, 10, 255}));
    // base keeps the undimmed colour, so whoever needs the file type's real colour must read base
    // and not draw.
    EXPECT_EQ(colour({1})->base, (Rgba{10, 200, 10, 255}));
    EXPECT_EQ(colour({2})->draw.a, 38);  // a folder differs from any highlight
}

TEST_F(TileColourFixture, FilterHidesTiles) {
    struct Case {
        const char* what;
        std::uint64_t min, max;
        std::uint16_t categories;
        const char* pattern;
        std::vector<bool> visible;  // a.jpg, b.TXT, c.jpg, d
        std::optional<NodePath> folder = std::nullopt;
    };
    // The size range includes its minimum and excludes its maximum: b.TXT, with exactly 300 bytes,
    // passes "at least 300" and fails "below 300". A category mask of 0 sets no limit. A folder
    // restricts the pattern to files directly inside it, so with the root given, c.jpg in sub
    // stays hidden; with no folder the pattern is tried anywhere.
    const Case cases[] = {
        {"max 0 sets no upper limit", 0, 0, 0, nullptr, {true, true, true, true}},
        {"at least 300", 300, 0, 0, nullptr, {true, true, false, false}},
        {"below 300", 0, 300, 0, nullptr, {false, false, true, true}},
        {"images only", 0, 0, category_bit(FileCategory::Image), nullptr, {true, false, true, false}},
        {"pattern", 0, 0, 0, "*.txt", {false, true, false, false}},
        {"pattern in sub", 0, 0, 0, "*.jpg", {false, false, true, false}, NodePath{2}},
        {"pattern at the top", 0, 0, 0, "*.jpg", {true, false, false, false}, NodePath{}},
    };
    const NodePath paths[] = {{0}, {1}, {2, 0}, {2, 1}};
    for (const auto& c : cases) {
        caps.filter_active = true;
        caps.min_size = c.min;
        caps.max_size = c.max;
        caps.categories = c.categories;
        // caps lives across the rows, so each filter field is written again for each of them.
        // Without the reset, a row that has no pattern could inherit one from the row before it.
        caps.pattern.reset();
        if (c.pattern) caps.pattern = std::make_shared<const Pattern>(*Pattern::compile(c.pattern, false, false));
        caps.folder = c.folder;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(colour(paths[i]).has_value(), c.visible[i]) << c.what << " " << i;
    }
}

TEST_F(TileColourFixture, DuplicatesOnlyLooksUpScanTreePaths) {
    auto dups = std::make_shared<NodePathSet>();
    // The set holds paths of the full scan tree. Until a path map is given, a tile's own path is
    // looked up as it is.
    dups->insert(NodePath{2, 0});
    caps.duplicates = dups;
    caps.duplicates_only = true;
    EXPECT_FALSE(colour({0}));
    EXPECT_TRUE(colour({2, 0}));

    // Tiles built from a reduced tree: its position 0 is the full tree's 2.
    auto index = std::make_shared<FilteredIndex>();
    index->positions = {2};
    // The nested index covers the children of sub. A tile path {0, 0} is thus translated step by
    // step, 0 to 2 and then 0 to 0, giving {2, 0}, which is in the set. Looking up {0, 0} directly
    // would find nothing.
    index->folders.push_back(FilteredFolder{0, FilteredIndex{{0}, {}}});
    caps.path_map = index;
    const ScanNode& c_jpg = node({2, 0});
    EXPECT_TRUE(tile_colour(caps, c_jpg, NodePath{0, 0}));
    EXPECT_FALSE(tile_colour(caps, c_jpg, NodePath{5, 0}));  // not in the reduced tree
}

// Runs the same node through the other two modes and then through node_colour, which takes the
// mode and its data as arguments and knows no filter or highlight.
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
    // A folder yields no extension, so Type mode has only the unknown grey for it.
    EXPECT_EQ(node_colour(ColourMode::Type, caps.ext_colours, nullptr, node({2}), NodePath{2}, 0),
              kUnknownExtensionColour);
}

// --- tile look ----------------------------------------------------------------

std::uint64_t openssl_siphash13(const std::vector<std::uint8_t>& data) {
    // Computes the reference value with OpenSSL's SipHash. Its defaults are 2 compression and 4
    // finalisation rounds with a 16-byte result, so the rounds and the size have to be set to get
    // the 1-3 variant with 8 bytes.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EXPECT_NE(mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    unsigned int c_rounds = 1, d_rounds = 3;
    std::size_t size = 8;
    // The parameters hold pointers to the locals above and not their values, so those locals must
    // stay alive until EVP_MAC_init has read them.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
    const unsigned char key[16] = {};
    EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
    EVP_MAC_update(ctx, data.data(), data.size());
    unsigned char out[8];
    std::size_t len = 0;
    EVP_MAC_final(ctx, out, &len, sizeof out);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    std::uint64_t v = 0;
    // SipHash gives its result with the lowest byte first. Going from out[7] down to out[0] puts
    // out[0] into the lowest eight bits on a machine of any byte order.
    for (int i = 7; i >= 0; --i) v = (v << 8) | out[i];
    return v;
}

TEST(SipHash13, MatchesOpenSsl) {
    // SipHash reads 8-byte words and packs the remainder together with the length into a last one.
    // The sizes therefore sit on and beside multiples of 8, with 0 for a message that has no full
    // word.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 63u, 64u, 200u}) {
        std::vector<std::uint8_t> data(n);
        // Wraps modulo 256, so i = 7 gives 270 - 256 = 14. Since 37 is odd, no byte value repeats
        // within the 200 bytes, and swapped or skipped bytes would change the hash.
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        EXPECT_EQ(siphash13(data), openssl_siphash13(data)) << n << " bytes";
    }
}

// cushion moves light from ambient to diffuse: 0 gives 1 and 0, full cushion gives 0 and 1. While
// the grid is off its colour is zeroed as well, whatever the settings hold.
TEST(LookValues, FromTheSettings) {
    Settings s;
    s.cushion = 0;
    s.brightness = 0.6f;
    TileLookValues v = look_values(s);
    EXPECT_FLOAT_EQ(v.ambient, 1);
    EXPECT_FLOAT_EQ(v.diffuse, 0);
    EXPECT_FLOAT_EQ(v.brightness, 0.826f);
    EXPECT_EQ(v.grid_on, 0u);
    EXPECT_EQ(v.grid_colour, (Rgba{0, 0, 0, 0}));
    EXPECT_TRUE(v.modern);

    // Starts again from the defaults, so that the brightness and cushion set above do not leak
    // into the second half.
    s = Settings{};
    s.cushion = 2;  // clamped to 1
    s.show_grid = true;
    s.grid_color = {1, 2, 3, 4};
    s.light_level = LightLevel::Strong;
    s.tile_style = TileStyle::Classic;
    v = look_values(s);
    EXPECT_FLOAT_EQ(v.ambient, 0);
    EXPECT_FLOAT_EQ(v.diffuse, 1);
    EXPECT_FLOAT_EQ(v.brightness, 0.88f / 0.6f * 0.826f / 0.8f);
    EXPECT_EQ(v.grid_colour, (Rgba{1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(v.light_intensity, 1.6f);
    EXPECT_FALSE(v.modern);
    // The sun direction has unit length. Its components before scaling have sizes 1, 1 and 10, and
    // 1 + 1 + 100 = 102.
    const float n = std::sqrt(102.0f);
    EXPECT_FLOAT_EQ(v.sun[0], -1 / n);
    EXPECT_FLOAT_EQ(v.sun[2], 10 / n);
}

// Returns a fresh Pattern object at each call. Tests use this to show that two patterns with equal
// text and flags count as equal although they are different objects. The text must be one that
// compiles, as the result is dereferenced at once.
std::shared_ptr<const Pattern> compiled(const char* text, bool case_sensitive = false) {
    return std::make_shared<const Pattern>(*Pattern::compile(text, case_sensitive, false));
}

TEST(LookKey, EveryKeyedInputChangesIt) {
    const Settings base_settings;
    TileLookInputs base;
    // A base other than the default, so that the row which sets 4 shows one generation giving way
    // to the next.
    base.ext_colour_generation = 3;
    const std::uint64_t k0 = look_key(base_settings, base);
    EXPECT_EQ(look_key(base_settings, base), k0) << "equal inputs give an equal key";

    using Change = std::function<void(Settings&, TileLookInputs&)>;
    struct Case {
        const char* what;
        Change change;
    };
    auto match_set = std::make_shared<const MatchStats>();
    // Each row changes one input, or one group that belongs together. Some rows use the same
    // number in different fields, such as 1 for both min and max size, so a key that mixed in
    // values without telling the fields apart would fail here.
    const Case cases[] = {
        {"extension colours", [](Settings&, TileLookInputs& i) { i.ext_colour_generation = 4; }},
        {"highlight", [](Settings&, TileLookInputs& i) { i.highlight = "jpg"; }},
        {"empty highlight", [](Settings&, TileLookInputs& i) { i.highlight = ""; }},
        {"min size", [](Settings&, TileLookInputs& i) { i.min_size = 1; }},
        {"max size", [](Settings&, TileLookInputs& i) { i.max_size = 1; }},
        {"categories", [](Settings&, TileLookInputs& i) { i.categories = 4; }},
        {"pattern", [](Settings&, TileLookInputs& i) { i.pattern = compiled("*.jpg"); }},
        {"duplicates only", [](Settings&, TileLookInputs& i) { i.duplicates_only = true; }},
        {"colour mode", [](Settings&, TileLookInputs& i) { i.mode = ColourMode::Age; }},
        {"brightness", [](Settings& s, TileLookInputs&) { s.brightness = 0.5f; }},
        {"cushion", [](Settings& s, TileLookInputs&) { s.cushion = 0.5f; }},
        {"height", [](Settings& s, TileLookInputs&) { s.height = 0.5f; }},
        {"scale", [](Settings& s, TileLookInputs&) { s.scale = 0.5f; }},
        {"light x", [](Settings& s, TileLookInputs&) { s.light_x = 0.5f; }},
        {"light y", [](Settings& s, TileLookInputs&) { s.light_y = 0.5f; }},
        {"grid", [](Settings& s, TileLookInputs&) { s.show_grid = true; }},
        {"grid colour", [](Settings& s, TileLookInputs&) { s.grid_color.g = 9; }},
        {"tile style", [](Settings& s, TileLookInputs&) { s.tile_style = TileStyle::Classic; }},
        {"filtered view", [](Settings&, TileLookInputs& i) {
             i.has_filtered_view = true;
             i.filtered_tree_id = 7;
         }},
        {"valid match set", [match_set](Settings&, TileLookInputs& i) {
             // The set counts only if match_filter agrees with the active filter. Without the
             // matching minimum of 5 the set would stay out of the key, and this row would merely
             // repeat the one for the minimum size.
             i.min_size = 5;
             i.match_set = match_set;
             i.match_filter.min_size = 5;
             i.match_set_id = 9;
         }},
    };
    // Starts with the base key and collects each new one, so the rows must differ from each other
    // and not just from the base.
    std::vector<std::uint64_t> seen{k0};
    for (const auto& c : cases) {
        // Fresh copies for each row keep one change from carrying over into the next.
        Settings s = base_settings;
        TileLookInputs in = base;
        c.change(s, in);
        const std::uint64_t k = look_key(s, in);
        EXPECT_NE(k, k0) << c.what;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), k), 0) << c.what;
        seen.push_back(k);
    }
}

TEST(LookKey, NewTreesAndMatchSetsGetNewIdsEvenAtAReusedAddress) {
    // Identities come from ids never given twice, so a new filtered tree that
    // lands where a freed one lived still changes the key.
    const Settings s;
    TileLookInputs a, b;
    a.has_filtered_view = b.has_filtered_view = true;
    a.filtered_tree_id = new_record_id();
    b.filtered_tree_id = new_record_id();
    EXPECT_NE(a.filtered_tree_id, b.filtered_tree_id);
    EXPECT_NE(look_key(s, a), look_key(s, b));

    TileLookInputs m1, m2;
    m1.min_size = m2.min_size = 10;
    // The filters have to agree, or the sets would be ignored and the two keys would come out
    // equal.
    m1.match_filter.min_size = m2.match_filter.min_size = 10;
    // Both inputs share one object, so the address cannot tell them apart and the ids alone must
    // make the keys differ.
    m1.match_set = m2.match_set = std::make_shared<const MatchStats>();
    m1.match_set_id = new_record_id();
    m2.match_set_id = new_record_id();
    EXPECT_NE(look_key(s, m1), look_key(s, m2));
}

TEST(LookKey, PatternTermsAndFlagsEnterTheKey) {
    const Settings s;
    TileLookInputs a, b, c;
    a.pattern = compiled("*.jpg");
    b.pattern = compiled("*.jpg", true);
    c.pattern = compiled("*.png");
    EXPECT_NE(look_key(s, a), look_key(s, b));
    EXPECT_NE(look_key(s, a), look_key(s, c));
    TileLookInputs a2;
    a2.pattern = compiled("*.jpg");
    // The key is taken from what the pattern says and not from where it lives: compiling the same
    // text again must not cause a new look.
    EXPECT_EQ(look_key(s, a), look_key(s, a2));
}

TEST(MatchSet, ValidOnlyForTheFilterItWasComputedFor) {
    const Settings s;
    TileLookInputs in;
    in.min_size = 100;
    in.match_set = std::make_shared<const MatchStats>();
    in.match_filter.min_size = 50;  // computed for an older filter
    in.match_set_id = 5;
    // The set was computed for a minimum of 50 while 100 is active. It is then treated as absent:
    // there is no match function, and the key equals that of inputs without a set.
    EXPECT_FALSE(match_set_valid(in));
    EXPECT_FALSE(make_tile_look(s, in).match_fn);
    TileLookInputs without = in;
    without.match_set.reset();
    EXPECT_EQ(look_key(s, in), look_key(s, without)) << "no match set enters the key";

    in.match_filter.min_size = 100;
    EXPECT_TRUE(match_set_valid(in));
    EXPECT_TRUE(make_tile_look(s, in).match_fn);
    // Showing duplicates only takes the match function away, although the filter the set was
    // computed for still agrees on the size.
    in.duplicates_only = true;
    EXPECT_FALSE(make_tile_look(s, in).match_fn);

    TileLookInputs patterned;
    patterned.pattern = compiled("*.jpg");
    patterned.match_set = in.match_set;
    // Validity compares patterns by content, so compiling the same filter again does not throw the
    // finished set away.
    patterned.match_filter.pattern = compiled("*.jpg");  // an equal pattern compiled again
    EXPECT_TRUE(match_set_valid(patterned));
    patterned.match_filter.pattern = compiled("*.png");
    EXPECT_FALSE(match_set_valid(patterned));
}

TEST(MarkerColour, TopMatchedExtensionLightened) {
    // Held through a pointer to non-const so that the test can change the very object in.match_set
    // points to.
    auto set = std::make_shared<MatchStats>();
    set->extensions = {{"jpg", 500}, {"png", 900}, {"txt", 900}};
    auto colours = std::make_shared<ExtColourMap>(ExtColourMap{{"png", {100, 0, 255, 255}}, {"txt", {0, 100, 200, 255}}});
    TileLookInputs in;
    in.match_set = set;
    in.ext_colours = colours;
    // txt ties with png and comes later: it wins. c + (255 - c) × 0.12.
    EXPECT_EQ(marker_colour(in), (Rgba{30, 118, 206, 255}));
    in.mode = ColourMode::Age;
    // The fixed marker colour steps in when there is no extension colour to lighten: outside Type
    // mode, when the top extension is not in the map, and when the set lists no extensions.
    EXPECT_EQ(marker_colour(in), (Rgba{255, 214, 90, 255}));
    in.mode = ColourMode::Type;
    set->extensions = {{"psd", 1}};
    EXPECT_EQ(marker_colour(in), (Rgba{255, 214, 90, 255}));
    set->extensions.clear();
    EXPECT_EQ(marker_colour(in), (Rgba{255, 214, 90, 255}));
}

TEST(MatchMarker, WalksTheMatchSetByPath) {
    MatchStats set;
    set.root.count = 3;
    set.root.last_position = 4;
    MatchChild sub;
    // The folder's position among its siblings in the tree, not its index in this children list,
    // where it is entry 0. Paths are matched against this value.
    sub.position = 2;
    sub.node.count = 1;
    sub.node.last_position = 7;
    // Stores a copy, so sub has to be complete before this line.
    set.root.children.push_back(sub);
    const Rgba c{1, 2, 3, 255};
    EXPECT_EQ(match_marker_colour(set, c, NodePath{}, 0), c);
    // last_position is inclusive: 4 is still marked and 5 is not. A path that leads to a folder
    // the set does not hold, such as {1} or {2, 0}, gives no marker at any position.
    EXPECT_EQ(match_marker_colour(set, c, NodePath{}, 4), c);
    EXPECT_EQ(match_marker_colour(set, c, NodePath{}, 5), std::nullopt);
    EXPECT_EQ(match_marker_colour(set, c, NodePath{2}, 7), c);
    EXPECT_EQ(match_marker_colour(set, c, NodePath{1}, 0), std::nullopt);
    EXPECT_EQ(match_marker_colour(set, c, NodePath{2, 0}, 0), std::nullopt);
}

TEST(TileLook, BackgroundAndShadingFields) {
    Settings s;
    TileLookInputs in;
    // The background depends on style and filter. Modern is black here; classic is a lighter grey
    // that darkens from 45 to 24 as soon as duplicates or a category filter is on.
    EXPECT_EQ(make_tile_look(s, in).background, (Rgba{0, 0, 0, 255}));
    s.tile_style = TileStyle::Classic;
    EXPECT_EQ(make_tile_look(s, in).background, (Rgba{45, 45, 45, 255}));
    in.duplicates_only = true;
    EXPECT_EQ(make_tile_look(s, in).background, (Rgba{24, 24, 24, 255}));
    in.duplicates_only = false;
    in.categories = 1;
    const TileLook look = make_tile_look(s, in);
    EXPECT_EQ(look.background, (Rgba{24, 24, 24, 255}));
    // The settings are floats and the look holds doubles. Widening 0.38f does not give the double
    // 0.38, and the difference is beyond what EXPECT_DOUBLE_EQ accepts, so the expected value must
    // pass through float too.
    EXPECT_DOUBLE_EQ(look.cushion_height, static_cast<double>(0.38f));
    EXPECT_DOUBLE_EQ(look.scale_factor, static_cast<double>(0.91f));
    EXPECT_EQ(look.look_key, look_key(s, in));
    ASSERT_TRUE(look.colour_fn);
    const ScanNode f = testing::file_node("x.mp3", 10);
    EXPECT_TRUE((*look.colour_fn)(f, NodePath{0}));  // audio is category 0: bit 1
}

// Duplicates and changes are looked up by paths of the full tree, so only they need the
// translation from a reduced tree. In plain Type mode the map stays empty although an index is
// present.
TEST(TileLook, PathMapOnlyForDuplicatesOrChange) {
    TileLookInputs in;
    in.has_filtered_view = true;
    in.filtered_index = std::make_shared<const FilteredIndex>();
    EXPECT_FALSE(colour_captures(in).path_map);
    in.mode = ColourMode::Change;
    EXPECT_TRUE(colour_captures(in).path_map);
    in.mode = ColourMode::Type;
    in.duplicates_only = true;
    EXPECT_TRUE(colour_captures(in).path_map);
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// A label on a tile is drawn near-black or white by the tile's colour, and
// reads on it at 4.5:1: on every colour of Colour by Age (today's red
// included), on the extension palette's colours and on the unknown grey.
TEST(TileLabelColour, ReadsOnEveryTileColour) {
    std::vector<Rgba> tiles{kUnknownExtensionColour};
    constexpr std::int64_t now = 1'700'000'000;
    // Takes in several stops and ages between them, since a blended colour can contrast worse than
    // either neighbour, and goes on to 5000 days for the colour of the oldest files.
    for (double days : {0.0, 0.5, 1.0, 3.0, 7.0, 20.0, 30.0, 90.0, 200.0, 365.0, 800.0, 2000.0, 5000.0})
        tiles.push_back(age_colour(now - static_cast<std::int64_t>(days * 86400), now));
    // Runs past position 16 so that the hashed colours are covered too. Each position gets its own
    // extension, because from there on the extension decides the colour.
    for (std::size_t i = 0; i < 40; ++i)
        for (bool classic : {false, true}) tiles.push_back(palette_colour("x" + std::to_string(i), i, classic));
    for (const Rgba& tile : tiles) {
        const Rgba ink = tile_label_colour(tile);
        // The casts to int make the channels print as numbers, since streaming an 8-bit unsigned
        // value prints a character.
        EXPECT_GE(contrast_ratio(ink, tile), 4.5)
            << "tile " << int(tile.r) << "," << int(tile.g) << "," << int(tile.b) << " ink " << int(ink.r);
    }
}

}  // namespace
}  // namespace quill
