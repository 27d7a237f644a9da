#include "gui/fonts.hpp"

#include "base/text.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.hpp"

namespace quill::gui {
namespace {

// Symbols above U+FFFF that labels use; the stand-in of entry i is
// kFirstStandIn + i, so entries are only ever added at the end.
constexpr std::array<char32_t, 68> kWideGlyphs = {
    0x1F39E, 0x1F3A8, 0x1F3F7, 0x1F441, 0x1F4BE, 0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F4CB, 0x1F4CC,
    0x1F4DC, 0x1F4E4, 0x1F4E5, 0x1F4E6, 0x1F50D, 0x1F511, 0x1F512, 0x1F513, 0x1F517, 0x1F524,
    0x1F527, 0x1F58A, 0x1F5A5, 0x1F5A7, 0x1F5B1, 0x1F5B4, 0x1F5B5, 0x1F5BC, 0x1F5C0, 0x1F5C1,
    0x1F5CB, 0x1F5CE, 0x1F5D0, 0x1F5D1, 0x1F5D6, 0x1F5D7, 0x1F5E0, 0x1F5D8, 0x1F5D9, 0x1F5DA,
    0x1F5DB, 0x1F5DC, 0x1F5DD, 0x1F5DE, 0x1F5DF, 0x1F5E1, 0x1F5E3, 0x1F5E8, 0x1F5EF, 0x1F5F3,
    0x1F5FA, 0x1F680, 0x1F6AB, 0x1F6E1, 0x1F310, 0x1F4BB,
    // The filter bar's home crumb and kinds, and the help links of its menu.
    0x1F3E0, 0x1F3B5, 0x1F3AC, 0x1F52E, 0x1F4BF, 0x1F4D6,
    // The note sign after an item's tags in the file lists.
    0x1F4DD,
    // The Computer view's glyph in the path bar and the tabs.
    0x1F5B3,
    // The Remote toolbar's Sites button.
    0x1F5C4,
    // The sidebar's Linux and Recent rows.
    0x1F427, 0x1F558,
    // The scan browser's Tree layout button.
    0x1F332,
};
constexpr char32_t kFirstStandIn = 0xE900;

std::optional<std::size_t> wide_index(char32_t c) {
    for (std::size_t i = 0; i < kWideGlyphs.size(); ++i)
        if (kWideGlyphs[i] == c) return i;
    return std::nullopt;
}

std::optional<std::string> find_font_file(const char* pattern_text) {
    if (!FcInit()) return std::nullopt;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (!pattern) return std::nullopt;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::optional<std::string> out;
    if (match) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
            // fontconfig always answers with something; only take the font asked for.
            std::string fam = reinterpret_cast<const char*>(family);
            std::string want = pattern_text;
            want = want.substr(0, want.find(':'));
            if (lower(fam) == lower(want)) out = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return out;
}

struct WideBitmap {
    std::size_t index;  // into kWideGlyphs
    int rect_id = -1;
    int width = 0, height = 0;
    std::vector<unsigned char> alpha;
};

struct FontJob {
    ImFont* font;
    float pixel_size;
    std::vector<WideBitmap> glyphs;
};

// Renders the wide symbols of Symbola at the size of one font and reserves
// their rectangles in the atlas.
void reserve_wide_glyphs(FT_Library lib, const std::string& symbola, ImFontAtlas& atlas, FontJob& job) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, symbola.c_str(), 0, &face) != 0) return;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(job.pixel_size)));
    for (std::size_t i = 0; i < kWideGlyphs.size(); ++i) {
        FT_UInt gi = FT_Get_Char_Index(face, kWideGlyphs[i]);
        if (gi == 0) continue;
        if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        WideBitmap bm;
        bm.index = i;
        bm.width = static_cast<int>(slot->bitmap.width);
        bm.height = static_cast<int>(slot->bitmap.rows);
        bm.alpha.resize(static_cast<std::size_t>(bm.width) * bm.height);
        for (int y = 0; y < bm.height; ++y)
            std::memcpy(bm.alpha.data() + static_cast<std::size_t>(y) * bm.width,
                        slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch,
                        static_cast<std::size_t>(bm.width));
        float advance = static_cast<float>(slot->advance.x) / 64.0f;
        // The offset is from the baseline here; build_fonts moves it to the
        // line top once the atlas knows the font's ascent.
        ImVec2 offset(static_cast<float>(slot->bitmap_left), -static_cast<float>(slot->bitmap_top));
        bm.rect_id = atlas.AddCustomRectFontGlyph(job.font, static_cast<ImWchar>(kFirstStandIn + i),
                                                  std::max(bm.width, 1), std::max(bm.height, 1),
                                                  advance, offset);
        job.glyphs.push_back(std::move(bm));
    }
    FT_Done_Face(face);
}

}  // namespace

namespace {
Fonts g_fonts;
}

ImFont* Fonts::face_font(Face face, float size) const {
    ImFont* best = nullptr;
    float distance = 0;
    for (const SizedFont& f : faces) {
        if (f.face != face) continue;
        const float d = std::abs(f.size - size);
        if (!best || d < distance) best = f.font, distance = d;
    }
    if (best) return best;
    return face == Face::Regular ? regular : face_font(Face::Regular, size);
}

const Fonts& fonts() { return g_fonts; }

char32_t wide_glyph_stand_in(char32_t c) {
    auto i = wide_index(c);
    return i ? kFirstStandIn + static_cast<char32_t>(*i) : 0;
}

std::size_t wide_glyph_count() { return kWideGlyphs.size(); }

std::string label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++pos;
            continue;
        }
        char32_t cp = decode_utf8(text, pos);
        if (cp > 0xFFFF) {
            char32_t s = wide_glyph_stand_in(cp);
            cp = s ? s : kReplacementChar;
        }
        append_utf8(out, cp);
    }
    return out;
}

Result<Fonts> build_fonts(ImFontAtlas& atlas, float scale) {
    auto regular_file = find_font_file("DejaVu Sans:style=Book");
    auto bold_file = find_font_file("DejaVu Sans:style=Bold");
    auto symbola = find_font_file("Symbola");
    auto italic_file = find_font_file("DejaVu Sans:style=Oblique");
    auto mono_file = find_font_file("DejaVu Sans Mono:style=Book");
    if (!regular_file) return fail("The font DejaVu Sans isn't installed.");
    if (!symbola) return fail("The font Symbola isn't installed.");

    static const ImWchar text_ranges[] = {0x0020, 0x052F, 0x1E00, 0x1FFF, 0x2000, 0x2BFF,
                                          0xFB00, 0xFB06, 0xFFFD, 0xFFFD, 0};
    static const ImWchar symbol_ranges[] = {0x2000, 0x2BFF, 0x2E00, 0x2E7F, 0x3000, 0x303F,
                                            0xFE00, 0xFE0F, 0xFFFD, 0xFFFD, 0};

    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

    Fonts fonts;
    std::vector<FontJob> jobs;
    auto add = [&](const std::string& file, float points) -> ImFont* {
        float px = points * scale;
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        ImFont* font = atlas.AddFontFromFileTTF(file.c_str(), px, &cfg, text_ranges);
        if (!font) return nullptr;
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.OversampleH = 1;
        atlas.AddFontFromFileTTF(symbola->c_str(), px, &merge, symbol_ranges);
        jobs.push_back(FontJob{font, px, {}});
        return font;
    };
    fonts.base_size = 14.0f;
    fonts.regular = add(*regular_file, 14.0f);
    fonts.strong = add(bold_file ? *bold_file : *regular_file, 14.0f);
    fonts.size9 = add(*regular_file, 9.0f);
    fonts.size10_5 = add(*regular_file, 10.5f);
    fonts.size13 = add(*regular_file, 13.0f);
    fonts.mono12 = add(mono_file ? *mono_file : *regular_file, 12.0f);
    if (!fonts.regular || !fonts.strong || !fonts.size9 || !fonts.size10_5 || !fonts.size13)
        return fail("The interface fonts couldn't be read.");
    // Styled text: headings in bold at their sizes, running text, captions
    // in italic, code in the monospace face.
    const std::string& strong_file = bold_file ? *bold_file : *regular_file;
    const std::pair<Face, float> faces[] = {
        {Face::Regular, 14.5f}, {Face::Strong, 14.5f}, {Face::Strong, 19.5f},
        {Face::Strong, 25.0f},  {Face::Italic, 14.5f}, {Face::Mono, 13.5f},
        {Face::Mono, 13.0f},
    };
    for (auto [face, points] : faces) {
        const std::string& file = face == Face::Strong   ? strong_file
                                  : face == Face::Italic ? (italic_file ? *italic_file : *regular_file)
                                  : face == Face::Mono   ? (mono_file ? *mono_file : *regular_file)
                                                         : *regular_file;
        // Pages are mostly Latin text with a few signs: a smaller range than
        // the interface's, without the symbol font, keeps the atlas small.
        static const ImWchar page_ranges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF,
                                              0x2212, 0x2265, 0x25A0, 0x25FF, 0x2713, 0x2716, 0xFFFD, 0xFFFD, 0};
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        if (ImFont* f = atlas.AddFontFromFileTTF(file.c_str(), points * scale, &cfg, page_ranges))
            fonts.faces.push_back(SizedFont{face, points, f});
    }

    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return fail("The font library couldn't start.");
    for (auto& job : jobs) reserve_wide_glyphs(lib, *symbola, atlas, job);
    FT_Done_FreeType(lib);

    if (!atlas.Build()) return fail("The interface fonts couldn't be built.");
    unsigned char* pixels = nullptr;
    int tex_w = 0, tex_h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
    for (auto& job : jobs) {
        float ascent = std::round(job.font->Ascent);
        for (auto& bm : job.glyphs) {
            const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(bm.rect_id);
            if (!r || !r->IsPacked()) continue;
            for (int y = 0; y < bm.height; ++y) {
                for (int x = 0; x < bm.width; ++x) {
                    unsigned char* p = pixels + (static_cast<std::size_t>(r->Y + y) * tex_w + r->X + x) * 4;
                    p[0] = p[1] = p[2] = 255;
                    p[3] = bm.alpha[static_cast<std::size_t>(y) * bm.width + x];
                }
            }
            // Move the glyph from baseline to line-top coordinates.
            if (auto* g = const_cast<ImFontGlyph*>(
                    job.font->FindGlyphNoFallback(static_cast<ImWchar>(kFirstStandIn + bm.index)))) {
                g->Y0 += ascent;
                g->Y1 += ascent;
            }
        }
    }
    g_fonts = fonts;
    return fonts;
}

}  // namespace quill::gui
