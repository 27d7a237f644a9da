/*
 * Puts the map on screen in two ways. Tiles rendered on the CPU are uploaded as one or more OpenGL
 * textures, kept under a handle, and drawn as ordinary images until the handle is released. GPU
 * tiles are queued as payloads while the frame is built and painted later by a callback, when the
 * toolkit renders its draw list. The queue is shared by all painters and must outlive that render,
 * so old payloads are dropped only by a later frame's first tile.
 */
#include "app/analysis/cpu_map_texture.hpp"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <deque>
#include <string>

#include <fmt/format.h>

namespace quill {

// Pieces run row by row, and those at the right and bottom take what is left. With a limit of
// 2048, an image of 5000 by 3000 gives columns 2048, 2048 and 904 wide and rows 2048 and 952 high:
// six pieces.
std::vector<PieceRect> split_image(std::uint32_t w, std::uint32_t h, std::uint32_t max_side) {
    std::vector<PieceRect> out;
    // A zero limit must stop here, as the loops below would never advance.
    if (w == 0 || h == 0 || max_side == 0) return out;
    for (std::uint32_t y = 0; y < h; y += max_side)
        for (std::uint32_t x = 0; x < w; x += max_side)
            out.push_back(PieceRect{x, y, std::min(max_side, w - x), std::min(max_side, h - y)});
    return out;
}

GlMapTextures::~GlMapTextures() {
    for (auto& [handle, pieces] : held_)
        for (auto& p : pieces) glDeleteTextures(1, &p.texture);
}

std::uint64_t GlMapTextures::upload(std::uint64_t tile_id, const CpuImage& image) {
    // Asked once and then kept, on the first upload, because the query needs a current context. If
    // the driver gives no usable answer, 2048 is assumed.
    if (max_side_ == 0) {
        GLint m = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
        max_side_ = m > 0 ? static_cast<std::uint32_t>(m) : 2048;
    }
    // Each texture is labelled with the tile for GL debuggers.
    const std::string name = fmt::format("treemap-{}", tile_id);
    std::vector<TexturePiece> pieces;
    GLint prev_tex = 0, prev_align = 0, prev_row = 0, prev_skip_px = 0, prev_skip_rows = 0;
    // The toolkit draws through the same context, so the binding and the unpack settings changed
    // here are saved and put back at the end.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev_tex);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &prev_align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &prev_row);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &prev_skip_px);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &prev_skip_rows);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length is that of the whole image, and the skips set for each piece move the start
    // to its corner. Pieces are thus read straight from the full pixel buffer without copying.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.width));
    const bool labels = epoxy_has_gl_extension("GL_KHR_debug");
    for (const PieceRect& r : split_image(image.width, image.height, max_side_)) {
        TexturePiece p;
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // There is only level 0; saying so keeps the texture complete without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, static_cast<GLint>(r.x));
        glPixelStorei(GL_UNPACK_SKIP_ROWS, static_cast<GLint>(r.y));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(r.w), static_cast<GLsizei>(r.h), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.pixels.data());
        if (labels) glObjectLabel(GL_TEXTURE, t, -1, name.c_str());
        p.texture = t;
        // These fractions place the piece within the whole image; they are not coordinates inside
        // its own texture. A piece from 2048 to 4096 in an image 8192 wide has u0 0.25 and u1 0.5.
        p.u0 = static_cast<float>(r.x) / image.width;
        p.v0 = static_cast<float>(r.y) / image.height;
        p.u1 = static_cast<float>(r.x + r.w) / image.width;
        p.v1 = static_cast<float>(r.y + r.h) / image.height;
        pieces.push_back(p);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, prev_align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, prev_row);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, prev_skip_px);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, prev_skip_rows);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev_tex));
    // Counted up before use, so the first handle is 1 and 0 is never given out.
    const std::uint64_t handle = ++next_;
    held_.emplace(handle, std::move(pieces));
    return handle;
}

// An unknown or already released handle is ignored, so releasing twice does no harm.
void GlMapTextures::release(std::uint64_t handle) {
    auto it = held_.find(handle);
    if (it == held_.end()) return;
    for (auto& p : it->second) glDeleteTextures(1, &p.texture);
    held_.erase(it);
}

// The pointer stays valid through later uploads, as the map does not move its elements, but not
// past the release of this handle.
const std::vector<TexturePiece>* GlMapTextures::pieces(std::uint64_t handle) const {
    auto it = held_.find(handle);
    return it == held_.end() ? nullptr : &it->second;
}

namespace {

struct Payload {
    TileDraw draw;
    Rect panel;
    Rect clip;
    std::shared_ptr<GlTileState> gl;
    int frame = 0;  // the toolkit's frame that drew it
};

// The GPU draws of the frame being built; they live until the frame after,
// so the render of this frame still finds them. Each holds its tile's
// instances and id raster, so none is kept longer.
struct PaintQueue {
    // A deque, because draw lists hold raw pointers to its elements: adding at the back and
    // removing at the front leaves the others where they are. A vector could move them.
    std::deque<Payload> items;
    int frame = -1;
};

PaintQueue& queue() {
    static PaintQueue q;
    return q;
}

struct FbBox {
    GLint x, y;
    GLsizei w, h;
};

// Turns toolkit coordinates, with y running down, into framebuffer pixels with y running up from
// the bottom. On a display 600 high at scale 2, a rectangle from y 100 to 200 spans 200 to 400 of
// 1200, so its y is 800 and its height 200.
FbBox to_framebuffer(const Rect& r, const ImDrawData& dd) {
    const float sx = dd.FramebufferScale.x, sy = dd.FramebufferScale.y;
    const float fb_h = dd.DisplaySize.y * sy;
    const float x0 = (r.min_x - dd.DisplayPos.x) * sx, x1 = (r.max_x - dd.DisplayPos.x) * sx;
    const float y0 = (r.min_y - dd.DisplayPos.y) * sy, y1 = (r.max_y - dd.DisplayPos.y) * sy;
    return FbBox{static_cast<GLint>(std::lround(x0)), static_cast<GLint>(std::lround(fb_h - y1)),
                 static_cast<GLsizei>(std::max(0L, std::lround(x1 - x0))),
                 static_cast<GLsizei>(std::max(0L, std::lround(y1 - y0)))};
}

// Runs while the toolkit renders, not when the tile is queued. The viewport is the whole panel, so
// the tile keeps its scale, and the scissor alone cuts it to the visible part.
void paint_callback(const ImDrawList*, const ImDrawCmd* cmd) {
    const auto* p = static_cast<const Payload*>(cmd->UserCallbackData);
    ImDrawData* dd = ImGui::GetDrawData();
    if (!p || !p->gl || !dd) return;
    const FbBox vp = to_framebuffer(p->panel, *dd);
    Rect clip = p->clip;
    clip.min_x = std::max(clip.min_x, cmd->ClipRect.x);
    clip.min_y = std::max(clip.min_y, cmd->ClipRect.y);
    clip.max_x = std::min(clip.max_x, cmd->ClipRect.z);
    clip.max_y = std::min(clip.max_y, cmd->ClipRect.w);
    // Nothing visible: leaves before any OpenGL state is touched.
    if (clip.max_x <= clip.min_x || clip.max_y <= clip.min_y) return;
    const FbBox sc = to_framebuffer(clip, *dd);
    glViewport(vp.x, vp.y, vp.w, vp.h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(sc.x, sc.y, sc.w, sc.h);
    gl_paint_tile(*p->gl, p->draw);
}

}  // namespace

void ImGuiMapPainter::tile(const TileDraw& draw, const Rect& panel, const Rect& clip,
                           const std::shared_ptr<GlTileState>& gl) {
    if (!gl || !list_) return;
    PaintQueue& q = queue();
    const int frame = ImGui::GetFrameCount();
    // Runs once a frame, at its first tile. In frame 10, payloads of frame 8 and older go, while
    // those of frame 9 stay.
    if (q.frame != frame) {
        // Payloads of two frames ago are no longer referenced by any draw list.
        while (!q.items.empty() && q.items.front().frame < frame - 1) q.items.pop_front();
        q.frame = frame;
    }
    q.items.push_back(Payload{draw, panel, clip, gl, frame});
    list_->AddCallback(paint_callback, &q.items.back());
    // The callback changes the viewport, scissor and whatever the tile's painting sets, so the
    // toolkit has to restore its own state before its next command.
    list_->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void ImGuiMapPainter::image(std::uint64_t texture, const Rect& screen, const Rect& clip, float alpha) {
    // Only this store can turn a handle into OpenGL textures; with any other, nothing is drawn.
    auto* gl = dynamic_cast<GlMapTextures*>(textures_.get());
    if (!gl || !list_) return;
    const auto* pieces = gl->pieces(texture);
    if (!pieces) return;
    // Adding 0.5 rounds to the nearest step: an alpha of 0.5 gives 128.
    const int a = static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
    list_->PushClipRect(ImVec2(clip.min_x, clip.min_y), ImVec2(clip.max_x, clip.max_y), true);
    const float w = screen.width(), h = screen.height();
    for (const TexturePiece& p : *pieces) {
        // Neighbouring pieces get their shared edge from the same fraction, so they meet without a
        // gap or overlap at any zoom.
        const ImVec2 a0(screen.min_x + p.u0 * w, screen.min_y + p.v0 * h);
        const ImVec2 a1(screen.min_x + p.u1 * w, screen.min_y + p.v1 * h);
        list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(p.texture)), a0, a1, ImVec2(0, 0),
                        ImVec2(1, 1), IM_COL32(255, 255, 255, a));
    }
    list_->PopClipRect();
}

}  // namespace quill
