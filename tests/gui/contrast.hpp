#pragma once
// Reading texts as drawn: relative luminance, the contrast ratio of two
// opaque colours, and the colours of the glyphs a window drew.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/colour.hpp"
#include "base/geometry.hpp"

namespace quill::testing {

inline double luminance(Rgba c) { return relative_luminance(c); }

inline double contrast(Rgba a, Rgba b) { return contrast_ratio(a, b); }

inline Rgba rgba_of(ImU32 c) {
    return Rgba{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

// Calls `take` with each vertex of the font glyphs `window` drew inside
// `area` in its last frame: vertices of the font atlas's draw commands whose
// texture place is neither the white pixel (fills) nor the band of
// anti-aliased lines (outlines). Each glyph is a quad of four vertices.
template <class Take>
void each_glyph_vertex(const ImGuiWindow& window, Rect area, Take take) {
    const ImDrawList& list = *window.DrawList;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const ImVec2 white = atlas.TexUvWhitePixel;
    // The band of lines, from the texture places of its rows (an atlas read
    // back from the kept file has no packing rectangles left).
    Rect line_uv{atlas.TexUvLines[0].x, atlas.TexUvLines[0].y, atlas.TexUvLines[0].z, atlas.TexUvLines[0].w};
    for (const ImVec4& uv : atlas.TexUvLines) {
        line_uv.min_x = std::min(line_uv.min_x, uv.x);
        line_uv.min_y = std::min(line_uv.min_y, uv.y);
        line_uv.max_x = std::max(line_uv.max_x, uv.z);
        line_uv.max_y = std::max(line_uv.max_y, uv.w);
    }
    std::vector<bool> seen(list.VtxBuffer.Size, false);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.TextureId != atlas.TexID) continue;
        const unsigned end = cmd.IdxOffset + cmd.ElemCount;
        for (unsigned index = cmd.IdxOffset; index < end; ++index) {
            const unsigned at = cmd.VtxOffset + list.IdxBuffer[index];
            if (seen[at]) continue;
            seen[at] = true;
            const ImDrawVert& v = list.VtxBuffer[at];
            if (v.uv.x == white.x && v.uv.y == white.y) continue;
            if (line_uv.contains(v.uv.x, v.uv.y)) continue;
            if (!area.contains(v.pos.x, v.pos.y)) continue;
            take(v);
        }
    }
}

// The opaque colours of those glyphs, each once.
inline std::vector<Rgba> glyph_colours(const ImGuiWindow& window, Rect area) {
    std::vector<Rgba> out;
    each_glyph_vertex(window, area, [&](const ImDrawVert& v) {
        const Rgba c = rgba_of(v.col);
        if (c.a == 255 && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    });
    return out;
}

// How many glyphs lie wholly inside `area`.
inline std::size_t glyph_count(const ImGuiWindow& window, Rect area) {
    std::size_t corners = 0;
    each_glyph_vertex(window, area, [&](const ImDrawVert&) { ++corners; });
    return corners / 4;
}

// Whether a window of `context` drew the glyph of `c` (in any font of the
// atlas) wholly inside `area` in its last frame: "…" where a text was
// shortened, "␊" where a line break shows as its picture.
inline bool glyph_drawn(ImGuiContext& context, ImWchar c, Rect area) {
    ImGui::SetCurrentContext(&context);
    std::vector<ImVec2> corners;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        if (const ImFontGlyph* g = font->FindGlyphNoFallback(c)) corners.push_back(ImVec2(g->U0, g->V0));
    bool found = false;
    for (const ImGuiWindow* window : context.Windows) {
        if (!window->WasActive || found) continue;
        each_glyph_vertex(*window, area, [&](const ImDrawVert& v) {
            for (const ImVec2& uv : corners) found = found || (v.uv.x == uv.x && v.uv.y == uv.y);
        });
    }
    return found;
}

}  // namespace quill::testing
