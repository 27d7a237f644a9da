#pragma once
// Drawing the map through the window's toolkit: GPU tile draws become paint
// callbacks into the toolkit's OpenGL pass, CPU-rendered tiles become
// textures. An image larger than the driver's largest texture is split into
// pieces, so a very wide tile is shown whole, never cut or squeezed.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "map/mapview.hpp"

struct ImDrawList;

namespace quill {

struct TexturePiece {
    std::uint32_t texture = 0;  // GL texture name
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // the piece's part of the whole image
};

// Splits an image of w × h pixels into pieces of at most `max_side` on a side.
struct PieceRect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
};
std::vector<PieceRect> split_image(std::uint32_t w, std::uint32_t h, std::uint32_t max_side);

// The OpenGL texture store of CPU tiles; interface thread, with the window's
// context current.
class GlMapTextures final : public MapTextures {
public:
    // `max_side` 0: ask the driver (GL_MAX_TEXTURE_SIZE).
    explicit GlMapTextures(std::uint32_t max_side = 0) : max_side_(max_side) {}
    ~GlMapTextures() override;
    std::uint64_t upload(std::uint64_t tile_id, const CpuImage& image) override;
    void release(std::uint64_t handle) override;
    // The textures of an uploaded image; nothing once it is released.
    const std::vector<TexturePiece>* pieces(std::uint64_t handle) const;

private:
    std::uint32_t max_side_;
    std::uint64_t next_ = 0;
    std::unordered_map<std::uint64_t, std::vector<TexturePiece>> held_;
};

// Paints into a toolkit draw list. GPU draws are kept until the frame is
// rendered, then drawn by a callback with the panel as viewport.
class ImGuiMapPainter final : public MapPainter {
public:
    ImGuiMapPainter(ImDrawList* list, std::shared_ptr<MapTextures> textures)
        : list_(list), textures_(std::move(textures)) {}
    void tile(const TileDraw& draw, const Rect& panel, const Rect& clip,
              const std::shared_ptr<GlTileState>& gl) override;
    void image(std::uint64_t texture, const Rect& screen, const Rect& clip, float alpha) override;

private:
    ImDrawList* list_;
    std::shared_ptr<MapTextures> textures_;
};

}  // namespace quill
