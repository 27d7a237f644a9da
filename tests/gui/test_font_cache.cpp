// The kept font atlas: a build keeps its atlas in the cache file, private
// to the user, and a later build reads it back exactly as it was built; a
// damaged, foreign or stale file is never used, never crashes the build,
// and is written anew.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gui/fonts.hpp"

namespace quill::gui {
namespace {

namespace fs = std::filesystem;

// What a build gives that drawing depends on: the texture, every font's
// metrics and glyphs, and which font serves which role.
struct Snapshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    std::vector<float> metrics;
    std::vector<int> roles;
    bool operator==(const Snapshot&) const = default;
};

int index_of(const ImFontAtlas& atlas, const ImFont* f) {
    for (int i = 0; i < atlas.Fonts.Size; ++i)
        if (atlas.Fonts[i] == f) return i;
    return -1;
}

Snapshot snapshot(ImFontAtlas& atlas, const Fonts& fonts) {
    Snapshot s;
    unsigned char* pixels = nullptr;
    atlas.GetTexDataAsRGBA32(&pixels, &s.width, &s.height);
    s.rgba.assign(pixels, pixels + static_cast<std::size_t>(s.width) * s.height * 4);
    for (const ImFont* f : atlas.Fonts) {
        s.metrics.insert(s.metrics.end(), {f->FontSize, f->Ascent, f->Descent, static_cast<float>(f->FallbackChar),
                                           static_cast<float>(f->Glyphs.Size)});
        for (const ImFontGlyph& g : f->Glyphs)
            s.metrics.insert(s.metrics.end(), {static_cast<float>(g.Codepoint), static_cast<float>(g.Visible),
                                               g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1});
        // The looked-up advance of a wide symbol's stand-in and of text.
        s.metrics.push_back(f->GetCharAdvance(static_cast<ImWchar>(wide_glyph_stand_in(0x1F5C0))));
        s.metrics.push_back(f->CalcTextSizeA(f->FontSize, 1e9f, 0, "Größe\t\xE2\x80\xA6").x);
    }
    for (const ImFont* f : {fonts.regular, fonts.strong, fonts.size9, fonts.size10_5, fonts.size13, fonts.mono12})
        s.roles.push_back(index_of(atlas, f));
    for (const SizedFont& f : fonts.faces) {
        s.roles.push_back(static_cast<int>(f.face));
        s.roles.push_back(static_cast<int>(f.size * 10));
        s.roles.push_back(index_of(atlas, f.font));
    }
    return s;
}

// The fonts' pointers die with the atlas: only the flags are kept.
struct Build {
    Fonts fonts;
    Snapshot shot;
};

Build build(const std::string& cache, float scale = 1.0f) {
    ImFontAtlas atlas;
    auto fonts = build_fonts(atlas, scale, cache);
    EXPECT_TRUE(fonts) << (fonts ? "" : fonts.error().message);
    if (!fonts) return {};
    Build b{*fonts, snapshot(atlas, *fonts)};
    b.fonts.regular = b.fonts.strong = b.fonts.size9 = b.fonts.size10_5 = b.fonts.size13 = b.fonts.mono12 = nullptr;
    b.fonts.faces.clear();
    return b;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The header's check sum of the rest, as the writer makes it.
void reseal(std::string& file) {
    const std::uint64_t sum = font_atlas_check_sum(std::string_view(file).substr(24));
    std::memcpy(file.data() + 16, &sum, 8);
}

// Where the first font's glyph count lies: after the header, the key, the
// texture size, its white pixel and line coordinates, the font count and
// the font's metrics and special characters.
std::size_t first_glyph_count_at(const std::string& file) {
    std::uint32_t key_size = 0;
    std::memcpy(&key_size, file.data() + 24, 4);
    return 24 + 4 + key_size + 8 + 16 + 64 * 16 + 4 + 4 * 4 + 3 * 4;
}

// The file with the first font's glyph count set to `n`, sealed again.
std::string with_glyph_count(std::string file, std::uint32_t n) {
    std::memcpy(file.data() + first_glyph_count_at(file), &n, 4);
    reseal(file);
    return file;
}

class FontCache : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quill-font-cache-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        cache = (folder / "cache" / "font-atlas").string();
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::string cache;
};

TEST_F(FontCache, AKeptAtlasIsReadBackExactlyAsItWasBuilt) {
    const Build plain = build("");  // no cache at all
    const Build first = build(cache);
    EXPECT_FALSE(first.fonts.from_cache);
    ASSERT_TRUE(fs::is_regular_file(cache));
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's alone
    // No part file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(cache).parent_path()), fs::directory_iterator()), 1);

    const Build again = build(cache);
    EXPECT_TRUE(again.fonts.from_cache);
    EXPECT_TRUE(again.shot == first.shot);
    EXPECT_TRUE(again.shot == plain.shot);
    EXPECT_FALSE(again.shot.rgba.empty());
}

// The window's start writes the atlas on a thread of its own: the file
// appears whole (never a part of it under its name) and reads back as built.
TEST_F(FontCache, AnAtlasKeptBesideTheStartIsWrittenWholeAndReadBack) {
    ImFontAtlas atlas;
    auto fonts = build_fonts(atlas, 1.0f, cache, KeepAtlas::Beside);
    ASSERT_TRUE(fonts) << fonts.error().message;
    EXPECT_FALSE(fonts->from_cache);
    const Snapshot built = snapshot(atlas, *fonts);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(cache) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::is_regular_file(cache));
    const Build again = build(cache);
    EXPECT_TRUE(again.fonts.from_cache);
    EXPECT_TRUE(again.shot == built);
}

TEST_F(FontCache, AnAtlasKeptForOtherSizesIsNotUsed) {
    build(cache, 1.0f);
    const Build larger = build(cache, 1.25f);
    EXPECT_FALSE(larger.fonts.from_cache);
    ASSERT_FALSE(larger.shot.metrics.empty());
    EXPECT_FLOAT_EQ(larger.shot.metrics[0], 14.0f * 1.25f);  // the regular font's size
    EXPECT_TRUE(larger.shot == build("", 1.25f).shot);
    // The file now holds the larger atlas.
    EXPECT_TRUE(build(cache, 1.25f).fonts.from_cache);
    EXPECT_FALSE(build(cache, 1.0f).fonts.from_cache);
}

TEST_F(FontCache, ADamagedOrForeignFileIsIgnoredAndWrittenAnew) {
    const Build fresh = build(cache);
    const std::string good = read_all(cache);
    ASSERT_GT(good.size(), 1000u);
    std::mt19937 random(7);
    std::string noise(good.size(), '\0');
    for (char& c : noise) c = static_cast<char>(random());

    const struct {
        const char* what;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"header only", [](std::string f) { return f.substr(0, 24); }},
        {"cut in half", [](std::string f) { return f.substr(0, f.size() / 2); }},
        {"one pixel short", [](std::string f) { return f.substr(0, f.size() - 1); }},
        {"a byte too many", [](std::string f) { return f + "x"; }},
        {"a pixel changed", [](std::string f) { f.back() ^= 0x40; return f; }},
        {"the key changed", [](std::string f) { f[40] ^= 1; return f; }},
        {"the key changed, sealed", [](std::string f) { f[40] ^= 1; reseal(f); return f; }},
        {"the size field wrong", [](std::string f) { f[8] ^= 4; return f; }},
        {"foreign bytes", [&](std::string) { return noise; }},
        {"another program's mark", [](std::string f) { f[0] = 'X'; return f; }},
        {"glyphs beyond the end, sealed", [](std::string f) { return with_glyph_count(std::move(f), 0x7FFFFFF); }},
        {"no glyphs, sealed", [](std::string f) { return with_glyph_count(std::move(f), 0); }},
        {"a huge texture, sealed",
         [](std::string f) {
             std::uint32_t key_size = 0;
             std::memcpy(&key_size, f.data() + 24, 4);
             const std::int32_t side = 1 << 20;
             std::memcpy(f.data() + 28 + key_size, &side, 4);
             reseal(f);
             return f;
         }},
        {"the texture a row shorter, sealed",
         [](std::string f) {
             std::uint32_t key_size = 0;
             std::memcpy(&key_size, f.data() + 24, 4);
             std::int32_t h = 0;
             std::memcpy(&h, f.data() + 32 + key_size, 4);
             --h;
             std::memcpy(f.data() + 32 + key_size, &h, 4);
             reseal(f);
             return f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_all(cache, c.damage(good));
        const Build b = build(cache);
        EXPECT_FALSE(b.fonts.from_cache);
        EXPECT_TRUE(b.shot == fresh.shot);
        EXPECT_EQ(read_all(cache), good);  // written anew
        EXPECT_TRUE(build(cache).fonts.from_cache);
    }
}

TEST_F(FontCache, ACacheThatCannotBeWrittenStillGivesTheFonts) {
    // A folder where the file would go: nothing is read or written.
    fs::create_directories(cache);
    const Build b = build(cache);
    EXPECT_FALSE(b.fonts.from_cache);
    EXPECT_TRUE(b.shot == build("").shot);
    EXPECT_TRUE(fs::is_directory(cache));
}

}  // namespace
}  // namespace quill::gui

namespace quill::gui {
namespace {

std::string font_file(const char* pattern_text) {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string out;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<const char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return out;
}

// A glyph as drawn: its metrics and the coverage of its pixels.
struct DrawnGlyph {
    std::vector<float> metrics;
    std::vector<unsigned char> alpha;
    bool operator==(const DrawnGlyph&) const = default;
};

DrawnGlyph drawn(ImFontAtlas& atlas, const ImFont& font, ImWchar c) {
    DrawnGlyph d;
    const ImFontGlyph* g = font.FindGlyphNoFallback(c);
    if (!g) return d;
    d.metrics = {g->AdvanceX, g->X0, g->Y0, g->X1, g->Y1, static_cast<float>(g->Visible)};
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    const int x0 = static_cast<int>(std::lround(g->U0 * w)), x1 = static_cast<int>(std::lround(g->U1 * w));
    const int y0 = static_cast<int>(std::lround(g->V0 * h)), y1 = static_cast<int>(std::lround(g->V1 * h));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) d.alpha.push_back(pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3]);
    return d;
}

// The interface's atlas is built in parts on several threads and stacked:
// each glyph is drawn exactly as one atlas of the regular font with the
// symbol font merged in draws it.
TEST(FontBuild, EachGlyphIsDrawnAsOneAtlasOfItsFontDrawsIt) {
    const std::string regular = font_file("DejaVu Sans:style=Book"), bold = font_file("DejaVu Sans:style=Bold"),
                      symbola = font_file("Symbola");
    ASSERT_FALSE(regular.empty());
    ASSERT_FALSE(symbola.empty());
    ImFontAtlas atlas;
    auto fonts = build_fonts(atlas, 1.0f, "");
    ASSERT_TRUE(fonts) << fonts.error().message;
    static const ImWchar text_ranges[] = {0x0020, 0x052F, 0x1E00, 0x1FFF, 0x2000, 0x2BFF,
                                          0xFB00, 0xFB06, 0xFFFD, 0xFFFD, 0};
    static const ImWchar symbol_ranges[] = {0x2000, 0x2BFF, 0x2E00, 0x2E7F, 0x3000, 0x303F,
                                            0xFE00, 0xFE0F, 0xFFFD, 0xFFFD, 0};
    // Fonts from the first, a middle and the last of the interface's parts.
    const struct {
        const std::string& file;
        float points;
        ImFont* built;
    } cases[] = {{regular, 14.0f, fonts->regular}, {bold.empty() ? regular : bold, 14.0f, fonts->strong},
                 {regular, 9.0f, fonts->size9}, {regular, 13.0f, fonts->size13}};
    for (const auto& k : cases) {
        ASSERT_TRUE(k.built);
        ImFontAtlas one;
        one.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        one.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        ImFont* ref = one.AddFontFromFileTTF(k.file.c_str(), k.points, &cfg, text_ranges);
        cfg.MergeMode = true;
        one.AddFontFromFileTTF(symbola.c_str(), k.points, &cfg, symbol_ranges);
        ASSERT_TRUE(ref && one.Build());
        // Latin, accented, Cyrillic, Greek, punctuation, arrows and signs
        // from the symbol font, the replacement character.
        for (ImWchar c : {ImWchar('A'), ImWchar('g'), ImWchar('%'), ImWchar(0x00E9), ImWchar(0x0416), ImWchar(0x03A9),
                          ImWchar(0x2026), ImWchar(0x2192), ImWchar(0x2714), ImWchar(0x25B6), ImWchar(0x2B50),
                          ImWchar(0x2E3A), ImWchar(0xFFFD)}) {
            const DrawnGlyph want = drawn(one, *ref, c), got = drawn(atlas, *k.built, c);
            EXPECT_FALSE(want.metrics.empty()) << std::hex << c;
            EXPECT_TRUE(got == want) << k.points << " points, U+" << std::hex << c;
        }
    }
}

}  // namespace
}  // namespace quill::gui
