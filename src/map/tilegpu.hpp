#pragma once
// The GPU tile renderer: every map tile is one instanced draw of a
// four-vertex strip per TileInstance, with all shading (cushion light, the
// Modern glow, the pointer light, hover lift, bevel and grid) worked out per
// pixel from one block of ten uniform vectors. Instance lists are uploaded
// once per tile id and kept while the tile keeps being drawn.
//
// Where the driver allows, a tile is resolved once: the id raster made with
// it (which instance lies at each tile pixel) is uploaded as a texture, and
// every frame draws one rectangle whose pixels each look up their instance
// and shade it with the same arithmetic. A frame then costs one shaded pass over the pixels
// however many instances the tile holds, and the pointer light and hover
// lift still follow the pointer from frame to frame.
//
// OpenGL 3.3 core through libepoxy. When it cannot be set up (no context,
// an old version, a shader that fails, or VORNIK_CPU_TREEMAP set) the map is
// drawn from the CPU raster instead.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "map/tiles.hpp"

namespace quill {

// The uniform block "U" of the tile shaders (std140, binding 0).
struct TileUniforms {
    float xform[4] = {0, 0, 0, 0};
    float px[4] = {0, 0, 0, 0};  // tile px → screen px (x, y), alpha, options
    float light[4] = {0, 0, 0, 0};
    float light2[4] = {0, 0, 0, 0};
    float shade[4] = {0, 0, 0, 0};
    float sun[4] = {0, 0, 0, 0};
    float hover_a[4] = {0, 0, 0, 0};
    float hover_b[4] = {0, 0, 0, 0};
    float hover_w[4] = {0, 0, 0, 0};
    float grid[4] = {0, 0, 0, 0};
};
static_assert(sizeof(TileUniforms) == 160, "ten vectors of four floats");

inline constexpr float kOptionBevel = 1;
inline constexpr float kOptionGrid = 2;
inline constexpr float kOptionModern = 8;

// One paint callback's payload.
struct TileDraw {
    TileInstances instances;
    std::shared_ptr<const TileIds> ids;  // the tile's id raster, for resolved drawing
    std::uint64_t tile_id = 0;
    TileUniforms uniforms;
    std::uint32_t slot = 0;    // 0 for the first tile draw of the map's update in this frame
    std::uint64_t frame = 0;   // the map view's frame number
};

enum class TileRendererKind : std::uint8_t { OpenGl = 1, None = 2 };

// The OpenGL side: program, vertex array, uniform buffer and the instance
// cache, behind one lock. Shared by every paint callback.
struct GlTileState;

struct TileRenderer {
    TileRendererKind kind = TileRendererKind::None;
    std::shared_ptr<GlTileState> gl;

    // Sets up the renderer once, on the thread whose OpenGL context is
    // current (`gl_context`: whether there is one). Writes the fall-back
    // line to the error stream when the OpenGL path fails.
    static TileRenderer create(bool gl_context);
    // The same with given shader bodies.
    static TileRenderer create_with(bool gl_context, std::string_view vertex_body, std::string_view fragment_body);
    // The CPU renderer.
    static TileRenderer none() { return TileRenderer{}; }

    bool gpu() const { return kind == TileRendererKind::OpenGl && gl != nullptr; }
};

// The short name of the statistics line: "OpenGL" or "CPU".
std::string_view renderer_short_name(TileRendererKind kind);

// Whether a context of this version can run the tile shaders; the error
// text otherwise.
std::optional<std::string> gl_version_problem(int major, int minor, bool es);

// The tile shaders' bodies; the version line is put first when they are
// compiled.
std::string_view tile_vertex_shader();
std::string_view tile_fragment_shader();

// The error-stream line of a failed set-up.
std::string fallback_line(std::string_view reason);

// Builds the OpenGL state from given shader bodies (tests pass broken ones);
// the error text on failure. Needs a current context of 3.3 or later.
struct GlSetup {
    std::shared_ptr<GlTileState> state;
    std::string error;
};
GlSetup create_gl_tiles(std::string_view vertex_body, std::string_view fragment_body);

// Draws one tile into the current framebuffer with the current viewport:
// uploads the instances once, evicts what was not drawn in the last two
// frames, draws, and restores the GL state it changed.
void gl_paint_tile(GlTileState& state, const TileDraw& draw);

// The byte size of a buffer behind a buffer texture, at least `bytes`.
// Software drivers compile a shader anew for each new kind of texture size
// they meet: a power of two, and (Mesa's) a view whose size has a zero
// second byte, which it reads as a count of detail levels. Every size given
// here is of one kind, that of the renderer's warm-up, so a tile drawn for
// the first time never waits for a compile.
std::size_t texture_buffer_bytes(std::size_t bytes);

// The byte sizes of a resolved tile's id raster and instance records on the
// driver's side; 0 and 0 for a tile not resolved (tests).
struct GlBufferBytes {
    std::size_t ids = 0;
    std::size_t records = 0;
};
GlBufferBytes gl_buffer_bytes(const GlTileState& state, std::uint64_t tile_id);

// Number of uploads done so far (tests).
std::uint64_t gl_uploads(const GlTileState& state);

// Whether tiles can be drawn resolved here; turning it off draws every
// tile instanced (tests compare the two).
bool gl_resolves(const GlTileState& state);
void gl_set_resolve(GlTileState& state, bool on);
// Number of id rasters uploaded so far (tests).
std::uint64_t gl_id_passes(const GlTileState& state);

}  // namespace quill
