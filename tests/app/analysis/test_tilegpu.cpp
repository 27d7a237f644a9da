// The OpenGL tile renderer on an offscreen context (Mesa through surfaceless
// EGL): the same tiles drawn on the GPU and by the CPU raster agree, set-up
// failures fall back with their message, the instance cache evicts, and CPU
// tile textures are split to the driver's size.
#include <gtest/gtest.h>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "support/scoped_env.hpp"
#include "app/analysis/cpu_map_texture.hpp"
#include "support/map_trees.hpp"
#include "map/mapview.hpp"
#include "map/tilegpu.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

// A desktop OpenGL 3.3 core context without any window, or nothing.
class Offscreen {
public:
    static Offscreen* get() {
        static Offscreen* made = [] {
            auto* o = new Offscreen();
            if (!o->open()) {
                delete o;
                return static_cast<Offscreen*>(nullptr);
            }
            return o;
        }();
        if (made) eglMakeCurrent(made->dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, made->ctx_);
        return made;
    }

    // A framebuffer of w × h RGBA8 pixels, bound for drawing.
    void target(int w, int h) {
        if (fbo_) {
            glDeleteFramebuffers(1, &fbo_);
            glDeleteRenderbuffers(1, &rb_);
        }
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_);
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        w_ = w;
        h_ = h;
    }
    // Pixels top row first, like the CPU image.
    std::vector<std::uint8_t> read() const {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w_) * h_ * 4), out(px.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for (int y = 0; y < h_; ++y)
            std::copy_n(px.data() + static_cast<std::size_t>(h_ - 1 - y) * w_ * 4, w_ * 4,
                        out.data() + static_cast<std::size_t>(y) * w_ * 4);
        return out;
    }

private:
    bool open() {
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return false;
        dpy_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy_ == EGL_NO_DISPLAY || !eglInitialize(dpy_, nullptr, nullptr)) return false;
        if (!eglBindAPI(EGL_OPENGL_API)) return false;
        const EGLint cfg_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig cfg = nullptr;
        EGLint n = 0;
        // Surfaceless displays may list no configuration; a context without
        // one draws into framebuffer objects all the same.
        if (!eglChooseConfig(dpy_, cfg_attrs, &cfg, 1, &n) || n < 1) cfg = nullptr;
        const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        ctx_ = eglCreateContext(dpy_, cfg, EGL_NO_CONTEXT, ctx_attrs);
        if (ctx_ == EGL_NO_CONTEXT) return false;
        return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_) == EGL_TRUE;
    }
    EGLDisplay dpy_ = EGL_NO_DISPLAY;
    EGLContext ctx_ = EGL_NO_CONTEXT;
    GLuint fbo_ = 0, rb_ = 0;
    int w_ = 0, h_ = 0;
};

#define NEED_GL()                                                      \
    Offscreen* gl = Offscreen::get();                                  \
    if (!gl) QUILL_SKIP_OR_FAIL() << "no OpenGL context can be made here";     \
    (void)gl

std::shared_ptr<GlTileState> gl_state() {
    static std::shared_ptr<GlTileState> s = [] {
        auto setup = create_gl_tiles(tile_vertex_shader(), tile_fragment_shader());
        EXPECT_TRUE(setup.state) << setup.error;
        return setup.state;
    }();
    return s;
}

// Four folders of four equal files each: every cell lands on whole pixels.
std::shared_ptr<const ScanNode> grid_tree() {
    std::vector<ScanNode> folders;
    const char* ext[] = {"jpg", "png", "txt", "mp4"};
    for (int f = 0; f < 4; ++f) {
        std::vector<ScanNode> files;
        for (int i = 0; i < 4; ++i)
            files.push_back(file_node("f" + std::to_string(f) + std::to_string(i) + "." + ext[(f + i) % 4], 1000));
        folders.push_back(folder_node("d" + std::to_string(f), std::move(files)));
    }
    return std::make_shared<const ScanNode>(folder_node("root", std::move(folders)));
}

TileLookValues parity_look(TileStyle style, bool grid) {
    Settings s = Settings::defaults();
    s.tile_style = style;
    s.show_grid = grid;
    s.grid_color = Rgba{20, 30, 40, 255};
    TileLookValues look = look_values(s);
    look.depth_effect = false;  // the bevel exists only on the GPU
    look.lighting = false;
    return look;
}

std::optional<TileMessage> build(const std::shared_ptr<const ScanNode>& tree, const TileLookValues& look,
                                 const MapRect& rect, double scale) {
    TileJob job;
    job.look = look;
    static const ExtColourMap colours = [] {
        ExtColourMap m;
        m["jpg"] = Rgba{200, 80, 60, 255};
        m["png"] = Rgba{60, 160, 220, 255};
        m["txt"] = Rgba{240, 220, 90, 255};
        m["mp4"] = Rgba{90, 200, 120, 255};
        return m;
    }();
    job.colour_fn = std::make_shared<const TileColourFn>(
        [](const ScanNode& n, std::span<const std::uint32_t>) -> std::optional<TileColour> {
            const Rgba c = extension_colour(colours, node_extension(n));
            return TileColour{c, c};
        });
    job.root = tree;
    job.cache = std::make_shared<LayoutCache>(tree);
    job.focus_rect = rect;
    job.area = rect;
    job.scale = scale;
    job.cpu = true;
    static std::uint64_t next_id = 0;
    job.tile_id = ++next_id;  // the instance cache is keyed by tile id
    job.background = Rgba{8, 8, 8, 255};
    return build_tile(job);
}

// The shading inputs of a tile shown whole on a w × h target.
UniformInputs whole_tile(const MapTile& tile, const TileLookValues& look, int w, int h) {
    UniformInputs in;
    in.view = tile.area;
    in.panel_px_w = w;
    in.panel_px_h = h;
    in.origin_x = tile.origin_x;
    in.origin_y = tile.origin_y;
    in.scale_x = in.scale_y = tile.scale;
    in.look = &look;
    in.tile_clip = tile.clip;
    return in;
}

// One draw of a tile under tile id `id` into a fresh w × h target:
// instanced, or resolved when it comes with its id raster.
std::vector<std::uint8_t> draw_with(Offscreen& gl, const MapTile& tile, std::uint64_t id, const UniformInputs& in,
                                    std::shared_ptr<const TileIds> ids, int w, int h, std::uint64_t frame = 1) {
    gl.target(w, h);
    TileDraw d;
    d.instances = tile.instances;
    d.ids = std::move(ids);
    d.tile_id = id;
    d.uniforms = tile_uniforms(in);
    d.frame = frame;
    gl_paint_tile(*gl_state(), d);
    return gl.read();
}

std::vector<std::uint8_t> draw_gpu(Offscreen& gl, const MapTile& tile, const TileLookValues& look, int w, int h,
                                   std::uint64_t frame = 1) {
    return draw_with(gl, tile, tile.id, whole_tile(tile, look, w, h), nullptr, w, h, frame);
}

int max_channel_difference(const std::vector<std::uint8_t>& gpu, const CpuImage& cpu, const std::vector<bool>* skip) {
    int worst = 0;
    for (std::uint32_t y = 0; y < cpu.height; ++y)
        for (std::uint32_t x = 0; x < cpu.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * cpu.width + x;
            if (skip && (*skip)[i]) continue;
            const Rgba c = cpu.at(x, y);
            const std::uint8_t cc[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < 4; ++k) {
                const int d = std::abs(int(gpu[i * 4 + k]) - int(cc[k]));
                if (d > worst && d > 2)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": GPU " << int(gpu[i * 4 + k])
                                  << ", CPU " << int(cc[k]);
                worst = std::max(worst, d);
            }
        }
    return worst;
}

TEST(TileGpuParity, GpuAndCpuAgreeOnWholePixelTiles) {
    NEED_GL();
    struct Case {
        TileStyle style;
        bool grid;
    };
    const Case cases[] = {{TileStyle::Classic, false}, {TileStyle::Classic, true}, {TileStyle::Modern, false}};
    for (const Case& c : cases) {
        const TileLookValues look = parity_look(c.style, c.grid);
        auto msg = build(grid_tree(), look, MapRect{0, 0, 256, 256}, 1.0);
        ASSERT_TRUE(msg);
        ASSERT_TRUE(msg->tile.image);
        ASSERT_EQ(msg->tile.image->width, 256u);
        const auto gpu = draw_gpu(*gl, msg->tile, look, 256, 256);
        EXPECT_LE(max_channel_difference(gpu, *msg->tile.image, nullptr), 2)
            << (c.style == TileStyle::Modern ? "Modern" : "Classic") << (c.grid ? " with grid" : "");
    }
}

TEST(TileGpuParity, ClassicShadingAgreesOnARealLayoutAwayFromCellEdges) {
    NEED_GL();
    const TileLookValues look = parity_look(TileStyle::Classic, false);
    auto tree = std::make_shared<const ScanNode>(testing::random_tree(11, 3000));
    auto msg = build(tree, look, MapRect{0, 0, 640, 400}, 1.0);
    ASSERT_TRUE(msg && msg->tile.image);
    const CpuImage& img = *msg->tile.image;
    const auto gpu = draw_gpu(*gl, msg->tile, look, 640, 400);
    // Cells do not fall on whole pixels here: leave out pixels within 1.5
    // pixels of a cell edge, where the two renderers may pick different cells.
    std::vector<bool> skip(static_cast<std::size_t>(img.width) * img.height, false);
    const double ox = msg->tile.origin_x, oy = msg->tile.origin_y;
    for (const TileInstance& t : *msg->tile.instances) {
        const double x0 = t.rect[0] + ox, y0 = t.rect[1] + oy, x1 = t.rect[2] + ox, y1 = t.rect[3] + oy;
        for (std::uint32_t y = 0; y < img.height; ++y) {
            const double cy = y + 0.5;
            if (cy < y0 - 1.5 || cy > y1 + 1.5) continue;
            for (std::uint32_t x = 0; x < img.width; ++x) {
                const double cx = x + 0.5;
                if (cx < x0 - 1.5 || cx > x1 + 1.5) continue;
                const bool near = std::abs(cx - x0) < 1.5 || std::abs(cx - x1) < 1.5 || std::abs(cy - y0) < 1.5 ||
                                  std::abs(cy - y1) < 1.5;
                if (near || x1 - x0 < 3 || y1 - y0 < 3) skip[static_cast<std::size_t>(y) * img.width + x] = true;
            }
        }
    }
    std::size_t compared = 0;
    for (bool s : skip) compared += !s;
    EXPECT_GT(compared, img.width * img.height / 4);
    EXPECT_LE(max_channel_difference(gpu, img, &skip), 2);
}

// Resolved drawing (each pixel looks up its instance in the id raster)
// against instanced drawing of the same tile, with the pointer light, the
// hover lift, the bevel and the grid on: at the tile's own scale, magnified
// and shrunk, the pictures agree but for the few pixels of cells thinner
// than a pixel of the tile (they hold no pixel centre of the raster) and of
// cell edges exactly through a pixel centre. And the pointer's shading and
// the bevel still show.
TEST(TileGpuResolved, AgreesWithInstancedDrawingAtAnyZoom) {
    NEED_GL();
    ASSERT_TRUE(gl_resolves(*gl_state()));
    auto tree = std::make_shared<const ScanNode>(testing::random_tree(11, 3000));
    const MapRect area{0, 0, 640, 400};
    struct View {
        const char* name;
        MapRect rect;
        double most_differing;  // a share of the pixels
    };
    const View views[] = {
        {"own scale", area, 0.0005},  // cell edges through pixel centres may go either way
        {"magnified", {151.3, 90.7, 151.3 + 640 / 2.37, 90.7 + 400 / 2.37}, 0.005},
        {"shrunk", {-83.1, -52.2, 640 + 101.9, 400 + 47.3}, 0.005},
    };
    static std::uint64_t next_id = 5000;
    for (const TileStyle style : {TileStyle::Classic, TileStyle::Modern}) {
        const char* style_name = style == TileStyle::Modern ? "Modern" : "Classic";
        Settings settings = Settings::defaults();
        settings.tile_style = style;
        settings.show_grid = style == TileStyle::Classic;
        settings.grid_color = Rgba{20, 30, 40, 255};
        const TileLookValues look = look_values(settings);
        ASSERT_TRUE(look.lighting);
        auto msg = build(tree, look, area, 1.0);
        ASSERT_TRUE(msg);
        const MapTile& tile = msg->tile;
        auto raster = raster_tile_ids(*tile.instances);
        ASSERT_TRUE(raster);
        const auto ids = std::make_shared<const TileIds>(std::move(*raster));
        // The pointer over the file cell in the middle of the magnified
        // view, which it lifts.
        const TileInstance* big = nullptr;
        const float mx = 286 - static_cast<float>(tile.origin_x), my = 175 - static_cast<float>(tile.origin_y);
        for (const TileInstance& t : *tile.instances)
            if (t.flags == 0 && t.rect[0] <= mx && mx < t.rect[2] && t.rect[1] <= my && my < t.rect[3]) big = &t;
        ASSERT_TRUE(big);
        ASSERT_GT(std::min(big->rect[2] - big->rect[0], big->rect[3] - big->rect[1]), 12);
        const MapRect hover{big->rect[0] + tile.origin_x, big->rect[1] + tile.origin_y, big->rect[2] + tile.origin_x,
                            big->rect[3] + tile.origin_y};
        for (const View& v : views) {
            UniformInputs in = whole_tile(tile, look, 640, 400);
            in.view = v.rect;
            in.lit = true;
            in.light = 1;
            in.pointer_x = hover.centre_x() + 3;
            in.pointer_y = hover.centre_y() - 2;
            in.hover = std::make_pair(hover, 1.0f);
            const auto instanced = draw_with(*gl, tile, ++next_id, in, nullptr, 640, 400);
            const auto resolved = draw_with(*gl, tile, ++next_id, in, ids, 640, 400);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < instanced.size(); i += 4)
                for (std::size_t k = 0; k < 4; ++k)
                    if (std::abs(int(instanced[i + k]) - int(resolved[i + k])) > 2) {
                        ++differing;
                        break;
                    }
            EXPECT_LE(differing, static_cast<std::size_t>(v.most_differing * 640 * 400))
                << style_name << ", " << v.name << ": " << differing << " pixels differ";

            // Without the pointer the hovered cell's middle, where the light
            // also falls, looks different.
            UniformInputs still = in;
            still.light = 0;
            still.hover.reset();
            const auto plain = draw_with(*gl, tile, ++next_id, still, ids, 640, 400);
            const Rect s = layout_to_screen(hover, v.rect, Rect{0, 0, 640, 400});
            const int px = std::clamp(static_cast<int>((s.min_x + s.max_x) / 2), 0, 639);
            const int py = std::clamp(static_cast<int>((s.min_y + s.max_y) / 2), 0, 399);
            const std::size_t at = (static_cast<std::size_t>(py) * 640 + px) * 4;
            int change = 0;
            for (std::size_t k = 0; k < 3; ++k) change += std::abs(int(resolved[at + k]) - int(plain[at + k]));
            EXPECT_GT(change, 6) << style_name << ", " << v.name << ": the pointer changes nothing";
        }
        // The bevel darkens the inner bottom right edge of a cell.
        if (style == TileStyle::Classic) {
            TileLookValues flat_look = look;
            flat_look.depth_effect = false;
            const UniformInputs bevel = whole_tile(tile, look, 640, 400);
            const UniformInputs none = whole_tile(tile, flat_look, 640, 400);
            const auto with = draw_with(*gl, tile, ++next_id, bevel, ids, 640, 400);
            const auto without = draw_with(*gl, tile, ++next_id, none, ids, 640, 400);
            const int ex = static_cast<int>(std::floor(big->rect[2] + tile.origin_x - 0.5));
            const int ey = static_cast<int>((big->rect[1] + big->rect[3]) / 2 + tile.origin_y);
            const std::size_t at = (static_cast<std::size_t>(ey) * 640 + ex) * 4;
            EXPECT_LT(with[at] + with[at + 1] + with[at + 2], without[at] + without[at + 1] + without[at + 2] - 6);
        }
    }
}

TEST(TileGpuResolved, EachTileIdUploadsItsRasterOnce) {
    NEED_GL();
    const TileLookValues look = parity_look(TileStyle::Classic, false);
    auto a = build(grid_tree(), look, MapRect{0, 0, 64, 64}, 1.0);
    ASSERT_TRUE(a);
    auto raster = raster_tile_ids(*a->tile.instances);
    ASSERT_TRUE(raster);
    const auto ids = std::make_shared<const TileIds>(std::move(*raster));
    auto state = gl_state();
    const UniformInputs in = whole_tile(a->tile, look, 64, 64);
    const auto before = gl_id_passes(*state);
    draw_with(*gl, a->tile, 7001, in, ids, 64, 64, 200);
    draw_with(*gl, a->tile, 7001, in, ids, 64, 64, 201);
    EXPECT_EQ(gl_id_passes(*state), before + 1);
    // A rebuilt tile (another look, layer or size) comes under a new id.
    draw_with(*gl, a->tile, 7002, in, ids, 64, 64, 202);
    EXPECT_EQ(gl_id_passes(*state), before + 2);
    // Evicted after three frames away, uploaded again.
    draw_with(*gl, a->tile, 7002, in, ids, 64, 64, 206);
    draw_with(*gl, a->tile, 7001, in, ids, 64, 64, 207);
    EXPECT_EQ(gl_id_passes(*state), before + 3);
}

// Mesa's software driver compiles a new shader for each new kind of buffer
// texture size it meets, taking about 100 ms: a frame in the middle of a
// zoom stalled when a tile of a few instances came. Every tile's buffers
// are of the warm-up's kind, so no first draw of a tile compiles.
TEST(TileGpuResolved, EveryTilesBufferTexturesAreOfOneSizeKind) {
    NEED_GL();
    auto one_kind = [](std::size_t bytes) {
        return bytes % 256 == 0 && ((bytes >> 8) & 255) != 0 && !std::has_single_bit(bytes);
    };
    for (const std::size_t bytes : {0, 1, 47, 48, 96, 255, 256, 768, 1024, 65536, 65537, 4065024, 10427648, 16777216}) {
        const std::size_t got = texture_buffer_bytes(bytes);
        EXPECT_GE(got, bytes);
        EXPECT_LT(got, bytes + 1024) << bytes;
        EXPECT_TRUE(one_kind(got)) << bytes << " -> " << got;
    }
    // Instance counts and id raster sizes whose plain byte sizes are of
    // other kinds: a second byte of zero (up to five records of 48 bytes,
    // a 4 x 4 raster, 1,366 records) or a power of two (a 128 x 128 raster).
    struct Case {
        int instances, width, height;
    };
    const Case cases[] = {{1, 4, 4}, {2, 16, 16}, {5, 128, 128}, {1366, 1366, 3}, {40, 640, 400}};
    const TileLookValues look = parity_look(TileStyle::Classic, false);
    auto state = gl_state();
    std::uint64_t id = 7100;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.instances << " instances on " << c.width << " x " << c.height);
        std::vector<TileInstance> list(static_cast<std::size_t>(c.instances));
        for (int i = 0; i < c.instances; ++i) {
            TileInstance& t = list[static_cast<std::size_t>(i)];
            t.rect[0] = static_cast<float>(c.width) * i / c.instances;
            t.rect[2] = static_cast<float>(c.width) * (i + 1) / c.instances;
            t.rect[1] = 0;
            t.rect[3] = static_cast<float>(c.height);
            t.color[0] = t.color[3] = 255;
        }
        MapTile tile;
        tile.instances = std::make_shared<const std::vector<TileInstance>>(list);
        tile.area = MapRect{0, 0, static_cast<double>(c.width), static_cast<double>(c.height)};
        auto raster = raster_tile_ids(*tile.instances);
        ASSERT_TRUE(raster);
        ASSERT_EQ(raster->width, static_cast<std::uint32_t>(c.width));
        ASSERT_EQ(raster->height, static_cast<std::uint32_t>(c.height));
        const auto ids = std::make_shared<const TileIds>(std::move(*raster));
        draw_with(*gl, tile, ++id, whole_tile(tile, look, c.width, c.height), ids, c.width, c.height, 300);
        const GlBufferBytes bytes = gl_buffer_bytes(*state, id);
        EXPECT_GE(bytes.ids, ids->ids.size() * 4);
        EXPECT_GE(bytes.records, list.size() * 48);
        EXPECT_TRUE(one_kind(bytes.ids)) << bytes.ids;
        EXPECT_TRUE(one_kind(bytes.records)) << bytes.records;
    }
}

TEST(TileGpuCache, ATileNotDrawnForThreeFramesIsUploadedAgain) {
    NEED_GL();
    const TileLookValues look = parity_look(TileStyle::Modern, false);
    auto a = build(grid_tree(), look, MapRect{0, 0, 64, 64}, 1.0);
    auto b = build(grid_tree(), look, MapRect{0, 0, 64, 64}, 1.0);
    ASSERT_TRUE(a && b);
    a->tile.id = 1001;
    b->tile.id = 1002;
    auto state = gl_state();
    const auto before = gl_uploads(*state);
    draw_gpu(*gl, a->tile, look, 64, 64, 100);
    draw_gpu(*gl, b->tile, look, 64, 64, 100);
    EXPECT_EQ(gl_uploads(*state), before + 2);
    // b is drawn on frames 101 and 102: a was last drawn on 100 and stays
    // until a draw on frame 103 finds it three frames old.
    draw_gpu(*gl, b->tile, look, 64, 64, 101);
    draw_gpu(*gl, b->tile, look, 64, 64, 102);
    draw_gpu(*gl, a->tile, look, 64, 64, 102);
    EXPECT_EQ(gl_uploads(*state), before + 2);
    draw_gpu(*gl, b->tile, look, 64, 64, 105);  // evicts a (105 > 102 + 2)
    draw_gpu(*gl, a->tile, look, 64, 64, 106);
    EXPECT_EQ(gl_uploads(*state), before + 3);
}

TEST(TileGpuSetup, ShaderFailureFallsBackWithItsMessage) {
    NEED_GL();
    const testing::ScopedEnv gpu("VORNIK_CPU_TREEMAP", std::nullopt);
    ::testing::internal::CaptureStderr();
    TileRenderer r = TileRenderer::create_with(true, tile_vertex_shader(), "void main() { this is not GLSL; }");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.kind, TileRendererKind::None);
    const std::string head = "treemap: OpenGL tile shader unavailable (";
    const std::string tail = "); drawing on the CPU\n";
    ASSERT_GT(err.size(), head.size() + tail.size());
    EXPECT_EQ(err.substr(0, head.size()), head);
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);

    ::testing::internal::CaptureStderr();
    // A program without the uniform block.
    r = TileRenderer::create_with(true, "layout(location = 0) in vec4 rect; void main() { gl_Position = rect; }",
                                  "out vec4 f; void main() { f = vec4(1.0); }");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), fallback_line("no uniform block"));
    EXPECT_EQ(r.kind, TileRendererKind::None);

    ::testing::internal::CaptureStderr();
    r = TileRenderer::create(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.kind, TileRendererKind::OpenGl);
}

TEST(TileGpuSetup, CpuVariableEvenEmptyMeansNoGpuRenderer) {
    NEED_GL();
    std::optional<testing::ScopedEnv> cpu;
    cpu.emplace("VORNIK_CPU_TREEMAP", "");
    ::testing::internal::CaptureStderr();
    const TileRenderer r = TileRenderer::create(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    cpu.reset();
    EXPECT_EQ(r.kind, TileRendererKind::None);
    EXPECT_FALSE(TileRenderer::create(false).gpu());
}

TEST(TileGpuSetup, VersionGate) {
    struct Case {
        int major, minor;
        bool es;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {3, 2, false, "needs OpenGL 3.3 or ES 3.0, have 3.2"},
        {3, 3, false, std::nullopt},
        {4, 1, false, std::nullopt},
        {3, 0, true, std::nullopt},
        {2, 0, true, "needs OpenGL 3.3 or ES 3.0, have 2.0"},
        {2, 1, false, "needs OpenGL 3.3 or ES 3.0, have 2.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(gl_version_problem(c.major, c.minor, c.es), c.problem);
    EXPECT_EQ(renderer_short_name(TileRendererKind::OpenGl), "OpenGL");
    EXPECT_EQ(renderer_short_name(TileRendererKind::None), "CPU");
}

// --- CPU tile textures -----------------------------------------------------------

TEST(CpuTileTextures, ImagesSplitIntoPiecesTheDriverTakes) {
    struct Case {
        std::uint32_t w, h, max;
        std::size_t pieces;
    };
    const Case cases[] = {{8192, 10, 8192, 1}, {8192, 10, 4096, 2}, {10000, 5000, 4096, 6}, {1, 1, 16, 1}, {0, 5, 16, 0}};
    for (const Case& c : cases) {
        const auto p = split_image(c.w, c.h, c.max);
        EXPECT_EQ(p.size(), c.pieces) << c.w << "x" << c.h;
        std::uint64_t area = 0;
        for (const auto& r : p) {
            EXPECT_LE(r.w, c.max);
            EXPECT_LE(r.h, c.max);
            area += std::uint64_t{r.w} * r.h;
        }
        EXPECT_EQ(area, std::uint64_t{c.w} * c.h);
    }
}

TEST(CpuTileTextures, AVeryWideTileIsUploadedWhole) {
    NEED_GL();
    // 20,000 layout units by 10 at scale 1: the raster keeps the whole
    // width (squeezed to 8,192 pixels), and a driver that takes only 3,000
    // pixels a side gets it in three pieces covering the whole image.
    const CpuImage img = render_cpu_tiles(MapRect{0, 0, 20000, 10}, 1.0, Rgba{1, 2, 3, 255}, TileLookValues{}, {});
    ASSERT_EQ(img.width, 8192u);
    GlMapTextures store(3000);
    const std::uint64_t h = store.upload(42, img);
    ASSERT_NE(store.pieces(h), nullptr);
    const std::vector<TexturePiece> pieces = *store.pieces(h);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces.front().u0, 0);
    EXPECT_EQ(pieces.back().u1, 1);
    // Each texture carries the tile's name for GL debuggers.
    if (epoxy_has_gl_extension("GL_KHR_debug")) {
        char label[32] = {};
        glGetObjectLabel(GL_TEXTURE, pieces[1].texture, sizeof label, nullptr, label);
        EXPECT_STREQ(label, "treemap-42");
    }
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, pieces[1].texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 3000);
    store.release(h);
    EXPECT_EQ(store.pieces(h), nullptr);
    for (const TexturePiece& p : pieces) EXPECT_FALSE(glIsTexture(p.texture));
}

}  // namespace
}  // namespace quill
