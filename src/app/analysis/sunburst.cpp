/*
 * Turns a folder tree into ring sectors, paints them with Dear ImGui and turns clicks and wheel
 * movement into a new centre folder or selection. draw_sunburst runs one frame: it resolves the
 * focus path to a node, refreshes the cached segments, derives the geometry, finds what the
 * pointer is over, then colours and paints. The focus and selection picked by the mouse are
 * applied last, so a frame is drawn around one centre and the new one shows on the next. Segment
 * paths are relative to the centre and are joined to the focus path before they serve colouring,
 * tooltips or selection.
 */
#include "app/analysis/sunburst.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"
#include "app/analysis/treemap_widget.hpp"

namespace quill {

namespace {

constexpr float kStep = 0.03f;  // the longest arc step, radians
// Compared with the points that wheel_points yields: a wheel movement of 1.0 gives 50 and so
// passes the step at once, while smaller movements add up over several frames.
constexpr float kWheelStep = 40.0f;
constexpr std::size_t kMaxBrowserOutlines = 500;

NodePath joined(const NodePath& a, std::span<const std::uint32_t> b) {
    NodePath out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

NodePath parent_of(NodePath p) {
    if (!p.empty()) p.pop_back();
    return p;
}

ImU32 im_colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The match-set node at a path, or nullptr.
const MatchNode* match_at(const MatchStats& set, std::span<const std::uint32_t> path) {
    const MatchNode* node = &set.root;
    for (std::uint32_t index : path) {
        // The binary search needs the children of each match node sorted by position. A position
        // that is absent ends the descent, since nothing below it can be in the set.
        auto it = std::lower_bound(node->children.begin(), node->children.end(), index,
                                   [](const MatchChild& c, std::uint32_t i) { return c.position < i; });
        if (it == node->children.end() || it->position != index) return nullptr;
        node = &it->node;
    }
    return node;
}


// Angle 0 points up and angles grow clockwise, because screen y grows downward: angle 0 gives (cx,
// cy - radius), a quarter turn gives (cx + radius, cy). sunburst_hit inverts this mapping, so the
// two must change together.
ImVec2 at(const SunburstGeometry& g, float angle, float radius) {
    return ImVec2(g.cx + radius * std::sin(angle), g.cy - radius * std::cos(angle));
}

// A closed outline of a whole ring sector.
void outline_sector(ImDrawList& dl, const SunburstGeometry& g, float s, float e, float ri, float ro, ImU32 colour) {
    // Enough straight pieces that none spans more than kStep: a span of 0.1 gives ceil(3.33) = 4.
    // At least one piece keeps the divisions by n valid.
    const int n = std::max(static_cast<int>(std::ceil((e - s) / kStep)), 1);
    std::vector<ImVec2> points;
    points.reserve(2 * static_cast<std::size_t>(n) + 2);
    for (int j = 0; j <= n; ++j) points.push_back(at(g, s + static_cast<float>(j) * (e - s) / static_cast<float>(n), ro));
    // The inner edge runs backward so that the closed polyline goes once around the sector instead
    // of crossing itself.
    for (int j = n; j >= 0; --j) points.push_back(at(g, s + static_cast<float>(j) * (e - s) / static_cast<float>(n), ri));
    dl.AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_Closed, 2.0f);
}

// One ring sector, shaded from 0.78 of its colour inside to the full colour outside.
void fill_sector(ImDrawList& dl, const SunburstGeometry& g, const SunburstSegment& seg, Rgba colour) {
    const float k = seg.depth;
    // Half a point is taken off both edges, which leaves a one-point gap between neighbouring
    // rings.
    const float ri = g.centre + (k - 1) * g.ring + 0.5f;
    const float ro = g.centre + k * g.ring - 0.5f;
    // The side margin is about half a point at the inner edge, but at most a fifth of the span, so
    // a thin sector keeps at least 60 % of its angle. With ri = 100 and a span of 0.003 the margin
    // is 0.0006, not 0.005.
    const float m = std::min((seg.end - seg.start) * 0.2f, 0.5f / std::max(ri, 1.0f));
    const float s = seg.start + m, e = seg.end - m;
    // Written as negated comparisons so that NaN is rejected as well as an empty sector.
    if (!(ri < ro) || !(s < e)) return;
    const int n = std::max(static_cast<int>(std::ceil((e - s) / kStep)), 1);
    const ImU32 inner = im_colour(scale_colour(colour, 0.78f));
    const ImU32 outer = im_colour(colour);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // One reservation a segment: the toolkit's 16-bit indices then stay in range.
    dl.PrimReserve(n * 6, (n + 1) * 2);
    // Read after PrimReserve, which may start a new vertex offset and reset this counter, and
    // before the writes below, which advance it.
    const auto base = static_cast<ImDrawIdx>(dl._VtxCurrentIdx);
    for (int j = 0; j <= n; ++j) {
        const float t = s + static_cast<float>(j) * (e - s) / static_cast<float>(n);
        dl.PrimWriteVtx(at(g, t, ri), uv, inner);
        dl.PrimWriteVtx(at(g, t, ro), uv, outer);
    }
    for (int j = 0; j < n; ++j) {
        // Vertices alternate inner, outer, so a step's corners are i (inner), i+1 (outer), i+2
        // (next inner) and i+3 (next outer), split into two triangles. The writes must add up to
        // exactly the n * 6 indices and (n + 1) * 2 vertices reserved.
        const auto i = static_cast<ImDrawIdx>(base + 2 * j);
        dl.PrimWriteIdx(i);
        dl.PrimWriteIdx(static_cast<ImDrawIdx>(i + 1));
        dl.PrimWriteIdx(static_cast<ImDrawIdx>(i + 3));
        dl.PrimWriteIdx(i);
        dl.PrimWriteIdx(static_cast<ImDrawIdx>(i + 3));
        dl.PrimWriteIdx(static_cast<ImDrawIdx>(i + 2));
    }
}

ImVec2 text_size(ImFont* font, float size, const std::string& text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
}

void centred_text(ImDrawList& dl, ImFont* font, float size, float x, float y, ImU32 colour, const std::string& text) {
    const ImVec2 ts = text_size(font, size, text);
    dl.AddText(font, size, ImVec2(x - ts.x / 2, y - ts.y / 2), colour, text.c_str(), text.c_str() + text.size());
}

}  // namespace

// --- segments ----------------------------------------------------------------

namespace {

// One level of the walk: the children of `node` over the angles start..end.
void sunburst_walk(const ScanNode& node, float start, float end, std::uint16_t depth, std::uint16_t max_depth,
                   float min_span, NodePath& path, std::vector<SunburstSegment>& out) {
    // The size test also guards the division below.
    if (depth > max_depth || node.size == 0) return;
    const float per_byte = (end - start) / static_cast<float>(node.size);
    float s = start;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const ScanNode& child = node.children[i];
        const float span = static_cast<float>(child.size) * per_byte;
        // Stopping here rather than skipping the child is right only with children in falling
        // order of size. The rest of the parent's arc stays empty. With the default limit, a child
        // under about 0.048 % of the centre's size (0.003 / 6.283) is not drawn.
        if (span < min_span) break;
        // One path buffer serves the whole recursion: each segment takes a copy, and the pop below
        // must match this push or later siblings would get wrong paths.
        path.push_back(static_cast<std::uint32_t>(i));
        out.push_back(SunburstSegment{path, s, s + span, depth});
        if (child.is_dir) sunburst_walk(child, s, s + span, static_cast<std::uint16_t>(depth + 1), max_depth, min_span,
                                        path, out);
        path.pop_back();
        s += span;
    }
}

}  // namespace

std::vector<SunburstSegment> sunburst_segments(const ScanNode& centre, std::uint16_t max_depth, float min_span) {
    std::vector<SunburstSegment> out;
    NodePath path;
    sunburst_walk(centre, 0.0f, kSunburstFullTurn, 1, max_depth, min_span, path, out);
    return out;
}

SunburstGeometry sunburst_geometry(const Rect& widget, std::span<const SunburstSegment> segments) {
    SunburstGeometry g;
    g.cx = (widget.min_x + widget.max_x) / 2;
    g.cy = (widget.min_y + widget.max_y) / 2;
    // A 400 × 300 widget gives an outer radius of 150 - 10 = 140 and a centre radius of 23.8.
    // Below 80 points on the shorter side the radius stays at 30, so the disc no longer keeps its
    // 10-point margin.
    g.outer = std::max(std::min(widget.width(), widget.height()) * 0.5f - 10.0f, 30.0f);
    g.centre = g.outer * 0.17f;
    // Only rings in use share the radius, so a shallow tree gets wider rings: with the radii 140
    // and 23.8, three rings are about 38.7 points each. Starting from 1 avoids a division by zero
    // when there are no segments.
    std::uint16_t deepest = 1;
    for (const auto& s : segments) deepest = std::max(deepest, s.depth);
    g.rings = deepest;
    g.ring = (g.outer - g.centre) / static_cast<float>(deepest);
    return g;
}

SunburstHit sunburst_hit(const SunburstGeometry& g, std::span<const SunburstSegment> segments, float x, float y) {
    SunburstHit hit;
    const float dx = x - g.cx, dy = y - g.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < g.centre) {
        hit.in_centre = true;
        return hit;
    }
    if (d > g.outer) return hit;
    // The swapped arguments measure the angle clockwise from the top. A point straight left gives
    // -π/2, which the next line lifts to 3π/2 so that it falls in the segments' range.
    float angle = std::atan2(dx, -dy);
    if (angle < 0) angle += kSunburstFullTurn;
    // Clamped before the cast, as converting an out-of-range float to an integer is undefined.
    // With a centre radius of 23.8 and rings of 38.7, a distance of 70 gives 1.19 and therefore
    // ring 2.
    const float ring_f = std::clamp((d - g.centre) / g.ring, 0.0f, 65535.0f);
    const auto ring = static_cast<std::uint32_t>(ring_f) + 1;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        // The half-open range gives a shared border to the later segment. The narrow gaps left by
        // fill_sector still count as part of a segment here.
        if (s.depth == ring && s.start <= angle && angle < s.end) {
            hit.segment = i;
            break;
        }
    }
    return hit;
}

void SunburstCache::refresh(const std::shared_ptr<const ScanNode>& shown, const ScanNode& centre_node,
                            const NodePath& focus) {
    // Compares ownership, not addresses: the weak pointer keeps the old control block alive, so a
    // new tree placed at a freed address is not mistaken for the old one. The expired test rules
    // out two empty pointers matching. A change inside the same tree goes unnoticed, which is why
    // drop() exists.
    const bool same_tree = !tree.owner_before(shown) && !shown.owner_before(tree) && !tree.expired();
    if (same_tree && centre && *centre == focus) return;
    segments = sunburst_segments(centre_node);
    // The index stores positions in the segment list, so both must be rebuilt together.
    index.clear();
    index.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) index.emplace(segments[i].path, i);
    centre = focus;
    tree = shown;
}

std::optional<std::size_t> SunburstCache::deepest_drawn(std::span<const std::uint32_t> below) const {
    // Tries the longest prefix first: for {2, 0, 5} with only {2} and {2, 0} drawn, it misses at
    // length 3 and returns {2, 0}. An empty path finds nothing, so the centre itself has no
    // segment. Longer prefixes than kSunburstRings cannot be in the index, as refresh builds with
    // that depth.
    for (std::size_t n = std::min<std::size_t>(below.size(), kSunburstRings); n > 0; --n) {
        auto it = index.find(NodePath(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(n)));
        if (it != index.end()) return it->second;
    }
    return std::nullopt;
}

// --- colours -----------------------------------------------------------------

Rgba scale_colour(Rgba c, float f) {
    auto s = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * f + 0.5f, 0.0f, 255.0f));
    };
    // Alpha is scaled too, so darkening an opaque colour also makes it partly transparent: 255 at
    // 0.78 becomes 199.
    return Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

Rgba hover_colour(Rgba c) {
    auto l = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(
            std::clamp(static_cast<float>(v) + (255.0f - static_cast<float>(v)) * 0.3f, 0.0f, 255.0f));
    };
    return Rgba{l(c.r), l(c.g), l(c.b), 255};
}

Rgba folder_branch_colour(std::span<const std::uint32_t> path, std::uint16_t depth) {
    const double i0 = path.empty() ? 0.0 : static_cast<double>(path[0]);
    const double i1 = path.size() >= 2 ? static_cast<double>(path[1] % 7) : 0.0;
    // Steps of 0.618034 put neighbouring branches far apart in hue (0.08, 0.698, 0.316 for
    // positions 0, 1, 2), while the second position shifts it by at most 0.27. Path {2, 8} gives
    // 1.236 + 0.08 + 0.045 = 1.361, and dropping the whole part leaves 0.361.
    double hue = i0 * 0.618034 + 0.08 + i1 * 0.045;
    hue -= std::floor(hue);
    const double sat = 0.4;
    // Outer rings get darker, from 0.82 in ring 1 to 0.47 in ring 6; the floor of 0.4 is reached
    // at ring 7.
    const double val = std::max(0.82 - 0.07 * (static_cast<double>(depth) - 1), 0.4);
    return hsv_colour(static_cast<float>(hue), static_cast<float>(sat), static_cast<float>(val));
}

// Keeps a reference to the inputs, so they must outlive this object. The filter, the flags and the
// time are worked out once here and then shared by all segments of the frame.
SunburstColouring::SunburstColouring(const TileLookInputs& inputs) : in_(inputs) {
    filter_.min_size = in_.min_size;
    filter_.max_size = in_.max_size;
    filter_.categories = in_.categories;
    filter_.pattern = in_.pattern;
    // A filtered tree holds only the folder's files already.
    if (!in_.has_filtered_view) filter_.folder = in_.folder;
    filter_active_ = filter_active(in_);
    match_valid_ = match_set_valid(in_);
    // Positions in a filtered tree differ from those in the full tree. The lookups by path in the
    // changes and duplicates need full-tree positions, so paths are translated only in the cases
    // that use them.
    translate_ = in_.has_filtered_view && in_.filtered_index &&
                 (in_.mode == ColourMode::Change || in_.duplicates_only);
    now_ = in_.now != 0 ? in_.now : unix_now();
}

Rgba SunburstColouring::operator()(const ScanNode& node, const NodePath& shown_path,
                                   const SunburstSegment& segment) const {
    constexpr Rgba kHidden{45, 45, 45, 255};
    NodePath full = shown_path;
    if (translate_) {
        if (auto p = full_path_of(*in_.filtered_index, shown_path)) full = std::move(*p);
    }
    // Static so that the reference below has a lasting object to bind to when no colour map is
    // given.
    static const ExtColourMap kNoColours;
    const ExtColourMap& colours = in_.ext_colours ? *in_.ext_colours : kNoColours;
    if (!node.is_dir) {
        Rgba c = node_colour(in_.mode, colours, in_.changes.get(), node, full, now_);
        // Without a duplicates set every file is hidden in this mode. Hiding comes before the
        // highlight, so a hidden file keeps the plain grey whatever its extension.
        if (in_.duplicates_only && (!in_.duplicates || !in_.duplicates->contains(full))) return kHidden;
        if (filter_active_ && (!filter_.passes(node) || !filter_.holds(full))) return kHidden;
        if (in_.highlight && !ascii_iequal(node_extension(node), *in_.highlight)) c = scale_colour(c, 0.2f);
        return c;
    }
    Rgba c;
    switch (in_.mode) {
        case ColourMode::Type: c = folder_branch_colour(segment.path, segment.depth); break;
        case ColourMode::Age: {
            // Folders take a grey from their ring here, not from their age: 110 in ring 1 down to
            // 70 in ring 6, never below 60.
            const auto g = static_cast<std::uint8_t>(std::max(110 - 8 * (static_cast<int>(segment.depth) - 1), 60));
            c = Rgba{g, g, g, 255};
            break;
        }
        case ColourMode::Change:
            c = scale_colour(node_colour(in_.mode, colours, in_.changes.get(), node, full, now_), 0.75f);
            break;
    }
    if ((filter_active_ || in_.duplicates_only) && !in_.has_filtered_view) {
        // Until a valid match set exists, folders get the mild dimming; only a valid set can show
        // that a folder holds no match and push it to 0.15.
        float f = 0.85f;
        if (match_valid_) {
            const MatchNode* m = match_at(*in_.match_set, full);
            f = m && m->count != 0 ? 0.85f : 0.15f;
        }
        c = scale_colour(c, f);
    }
    return c;
}

// --- text --------------------------------------------------------------------

namespace {

// Whether the text on one line at `size` points is at most 1.7 × r0 wide.
bool centre_name_fits(std::string_view text, ImFont* font, float size, float r0) {
    if (!font) return true;
    const std::string t(text);
    // The limit is a little under the disc's diameter of 2 × r0, because the name sits above the
    // middle, where the disc is narrower. An r0 of 23.8 allows about 40 points.
    return text_size(font, size, t).x <= 1.7f * r0;
}

// This frame's vertical wheel movement in points (a line counts 50).
float wheel_points(const gui::Frame& frame) { return frame.input ? frame.input->wheel_y * 50.0f : 0.0f; }

}  // namespace

std::string centre_name_text(std::string_view name, const std::function<bool(std::string_view)>& fits) {
    if (fits(name)) return std::string(name);
    // Shortened by whole characters rather than bytes, so a multi-byte sequence is never cut in
    // two.
    const std::u32string chars = to_u32(name);
    for (std::size_t n = chars.size(); n >= 2; --n) {
        std::string t = fmt::format("{}…", from_u32(std::u32string_view(chars).substr(0, n)));
        if (fits(t)) return t;
    }
    // Last resort, returned without asking fits, so it may still be too wide. An empty name that
    // does not fit ends up as the ellipsis alone.
    return fmt::format("{}…", from_u32(std::u32string_view(chars).substr(0, 1)));
}

// --- the widget --------------------------------------------------------------

void draw_sunburst(SunburstModel& model, SunburstState& state, gui::Frame& frame) {
    // The whole available area, with click sensing.
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // InvisibleButton asserts on a zero size, which a collapsed panel could otherwise pass.
    avail.x = std::max(avail.x, 1.0f);
    avail.y = std::max(avail.y, 1.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##sunburst", avail, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const Rect rect{origin.x, origin.y, origin.x + avail.x, origin.y + avail.y};
    ImDrawList& dl = *ImGui::GetWindowDrawList();

    // The tree shown.
    const std::shared_ptr<const ScanNode>& shown = model.filtered_tree ? model.filtered_tree : model.tree;
    if (!shown || !model.focus) return;

    // The centre; a focus path that leaves the tree falls back to the root.
    const ScanNode* centre = node_at(*shown, *model.focus);
    if (!centre) {
        // Written back to the model, so whatever shares this focus also returns to the root.
        model.focus->clear();
        centre = shown.get();
    }
    // A copy, because the model's focus is overwritten at the end of the frame while this one
    // stays the base of the segment paths.
    const NodePath focus = *model.focus;

    // Segments and rings.
    state.cache.refresh(shown, *centre, focus);
    const auto& segments = state.cache.segments;
    const SunburstGeometry g = sunburst_geometry(rect, segments);
    const Settings defaults = Settings::defaults();
    const Settings& settings = model.settings ? *model.settings : defaults;

    // Background.
    const std::uint8_t bg = model.dark ? 30 : 236;
    dl.AddRectFilled(ImVec2(rect.min_x, rect.min_y), ImVec2(rect.max_x, rect.max_y), IM_COL32(bg, bg, bg, 255));

    // Hover.
    SunburstHit hit;
    if (hovered) {
        const ImVec2 mp = ImGui::GetIO().MousePos;
        hit = sunburst_hit(g, segments, mp.x, mp.y);
    }

    // Colours.
    const SunburstColouring colouring(model.look_inputs);
    std::vector<Rgba> colours;
    std::vector<const ScanNode*> nodes;
    colours.reserve(segments.size());
    nodes.reserve(segments.size());
    // Fills nodes and colours in step with segments; the label and click code below index all
    // three with the same number.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SunburstSegment& seg = segments[i];
        const ScanNode* node = node_at(*centre, seg.path);
        nodes.push_back(node);
        Rgba c = node ? colouring(*node, joined(focus, seg.path), seg) : Rgba{45, 45, 45, 255};
        if (hit.segment == i) c = hover_colour(c);
        colours.push_back(c);
    }

    // The rings.
    for (std::size_t i = 0; i < segments.size(); ++i) fill_sector(dl, g, segments[i], colours[i]);

    ImFont* font = frame.fonts && frame.fonts->regular ? frame.fonts->regular : ImGui::GetFont();

    // Labels.
    if (settings.show_labels && g.ring >= 14.0f) {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const SunburstSegment& seg = segments[i];
            if (!nodes[i]) continue;
            const float k = seg.depth;
            const float rm = g.centre + (k - 1) * g.ring + g.ring / 2;
            // Arc length along the middle of the ring: a span of 0.5 at radius 100 is 50 points,
            // enough to try a label.
            const float arc = (seg.end - seg.start) * rm;
            if (arc < 40.0f) continue;
            const std::string text = gui::label(escape_control_chars(nodes[i]->name));
            if (text.empty()) continue;
            const ImVec2 ts = text_size(font, 11.0f, text);
            if (ts.x <= 0) continue;
            const float phi = (seg.start + seg.end) / 2;
            const float c = std::abs(std::cos(phi)), s = std::abs(std::sin(phi));
            // Labels stay horizontal, so the box is projected onto the arc and then onto the
            // ring's width. At the top a 40 × 11 text needs 40 points along the arc and 11 across
            // the ring; at the far right these swap.
            if (ts.x * c + ts.y * s > 0.9f * arc) continue;
            if (ts.x * s + ts.y * c > g.ring - 2) continue;
            const Rgba sc = colours[i];
            // Uses the final colour, hover highlight included, so the text keeps its contrast when
            // the segment lights up.
            const bool light = 0.299f * sc.r + 0.587f * sc.g + 0.114f * sc.b > 140.0f;
            const ImU32 col = light ? IM_COL32(0, 0, 0, 220) : IM_COL32(255, 255, 255, 235);
            const ImVec2 p = at(g, phi, rm);
            dl.AddText(font, 11.0f, ImVec2(p.x - ts.x / 2, p.y - ts.y / 2), col, text.c_str(), text.c_str() + text.size());
        }
    }

    // Centre disc.
    const bool centre_lit = hit.in_centre && !focus.empty();
    const std::uint8_t disc = centre_lit ? 80 : 55;
    dl.AddCircleFilled(ImVec2(g.cx, g.cy), std::max(g.centre - 1, 0.0f), IM_COL32(disc, disc, disc, 255), 64);

    // Centre texts.
    ImFont* name_font = frame.fonts && frame.fonts->size13 ? frame.fonts->size13 : font;
    // Measured with the same font and size as the drawing below; a mismatch would let the name
    // overflow the disc.
    const std::string name = centre_name_text(gui::label(escape_control_chars(centre->name)), [&](std::string_view t) {
        return centre_name_fits(t, name_font, 13.0f, g.centre);
    });
    centred_text(dl, name_font, 13.0f, g.cx, g.cy - 8, IM_COL32(255, 255, 255, 255), name);
    centred_text(dl, font, 12.0f, g.cx, g.cy + 9, IM_COL32(220, 220, 220, 255), format_size(centre->size));

    // Selection outlines.
    const Rgba sel = settings.selection_color;
    // A selection colour of all zeros turns the outlines off.
    if (sel != Rgba{0, 0, 0, 0}) {
        auto outline = [&](const NodePath& path) {
            // Paths outside the centre folder have no place on the rings. This check also keeps
            // the iterator offset below within the path.
            if (!path_starts_with(path, focus)) return;
            const std::span<const std::uint32_t> below(path.begin() + static_cast<std::ptrdiff_t>(focus.size()), path.end());
            // An item too deep or too small to be drawn is marked by its nearest drawn ancestor.
            auto i = state.cache.deepest_drawn(below);
            if (!i) return;
            const SunburstSegment& seg = segments[*i];
            const float k = seg.depth;
            outline_sector(dl, g, seg.start, seg.end, g.centre + (k - 1) * g.ring, g.centre + k * g.ring, im_colour(sel));
        };
        if (model.selection && *model.selection) outline(**model.selection);
        const std::size_t n = std::min(model.browser_selection.size(), kMaxBrowserOutlines);
        for (std::size_t i = 0; i < n; ++i) outline(model.browser_selection[i]);
    }

    // Interactions.
    std::optional<std::string> previous;
    // The old text is taken out and the slot left empty, so leaving a segment clears it; the
    // comparison at the end requests a repaint only if the text differs.
    if (model.hover_text) previous = std::exchange(*model.hover_text, std::nullopt);
    std::optional<NodePath> target;
    std::optional<NodePath> new_selection;
    if (hovered) {
        // Adds up over frames: three movements of 15 points pass the step of 40 on the third. Any
        // excess is dropped, so one frame moves at most one level.
        state.wheel += wheel_points(frame);
    } else {
        state.wheel = 0;
    }
    if (state.wheel >= kWheelStep) {
        state.wheel = 0;
        if (hit.segment) {
            // Zooms in one level at a time, whatever ring the pointer is on: with focus {2} and
            // the pointer on {3, 1, 4}, the new centre is {2, 3}. A file in the first ring is
            // ignored.
            const std::uint32_t first = segments[*hit.segment].path.front();
            if (first < centre->children.size() && centre->children[first].is_dir) {
                NodePath t = focus;
                t.push_back(first);
                target = std::move(t);
            }
        }
    } else if (state.wheel <= -kWheelStep) {
        state.wheel = 0;
        if (!focus.empty()) target = parent_of(focus);
    }
    const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (hit.segment) {
        const SunburstSegment& seg = segments[*hit.segment];
        const NodePath full = joined(focus, seg.path);
        if (model.hover_text && model.tooltip) *model.hover_text = model.tooltip(full);
        const ScanNode* node = nodes[*hit.segment];
        // Tested first because ImGui reports a click as well on the frame of a double click. A
        // folder becomes the centre; for a file its containing folder does.
        if (double_clicked) {
            target = node && node->is_dir ? full : parent_of(full);
        } else if (clicked) {
            new_selection = full;
        }
    } else if (hit.in_centre) {
        std::string where;
        if (model.fs_path) where = model.fs_path(focus).value_or(std::string());
        if (model.hover_text) *model.hover_text = fmt::format("{}  ·  click to go up a level", where);
        if (clicked && !focus.empty()) target = parent_of(focus);
    }
    // Works anywhere in the widget, also outside the rings, and comes last so that it overrides a
    // target set by the wheel or the left button.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !focus.empty()) target = parent_of(focus);

    bool repaint = false;
    if (target) {
        *model.focus = std::move(*target);
        repaint = true;
    }
    if (new_selection) {
        if (model.select) model.select(std::move(*new_selection));
        repaint = true;
    }
    if (model.hover_text && *model.hover_text != previous) repaint = true;
    if (repaint) frame.request_repaint();
}

// The model borrows the focus, selection, settings and hover slot through pointers, so the
// treemap's state must outlive it.
SunburstModel sunburst_model(const TreemapModel& treemap, TreemapState& treemap_state, bool dark,
                             std::function<std::optional<std::string>(const NodePath&)> fs_path) {
    SunburstModel m;
    m.tree = treemap.tree;
    m.filtered_tree = treemap.filtered_tree;
    m.focus = treemap.focus;
    m.selection = treemap.selection;
    m.browser_selection = treemap.browser_selection;
    m.hover_text = &treemap_state.hover_text;
    m.settings = treemap.settings;
    // The sunburst may be shown before the treemap ever built the colours.
    const TileStyle style = treemap.settings ? treemap.settings->tile_style : TileStyle::Modern;
    // Rebuilds the extension colours only when they are missing or the tile style has changed, and
    // stores them in the treemap's state, so later calls reuse them.
    if (treemap_state.colours_style != style || !treemap_state.ext_colours) {
        treemap_state.ext_colours = std::make_shared<const ExtColourMap>(
            build_extension_colours(treemap.ext_stats, style == TileStyle::Classic));
        treemap_state.colours_style = style;
        ++treemap_state.colour_generation;
    }
    m.look_inputs = treemap.look_inputs;
    // Must follow the copy of the look inputs, which would otherwise put back the treemap's own
    // colour map and generation in place of those just ensured.
    m.look_inputs.ext_colours = treemap_state.ext_colours;
    m.look_inputs.ext_colour_generation = treemap_state.colour_generation;
    m.dark = dark;
    m.select = treemap.select;
    m.tooltip = treemap.tooltip;
    m.fs_path = std::move(fs_path);
    return m;
}

}  // namespace quill
