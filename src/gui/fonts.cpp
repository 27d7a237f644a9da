#include "gui/fonts.hpp"

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <deque>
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

namespace {

// One font file added to the atlas at one pixel size; a merged source adds
// its glyphs to the font before it.
struct Source {
    std::string file;
    float points = 0;
    const ImWchar* ranges = nullptr;
    bool merge = false;
    bool wide = false;  // the wide symbols are drawn into this font too
    std::optional<Face> face;  // a styled-text face, else an interface font
};

// The key of a kept atlas: everything the atlas is built from (the font
// files by path, size and change time, the sizes, ranges and the symbols),
// so a kept atlas is only ever used for the fonts it was built from.
// Nothing when a font file cannot be looked at.
std::optional<std::string> atlas_key(const std::vector<Source>& sources, float scale, unsigned builder_flags) {
    std::string key = fmt::format("fonts 1 imgui {} wchar {} scale {:a} flags {}\n", IMGUI_VERSION_NUM,
                                  sizeof(ImWchar), scale, builder_flags);
    for (const Source& s : sources) {
        struct stat st {};
        if (::stat(s.file.c_str(), &st) != 0) return std::nullopt;
        key += fmt::format("{} {} {}.{:09} {:a} {} {} {}:", s.file, st.st_size, st.st_mtim.tv_sec,
                           st.st_mtim.tv_nsec, s.points, s.merge, s.wide,
                           s.face ? static_cast<int>(*s.face) : -1);
        for (const ImWchar* r = s.ranges; r && *r; ++r) key += fmt::format(" {:x}", static_cast<unsigned>(*r));
        key += '\n';
    }
    key += "wide";
    for (char32_t c : kWideGlyphs) key += fmt::format(" {:x}", static_cast<std::uint32_t>(c));
    return key;
}

// The kept atlas's file: a header (a mark, the length and check sum of the
// rest), then the key, the texture's size and coordinates, each font's
// metrics and glyphs, the fonts' roles, and the texture's alpha values.
constexpr std::string_view kAtlasMark = "QLATLAS1";
constexpr std::size_t kHeaderSize = 8 + 8 + 8;
constexpr std::uint64_t kMostAtlasBytes = 64ull << 20;
constexpr int kLargestTexture = 8192;

}  // namespace

std::uint64_t font_atlas_check_sum(std::string_view bytes) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

namespace {

class Writer {
public:
    template <class T>
    void put(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void put_text(std::string_view t) {
        put(static_cast<std::uint32_t>(t.size()));
        out += t;
    }
    std::string out;
};

// Reads what Writer wrote; any read past the end fails the whole file.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <class T>
    bool get(T& v) {
        if (in_.size() - pos_ < sizeof v) return false;
        std::memcpy(&v, in_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return true;
    }
    bool get_text(std::string& t) {
        std::uint32_t n = 0;
        if (!get(n) || in_.size() - pos_ < n) return false;
        t.assign(in_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    std::size_t left() const { return in_.size() - pos_; }
    const char* here() const { return in_.data() + pos_; }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

// One part of the atlas: a font with the fonts merged into it, built on a
// thread of its own into an atlas of its own; the parts' textures are
// stacked into the one the window draws with.
struct Part {
    Part() = default;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    std::vector<const Source*> sources;
    ImFontAtlas atlas;
    std::vector<ImFont*> fonts;  // the sources' own fonts (null where unreadable)
    bool built = false;
};

// Every part has this width, so a glyph's horizontal coordinates stay as
// they are when the parts are stacked.
constexpr int kPartWidth = 2048;

void build_part(Part& part, float scale, unsigned builder_flags, const std::string& symbola) {
    ImFontAtlas& atlas = part.atlas;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = builder_flags;
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    atlas.TexDesiredWidth = kPartWidth;
    std::vector<FontJob> jobs;
    bool added = false;
    for (const Source* s : part.sources) {
        // Symbols are only merged into a font that could be read.
        if (s->merge && !added) continue;
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        cfg.MergeMode = s->merge;
        ImFont* font = atlas.AddFontFromFileTTF(s->file.c_str(), s->points * scale, &cfg, s->ranges);
        if (s->merge) continue;
        added = font != nullptr;
        part.fonts.push_back(font);
        if (font && s->wide) jobs.push_back(FontJob{font, s->points * scale, {}});
    }
    if (atlas.Fonts.empty()) {
        part.built = true;  // nothing could be read: the part adds nothing
        return;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return;
    for (auto& job : jobs) reserve_wide_glyphs(lib, symbola, atlas, job);
    FT_Done_FreeType(lib);

    if (!atlas.Build()) return;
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
    part.built = atlas.TexPixelsRGBA32 && atlas.TexWidth == kPartWidth && atlas.TexHeight > 0;
}

// The parts stacked into one atlas, as the kept file's body holds it: the
// texture's size, its white pixel and lines (the first part's), every
// font's metrics and glyphs with their texture rows moved to the part's
// place, the fonts' roles and the texture's alpha. Nothing when the
// stacked texture would be too tall.
std::optional<std::string> stack_parts(std::deque<Part>& parts, const Fonts& fonts, const std::string& key) {
    int height = 0;
    for (const Part& p : parts)
        if (!p.atlas.Fonts.empty()) height += p.atlas.TexHeight;
    if (height <= 0 || height > kLargestTexture || parts.front().atlas.Fonts.empty()) return std::nullopt;
    const int width = kPartWidth;
    Writer w;
    w.put_text(key);
    w.put(static_cast<std::int32_t>(width));
    w.put(static_cast<std::int32_t>(height));
    w.put(ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)));
    // A part's texture coordinate v, at rows from `top` of `rows`, in the whole.
    auto v_in = [height](float v, int top, int rows) {
        return static_cast<float>((static_cast<double>(v) * rows + top) / height);
    };
    const ImFontAtlas& first = parts.front().atlas;
    w.put(ImVec2(first.TexUvWhitePixel.x, v_in(first.TexUvWhitePixel.y, 0, first.TexHeight)));
    for (const ImVec4& uv : first.TexUvLines)
        w.put(ImVec4(uv.x, v_in(uv.y, 0, first.TexHeight), uv.z, v_in(uv.w, 0, first.TexHeight)));
    std::vector<const ImFont*> order;
    for (const Part& p : parts)
        for (const ImFont* f : p.atlas.Fonts) order.push_back(f);
    w.put(static_cast<std::uint32_t>(order.size()));
    int top = 0;
    for (const Part& p : parts) {
        for (const ImFont* f : p.atlas.Fonts) {
            w.put(f->FontSize);
            w.put(f->Ascent);
            w.put(f->Descent);
            w.put(f->Scale);
            w.put(static_cast<std::uint32_t>(f->FallbackChar));
            w.put(static_cast<std::uint32_t>(f->EllipsisChar));
            w.put(static_cast<std::uint32_t>(f->DotChar));
            w.put(static_cast<std::uint32_t>(f->Glyphs.Size));
            for (const ImFontGlyph& g : f->Glyphs) {
                w.put(static_cast<std::uint32_t>(g.Codepoint) | (g.Colored ? 1u << 30 : 0) | (g.Visible ? 1u << 31 : 0));
                const float v0 = v_in(g.V0, top, p.atlas.TexHeight), v1 = v_in(g.V1, top, p.atlas.TexHeight);
                for (float v : {g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, v0, g.U1, v1}) w.put(v);
            }
        }
        if (!p.atlas.Fonts.empty()) top += p.atlas.TexHeight;
    }
    auto index = [&order](const ImFont* f) {
        auto it = std::find(order.begin(), order.end(), f);
        return static_cast<std::int32_t>(f && it != order.end() ? it - order.begin() : -1);
    };
    for (const ImFont* f : {fonts.regular, fonts.strong, fonts.size9, fonts.size10_5, fonts.size13, fonts.mono12})
        w.put(index(f));
    w.put(static_cast<std::uint32_t>(fonts.faces.size()));
    for (const SizedFont& f : fonts.faces) {
        w.put(static_cast<std::uint32_t>(f.face));
        w.put(f.size);
        w.put(index(f.font));
    }
    const std::size_t at = w.out.size();
    w.out.resize(at + static_cast<std::size_t>(width) * height);
    std::size_t row = 0;
    for (const Part& p : parts) {
        if (p.atlas.Fonts.empty()) continue;
        // The toolkit draws glyphs in white with their coverage as alpha:
        // only the alpha is kept.
        const std::size_t n = static_cast<std::size_t>(width) * p.atlas.TexHeight;
        char* out = w.out.data() + at + row * width;
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(p.atlas.TexPixelsRGBA32[i] >> IM_COL32_A_SHIFT);
        row += static_cast<std::size_t>(p.atlas.TexHeight);
    }
    return std::move(w.out);
}

// The kept file's body (after its header), when the file is whole.
std::optional<std::string> read_atlas_file(const std::string& path) {
    std::string file;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                             static_cast<std::uint64_t>(st.st_size) >= kHeaderSize &&
                             static_cast<std::uint64_t>(st.st_size) <= kMostAtlasBytes;
        if (regular) {
            file.resize(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            while (got < file.size()) {
                const ssize_t n = ::read(fd, file.data() + got, file.size() - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got != file.size()) file.clear();
        }
        ::close(fd);
        if (file.size() < kHeaderSize || file.compare(0, kAtlasMark.size(), kAtlasMark) != 0) return std::nullopt;
    }
    std::uint64_t size = 0, sum = 0;
    std::memcpy(&size, file.data() + 8, 8);
    std::memcpy(&sum, file.data() + 16, 8);
    const std::string_view body = std::string_view(file).substr(kHeaderSize);
    if (size != body.size() || font_atlas_check_sum(body) != sum) return std::nullopt;
    return std::string(body);
}

// Makes the atlas and its fonts from an atlas's bytes (a kept file's body)
// made for this key; nothing when they are for another key or damaged.
std::optional<Fonts> load_atlas(std::string_view body, const std::string& key, ImFontAtlas& atlas) {
    Reader r(body);
    std::string kept_key;
    std::int32_t w = 0, h = 0;
    if (!r.get_text(kept_key) || kept_key != key || !r.get(w) || !r.get(h)) return std::nullopt;
    if (w <= 0 || h <= 0 || w > kLargestTexture || h > kLargestTexture) return std::nullopt;

    atlas.Clear();
    auto drop = [&atlas] {
        atlas.Clear();
        return std::nullopt;
    };
    std::uint32_t font_count = 0;
    if (!r.get(atlas.TexUvScale) || !r.get(atlas.TexUvWhitePixel)) return drop();
    for (ImVec4& uv : atlas.TexUvLines)
        if (!r.get(uv)) return drop();
    if (!r.get(font_count) || font_count == 0 || font_count > 256) return drop();
    for (std::uint32_t i = 0; i < font_count; ++i) {
        ImFont* f = IM_NEW(ImFont);
        atlas.Fonts.push_back(f);
        f->ContainerAtlas = &atlas;
        std::uint32_t fallback = 0, ellipsis = 0, dot = 0, glyphs = 0;
        if (!r.get(f->FontSize) || !r.get(f->Ascent) || !r.get(f->Descent) || !r.get(f->Scale) || !r.get(fallback) ||
            !r.get(ellipsis) || !r.get(dot) || !r.get(glyphs))
            return drop();
        constexpr std::size_t kGlyphBytes = 4 + 9 * 4;
        if (glyphs == 0 || glyphs >= 0xFFFE || r.left() / kGlyphBytes < glyphs) return drop();
        if (fallback > 0xFFFF || ellipsis > 0xFFFF || dot > 0xFFFF) return drop();
        f->FallbackChar = static_cast<ImWchar>(fallback);
        f->EllipsisChar = static_cast<ImWchar>(ellipsis);
        f->DotChar = static_cast<ImWchar>(dot);
        f->Glyphs.resize(static_cast<int>(glyphs));
        for (ImFontGlyph& g : f->Glyphs) {
            std::uint32_t code = 0;
            r.get(code);
            if ((code & 0x3FFFFFFFu) > 0xFFFF) return drop();
            g.Codepoint = code & 0x3FFFFFFFu;
            g.Colored = (code >> 30) & 1u;
            g.Visible = (code >> 31) & 1u;
            for (float* v : {&g.AdvanceX, &g.X0, &g.Y0, &g.X1, &g.Y1, &g.U0, &g.V0, &g.U1, &g.V1}) r.get(*v);
        }
        f->BuildLookupTable();
    }
    auto font_at = [&](std::int32_t i) -> ImFont* {
        return i >= 0 && i < atlas.Fonts.Size ? atlas.Fonts[i] : nullptr;
    };
    Fonts fonts;
    for (ImFont** role : {&fonts.regular, &fonts.strong, &fonts.size9, &fonts.size10_5, &fonts.size13, &fonts.mono12}) {
        std::int32_t i = -1;
        if (!r.get(i)) return drop();
        *role = font_at(i);
    }
    std::uint32_t face_count = 0;
    if (!fonts.regular || !fonts.strong || !fonts.size9 || !fonts.size10_5 || !fonts.size13 || !r.get(face_count) ||
        face_count > static_cast<std::uint32_t>(atlas.Fonts.Size))
        return drop();
    for (std::uint32_t i = 0; i < face_count; ++i) {
        std::uint32_t face = 0;
        SizedFont sf;
        std::int32_t index = -1;
        if (!r.get(face) || !r.get(sf.size) || !r.get(index) || face > static_cast<std::uint32_t>(Face::Mono))
            return drop();
        sf.face = static_cast<Face>(face);
        sf.font = font_at(index);
        if (!sf.font) return drop();
        fonts.faces.push_back(sf);
    }
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    if (r.left() != pixels) return drop();
    atlas.TexWidth = w;
    atlas.TexHeight = h;
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels));
    std::memcpy(atlas.TexPixelsAlpha8, r.here(), pixels);
    atlas.TexPixelsUseColors = false;
    atlas.TexReady = true;
    return fonts;
}

// Keeps the built atlas for the next start, written whole under a
// temporary name and renamed over, readable by the user alone. A failure
// only costs the next start the build.
void keep_atlas(const std::string& path, std::string_view body) {
    std::string file(kAtlasMark);
    const std::uint64_t size = body.size(), sum = font_atlas_check_sum(body);
    file.append(reinterpret_cast<const char*>(&size), 8);
    file.append(reinterpret_cast<const char*>(&sum), 8);
    file += body;
    const std::string folder(folder_of(path));
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    (void)platform::replace_file(path, [&](std::FILE* out) -> std::error_code {
        if (::fchmod(::fileno(out), 0600) != 0) return {errno, std::system_category()};
        if (std::fwrite(file.data(), 1, file.size(), out) != file.size()) return {EIO, std::system_category()};
        return {};
    });
}

}  // namespace

std::optional<std::string> font_cache_file() {
    std::string home;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') home = x;
    else if (const char* h = std::getenv("HOME"); h && *h == '/') home = std::string(h) + "/.cache";
    else return std::nullopt;
    return join(join(home, "quillaton"), "font-atlas");
}

Result<Fonts> build_fonts(ImFontAtlas& atlas, float scale, const std::string& cache_file, KeepAtlas keep) {
    const auto started = std::chrono::steady_clock::now();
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
    // Pages are mostly Latin text with a few signs: a smaller range than
    // the interface's, without the symbol font, keeps the atlas small.
    static const ImWchar page_ranges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF,
                                          0x2212, 0x2265, 0x25A0, 0x25FF, 0x2713, 0x2716, 0xFFFD, 0xFFFD, 0};

    // The interface fonts, each with Symbola merged in, in the order of
    // Fonts' fields; then the styled text: headings in bold at their
    // sizes, running text, captions in italic, code in the monospace face.
    std::vector<Source> sources;
    for (auto [file, points] : {std::pair{*regular_file, 14.0f}, {bold_file.value_or(*regular_file), 14.0f},
                                {*regular_file, 9.0f}, {*regular_file, 10.5f}, {*regular_file, 13.0f},
                                {mono_file.value_or(*regular_file), 12.0f}}) {
        sources.push_back(Source{file, points, text_ranges, false, true, {}});
        sources.push_back(Source{*symbola, points, symbol_ranges, true, false, {}});
    }
    const std::pair<Face, float> faces[] = {
        {Face::Regular, 14.5f}, {Face::Strong, 14.5f}, {Face::Strong, 19.5f},
        {Face::Strong, 25.0f},  {Face::Italic, 14.5f}, {Face::Mono, 13.5f},
        {Face::Mono, 13.0f},
    };
    for (auto [face, points] : faces) {
        const std::string& file = face == Face::Strong   ? bold_file.value_or(*regular_file)
                                  : face == Face::Italic ? italic_file.value_or(*regular_file)
                                  : face == Face::Mono   ? mono_file.value_or(*regular_file)
                                                         : *regular_file;
        sources.push_back(Source{file, points, page_ranges, false, false, face});
    }

    const unsigned builder_flags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const std::optional<std::string> key = cache_file.empty() ? std::nullopt : atlas_key(sources, scale, builder_flags);
    auto done = [&](Fonts fonts) {
        fonts.build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        g_fonts = fonts;
        return fonts;
    };
    if (key) {
        if (auto body = read_atlas_file(cache_file)) {
            if (auto kept = load_atlas(*body, *key, atlas)) {
                kept->from_cache = true;
                return done(*kept);
            }
        }
    }

    // Each font with what merges into it is a part of its own, rasterised
    // on a thread of its own; the parts are stacked into one texture.
    std::deque<Part> parts;  // grows in place: an atlas is never copied
    for (const Source& s : sources) {
        if (!s.merge || parts.empty()) parts.emplace_back();
        parts.back().sources.push_back(&s);
    }
    {
        std::vector<std::thread> threads;
        for (Part& part : parts) {
            auto work = [&part, scale, builder_flags, &symbola] { build_part(part, scale, builder_flags, *symbola); };
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                work();  // no thread to be had: built here
            }
        }
        for (std::thread& t : threads) t.join();
    }
    if (!std::ranges::all_of(parts, &Part::built)) return fail("The interface fonts couldn't be built.");

    Fonts fonts;
    fonts.base_size = 14.0f;
    std::vector<ImFont*> interface_fonts;
    for (const Part& part : parts) {
        const Source& s = *part.sources.front();
        ImFont* font = part.fonts.empty() ? nullptr : part.fonts.front();
        if (!s.face) interface_fonts.push_back(font);
        else if (font) fonts.faces.push_back(SizedFont{*s.face, s.points, font});
    }
    // The monospace font may be missing; the others may not.
    if (interface_fonts.size() != 6 || std::count(interface_fonts.begin(), interface_fonts.begin() + 5, nullptr) > 0)
        return fail("The interface fonts couldn't be read.");
    fonts.regular = interface_fonts[0];
    fonts.strong = interface_fonts[1];
    fonts.size9 = interface_fonts[2];
    fonts.size10_5 = interface_fonts[3];
    fonts.size13 = interface_fonts[4];
    fonts.mono12 = interface_fonts[5];

    const std::string body_key = key.value_or("");
    auto body = stack_parts(parts, fonts, body_key);
    if (!body) return fail("The interface fonts couldn't be built.");
    auto built = load_atlas(*body, body_key, atlas);
    if (!built) return fail("The interface fonts couldn't be built.");
    if (key && keep == KeepAtlas::Beside) {
        auto kept = std::make_shared<const std::string>(std::move(*body));
        try {
            spawn_detached("font-atlas", [cache_file, kept] { keep_atlas(cache_file, *kept); });
        } catch (const std::system_error&) {
            keep_atlas(cache_file, *kept);  // no thread to be had: written here
        }
    } else if (key) {
        keep_atlas(cache_file, *body);
    }
    return done(*built);
}

}  // namespace quill::gui
