/*
 * Draws the preview of one folder entry into a rectangle at the ImGui cursor, once per frame.
 * show_preview gives a folder its icon straight away; for a file it asks the cache in PreviewState
 * for content, turns a spinner while there is none, and otherwise paints by the kind of content
 * held. Pictures go through draw_picture, which turns decoded pixels into a texture, draws with
 * the current zoom and only then applies the mouse input, so a change shows on the next frame.
 * Zoom and sound state outlive the frame and are dropped when another file's path arrives.
 */
#include "app/preview/preview.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/preview/preview_math.hpp"
#include "base/path.hpp"
#include "base/repaint.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/icon_cache.hpp"
#include "gui/theme.hpp"

namespace quill {
namespace {

ImU32 u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

Rgba muted_colour(bool dark) { return dark ? Rgba{0x96, 0x99, 0xA1, 255} : Rgba{0x5F, 0x64, 0x6D, 255}; }

// The colour stored for the extension exactly as written; grey otherwise.
Rgba extension_colour_of(const PreviewLook& look, std::string_view ext) {
    if (!ext.empty())
        if (auto it = look.ext_colours.find(std::string(ext)); it != look.ext_colours.end()) {
            // Red sits in the lowest byte: 0x00332211 gives r 0x11, g 0x22, b 0x33. The top byte
            // is ignored and the result is opaque.
            const std::uint32_t c = it->second;
            return Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                        static_cast<std::uint8_t>(c >> 16), 255};
        }
    return Rgba{0xA0, 0xA0, 0xA0, 255};
}

Rect centred_square(float cx, float cy, float side) {
    return Rect{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

// A turning arc in a 24 × 24 square.
void spinner(ImDrawList& draw, float cx, float cy, ImU32 colour) {
    // Six radians a second is about one turn per 1.05 s. The wrap happens in double, before
    // narrowing to float, so the motion stays smooth when the clock has grown large.
    const double t = ImGui::GetTime();
    const float start = static_cast<float>(std::fmod(t * 6.0, 2 * M_PI));
    draw.PathArcTo(ImVec2(cx, cy), 9.0f, start, start + 4.2f, 24);
    draw.PathStroke(colour, 0, 2.5f);
}

void draw_picture(PreviewState& ps, const PreviewLook& look, PicturePreview& pic, const std::string& path,
                  const Rect& area, bool dark) {
    // Pixels are present only until they are uploaded; emptying them below makes this block run
    // once per decoded picture and not on every frame. A texture left from earlier pixels is
    // released first.
    if (!pic.pixels.empty()) {
        if (pic.texture && ps.cache.release) ps.cache.release(pic.texture);
        pic.texture = 0;
        if (look.thumbs.upload) {
            pic.texture = look.thumbs.upload("look:" + path, ThumbPicture{pic.pixels, pic.width, pic.height});
        } else {
            pic.texture = 1;  // no renderer: the picture is only laid out
        }
        pic.pixels.clear();
        pic.pixels.shrink_to_fit();
    }
    if (!pic.texture) return;
    ImGui::SetCursorScreenPos(ImVec2(area.min_x, area.min_y));
    // ImGui does not accept a zero-sized button, hence the minimum of 1. The button also keeps a
    // drag active when the pointer leaves the area.
    ImGui::InvisibleButton("look-picture", ImVec2(std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    PreviewZoom& z = ps.zoom;
    const int mode = z.mode;
    const float w = static_cast<float>(pic.shown_width), h = static_cast<float>(pic.shown_height);
    if (!(w > 0) || !(h > 0)) return;  // a picture without a size draws nothing
    const float fit = fit_scale(area.width(), area.height(), w, h);
    // Mode 0 refits each frame, so the picture follows a resized area; z.scale counts only in the
    // other mode.
    const float scale = mode == 0 ? fit : z.scale;
    const float cx = (area.min_x + area.max_x) / 2, cy = (area.min_y + area.max_y) / 2;
    // The pan is the offset of the picture's centre from the area's centre, in screen units. A 400
    // × 200 picture at scale 0.5, area centre (300, 200) and pan (10, 0) covers x 210 to 410 and y
    // 150 to 250.
    const float pcx = cx + z.pan_x, pcy = cy + z.pan_y;
    const Rect picture{pcx - w * scale / 2, pcy - h * scale / 2, pcx + w * scale / 2, pcy + h * scale / 2};
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec4 clip = draw.GetClipRectMax().x > 0 ? ImVec4(draw.GetClipRectMin().x, draw.GetClipRectMin().y,
                                                             draw.GetClipRectMax().x, draw.GetClipRectMax().y)
                                                    : ImVec4(area.min_x, area.min_y, area.max_x, area.max_y);
    // The false argument makes this rectangle replace the current clip instead of intersecting it,
    // so the intersection is done by hand; otherwise the picture could paint outside the enclosing
    // window.
    draw.PushClipRect(ImVec2(std::max(area.min_x, clip.x), std::max(area.min_y, clip.y)),
                      ImVec2(std::min(area.max_x, clip.z), std::min(area.max_y, clip.w)), false);
    // Limiting the board to the visible part keeps the cell count independent of the zoom. A
    // picture panned wholly out of the area gives an inverted rectangle, which paint_checkerboard
    // rejects.
    const Rect visible{std::max(picture.min_x, area.min_x), std::max(picture.min_y, area.min_y),
                       std::min(picture.max_x, area.max_x), std::min(picture.max_y, area.max_y)};
    paint_checkerboard(draw, visible, dark);
    draw.AddImage(reinterpret_cast<ImTextureID>(pic.texture), ImVec2(picture.min_x, picture.min_y),
                  ImVec2(picture.max_x, picture.max_y));
    draw.PopClipRect();
    // Input, after drawing.
    bool changed = false;
    // Changes gather in a copy, so the wheel step and the label below still work from the values
    // just drawn.
    PreviewZoom next = z;
    const float dy = ImGui::GetIO().MouseWheel * gui::kPointsPerNotch;
    bool scrolled = false;
    if (hovered && dy != 0) {
        std::optional<std::pair<float, float>> p;
        if (ImGui::IsMousePosValid()) p = std::pair{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
        // Zooming starts from the drawn scale, not z.scale, which may be stale while the picture
        // is fitted.
        const ZoomStep step = zoom_about_pointer(scale, z.pan_x, z.pan_y, dy, p, cx, cy);
        next.mode = 1;
        next.scale = step.scale;
        next.pan_x = step.pan_x;
        next.pan_y = step.pan_y;
        changed = scrolled = true;
    }
    if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        if (d.x != 0 || d.y != 0) {
            next.pan_x += d.x;
            next.pan_y += d.y;
            next.mode = 1;
            // The first drag out of fit must adopt the drawn scale: with a fit of 0.25 and a
            // stored 1, the picture would jump to four times its size. A wheel step in the same
            // frame has already set the scale and wins.
            if (!scrolled) next.scale = scale;
            changed = true;
        }
    }
    // Handled last, so it overrides a wheel step or drag of the same frame. From fit it goes to
    // scale 1; from any other zoom, back to fit.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        next.mode = mode == 0 ? 1 : 0;
        next.scale = 1;
        next.pan_x = next.pan_y = 0;
        changed = true;
    }
    // The size label, with the interface's own painter.
    const std::string label = fmt::format("{} × {}  ·  {:.0f}%", pic.shown_width, pic.shown_height, scale * 100.0f);
    ImFont* font = ImGui::GetFont();
    const ImVec2 ts = font->CalcTextSizeA(11.0f, 1e9f, 0.0f, label.c_str());
    // The box is ts.y + 4 high, which leaves 6 below it, the same as the left margin.
    const ImVec2 corner(area.min_x + 6, area.max_y - 10 - ts.y);
    draw.AddRectFilled(corner, ImVec2(corner.x + ts.x + 10, corner.y + ts.y + 4), IM_COL32(0, 0, 0, 150), 3.0f);
    draw.AddText(font, 11.0f, ImVec2(corner.x + 5, corner.y + 2), IM_COL32(255, 255, 255, 255), label.c_str());
    ps.shown_label = label;
    if (hovered) ImGui::SetTooltip("Scroll to zoom, drag to move, double-click for actual pixels or fit");
    if (changed) z = next;
}

}  // namespace

void paint_checkerboard(ImDrawList& draw, const Rect& r, bool dark) {
    if (!(r.width() > 0) || !(r.height() > 0)) return;
    const CheckerColours c = checker_colours(dark);
    draw.AddRectFilled(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), u32(c.light));
    if (!checker_cells_fit(r.width(), r.height())) return;
    // Rounding up covers a partial last cell, which is then cut at the edge: a width of 25 gives 3
    // columns, the last one 5 wide. Odd rows start one cell later, which makes the pattern
    // alternate.
    const int cols = static_cast<int>(std::ceil(r.width() / 10)), rows = static_cast<int>(std::ceil(r.height() / 10));
    for (int y = 0; y < rows; ++y)
        for (int x = (y % 2); x < cols; x += 2) {
            const float x0 = r.min_x + x * 10.0f, y0 = r.min_y + y * 10.0f;
            draw.AddRectFilled(ImVec2(x0, y0), ImVec2(std::min(x0 + 10, r.max_x), std::min(y0 + 10, r.max_y)),
                               u32(c.dark));
        }
}

void text_view(float width, float height, const std::string& text, bool truncated) {
    // ImGui reads a zero or negative child size as relative to the space left, so a narrow caller
    // passing 10 - 16 = -6 must be raised to 1.
    ImGui::BeginChild("look-text", ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    const gui::Fonts& f = gui::fonts();
    if (f.mono12) ImGui::PushFont(f.mono12);
    // Printed unformatted and by length, so percent signs in the file are plain text.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (f.mono12) ImGui::PopFont();
    if (truncated) ImGui::TextDisabled("%s", "… (only the first 256 KB is shown)");
    ImGui::EndChild();
}

void show_preview(PreviewState& ps, const PreviewLook& look, const std::string& path, const FolderEntry& item,
                  float width, float height) {
    const bool dark = current_palette().dark;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect area{at.x, at.y, at.x + std::max(width, 0.0f), at.y + std::max(height, 0.0f)};
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // Painting on the draw list does not move the layout cursor; this reserves the space for the
    // branches that paint that way.
    auto take_area = [&] {
        ImGui::Dummy(ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)));
    };
    const float cx = (area.min_x + area.max_x) / 2, cy = (area.min_y + area.max_y) / 2;
    if (item.is_dir) {
        take_area();
        gui::icon_texture(look.icons, draw, centred_square(cx, cy, 96), true, "", Rgba{0xA0, 0xA0, 0xA0, 255});
        return;
    }
    const std::string_view ext = quill::extension(item.name);
    const Rgba colour = extension_colour_of(look, ext);
    if (ps.sound && !PreviewCache::same_path(ps.sound->item_path, path)) ps.sound.reset();
    // The stored scale can stay as it is: mode 0 does not read it, and each way out of mode 0 sets
    // it.
    if (!ps.zoom.view_path || !PreviewCache::same_path(*ps.zoom.view_path, path)) {
        ps.zoom.view_path = path;
        ps.zoom.mode = 0;
        ps.zoom.pan_x = ps.zoom.pan_y = 0;
    }
    PreviewContent* content = ps.cache.get(ps.repaint.get(), path, PreviewItem{item.name, item.size, item.modified});
    if (!content) {
        take_area();
        spinner(draw, cx, cy, u32(muted_colour(dark)));
        return;
    }
    // Pushed after the early returns, so every path from here reaches the matching PopID.
    ImGui::PushID("look");
    if (auto* pic = std::get_if<PicturePreview>(content)) {
        draw_picture(ps, look, *pic, path, area, dark);
        // draw_picture may return before laying out anything, so the cursor is set below the area
        // here; the empty item makes ImGui count that position in the window's extent.
        ImGui::SetCursorScreenPos(ImVec2(area.min_x, area.max_y));
        ImGui::Dummy(ImVec2(0, 0));
    } else if (auto* sound = std::get_if<SoundPreview>(content)) {
        take_area();
        gui::paint_generic_icon(draw, centred_square(cx, cy - 30, 80), false, ext, colour);
        // Leaves 12 on each side up to a cap: a width of 300 gives 276, a width of 500 gives 360.
        const float rw = std::min(width - 24, 360.0f);
        const ImVec2 after = ImGui::GetCursorScreenPos();
        // While the controls return true, another frame is requested in 200 ms, so they keep
        // updating without input.
        if (sound_controls(ps.sound, sound->path, path, cx - rw / 2, cy + 30, rw, 28, dark) && ps.repaint)
            ps.repaint->request_after(std::chrono::milliseconds(200));
        ImGui::SetCursorScreenPos(after);
    } else if (auto* text = std::get_if<TextPreview>(content)) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, u32(dark ? Rgba{0x15, 0x16, 0x18, 255} : Rgba{255, 255, 255, 255}));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
        // A child without a border ignores WindowPadding unless the flag asks for it. The 16 taken
        // off below is that padding of 8 on both sides; scrolling is left to the inner child.
        ImGui::BeginChild("look-frame", ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
        text_view(width - 16, height - 16, text->text, text->truncated);
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
    } else {
        take_area();
        gui::icon_texture(look.icons, draw, centred_square(cx, cy - 14, 80), false, ext, colour);
        std::string sentence;
        if (std::holds_alternative<NotTextPreview>(*content)) sentence = "No preview for this kind of file";
        else if (auto* m = std::get_if<MessagePreview>(content)) sentence = m->text;
        if (!sentence.empty()) {
            ImFont* font = ImGui::GetFont();
            const ImVec2 ts = font->CalcTextSizeA(12.0f, 1e9f, 0.0f, sentence.c_str());
            draw.AddText(font, 12.0f, ImVec2(cx - ts.x / 2, cy + 44 - ts.y / 2), u32(muted_colour(dark)),
                         sentence.c_str());
        }
        // Assigned even when empty, so the size label of an earlier picture does not linger.
        ps.shown_label = sentence;
    }
    ImGui::PopID();
}

}  // namespace quill
