#pragma once
// The interface fonts: DejaVu Sans with Symbola merged in for symbols.
// Dear ImGui here keeps 16-bit characters, so symbols above U+FFFF (🗀 🖧 🗗
// …) are rasterised from Symbola into glyphs at private-use code points;
// every label text passes through `label` to reach them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct ImFont;
struct ImFontAtlas;

namespace quill::gui {

// The faces of styled text (the help pages); each is baked at a few sizes
// and drawn at any size from the nearest one.
enum class Face : std::uint8_t { Regular, Strong, Italic, Mono };

struct SizedFont {
    Face face = Face::Regular;
    float size = 14.0f;
    ImFont* font = nullptr;
};

struct Fonts {
    ImFont* regular = nullptr;  // the default text font (14 points)
    ImFont* strong = nullptr;   // bold, same size
    ImFont* size9 = nullptr;
    ImFont* size10_5 = nullptr;
    ImFont* size13 = nullptr;
    ImFont* mono12 = nullptr;   // DejaVu Sans Mono, 12 points (the regular font when missing)
    float base_size = 14.0f;
    std::vector<SizedFont> faces;
    bool from_cache = false;  // read back from the kept atlas rather than built
    double build_ms = 0;      // how long build_fonts took

    // The baked font of that face nearest the size (the regular one when
    // the face has none); null before the fonts are built.
    ImFont* face_font(Face face, float size) const;
};

// Finds the font files (through fontconfig), adds the fonts to the atlas,
// builds it and fills in the wide symbol glyphs. `scale` multiplies every
// pixel size (for displays with more pixels per point).
//
// With a `cache_file` the built atlas is kept there and read back by later
// builds instead of rasterising every glyph again, as long as it was built
// from the same font files (path, size, change time), sizes and symbols; a
// kept file that is damaged, foreign or for other fonts is ignored and
// written anew. With KeepAtlas::Beside the file is written on a thread of
// its own, so that a start doesn't wait for the disk (a run that ends
// before it is written leaves no part of it).
enum class KeepAtlas { Now, Beside };
Result<Fonts> build_fonts(ImFontAtlas& atlas, float scale = 1.0f, const std::string& cache_file = {},
                          KeepAtlas keep = KeepAtlas::Now);

// The check sum a kept atlas's header carries over the rest of the file:
// against damage, not against tampering (eight bytes a step).
std::uint64_t font_atlas_check_sum(std::string_view bytes);

// Where the window keeps its built atlas: $XDG_CACHE_HOME/quillaton/font-atlas,
// else ~/.cache/quillaton/font-atlas; nothing without either.
std::optional<std::string> font_cache_file();

// The fonts built last (empty pointers before the first build). Interface
// thread only.
const Fonts& fonts();

// A label as the toolkit can draw it: symbols above U+FFFF become their
// private-use stand-ins; invalid UTF-8 becomes U+FFFD; everything else is
// kept byte for byte.
std::string label(std::string_view text);

// The private-use stand-in of a wide symbol, or 0 when it has none.
char32_t wide_glyph_stand_in(char32_t c);

// Number of wide symbols that have a stand-in.
std::size_t wide_glyph_count();

}  // namespace quill::gui
