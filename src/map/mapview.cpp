/*
 * Shows one folder of a tree as a zoomable map, turning focus changes, camera motion and the
 * pointer into tile builds, draws, hover cells, labels and history. A new focus installs a fresh
 * layer and, where old and new folders are nested, keeps the old one as the other half of a
 * transition. Each update steps camera and transition, takes finished tiles from a channel, orders
 * the missing ones and paints. The pixel scale used there is recorded by set_focus, so that call
 * comes first in a frame. Navigation to another folder leaves requested_focus and pending_nav
 * behind, and the set_focus for that folder consumes the latter.
 */
#include "map/mapview.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/release.hpp"
#include "base/thread.hpp"

namespace quill {

namespace {

using namespace std::chrono_literals;

// Bound on screen coordinates in either direction. Under deep zoom a cell's far edge can lie
// astronomically far away, and the bound keeps the later cast to float finite.
constexpr double kClampScreen = 10'000'000.0;
// Most entries push_history keeps; past it the oldest one goes.
constexpr std::size_t kHistoryCap = 200;

// Drops a shared record off the interface thread: when this is the last
// reference, a short-lived thread lets it go (a tree of millions of nodes
// takes a while to free). Otherwise the last of the other holders frees it.
template <class T>
void release_off_thread(std::shared_ptr<T>& p) {
    // Moving out first empties the caller's pointer, so a count of 1 below means that held is the
    // last reference. A null pointer falls through and nothing happens.
    std::shared_ptr<T> held = std::move(p);
    if (held && held.use_count() == 1) free_off_thread(std::move(held));
}

double seconds(MapClock::duration d) { return std::chrono::duration<double>(d).count(); }

// NaN needs its own test because std::clamp compares with less-than, which is false for NaN, and
// would pass it through.
double clamp_screen(double v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kClampScreen, kClampScreen);
}

// Eases with zero slope at both ends, and clamps input outside 0 to 1. For example 0.25 gives
// 0.0625 * 2.5 = 0.156.
double smoothstep01(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// True when b lies strictly below a; equal paths give false, so they never count as a transition.
bool is_proper_prefix(const NodePath& a, const NodePath& b) { return a.size() < b.size() && path_starts_with(b, a); }

// `r` in fractions of `from`, laid onto `to`.
MapRect remap(const MapRect& r, const MapRect& from, const MapRect& to) {
    // An empty source side falls back to a factor of 1 instead of dividing by zero. With from
    // spanning 0 to 100 and to spanning 0 to 50, an r of 20 to 40 lands on 10 to 20.
    const double fx = from.width() > 0 ? to.width() / from.width() : 1;
    const double fy = from.height() > 0 ? to.height() / from.height() : 1;
    return {to.x0 + (r.x0 - from.x0) * fx, to.y0 + (r.y0 - from.y0) * fy, to.x0 + (r.x1 - from.x0) * fx,
            to.y0 + (r.y1 - from.y0) * fy};
}

// Turns stored fractions back into a rectangle, undoing fractions() for a non-empty r. Fractions
// 0.25 to 0.5 of a side running from 0 to 800 give 200 to 400.
MapRect fraction_of(const NormRect& f, const MapRect& r) {
    return {r.x0 + f.x0 * r.width(), r.y0 + f.y0 * r.height(), r.x0 + f.x1 * r.width(), r.y0 + f.y1 * r.height()};
}

// Expresses v relative to r, so a place in the map outlives a change of panel size. A view larger
// than r gives values outside 0 to 1, and an empty side divides by 1.
NormRect fractions(const MapRect& v, const MapRect& r) {
    const double w = r.width() > 0 ? r.width() : 1, h = r.height() > 0 ? r.height() : 1;
    return {(v.x0 - r.x0) / w, (v.y0 - r.y0) / h, (v.x1 - r.x0) / w, (v.y1 - r.y0) / h};
}

// Rectangles that do not overlap give one of zero size, not one with swapped edges.
Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.min_x, b.min_x), std::max(a.min_y, b.min_y), std::min(a.max_x, b.max_x),
                std::min(a.max_y, b.max_y)};
    if (r.max_x < r.min_x) r.max_x = r.min_x;
    if (r.max_y < r.min_y) r.max_y = r.min_y;
    return r;
}

// Two views count as one place when their widths differ by less than about 8 percent and their
// centres by less than 3 percent of the larger side. The tests are written negated so that NaN or
// an empty width answers false.
bool same_place(const NormRect& a, const NormRect& b) {
    const double aw = a.x1 - a.x0, bw = b.x1 - b.x0, ah = a.y1 - a.y0, bh = b.y1 - b.y0;
    if (!(aw > 0) || !(bw > 0)) return false;
    if (!(std::abs(std::log(aw / bw)) < 0.08)) return false;
    if (!(std::abs((a.x0 + a.x1) / 2 - (b.x0 + b.x1) / 2) < 0.03 * std::max(aw, bw))) return false;
    return std::abs((a.y0 + a.y1) / 2 - (b.y0 + b.y1) / 2) < 0.03 * std::max(ah, bh);
}

// Touching edges count as covered, which lets an overview whose area equals the layer's rectangle
// pass.
bool covers(const MapRect& outer, const MapRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// How a tile built for another focus rectangle lies on the layer's.
struct TileMap {
    // kx and ky are the stretch from tile to layer, fx0 and fy0 the corner of the tile's focus
    // rectangle, rx0 and ry0 the corner of the layer's.
    double kx = 1, ky = 1, fx0 = 0, fy0 = 0, rx0 = 0, ry0 = 0;
    double x(double v) const { return rx0 + (v - fx0) * kx; }
    double y(double v) const { return ry0 + (v - fy0) * ky; }
    MapRect rect(const MapRect& r) const { return {x(r.x0), y(r.y0), x(r.x1), y(r.y1)}; }
    MapRect back(const MapRect& r) const {
        return {fx0 + (r.x0 - rx0) / kx, fy0 + (r.y0 - ry0) / ky, fx0 + (r.x1 - rx0) / kx, fy0 + (r.y1 - ry0) / ky};
    }
};

// Lets a tile built before a resize still be placed while its successor is on the way. A tile laid
// out for a width of 800 on a layer of width 1000 gets kx 1.25, so its x of 400 is shown at 500.
TileMap tile_map(const MapTile& t, const MapRect& layer_rect) {
    TileMap m;
    const MapRect& f = t.focus_rect;
    m.kx = f.width() > 0 ? layer_rect.width() / f.width() : 1;
    m.ky = f.height() > 0 ? layer_rect.height() / f.height() : 1;
    m.fx0 = f.x0;
    m.fy0 = f.y0;
    m.rx0 = layer_rect.x0;
    m.ry0 = layer_rect.y0;
    return m;
}

// Clips in layer units first, then converts to the tile's pixels from its origin. A rectangle
// wholly outside the clip collapses to zero size. With x from 10 to 50, a clip of 20 to 40, origin
// 20 and scale 2, the result runs from 0 to 40.
void to_tile_px(const MapRect& r, const MapRect& clip, double ox, double oy, double sx, double sy, float out[4]) {
    const double x0 = std::max(r.x0, clip.x0), y0 = std::max(r.y0, clip.y0);
    const double x1 = std::max(x0, std::min(r.x1, clip.x1)), y1 = std::max(y0, std::min(r.y1, clip.y1));
    out[0] = static_cast<float>((x0 - ox) * sx);
    out[1] = static_cast<float>((y0 - oy) * sy);
    out[2] = static_cast<float>((x1 - ox) * sx);
    out[3] = static_cast<float>((y1 - oy) * sy);
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// One layer drawn in a frame: the current one, or the other layer of a
// running transition.
struct LayerDraw {
    // The part of the layer, in its own coordinates, that is stretched over the whole panel; clip
    // then limits which part of the panel is touched.
    MapRect view;
    bool other = false;  // the transition's other layer, else the current one
    float alpha = 1;
    Rect clip;
};

// Cancels a layer's builds and lets go of its hit memo.
void drop_layer(MapLayer& l) {
    // A result that a cancelled build still sends finds no waiting slot and is counted as dropped
    // in collect_tiles. Built tiles stay on the layer; their textures are released by
    // sweep_textures once the layer is no longer held by the view.
    if (l.overview_job) l.overview_job->cancel_build();
    if (l.detail_job) l.detail_job->cancel_build();
    l.overview_job.reset();
    l.detail_job.reset();
    release_off_thread(l.hits.tree);
    l.hits.levels.clear();
}

// The camera at rest on the whole of `rect`, for a viewport of w × h.
void reset_camera(Camera& camera, const MapRect& rect, double w, double h) {
    // All leftover motion is cleared along with the view, otherwise a fly or velocity begun in the
    // old folder would carry on in the new one's coordinates.
    camera.fly.reset();
    camera.bounds = rect;
    camera.view = rect;
    camera.viewport_w = w;
    camera.viewport_h = h;
    camera.zoom_pending = 0;
    camera.zoom_velocity = 0;
    camera.pan_vx = camera.pan_vy = 0;
}

// The built tile whose labels are shown and whose scale sets the smallest
// cell the pointer can pick.
const MapTile* label_tile(const MapLayer& l, const Camera& camera, double pixels_per_point, std::uint64_t look_key) {
    // Missing tiles are passed as null. Callers must expect a null result, as before the first
    // overview has arrived.
    LayerTiles lt{l.overview ? &*l.overview : nullptr, l.detail ? &*l.detail : nullptr, l.rect};
    const double pw = camera.viewport_w * pixels_per_point;
    return choose_tiles(lt, camera.view, pw, look_key).label_tile;
}

// Starts the builds a layer lacks for the view: an overview of the whole
// folder at the panel's scale, and once the view is zoomed in well past it
// a detail tile of what is visible, with a margin. A built tile or a
// running build that still fits is kept. `started` sees every new build.
void schedule_builds(MapLayer& l, const MapRect& view, const Rect& panel, double ppp, std::uint64_t base,
                     const TileContext& ctx, const std::function<void(const TileBuild&)>& started) {
    const double pw = panel.width() * ppp, ph = panel.height() * ppp;
    const MapRect& rect = l.rect;
    // Wanted scale in pixels per layer unit, taking the more demanding axis. A 1000 by 600 panel
    // at 2 pixels per point over an 800 by 600 layer wants max(2.5, 2) = 2.5.
    const double ov = std::max(pw / rect.width(), ph / rect.height());
    const std::uint64_t key = ctx.look_key;

    // A tile or build fits when look and focus rectangle match exactly, its area covers what is
    // needed and its scale is within the given window around the wanted one. An overview at scale
    // 2 where 2.5 is wanted has ratio 0.8, below 0.85, and is replaced.
    auto tile_fits = [&](const MapRect& focus, const MapRect& area, double scale, std::uint64_t tile_key,
                         const MapRect& need, double want, double lo, double hi) {
        const double ratio = scale / want;
        return tile_key == key && focus == rect && covers(area, need) && ratio > lo && ratio < hi;
    };

    // Overview.
    const bool ov_ok = l.overview && tile_fits(l.overview->focus_rect, l.overview->area, l.overview->scale,
                                               l.overview->look_key, rect, ov, 0.85, 1.18);
    // The unfitting overview stays on the layer while its replacement is built, so there can still
    // be something to draw; collect_tiles overwrites it.
    if (!ov_ok) {
        const bool job_ok = l.overview_job && tile_fits(l.overview_job->focus_rect, l.overview_job->area,
                                                        l.overview_job->scale, l.overview_job->look_key, rect, ov,
                                                        0.85, 1.18);
        if (!job_ok) {
            if (l.overview_job) l.overview_job->cancel_build();
            // The overview takes base + 1 and the detail tile base + 2. The caller has reserved
            // both numbers, so the ids stay distinct across layers and frames.
            l.overview_job = spawn_tile_build(TileKind::Overview, base + 1, rect, ov, rect, l.path, l.id, ctx);
            started(*l.overview_job);
        }
    }

    // Detail.
    const MapRect v{std::max(view.x0, rect.x0), std::max(view.y0, rect.y0), std::min(view.x1, rect.x1),
                    std::min(view.y1, rect.y1)};
    // During a transition the view can lie wholly outside the layer, and then there is no detail
    // to build. The negated comparison also stops on NaN.
    if (!(v.width() > 0) || !(v.height() > 0)) return;
    const double d = std::max(pw / view.width(), ph / view.height());
    // Up to 1.3 times the overview's scale no detail tile is worth its cost, so a running build is
    // cancelled and a built tile let go. A zoom of 1.2 gets by with the overview, one of 1.5 goes
    // on.
    if (d <= 1.3 * ov) {
        if (l.detail_job) l.detail_job->cancel_build();
        l.detail_job.reset();
        l.detail.reset();
        return;
    }
    // The window is wider than the overview's so that a steady zoom does not restart the build
    // each frame. A tile built at scale 4 serves wanted scales from just above 2.5 to just below
    // 6.67.
    const bool det_ok =
        l.detail && tile_fits(l.detail->focus_rect, l.detail->area, l.detail->scale, l.detail->look_key, v, d, 0.6, 1.6);
    if (det_ok) return;
    const bool job_ok = l.detail_job && tile_fits(l.detail_job->focus_rect, l.detail_job->area, l.detail_job->scale,
                                                  l.detail_job->look_key, v, d, 0.6, 1.6);
    if (job_ok) return;
    // A margin of 30 percent on each side, cut at the layer's edge, lets small pans stay within
    // the tile. A visible span of 100 to 200 is built as 70 to 230.
    const double mx = v.width() * 0.3, my = v.height() * 0.3;
    const MapRect area{std::max(rect.x0, v.x0 - mx), std::max(rect.y0, v.y0 - my), std::min(rect.x1, v.x1 + mx),
                       std::min(rect.y1, v.y1 + my)};
    if (l.detail_job) l.detail_job->cancel_build();
    l.detail_job = spawn_tile_build(TileKind::Detail, base + 2, rect, d, area, l.path, l.id, ctx);
    started(*l.detail_job);
}

// What every tile draw of one update shares.
struct PaintPass {
    // Holds references to the caller's objects, so a pass must not outlive the update that made
    // it.
    MapPainter& painter;
    const Rect& panel;
    const TileRenderer& renderer;
    std::uint64_t frame_number = 0;  // the toolkit's frame number
    double pixels_per_point = 1;
    std::uint64_t look_key = 0;
    // The look, the light, the pointer and the hover of the update; each
    // tile fills in its own placement.
    UniformInputs shading;
    // Counts on across both layers of a transition, so no two tile draws of one update share a
    // slot.
    std::uint32_t slot = 0;  // the next tile draw's slot
};

// Draws the built tiles of one layer: a GPU tile as an instanced draw with
// its uniforms, a CPU tile as its texture.
void paint_layer(PaintPass& pass, const MapLayer& l, const LayerDraw& d, bool lit) {
    const Rect& panel = pass.panel;
    const double pw = panel.width() * pass.pixels_per_point, ph = panel.height() * pass.pixels_per_point;
    LayerTiles lt{l.overview ? &*l.overview : nullptr, l.detail ? &*l.detail : nullptr, l.rect};
    const ChosenTiles chosen = choose_tiles(lt, d.view, pw, pass.look_key);
    for (const MapTile* t : chosen.draw) {
        const TileMap m = tile_map(*t, l.rect);
        // A GPU tile without instances falls through to the texture branch, and a tile with
        // neither draws nothing.
        if (pass.renderer.gpu() && t->instances && !t->instances->empty()) {
            UniformInputs in = pass.shading;
            in.view = d.view;
            in.panel_px_w = pw;
            in.panel_px_h = ph;
            in.origin_x = m.x(t->origin_x);
            in.origin_y = m.y(t->origin_y);
            // The scale is divided by the stretch because the uniforms work in the layer's units.
            // A tile with 2 pixels per unit, stretched by 1.25, has 1.6 pixels per layer unit.
            in.scale_x = t->scale / m.kx;
            in.scale_y = t->scale / m.ky;
            in.alpha = d.alpha;
            in.lit = lit;
            // The tile's clip is moved to layer coordinates too, since tile_uniforms cuts the
            // hover rectangles against it in that space.
            in.tile_clip = m.rect(t->clip);
            TileDraw draw;
            draw.instances = t->instances;
            draw.ids = t->ids;
            draw.tile_id = t->id;
            draw.uniforms = tile_uniforms(in);
            draw.slot = pass.slot++;
            // The toolkit's frame number: every map view drawing through the
            // shared cache counts the same frames.
            draw.frame = pass.frame_number;
            pass.painter.tile(draw, panel, d.clip, pass.renderer.gl);
        } else if (t->texture) {
            pass.painter.image(*t->texture, layout_to_screen(m.rect(t->area), d.view, panel), d.clip, d.alpha);
        }
    }
}

// The line VORNIK_TRACE writes for every update.
std::string trace_line(const Camera& camera, const std::optional<FolderAnim>& anim, std::size_t draws,
                       double update_ms, double dt_ms) {
    // Zoom is the folder's width over the visible width, so 800 over 200 prints as 4.00; an empty
    // view prints as 1.
    const double zoom = camera.view.width() > 0 ? camera.bounds.width() / camera.view.width() : 1;
    return fmt::format("frame dt={:.1f}ms zoom={:.2f} trans={} draws={} cpu={:.2f}ms\n", dt_ms, zoom, trans_text(anim),
                       draws, update_ms);
}

// Returns to a history entry: a fly within the folder shown, else a request
// for the entry's folder with its place to apply there.
void restore_history(MapView& view, const MapHistoryEntry& entry, const NavOptions& options) {
    // A running transition is ended first, as it would otherwise go on setting the camera and
    // override the place restored here.
    view.finish_anim();
    if (!view.layer) return;
    if (entry.path == view.layer->path) {
        view.camera.fly_to(clamp_view(view.layer->rect, fraction_of(entry.rect, view.layer->rect)), options);
        return;
    }
    // The fractions can only be laid out once the entry's folder is the layer, so they wait in
    // pending_nav until set_focus is called with that path.
    view.requested_focus = entry.path;
    view.pending_nav = entry.rect;
}

}  // namespace

// Maps the view onto the whole panel, each axis with its own factor. With a view from 100 to 300
// on a panel 800 wide at 0, the factor is 4 and x = 150 lands on 200. The clamp keeps far-off
// edges finite.
Rect layout_to_screen(const MapRect& r, const MapRect& view, const Rect& panel) {
    const double sx = panel.width() / view.width(), sy = panel.height() / view.height();
    return {static_cast<float>(clamp_screen(panel.min_x + (r.x0 - view.x0) * sx)),
            static_cast<float>(clamp_screen(panel.min_y + (r.y0 - view.y0) * sy)),
            static_cast<float>(clamp_screen(panel.min_x + (r.x1 - view.x0) * sx)),
            static_cast<float>(clamp_screen(panel.min_y + (r.y1 - view.y0) * sy))};
}

// --- uniforms ------------------------------------------------------------------

TileUniforms tile_uniforms(const UniformInputs& in) {
    TileUniforms u;
    // Without a look the default values apply, so the rest need not test for null.
    const TileLookValues look = in.look ? *in.look : TileLookValues{};
    const double wv = in.view.width(), hv = in.view.height();
    // Scale and offset from tile pixels to clip space, where y points up, hence the negative
    // factor. With a view 200 wide, scale 4 and the origin 50 units into the view, pixel 200 gives
    // 200 * 2 / 800 + 2 * 50 / 200 - 1 = 0, the middle of the panel.
    u.xform[0] = static_cast<float>(2 / (wv * in.scale_x));
    u.xform[1] = static_cast<float>(-2 / (hv * in.scale_y));
    u.xform[2] = static_cast<float>(2 * (in.origin_x - in.view.x0) / wv - 1);
    u.xform[3] = static_cast<float>(1 - 2 * (in.origin_y - in.view.y0) / hv);
    // Screen pixels per tile pixel on each axis: 800 / (200 * 4) = 1 means the tile is shown at
    // its native size.
    u.px[0] = static_cast<float>(in.panel_px_w / (wv * in.scale_x));
    u.px[1] = static_cast<float>(in.panel_px_h / (hv * in.scale_y));
    u.px[2] = in.alpha;
    // The options are added up as flags in one float. The modern look excludes bevel and grid.
    float options = 0;
    if (look.modern) {
        options = kOptionModern;
    } else {
        if (look.depth_effect) options += kOptionBevel;
        if (look.grid_on) options += kOptionGrid;
    }
    u.px[3] = options;
    // The pointer's light needs the current layer at rest, which is when update passes lit, and a
    // light that has not faded to zero.
    const bool lighting_on = in.lit && in.light > 0;
    if (!look.modern && lighting_on) {
        // The light reaches 45 percent of the panel's shorter side, held between 220 and 900
        // pixels. A panel of 800 by 600 gives 270, while one of 400 by 300 would give 135 and is
        // raised to 220.
        const double radius = std::clamp(0.45 * std::min(in.panel_px_w, in.panel_px_h), 220.0, 900.0);
        // The pointer arrives in layer coordinates and is converted to the tile's pixels, the same
        // space as the hover rectangles below.
        u.light[0] = static_cast<float>((in.pointer_x - in.origin_x) * in.scale_x);
        u.light[1] = static_cast<float>((in.pointer_y - in.origin_y) * in.scale_y);
        u.light[2] = in.light * look.light_intensity;
        u.light[3] = static_cast<float>(radius);
        u.light2[0] = static_cast<float>(0.8 * radius);
        u.light2[1] = 0.36f;
        u.light2[2] = 0.06f;
    }
    u.shade[0] = look.ambient;
    u.shade[1] = look.diffuse;
    u.shade[2] = look.brightness;
    if (look.modern) {
        // The modern look rests its sun at 0.35, 0.3 of the panel and slides it towards the
        // pointer as the light comes up. With the pointer at 0.75 across and light 0.5, x becomes
        // 0.35 + 0.5 * 0.4 = 0.55. Because light changes gradually, the sun does not jump when
        // hovering starts.
        double sx = 0.35, sy = 0.3;
        if (look.lighting && lighting_on) {
            const double px = std::clamp((in.pointer_x - in.view.x0) / wv, 0.0, 1.0);
            const double py = std::clamp((in.pointer_y - in.view.y0) / hv, 0.0, 1.0);
            sx += in.light * (px - 0.35);
            sy += in.light * (py - 0.3);
        }
        u.sun[0] = static_cast<float>(sx);
        u.sun[1] = static_cast<float>(sy);
    } else {
        u.sun[0] = look.sun[0];
        u.sun[1] = look.sun[1];
        u.sun[2] = look.sun[2];
    }
    // The two hover rectangles are cut to this tile and carry their own strengths, so the old
    // highlight can fade out while the new one fades in.
    if (in.lit) {
        if (in.hover) {
            to_tile_px(in.hover->first, in.tile_clip, in.origin_x, in.origin_y, in.scale_x, in.scale_y, u.hover_a);
            u.hover_w[0] = in.hover->second;
        }
        if (in.previous_hover) {
            to_tile_px(in.previous_hover->first, in.tile_clip, in.origin_x, in.origin_y, in.scale_x, in.scale_y,
                       u.hover_b);
            u.hover_w[1] = in.previous_hover->second;
        }
    }
    if (look.grid_on) {
        u.grid[0] = look.grid_colour.r / 255.0f;
        u.grid[1] = look.grid_colour.g / 255.0f;
        u.grid[2] = look.grid_colour.b / 255.0f;
        u.grid[3] = 1;
    }
    return u;
}

std::string trans_text(const std::optional<FolderAnim>& anim) {
    if (!anim) return "None";
    // Rounds to two decimals, then makes sure a decimal point shows: an opening transition at
    // 0.254 reads Some((true, 0.25)), and one at the end reads 1.0, not 1.
    const double p = std::round(anim->progress * 100) / 100;
    std::string n = fmt::format("{}", p);
    if (n.find_first_of(".eE") == std::string::npos) n += ".0";
    return fmt::format("Some(({}, {}))", anim->opening ? "true" : "false", n);
}

// --- life ------------------------------------------------------------------------

MapView::MapView(TileRenderer r, std::shared_ptr<MapTextures> textures)
    : renderer(std::move(r)), layout_cache(std::make_shared<LayoutCache>()), textures_(std::move(textures)) {
    // Tile ids key the shared instance cache of the GPU renderer: each view
    // counts in a range of its own, so two maps never share an id.
    static std::atomic<std::uint64_t> views{0};
    // The atomic counter gives each view a block of 2^40 ids; the first view starts from 2^40, the
    // second from 2^41.
    next_id_ = (views.fetch_add(1) + 1) << 40;
    auto [tx, rx] = make_channel<TileMessage>();
    tile_tx_ = std::move(tx);
    tile_rx_ = std::move(rx);
}

MapView::~MapView() {
    if (anim) drop_layer(anim->other);
    if (layer) drop_layer(*layer);
    anim.reset();
    layer.reset();
    // Both layers are gone by now, so no tile counts as live and every texture still recorded is
    // released.
    sweep_textures();
    release_off_thread(layout_cache);
    // Cancelled builds return at their next check, within moments. Waiting
    // for them means none is still running when a test's process ends and
    // the libraries a build calls are torn down under it.
    for (auto& w : started_)
        if (auto c = w.lock()) c->store(true, std::memory_order_relaxed);
    // The wait is bounded at half a second for all builds together, so a build that is slow to
    // notice its cancel flag cannot hang the closing of the view.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (auto& w : started_)
        while (!w.expired() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Keeps only weak references to the cancel flags: an expired one tells the destructor that nobody
// holds the flag any more. Clearing those out at each new build keeps the list short.
void MapView::track(const TileBuild& build) {
    std::erase_if(started_, [](const std::weak_ptr<std::atomic<bool>>& w) { return w.expired(); });
    started_.push_back(build.cancel);
}

bool MapView::builds_in_flight() const {
    auto any = [](const MapLayer& l) { return l.overview_job.has_value() || l.detail_job.has_value(); };
    return (layer && any(*layer)) || (anim && any(anim->other));
}

void MapView::set_look(TileLook look) {
    // Layers and tiles stay in place. Their stored key no longer matches a changed one, so the
    // next schedule_builds replaces them.
    look_key_ = look.look_key;
    if (look_) {
        // The old functions may hold large match sets; builds may still use them.
        release_off_thread(look_->colour_fn);
        release_off_thread(look_->match_fn);
    }
    look_ = std::move(look);
}

void MapView::invalidate() {
    if (anim) drop_layer(anim->other);
    if (layer) drop_layer(*layer);
    anim.reset();
    layer.reset();
    pending_nav = std::monostate{};
    requested_focus.reset();
    history.clear();
    history_index = 0;
    hover_.reset();
    previous_hover_.reset();
    tag_fades.clear();
    // Comes after both layers are reset, so that all of their textures count as unused.
    sweep_textures();
    release_off_thread(layout_cache);
    // A new cache object is made instead of clearing the old one, because builds received the old
    // one in their context and may still be working with it.
    layout_cache = std::make_shared<LayoutCache>();
    tree_.reset();
}

void MapView::install_layer(MapLayer l, double w, double h, bool reset) {
    // A transition passes reset as false, having already placed the camera itself.
    if (reset) reset_camera(camera, l.rect, w, h);
    // Restarts the rest period, so update records the new folder in the history only after it has
    // been shown for a moment.
    last_moved_ = focus_time_;
    layer = std::move(l);
}

// --- focus -------------------------------------------------------------------------

void MapView::set_focus(const MapFrame& frame, const std::shared_ptr<const ScanNode>& tree, const NodePath& path,
                        const Rect& panel, const NavOptions& options) {
    if (frame.repaint) repaint_ = frame.repaint;
    focus_time_ = frame.now;
    pixels_per_point_ = frame.pixels_per_point > 0 ? frame.pixels_per_point : 1;
    // True if an update ran at most three frames ago, for example at frame 100 for a call at frame
    // 103. A map that was hidden for longer skips transitions and applies a resize at once.
    const bool recent = last_update_frame_ && *last_update_frame_ + 3 >= frame.frame_number;
    if (!tree) return;
    // Compares ownership, not addresses, because a new tree could be allocated where a freed one
    // was. The expired test keeps a dead or unset tree_ from counting as the same.
    const bool same_tree = !tree_.owner_before(tree) && !tree.owner_before(tree_) && !tree_.expired();
    if (!same_tree) {
        invalidate();
        tree_ = tree;
        layout_cache->serve(tree);
    }
    const double w = panel.width(), h = panel.height();
    // A panel under one point, or of NaN size, cannot be laid out; the present layer is kept as it
    // is.
    if (!(w >= 1) || !(h >= 1)) return;

    if (layer && (std::abs(layer->rect.width() - w) > 0.5 || std::abs(layer->rect.height() - h) > 0.5)) {
        // The time is taken at the first mismatch, not the latest, so a long drag of the border
        // lays out anew about every 150 ms while the old layout is stretched in between. The
        // repaint request comes slightly later than the limit so that the last size is applied
        // even when no more input follows.
        if (!resize_since_) resize_since_ = frame.now;
        const double ms = seconds(frame.now - *resize_since_) * 1000;
        if (recent && ms < 150) {
            if (repaint_) repaint_->request_after(160ms);
        } else {
            resize_since_.reset();
            // The transition's rectangles were measured for the old size, so it has to end before
            // the layer's rectangle changes.
            finish_anim();
            layer->rect = MapRect{0, 0, w, h};
            // Remembered hit rectangles belong to the old size. Built tiles are kept and stretched
            // by tile_map until new ones arrive.
            layer->hits.levels.clear();
            if (layer->overview_job) layer->overview_job->cancel_build();
            if (layer->detail_job) layer->detail_job->cancel_build();
            layer->overview_job.reset();
            layer->detail_job.reset();
            camera.set_bounds(layer->rect, w, h);
        }
    } else {
        resize_since_.reset();
    }
    if (layer && layer->path == path) return;

    MapLayer fresh;
    fresh.id = ++next_id_;
    fresh.path = path;
    fresh.rect = MapRect{0, 0, w, h};
    // Taken out of the member so that it applies to this change of focus and no later one.
    PendingNav pending = std::exchange(pending_nav, std::monostate{});
    finish_anim();

    if (!layer) {
        install_layer(std::move(fresh), w, h, true);
        apply_pending(pending, options, false);
        return;
    }

    const MapRect full{0, 0, w, h};
    // Both layers must be laid out in the same rectangle, since one is placed inside the other. A
    // resize still being held back therefore rules the transition out.
    const bool may_animate = recent && options.smooth && layer->rect == full;
    std::optional<FolderAnim> made;
    if (may_animate && is_proper_prefix(layer->path, path)) {
        const ScanNode* old_folder = node_at(*tree, layer->path);
        std::optional<RectAndCushion> inner;
        if (old_folder)
            inner = rect_of_path_below(*old_folder, layer->rect, path, layer->path.size(), cushion_height(),
                                       scale_factor());
        // When the folder is not found or has no area in the old layout, nothing is made and the
        // plain switch below takes over.
        if (inner && inner->rect.width() > 0 && inner->rect.height() > 0) {
            FolderAnim a;
            a.opening = true;
            a.inner = inner->rect;
            a.from = camera.view;
            a.to = a.inner;
            // While opening, the animation runs in the old folder's coordinates, so a pending
            // place is laid within the inner rectangle. A pending path is put back instead and
            // resolved by update when the transition ends.
            if (auto* n = std::get_if<NormRect>(&pending)) a.to = fraction_of(*n, a.inner);
            if (std::holds_alternative<NodePath>(pending)) pending_nav = pending;
            reset_camera(camera, fresh.rect, w, h);
            made = std::move(a);
        }
    } else if (may_animate && is_proper_prefix(path, layer->path)) {
        const ScanNode* new_folder = node_at(*tree, path);
        std::optional<RectAndCushion> inner;
        if (new_folder)
            inner = rect_of_path_below(*new_folder, full, layer->path, path.size(), cushion_height(), scale_factor());
        if (inner && inner->rect.width() > 0 && inner->rect.height() > 0) {
            FolderAnim a;
            a.opening = false;
            a.inner = inner->rect;
            // Rewrites the old view in the new folder's coordinates, before reset_camera
            // overwrites it, so the first frame shows the same picture. If the old folder sits at
            // 200 to 400 of 800 and was shown whole, the view starts at 200 to 400 and widens to 0
            // to 800.
            const MapRect old_view = remap(camera.view, layer->rect, a.inner);
            reset_camera(camera, fresh.rect, w, h);
            camera.view = old_view;
            a.from = old_view;
            a.to = full;
            // While closing, the target is already in the new layer's coordinates, so place and
            // path alike are resolved into the end view now and pending_nav stays empty.
            if (auto* n = std::get_if<NormRect>(&pending)) {
                a.to = clamp_view(full, fraction_of(*n, full));
            } else if (auto* p = std::get_if<NodePath>(&pending); p && path_starts_with(*p, path)) {
                if (auto item = rect_of_path_below(*new_folder, full, *p, path.size(), cushion_height(),
                                                   scale_factor()))
                    a.to = camera.frame_rect(item->rect, 0.08);
            }
            made = std::move(a);
        }
    }
    if (made) {
        // Bigger jumps take longer, up to 0.8 s before the speed setting divides it. An inner
        // width of a tenth of the panel gives 0.36 + 0.05 * 2.3 = 0.475 s. The floor of 0.1 on
        // speed guards the division.
        made->duration = std::min(0.8, 0.36 + 0.05 * std::abs(std::log(made->inner.width() / w))) /
                         std::max(options.speed, 0.1);
        made->progress = 0;
        // The old layer has to be moved out here, before install_layer writes over it.
        made->other = std::move(*layer);
        anim = std::move(made);
        install_layer(std::move(fresh), w, h, false);
        hover_.reset();
        previous_hover_.reset();
        fade = 0;
        return;
    }
    // The plain switch: camera reset, any pending place jumped to without a fly, labels faded in
    // from zero.
    MapLayer old = std::move(*layer);
    install_layer(std::move(fresh), w, h, true);
    apply_pending(pending, options, false);
    fade = 0;
    drop_layer(old);
}

void MapView::finish_anim() {
    if (!anim) return;
    if (anim->opening) {
        // Opening animated in the old folder's coordinates, so the end view is carried over to the
        // new folder's. If it was exactly the inner rectangle, the result is the whole of the
        // bounds. A closing transition already ended in the right coordinates.
        camera.view = clamp_view(camera.bounds, remap(anim->to, anim->inner, camera.bounds));
    } else {
        camera.view = anim->to;
    }
    camera.fly.reset();
    camera.zoom_velocity = 0;
    camera.pan_vx = camera.pan_vy = 0;
    drop_layer(anim->other);
    anim.reset();
}

// --- the frame -------------------------------------------------------------------

void MapView::collect_tiles() {
    while (auto msg = tile_rx_.try_recv()) {
        MapLayer* target = nullptr;
        if (layer && layer->id == msg->layer_id) target = layer ? &*layer : nullptr;
        else if (anim && anim->other.id == msg->layer_id) target = &anim->other;
        std::optional<TileBuild>* slot = nullptr;
        if (target) slot = msg->kind == TileKind::Overview ? &target->overview_job : &target->detail_job;
        // Only the build that its slot is waiting for is accepted. A result for a dropped layer,
        // or from a build that was since cancelled or replaced, is counted and discarded.
        if (!slot || !*slot || (*slot)->tile_id != msg->tile.id) {
            ++tiles_dropped;
            continue;
        }
        slot->reset();
        MapTile tile = std::move(msg->tile);
        if (tile.image && textures_) {
            // A CPU tile becomes a texture here, and the pixels are then let go. The handle is
            // recorded by tile id, so that sweep_textures can release it once no layer holds the
            // tile.
            const std::uint64_t handle = textures_->upload(tile.id, *tile.image);
            tile.texture = handle;
            texture_of_tile_[tile.id] = handle;
            tile.image.reset();
        }
        if (msg->kind == TileKind::Overview) target->overview = std::move(tile);
        else target->detail = std::move(tile);
        build_ms = msg->build_ms;
    }
}

// Releases the texture of each recorded tile that is neither the overview nor the detail tile of a
// layer still held.
void MapView::sweep_textures() {
    if (texture_of_tile_.empty()) return;
    std::set<std::uint64_t> live;
    auto keep = [&](const MapLayer& l) {
        if (l.overview) live.insert(l.overview->id);
        if (l.detail) live.insert(l.detail->id);
    };
    if (layer) keep(*layer);
    if (anim) keep(anim->other);
    for (auto it = texture_of_tile_.begin(); it != texture_of_tile_.end();) {
        if (live.contains(it->first)) {
            ++it;
            continue;
        }
        if (textures_) textures_->release(it->second);
        it = texture_of_tile_.erase(it);
    }
}

// Needs look_ to be set; update checks this before calling.
TileContext MapView::tile_context(const MapFrame& frame, const std::shared_ptr<const ScanNode>& tree) const {
    TileContext ctx;
    ctx.root = tree;
    ctx.look = *look_;
    ctx.colour_fn = look_->colour_fn;
    ctx.look_key = look_->look_key;
    ctx.match_fn = look_->match_fn;
    ctx.cushion_height = look_->cushion_height;
    ctx.scale_factor = look_->scale_factor;
    ctx.background = look_->background;
    ctx.pixels_per_point = pixels_per_point_;
    ctx.cpu = !renderer.gpu();
    ctx.cache = layout_cache;
    ctx.sender = tile_tx_;
    // The callback holds its own copy of the repaint handle and prefers this frame's over the
    // remembered one.
    if (auto r = frame.repaint ? frame.repaint : repaint_) ctx.repaint = [r] { r->request(); };
    return ctx;
}

UpdateResult MapView::update(MapPainter* painter, const MapFrame& frame, const std::shared_ptr<const ScanNode>& tree,
                             const Rect& panel, std::optional<std::pair<float, float>> pointer_pos,
                             const PaintParams& params, const NavOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    if (frame.repaint) repaint_ = frame.repaint;
    // Time step.
    double dt = last_frame_ ? seconds(frame.now - *last_frame_) : 0;
    // After a rest, the time since the last frame is idle time, and using it would make motion
    // start with a leap: five seconds idle count as 1/60 s. While animating, slow frames count up
    // to 0.1 s.
    dt = std::clamp(dt, 0.0, was_animating_ ? 0.1 : 1.0 / 60.0);
    last_frame_ = frame.now;
    ++frame_count;
    last_update_frame_ = frame.frame_number;
    // Camera and history.
    const bool moving = camera.step(dt, options);
    // A view becomes a history entry once it has been still for 0.45 s. A drag, camera motion or
    // transition starts that wait afresh.
    if (!anim) {
        if (moving || dragging) last_moved_ = frame.now;
        else if (seconds(frame.now - last_moved_) > 0.45) push_history();
    } else {
        last_moved_ = frame.now;
    }
    // Transition.
    bool transition_ran = false;
    if (anim) {
        transition_ran = true;
        // A duration of zero finishes in a single step.
        anim->progress = std::min(1.0, anim->progress + (anim->duration > 0 ? dt / anim->duration : 1.0));
        // While closing, the camera already belongs to the new, larger folder and follows the
        // animation directly. Its own motion is cleared each time so nothing competes with it.
        // While opening, finish_anim sets the view at the end.
        if (!anim->opening) {
            camera.view = interpolate_view(anim->from, anim->to, ease_in_out(anim->progress));
            camera.fly.reset();
            camera.zoom_velocity = 0;
            camera.pan_vx = camera.pan_vy = 0;
        }
        if (anim->progress >= 1) {
            finish_anim();
            // Applied after finish_anim, when the camera is in the new folder's coordinates, and
            // this time as a smooth fly.
            PendingNav p = std::exchange(pending_nav, std::monostate{});
            apply_pending(p, options, true);
        }
    }
    // Label fade.
    fade = std::min(1.0f, fade + 4 * static_cast<float>(dt));
    // Kept for label_candidates, which advances the label fades by the same step.
    last_dt_ = static_cast<float>(dt);
    // Tiles that arrived.
    collect_tiles();
    // What to draw.
    std::vector<LayerDraw> draws;
    if (layer) {
        if (!anim) {
            draws.push_back(LayerDraw{camera.view, false, 1, panel});
        } else {
            // The view is in the coordinates of the enclosing folder, the old layer when opening
            // and the new one when closing. That layer is drawn first and fills the panel; the
            // other is laid over the inner rectangle.
            const MapRect e = interpolate_view(anim->from, anim->to, ease_in_out(anim->progress));
            const Rect s = layout_to_screen(anim->inner, e, panel);
            const bool big_is_other = anim->opening;
            draws.push_back(LayerDraw{e, big_is_other, 1, panel});
            if (s.width() > 0 && s.height() > 0) {
                const MapLayer& small = anim->opening ? *layer : anim->other;
                const MapRect& r = small.rect;
                // Solves for the view that puts the small layer exactly on s. With an 800 wide
                // panel at 0, s from 200 to 400 and a layer 800 wide, fx is 4 and the view runs
                // from -800 to 2400, which places the layer's left edge at 200.
                const double fx = r.width() / s.width(), fy = r.height() / s.height();
                MapRect v{r.x0 - (s.min_x - panel.min_x) * fx, r.y0 - (s.min_y - panel.min_y) * fy, 0, 0};
                v.x1 = v.x0 + panel.width() * fx;
                v.y1 = v.y0 + panel.height() * fy;
                // When opening, the inner folder fades in over the first 55 percent. When closing,
                // it stays opaque until 0.1 and is gone by 0.6.
                const float a = anim->opening
                                    ? static_cast<float>(smoothstep01(std::clamp(anim->progress / 0.55, 0.0, 1.0)))
                                    : static_cast<float>(1 - smoothstep01(std::clamp(2 * (anim->progress - 0.1), 0.0, 1.0)));
                draws.push_back(LayerDraw{v, !anim->opening, a, intersect(s, panel)});
            }
        }
    }
    // Tiles to build.
    std::optional<TileContext> ctx;
    if (look_ && tree) ctx = tile_context(frame, tree);
    for (const LayerDraw& d : draws) {
        // Reserves the two ids that schedule_builds may hand out for this draw, even if it starts
        // nothing.
        const std::uint64_t base = next_id_;
        next_id_ += 2;
        if (!ctx) continue;
        schedule_builds(d.other ? anim->other : *layer, d.view, panel, pixels_per_point_, base, *ctx,
                        [this](const TileBuild& build) {
                            track(build);
                            ++builds_started;
                        });
    }
    // Hover.
    std::optional<HoverCell> hovered;
    if (layer && pointer_pos && !anim && !dragging && panel.contains(pointer_pos->first, pointer_pos->second)) {
        const MapRect& v = camera.view;
        // The position is kept in layer coordinates and left alone when the pointer leaves, so the
        // light fades out where it last was.
        pointer_ = {v.x0 + (pointer_pos->first - panel.min_x) / panel.width() * v.width(),
                    v.y0 + (pointer_pos->second - panel.min_y) / panel.height() * v.height()};
        if (tree) hovered = hover_at(*tree, panel, pointer_pos->first, pointer_pos->second);
    }
    // Cells are told apart by rectangle. On a change the old highlight is handed over to fade out,
    // unless it was barely visible, and the new one starts at zero.
    if (!hovered || !hover_ || !(hover_->first == hovered->rect)) {
        if (hover_ || hovered) {
            if (hover_ && hover_->second > 0.02) previous_hover_ = hover_;
            else if (hover_) previous_hover_.reset();
            hover_.reset();
            if (hovered) hover_ = std::make_pair(hovered->rect, 0.0f);
        }
    }
    bool hover_moving = false;
    if (hover_) {
        if (hover_->second < 1) hover_moving = true;
        // A highlight takes 90 ms to come in and, below, up to 140 ms to go.
        hover_->second = std::min(1.0f, hover_->second + static_cast<float>(dt / 0.09));
    }
    if (previous_hover_) {
        hover_moving = true;
        previous_hover_->second -= static_cast<float>(dt / 0.14);
        if (previous_hover_->second <= 0) previous_hover_.reset();
    }
    // Light.
    const float target = params.look.lighting && hovered ? 1.0f : 0.0f;
    bool light_moving = false;
    if (light_ != target) {
        // Moves by a share that depends on elapsed time, so the pace does not hang on the frame
        // rate: 0.12 s covers about 63 percent of the gap. Such an approach would not quite
        // arrive, hence the snap within 0.003, which also lets repainting stop.
        light_ += static_cast<float>(1 - std::exp(-dt / 0.12)) * (target - light_);
        if (std::abs(target - light_) < 0.003f) light_ = target;
        light_moving = light_ != target;
    }
    // Paint.
    if (painter) {
        // Without a painter all the state above still advances; only drawing is skipped.
        PaintPass pass{.painter = *painter,
                       .panel = panel,
                       .renderer = renderer,
                       .frame_number = frame.frame_number,
                       .pixels_per_point = pixels_per_point_,
                       .look_key = look_key_.value_or(0),
                       .shading = {},
                       .slot = 0};
        pass.shading.look = &params.look;
        pass.shading.light = light_;
        pass.shading.pointer_x = pointer_.first;
        pass.shading.pointer_y = pointer_.second;
        pass.shading.hover = hover_;
        pass.shading.previous_hover = previous_hover_;
        // Light and hover go to the current layer at rest; during a transition neither layer is
        // lit.
        for (const LayerDraw& d : draws) paint_layer(pass, d.other ? anim->other : *layer, d, !d.other && !anim);
    }
    // Runs after arrivals and finished transitions, so tiles replaced in this update lose their
    // textures in the same call.
    sweep_textures();
    // Timing and trace.
    update_ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * 1000;
    if (env_set("VORNIK_TRACE")) {
        const std::string line = trace_line(camera, anim, draws.size(), update_ms, dt * 1000);
        std::fputs(line.c_str(), stderr);
    }
    // Another frame?
    const bool waiting_for_tiles = layer && !layer->overview && builds_in_flight();
    const bool again = fade < 1 || moving || transition_ran || anim.has_value() || hover_moving || light_moving ||
                       waiting_for_tiles;
    // Chooses the time-step limit of the next update; a drag counts as motion although it does not
    // itself ask for another frame.
    was_animating_ = again || dragging;
    return UpdateResult{std::move(hovered), again};
}

std::optional<HoverCell> MapView::hover_at(const ScanNode& root, const Rect& panel, double x, double y) {
    if (anim || !layer) return std::nullopt;
    if (!(panel.width() > 0) || !(panel.height() > 0)) return std::nullopt;
    const ScanNode* folder = node_at(root, layer->path);
    if (!folder) return std::nullopt;
    const MapRect& v = camera.view;
    // Smallest cell side that can be picked, in layer units: one screen point, or one pixel of the
    // shown tile when there is one. A tile at scale 2 without stretch gives 0.5, so cells too
    // small to be drawn are not picked.
    double min_side = v.width() / panel.width();
    if (const MapTile* t = label_tile(*layer, camera, pixels_per_point_, look_key_.value_or(0)); t && t->scale > 0)
        min_side = tile_map(*t, layer->rect).kx / t->scale;
    const double lx = v.x0 + (x - panel.min_x) / panel.width() * v.width();
    const double ly = v.y0 + (y - panel.min_y) / panel.height() * v.height();
    auto shared = tree_.lock();
    // The hit memo may only serve the tree it was made from. For another root it is emptied before
    // and after the test, so no results carry over between trees.
    if (shared.get() == &root) layer->hits.serve(shared);
    else layer->hits.levels.clear();
    auto hit = hit_test(layer->hits, *folder, layer->rect, lx, ly, min_side, layout_cache.get());
    if (shared.get() != &root) layer->hits.levels.clear();
    if (!hit) return std::nullopt;
    return HoverCell{std::move(hit->path), hit->rect};
}

std::vector<LabelCandidate> MapView::label_candidates(const Rect& panel) {
    std::vector<LabelCandidate> out;
    if (!layer) return out;
    if (anim) {
        // Label rectangles have no stable place during a transition, so their fades are forgotten
        // and start over afterwards.
        tag_fades.clear();
        return out;
    }
    const MapTile* t = label_tile(*layer, camera, pixels_per_point_, look_key_.value_or(0));
    if (!t) return out;
    const TileMap m = tile_map(*t, layer->rect);
    const float step = last_dt_ / 0.16f;
    // While the whole map fades in, labels start at full strength, since the common fade is
    // multiplied in below and they would otherwise be dimmed twice. Later newcomers build up over
    // 0.16 s.
    const float start = (fade < 1 || step == 0) ? 1.0f : step;
    for (const TileLabel& lab : t->labels) {
        const Rect s = layout_to_screen(m.rect(lab.rect), camera.view, panel);
        // Labels off the panel are skipped without touching their fade, so one that is panned back
        // in resumes at the strength it had.
        if (s.max_x <= panel.min_x || s.min_x >= panel.max_x || s.max_y <= panel.min_y || s.min_y >= panel.max_y)
            continue;
        // A label that shrinks below this size fades out from its current strength; one that was
        // too small from the start is not added.
        const bool small = s.width() < 44 || s.height() < 15;
        float f = 0;
        if (auto it = tag_fades.find(lab.path); it != tag_fades.end()) {
            it->second = small ? it->second - step : std::min(1.0f, it->second + step);
            f = it->second;
        } else {
            if (small) continue;
            tag_fades.emplace(lab.path, start);
            f = start;
        }
        if (f > 0) out.push_back(LabelCandidate{lab, s, std::min(f, 1.0f) * fade});
    }
    return out;
}

// --- navigation and history ------------------------------------------------------

std::optional<MapHistoryEntry> MapView::current_place() const {
    if (!layer) return std::nullopt;
    return MapHistoryEntry{layer->path, fractions(camera.view, layer->rect)};
}

void MapView::push_history() {
    // Records only a camera at rest. Places passed through in a fly, a glide or a transition would
    // clutter the history.
    if (camera.zoom_pending != 0 || camera.zoom_velocity != 0 || camera.pan_vx != 0 || camera.pan_vy != 0) return;
    if (camera.fly || anim || !layer) return;
    MapHistoryEntry e = *current_place();
    if (history_index < history.size()) {
        const MapHistoryEntry& cur = history[history_index];
        if (cur.path == e.path && same_place(cur.rect, e.rect)) return;
        // Moving to a new place after going back discards what lay ahead. At index 2 of 5 entries,
        // the last two go and the new one becomes index 3.
        history.erase(history.begin() + static_cast<std::ptrdiff_t>(history_index) + 1, history.end());
    }
    // Removing the oldest entry shifts the others down, so the index is taken from the size only
    // after that.
    const bool full = history.size() >= kHistoryCap;
    history.push_back(std::move(e));
    if (full) history.erase(history.begin());
    history_index = history.size() - 1;
}

bool MapView::can_go_back() const {
    if (history_index > 0) return true;
    if (history.empty()) return false;
    // Even at the first entry there is a way back if the view has moved off it, because back()
    // records the present place first and then steps to that entry.
    auto here = current_place();
    return here && !(here->path == history[0].path && same_place(history[0].rect, here->rect));
}

bool MapView::can_go_forward() const {
    if (history_index + 1 >= history.size()) return false;
    // Once the view has left the current entry, push_history would cut off the entries ahead, so
    // forward is offered only while still there.
    auto here = current_place();
    return here && here->path == history[history_index].path && same_place(history[history_index].rect, here->rect);
}

void MapView::back(const NavOptions& options) {
    // Recording the present place first gives forward() something to return to.
    push_history();
    if (history_index == 0 || history.empty()) return;
    --history_index;
    restore_history(*this, MapHistoryEntry(history[history_index]), options);
}

void MapView::forward(const NavOptions& options) {
    push_history();
    if (history_index + 1 >= history.size()) return;
    ++history_index;
    restore_history(*this, MapHistoryEntry(history[history_index]), options);
}

void MapView::go_to_path(const ScanNode& root, const NodePath& target, const NavOptions& options) {
    if (!layer) return;
    finish_anim();
    if (!path_starts_with(target, layer->path)) {
        // The target lies outside the folder shown, so the deepest folder containing both is
        // requested: from 1/2/3 to 1/4 that is 1. The target waits in pending_nav until that
        // folder is the layer.
        NodePath common;
        for (std::size_t i = 0; i < std::min(layer->path.size(), target.size()) && layer->path[i] == target[i]; ++i)
            common.push_back(target[i]);
        requested_focus = std::move(common);
        pending_nav = target;
        return;
    }
    const ScanNode* folder = node_at(root, layer->path);
    if (!folder) return;
    auto rc = rect_of_path_below(*folder, layer->rect, target, layer->path.size(), cushion_height(), scale_factor());
    if (!rc) return;
    camera.fly_to(camera.frame_rect(rc->rect, 0.08), options);
}

void MapView::zoom_out(const ScanNode& root, const NavOptions& options) {
    finish_anim();
    if (!layer) return;
    const ScanNode* folder = node_at(root, layer->path);
    if (!folder) return;
    const double z = camera.bounds.width() / camera.view.width();
    // Anything beyond 2 percent of zoom is first undone within the folder; only from the whole
    // view does the request go to the parent.
    if (z > 1.02) {
        const MapRect& v = camera.view;
        auto shared = tree_.lock();
        if (shared.get() == &root) layer->hits.serve(shared);
        else layer->hits.levels.clear();
        // Finds the cell under the centre of the view, with a tiny smallest side so that the
        // search goes deep and offers many enclosing folders to step out to.
        auto hit = hit_test(layer->hits, *folder, layer->rect, v.centre_x(), v.centre_y(), v.width() * 0.0001,
                            layout_cache.get());
        if (shared.get() != &root) layer->hits.levels.clear();
        const NodePath path = hit ? hit->path : NodePath{};
        const std::vector<MapRect> rects = rects_along_path(*folder, layer->rect, path);
        std::vector<const ScanNode*> nodes{folder};
        for (std::size_t i = 0; i + 1 < rects.size(); ++i) nodes.push_back(&nodes.back()->children[path[i]]);
        // Goes from the innermost rectangle outwards and takes the first folder whose framing is
        // clearly wider than now. At zoom 10 the limit is 9.2, so framings at 12 and 9.5 are
        // passed over and one at 4 is taken. The folder shown itself, at index 0, gets the full
        // bounds.
        for (std::size_t i = rects.size(); i-- > 0;) {
            if (!nodes[i]->is_dir) continue;
            const MapRect frame = camera.frame_rect(rects[i], 0.04);
            const double zoom = camera.bounds.width() / frame.width();
            if (zoom < 0.92 * z) {
                camera.fly_to(i == 0 ? camera.bounds : frame, options);
                return;
            }
        }
        camera.fly_to(camera.bounds, options);
        return;
    }
    // At the root the path is empty and there is no parent to ask for.
    if (!layer->path.empty()) requested_focus = NodePath(layer->path.begin(), layer->path.end() - 1);
}

void MapView::apply_pending(const PendingNav& pending, const NavOptions& options, bool animated) {
    // A copy is changed so that a jump can turn smooth motion off without touching the caller's
    // options.
    NavOptions o = options;
    if (!animated) o.smooth = false;
    if (auto* n = std::get_if<NormRect>(&pending)) {
        camera.fly_to(clamp_view(camera.bounds, fraction_of(*n, camera.bounds)), o);
    } else if (auto* p = std::get_if<NodePath>(&pending)) {
        // With the tree gone a pending path is dropped. An empty pending value matches neither
        // branch and leaves the camera alone.
        if (auto root = tree_.lock()) go_to_path(*root, *p, o);
    }
}

}  // namespace quill
