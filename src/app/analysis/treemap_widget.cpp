/*
 * Runs the treemap for one frame: it claims the panel's space, turns input into camera, focus and
 * selection changes, has the view paint the tiles and draws labels, outlines and tags over them.
 * The order matters, because the focus is settled twice, before the input is read and after it may
 * have changed, and the overlays need the layer and camera that result. Paths from the view count
 * from its layer's folder, while focus, selection, tags and hover path count from the root of the
 * shown tree. TreemapState carries folder tags, drag samples and the pending click skip from one
 * frame to the next.
 */
#include "app/analysis/treemap_widget.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "app/analysis/cpu_map_texture.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// The least release speed (points per second) that lets the map coast.
constexpr double kCoastSpeed = 60.0;

// The alpha is on the 0 to 255 scale and is cut, not rounded: 120 at half opacity gives 60.
// Callers that want rounding add 0.5 themselves.
ImU32 colour(int r, int g, int b, double a) {
    return IM_COL32(r, g, b, static_cast<int>(std::clamp(a, 0.0, 255.0)));
}


// Mostly turns a path that counts from the layer's folder into one from the shown root: {2} and
// {5, 1} give {2, 5, 1}.
NodePath joined(const NodePath& a, const NodePath& b) {
    NodePath out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

void outline(ImDrawList* dl, const Rect& r, ImU32 col, float thickness) {
    dl->AddRect(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), col, 0, 0, thickness);
}

// Measuring and drawing both go through here, so widths agree with what is painted even when the
// regular font is not loaded and ImGui's current one stands in.
ImFont* font() {
    const auto& f = gui::fonts();
    return f.regular ? f.regular : ImGui::GetFont();
}

ImVec2 text_size(float size, const std::string& text) {
    return font()->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
}

// The clip rectangle cuts the glyphs themselves, so text that is too long ends at the edge of
// `clip` without a push on the clip stack.
void text_at(ImDrawList* dl, float size, ImVec2 pos, ImU32 col, const std::string& text, const Rect& clip) {
    ImVec4 c(clip.min_x, clip.min_y, clip.max_x, clip.max_y);
    dl->AddText(font(), size, pos, col, text.c_str(), text.c_str() + text.size(), 0, &c);
}

// A name too long for `room` points at `size`, cut in its middle with "…"
// so that both of its ends show.
std::string fitted(const std::string& text, float size, float room) {
    // The end pointer is passed because a string_view need not end in a zero byte.
    return middle_ellipsis(text, room, [size](std::string_view t) {
        return font()->CalcTextSizeA(size, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
    });
}


// Multiplies all four channels by the opacity, not the alpha alone, and rounds: 200 at 0.5 becomes
// 100 and the alpha becomes 128. The colour therefore fades together with its alpha.
ImU32 scaled(int r, int g, int b, double opacity) {
    auto ch = [&](int v) { return static_cast<int>(std::clamp(v * opacity + 0.5, 0.0, 255.0)); };
    return IM_COL32(ch(r), ch(g), ch(b), ch(255));
}

// Labels the tiles of the layer's folder. The modern look writes name and size straight on the
// tile; the other look sets them on a dark box whose second line fades in with the tile's height.
void draw_labels(ImDrawList* dl, MapView& view, const TreemapModel& model, const TreemapState& state,
                 const ScanNode& folder, const NodePath& folder_path, const Rect& r, bool modern) {
    auto candidates = view.label_candidates(r);
    // Bounds the text work of one frame; candidates past the first 2500 go without a label.
    if (candidates.size() > 2500) candidates.resize(2500);
    const ColourMode mode = model.look_inputs.mode;
    const ChangeTree* changes = model.look_inputs.changes.get();
    // A zero time means the current clock, read once so that every tile in this pass is coloured
    // against the same moment.
    const std::int64_t now = model.look_inputs.now ? model.look_inputs.now : unix_now();
    for (const LabelCandidate& c : candidates) {
        const ScanNode* node = node_at(folder, c.label.path);
        if (!node) continue;
        const std::string name = gui::label(escape_control_chars(node->name));
        const std::string size = format_size(node->size);
        const Rect& s = c.screen;
        const double op = c.alpha;
        if (modern) {
            const NodePath full = joined(folder_path, c.label.path);
            const Rgba tile = state.ext_colours ? node_colour(mode, *state.ext_colours, changes, *node, full, now)
                                                : kUnknownExtensionColour;
            // Dark or light by the tile, drawn whole (only a fading label is
            // see-through), so both lines read on it.
            const Rgba ink = tile_label_colour(tile);
            // Two points are kept free on each side, so a tile 4 points wide or high has no room
            // left and is skipped.
            const Rect clip{s.min_x + 2, s.min_y + 2, s.max_x - 2, s.max_y - 2};
            if (clip.max_x <= clip.min_x || clip.max_y <= clip.min_y) continue;
            text_at(dl, 12, ImVec2(s.min_x + 6, s.min_y + 6), scaled(ink.r, ink.g, ink.b, op),
                    fitted(name, 12, clip.max_x - (s.min_x + 6)), clip);
            // The size line starts 21 points down and is 11 high, so it ends near 32; tiles lower
            // than 36 show the name alone.
            if (s.height() >= 36)
                text_at(dl, 11, ImVec2(s.min_x + 6, s.min_y + 21), scaled(ink.r, ink.g, ink.b, op), size, clip);
        } else {
            // The font is a tenth of the width or of twice the height, whichever is smaller, held
            // between 11 and 17: a tile of 150 by 60 gets 12.
            const float fs = std::clamp(std::min(s.width(), 2 * s.height()) / 10.0f, 11.0f, 17.0f);
            // The size line fades in while the height grows from 2.4 to 2.9 font sizes, eased at
            // both ends. At size 12 that is 28.8 to 34.8 points; a height of 31.8 gives t = 0.5
            // and half of the label's opacity.
            const double t = std::clamp((s.height() - 2.4 * fs) / (0.5 * fs), 0.0, 1.0);
            const double f = (3 - 2 * t) * t * t * op;
            const std::string shown = fitted(name, fs, s.max_x - 1 - (s.min_x + 3));
            const ImVec2 name_sz = text_size(fs, shown);
            const bool with_size = f > 0.02;
            const ImVec2 size_sz = with_size ? text_size(fs, size) : ImVec2(0, 0);
            const Rect clip{s.min_x + 1, s.min_y + 1, s.max_x - 1, s.max_y - 1};
            // This must leave before the push below, or the clip stack would stay unbalanced.
            if (clip.max_x <= clip.min_x || clip.max_y <= clip.min_y) continue;
            dl->PushClipRect(ImVec2(clip.min_x, clip.min_y), ImVec2(clip.max_x, clip.max_y), true);
            const float bw = std::max(name_sz.x, size_sz.x) + 4;
            // The box grows by the same fraction as the size line fades in, so it doesn't jump to
            // two lines at once.
            const float bh = name_sz.y + size_sz.y * static_cast<float>(with_size ? f : 0) + 2;
            dl->AddRectFilled(ImVec2(s.min_x + 1, s.min_y + 1), ImVec2(s.min_x + 1 + bw, s.min_y + 1 + bh),
                              colour(0, 0, 0, 120 * op), 3);
            text_at(dl, fs, ImVec2(s.min_x + 3, s.min_y + 2), colour(255, 255, 255, 245 * op + 0.5), shown, clip);
            if (with_size)
                text_at(dl, fs, ImVec2(s.min_x + 3, s.min_y + 2 + name_sz.y), colour(255, 255, 255, 215 * f + 0.5),
                        size, clip);
            dl->PopClipRect();
        }
    }
}

}  // namespace

// With Ctrl or Super held the wheel becomes a pinch, otherwise plain steps, never both: two lines
// give 1.1 squared, a pinch of 1.21. Extra buttons and keys are consumed only when the map may
// have them, so otherwise they stay in the input.
MapInput read_map_input(gui::FrameInput& input, bool mouse_usable, bool keys_to_map) {
    MapInput in;
    if (input.mods.ctrl || input.mods.super) {
        if (input.wheel_y != 0) in.pinch = std::pow(kPinchPerLine, static_cast<double>(input.wheel_y));
    } else {
        in.wheel_steps = input.wheel_y;
    }
    if (mouse_usable) {
        in.back = input.consume_extra(gui::MouseExtra::Back) > 0;
        in.forward = input.consume_extra(gui::MouseExtra::Forward) > 0;
    }
    if (keys_to_map) {
        // Only ever sets the flag, so a missing Alt+Left doesn't wipe out a back press of the
        // mouse read above.
        if (input.consume(gui::Key::Left, gui::Mods{.alt = true}) > 0) in.back = true;
        if (input.consume(gui::Key::Right, gui::Mods{.alt = true}) > 0) in.forward = true;
        in.home = input.consume(gui::Key::Home, gui::kNoMods) > 0;
        in.zoom_in = input.consume(gui::Key::Plus, gui::kNoMods) > 0;
        in.zoom_out = input.consume(gui::Key::Minus, gui::kNoMods) > 0;
    }
    return in;
}

std::optional<Rect> pick_visible_rect(std::span<const MapRect> rects, const MapRect& view,
                                           const Rect& widget) {
    // The index is lowered after the test, so three rectangles are tried as 2, then 1. A list of
    // none or one yields nothing.
    for (std::size_t i = rects.size(); i-- > 1;) {
        const Rect s = layout_to_screen(rects[i], view, widget);
        if (s.width() >= 3 && s.height() >= 3) return s;
    }
    return std::nullopt;
}

std::string profile_line(const MapView& view) {
    // The zoom is the whole map's width over the visible width: 1000 over 250 reads as 4.0. An
    // empty view counts as 1 to avoid dividing by zero.
    const double zoom = view.camera.view.width() > 0 ? view.camera.bounds.width() / view.camera.view.width() : 1;
    return fmt::format("{} \u00b7 zoom \u00d7{:.1f} \u00b7 frame {:.2f} ms CPU \u00b7 last build {:.1f} ms",
                       renderer_short_name(view.renderer.kind), zoom, view.update_ms, view.build_ms);
}

// Returns nothing when there is no tree, settings or focus to work on; the space has been claimed
// by then all the same. Both `*model.focus` and `state` are changed in place.
std::optional<MapResponse> draw_treemap(TreemapModel& model, TreemapState& state, MapView& view, gui::Frame& frame) {
    ImGuiIO& io = ImGui::GetIO();
    // The whole space, with click sensing.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui does not accept an invisible button of zero size, hence the minimum of one point,
    // which also keeps the later divisions by the map's width and height defined.
    ImGui::InvisibleButton("treemap", ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
    const Rect R{rmin.x, rmin.y, rmax.x, rmax.y};
    MapResponse resp;
    resp.rect = R;
    resp.hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const bool deactivated = ImGui::IsItemDeactivated();
    // A click is a press begun on the map whose pointer never strayed 6 points or more (36 is the
    // square). The farthest distance counts, so dragging away and back is no click.
    auto released = [&](int b) {
        return deactivated && ImGui::IsMouseReleased(b) && io.MouseDragMaxDistanceSqr[b] < 36.0f;
    };
    resp.clicked = released(0);
    resp.secondary_clicked = released(1);
    resp.double_clicked = resp.hovered && ImGui::IsMouseDoubleClicked(0);

    // The tree in view and the focus; a focus path that leaves it falls
    // back to the root.
    const std::shared_ptr<const ScanNode>& shown = model.filtered_tree ? model.filtered_tree : model.tree;
    if (!shown || !model.settings || !model.focus) return std::nullopt;
    NodePath& focus = *model.focus;
    {
        const ScanNode* n = shown.get();
        for (std::uint32_t i : focus) {
            if (i >= n->children.size()) {
                // The whole focus is dropped, not just its tail. The loop must end here because
                // clearing the path invalidates the iterators it runs on.
                focus.clear();
                break;
            }
            n = &n->children[i];
        }
    }
    // Options and extension colours.
    const Settings& settings = *model.settings;
    const NavOptions nav = nav_options(settings.zoom_sensitivity, settings.anim_speed, settings.smooth_zoom);
    // Compares ownership, not addresses, so a new tree that lands where the old one lay still
    // counts as new. The weak pointer can tell this without owning the tree.
    const bool new_analysis = state.colours_tree.owner_before(model.tree) || model.tree.owner_before(state.colours_tree) ||
                              state.colours_tree.expired();
    if (!state.colours_style || *state.colours_style != settings.tile_style || !state.ext_colours || new_analysis) {
        state.colours_tree = model.tree;
        state.ext_colours = std::make_shared<const ExtColourMap>(
            build_extension_colours(model.ext_stats, settings.tile_style == TileStyle::Classic));
        state.colours_style = settings.tile_style;
        // The generation goes into the look's inputs below, from which the key is made, so rebuilt
        // colours can be told from the former ones.
        ++state.colour_generation;
    }
    // The look.
    TileLookInputs inputs = model.look_inputs;
    inputs.ext_colours = state.ext_colours;
    inputs.ext_colour_generation = state.colour_generation;
    const std::uint64_t key = look_key(settings, inputs);
    // The look is made anew only when its key differs, not on every frame.
    if (view.look_key() != key) view.set_look(make_tile_look(settings, inputs));
    // The focus.
    MapFrame mf;
    mf.now = frame.now;
    mf.frame_number = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    mf.repaint = frame.repaint;
    mf.pixels_per_point = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1;
    // Brings the layer in line with a focus changed from outside, before the input below is tested
    // against that layer.
    view.set_focus(mf, shown, focus, R, nav);
    // The pointer.
    std::optional<std::pair<float, float>> hover_point;
    if (resp.hovered && ImGui::IsMousePosValid()) hover_point = std::make_pair(io.MousePos.x, io.MousePos.y);
    // Keys and input.
    bool keys_to_map = !model.text_box_focus;
    // A focused text box keeps all keys. In the dock the map needs the pointer over it; elsewhere
    // a file manager that has the keys shares them only in its tree layout.
    if (keys_to_map) {
        if (state.in_dock) keys_to_map = resp.hovered;
        else if (model.file_manager_has_keys) keys_to_map = model.file_manager_tree_layout;
    }
    bool mouse_usable = !model.pointer_elsewhere;
    if (mouse_usable && !state.in_dock && model.file_manager_rect && ImGui::IsMousePosValid() &&
        model.file_manager_rect->contains(io.MousePos.x, io.MousePos.y))
        mouse_usable = false;
    const MapInput input = frame.input ? read_map_input(*frame.input, mouse_usable, keys_to_map) : MapInput{};
    Camera& cam = view.camera;
    // Maps a screen point to the camera's viewport: with the map from x 100 to 500 and a viewport
    // 800 wide, x = 300 becomes 400.
    auto anchor_of = [&](std::pair<float, float> p) {
        return std::make_pair((p.first - R.min_x) / R.width() * cam.viewport_w,
                              (p.second - R.min_y) / R.height() * cam.viewport_h);
    };
    // Zoom.
    if (hover_point) {
        // Wheel and pinch add up as logarithms, so equal steps zoom by equal ratios. The pinch
        // feels only the root of the sensitivity: at 4, a wheel step counts 1.08 and a pinch of
        // 1.1 about 0.19.
        double amount = input.wheel_steps * 0.27 * nav.zoom_sensitivity;
        if (std::abs(input.pinch - 1) > 0.000001) amount += std::log(input.pinch) * std::sqrt(nav.zoom_sensitivity);
        const auto [ax, ay] = anchor_of(*hover_point);
        if (amount != 0) {
            view.finish_anim();
            cam.zoom_at(amount, ax, ay, nav);
        }
        cam.zoom_anchor_x = ax;
        cam.zoom_anchor_y = ay;
    }
    if (input.zoom_in || input.zoom_out) {
        // One key press equals two wheel steps (2 × 0.27) and zooms about the pointer, or about
        // the map's centre when the pointer is elsewhere.
        const double amount = (input.zoom_in ? 0.54 : -0.54) * nav.zoom_sensitivity;
        const auto [ax, ay] = anchor_of(hover_point.value_or(
            std::make_pair((R.min_x + R.max_x) / 2, (R.min_y + R.max_y) / 2)));
        view.finish_anim();
        cam.zoom_at(amount, ax, ay, nav);
    }
    // Pan.
    const bool drag = active && (ImGui::IsMouseDragging(0) || ImGui::IsMouseDragging(2));
    if (drag) {
        view.dragging = true;
        // During a folder animation the drag is still tracked and sampled, but the view stays put.
        if (!view.anim) {
            cam.stop_fly();
            cam.pan_vx = cam.pan_vy = 0;
            // Screen points become layout units, with the sign turned so the map follows the
            // pointer: a view 200 wide on 400 points moves by −5 when the pointer goes 10 right.
            const double dx = -io.MouseDelta.x * cam.view.width() / R.width();
            const double dy = -io.MouseDelta.y * cam.view.height() / R.height();
            MapRect v{cam.view.x0 + dx, cam.view.y0 + dy, cam.view.x1 + dx, cam.view.y1 + dy};
            cam.view = cam.fly ? v : clamp_view(cam.bounds, v);
        }
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        state.drag_samples.emplace_back(frame.now, std::make_pair(io.MousePos.x, io.MousePos.y));
        // Keeps about the last 100 ms, and at least two samples. Resting the pointer also adds
        // samples, so holding still before the release brings the speed down to nothing.
        while (state.drag_samples.size() > 2 &&
               frame.now - state.drag_samples.front().first > std::chrono::milliseconds(100))
            state.drag_samples.pop_front();
    } else if (view.dragging) {
        view.dragging = false;
        if (nav.smooth && state.drag_samples.size() >= 2) {
            const auto& a = state.drag_samples.front();
            const auto& b = state.drag_samples.back();
            const double t = std::chrono::duration<double>(b.first - a.first).count();
            // Two samples of the same instant have no speed and would divide by zero.
            if (t > 0) {
                const double vx = (b.second.first - a.second.first) / t, vy = (b.second.second - a.second.second) / t;
                // Speeds are measured from float pointer positions; a hair's
                // rounding must not stop a flick at the threshold.
                if (std::hypot(vx, vy) >= kCoastSpeed - 1e-3) {
                    // Turns points per second into layout units per second, against the pointer:
                    // 100 to the right with a view of 200 on a viewport of 400 gives −50.
                    cam.pan_vx = -vx * cam.view.width() / cam.viewport_w;
                    cam.pan_vy = -vy * cam.view.height() / cam.viewport_h;
                }
            }
        }
        state.drag_samples.clear();
    }
    // The toolkit has no open-hand cursor: a map that can move keeps the
    // arrow, so the pointing hand still singles out folder tags.
    if (!drag && !view.dragging && !active) state.drag_samples.clear();

    // Clicks and keys.
    std::optional<NodePath> select_path;
    bool tag_took_click = false;
    if (hover_point) {
        // These are the tags painted in the previous frame, which is what the user saw when
        // clicking; they are rebuilt further down.
        for (const FolderTag& tag : state.folder_tags) {
            if (!tag.rect.contains(hover_point->first, hover_point->second)) continue;
            if (!view.dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // Set by hovering alone, so the tile under a tag never reacts to a click or double
            // click as well.
            tag_took_click = true;
            if (resp.clicked && !view.anim) {
                // A folder below the focus becomes the focus; another one is reached through the
                // view. With focus {2}, the tag {2, 5} opens, while with focus {2, 5} it doesn't
                // change the focus.
                if (focus.size() < tag.path.size() && path_starts_with(tag.path, focus)) focus = tag.path;
                else view.go_to_path(*shown, tag.path, nav);
            }
            break;
        }
    }
    if (!tag_took_click && !view.anim && view.layer) {
        // The tile is looked up where the button went down, so a small slip before the release
        // doesn't pick its neighbour.
        const ImVec2 at = io.MouseClickedPos[0];
        if (resp.double_clicked) {
            if (auto hit = view.hover_at(*shown, R, at.x, at.y)) {
                const NodePath clicked = joined(view.layer->path, hit->path);
                const ScanNode* node = node_at(*shown, clicked);
                NodePath folder = clicked;
                // A file stands for its folder: {2, 5, 1} under focus {2} makes {2, 5} the focus.
                // If that folder is already the focus, the view goes to the file itself.
                if (node && !node->is_dir && !folder.empty()) folder.pop_back();
                if (folder.size() > focus.size()) focus = folder;
                else view.go_to_path(*shown, clicked, nav);
            }
            // ImGui reports a double click on the second press; its release arrives later as a
            // plain click and must not select anything.
            state.skip_release_click = true;
        } else if (resp.clicked) {
            if (state.skip_release_click) {
                state.skip_release_click = false;
            } else if (auto hit = view.hover_at(*shown, R, at.x, at.y)) {
                select_path = joined(view.layer->path, hit->path);
            }
        }
    }
    // A double click may start an animation or bring a tag under the pointer, and then the branch
    // above doesn't see the release. The mark is used up here, or it would swallow the next real
    // click.
    if (resp.clicked && state.skip_release_click && (tag_took_click || view.anim)) state.skip_release_click = false;
    if (resp.secondary_clicked && !state.in_dock) view.zoom_out(*shown, nav);
    if (input.back) view.back(nav);
    if (input.forward) view.forward(nav);
    if (input.home) {
        view.finish_anim();
        // Inside a folder Home asks for the root as the focus; at the root it flies out to the
        // whole map.
        if (view.layer && !view.layer->path.empty()) view.requested_focus = NodePath{};
        else cam.fly_to(cam.bounds, nav);
    }
    // A focus asked for through the view, as by Home above, is handed to the model once. The reset
    // is needed because a moved-from optional still holds a value.
    if (view.requested_focus) {
        focus = std::move(*view.requested_focus);
        view.requested_focus.reset();
    }
    // Clicks and keys may have changed the focus since the first call, and the painting below must
    // use the layer that belongs to it.
    view.set_focus(mf, shown, focus, R, nav);

    // Update and paint.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGuiMapPainter painter(dl, view.textures());
    PaintParams params;
    params.look = look_values(settings);
    // Tiles go into the draw list first, so all that is added afterwards lies on top of them.
    const UpdateResult up = view.update(&painter, mf, shown, R, hover_point, params, nav);
    bool again = up.repaint;

    const bool modern = settings.tile_style == TileStyle::Modern;
    // Overlays follow the layer on show. Without a layer, or when its path isn't in the tree, this
    // is null and the overlays that need it are skipped.
    const ScanNode* folder = view.layer ? node_at(*shown, view.layer->path) : nullptr;
    const NodePath folder_path = view.layer ? view.layer->path : NodePath{};
    dl->PushClipRect(rmin, rmax, true);
    // Labels.
    if (settings.show_labels && folder) draw_labels(dl, view, model, state, *folder, folder_path, R, modern);
    // Folder outlines and tags.
    state.folder_tags.clear();
    std::optional<Rect> hovered_child;
    const double ch = view.cushion_height(), sf = view.scale_factor();
    if (modern && !view.anim && folder) {
        const auto centre = view.hover_at(*shown, R, (R.min_x + R.max_x) / 2, (R.min_y + R.max_y) / 2);
        if (centre) {
            NodePath around;
            // Finds the deepest folder that fills the whole map, within one point. For a centre
            // tile {3, 1, 4} it tries {3, 1}, then {3}; if neither covers the map, `around` stays
            // empty and means the layer's own folder.
            for (std::size_t len = centre->path.size(); len-- > 0;) {
                const NodePath p(centre->path.begin(), centre->path.begin() + static_cast<std::ptrdiff_t>(len));
                if (p.empty()) break;
                auto rc = rect_of_path(*folder, view.layer->rect, p, ch, sf);
                if (!rc) continue;
                Rect s = layout_to_screen(rc->rect, cam.view, R);
                if (s.min_x - 1 <= R.min_x && s.min_y - 1 <= R.min_y && s.max_x + 1 >= R.max_x &&
                    s.max_y + 1 >= R.max_y) {
                    around = p;
                    break;
                }
            }
            std::optional<NodePath> hovered_child_path;
            // The hovered child is one step below `around`: with {3} and a hovered {3, 1, 4} it is
            // {3, 1}.
            if (up.hovered && up.hovered->path.size() > around.size() && path_starts_with(up.hovered->path, around))
                hovered_child_path = NodePath(up.hovered->path.begin(),
                                              up.hovered->path.begin() + static_cast<std::ptrdiff_t>(around.size() + 1));
            const ScanNode* around_node = node_at(*folder, around);
            auto around_rc = around.empty() ? std::optional<RectAndCushion>(RectAndCushion{view.layer->rect, {}})
                                            : rect_of_path(*folder, view.layer->rect, around, ch, sf);
            if (around_node && around_rc) {
                // Lays out the children again to get their rectangles; entry i belongs to child i.
                // Only the first 400 laid out are looked at.
                const Layout lay = squarify(*around_node, around_rc->rect, 0, view.layout_cache.get());
                const std::size_t n = std::min<std::size_t>(lay.shown, 400);
                for (std::size_t i = 0; i < n; ++i) {
                    const ScanNode& child = around_node->children[i];
                    if (!child.is_dir) continue;
                    const Rect s = layout_to_screen(lay[i], cam.view, R);
                    const bool overlaps = s.max_x > R.min_x && s.min_x < R.max_x && s.max_y > R.min_y && s.min_y < R.max_y;
                    if (!overlaps || s.width() < 2 || s.height() < 2) continue;
                    NodePath rel = around;
                    rel.push_back(static_cast<std::uint32_t>(i));
                    // The dark outline is held back for the hovered child, which gets a bright one
                    // further down.
                    if (hovered_child_path && *hovered_child_path == rel) hovered_child = s;
                    else outline(dl, s, colour(0, 0, 0, 140), 1);
                    // The tag sits at the lower left of the part in view, so a folder that is
                    // partly outside the map still shows it.
                    const Rect vis{std::max(s.min_x, R.min_x), std::max(s.min_y, R.min_y),
                                        std::min(s.max_x, R.max_x), std::min(s.max_y, R.max_y)};
                    if (vis.width() >= 90 && vis.height() >= 28) {
                        // The size stays; a long name gives way in its middle.
                        const std::string after = fmt::format("/  {}", format_size(child.size));
                        // Takes off the margins of 6 and the padding of 7 on both sides and the
                        // size's own width; a visible width of 90 leaves 64 for name and size
                        // together.
                        const float room = vis.width() - 12 - 14 - text_size(11, after).x;
                        const std::string text =
                            fitted(gui::label(escape_control_chars(child.name)), 11, room) + after;
                        const ImVec2 ts = text_size(11, text);
                        const float w = std::min(ts.x + 14, vis.width() - 12);
                        const Rect tag{vis.min_x + 6, vis.max_y - 28, vis.min_x + 6 + w, vis.max_y - 8};
                        dl->AddRectFilled(ImVec2(tag.min_x, tag.min_y), ImVec2(tag.max_x, tag.max_y),
                                          IM_COL32(4, 5, 6, 235), 5);
                        text_at(dl, 11, ImVec2(tag.min_x + 7, tag.min_y + (20 - ts.y) / 2), IM_COL32(255, 255, 255, 255),
                                text, tag);
                        state.folder_tags.push_back(FolderTag{tag, joined(folder_path, rel)});
                    }
                }
            }
        }
    }
    // Selection outlines.
    if (!view.anim && folder && view.layer) {
        std::vector<const NodePath*> paths;
        // The pointers refer to paths owned by the model, which stays unchanged until the select
        // callback at the end.
        if (model.selection && *model.selection) paths.push_back(&**model.selection);
        const std::size_t extra = std::min<std::size_t>(model.browser_selection.size(), 500);
        for (std::size_t i = 0; i < extra; ++i) paths.push_back(&model.browser_selection[i]);
        const ImU32 sel = IM_COL32(settings.selection_color.r, settings.selection_color.g, settings.selection_color.b,
                                   settings.selection_color.a);
        for (const NodePath* p : paths) {
            // Only items inside the folder on show can be outlined: with {2} on show, {2, 5, 1} is
            // cut to {5, 1} and {3} is skipped.
            if (!path_starts_with(*p, folder_path)) continue;
            const NodePath rel(p->begin() + static_cast<std::ptrdiff_t>(folder_path.size()), p->end());
            const auto rects = rects_along_path(*folder, view.layer->rect, rel);
            // An item too small to see is marked by its nearest enclosing folder that is large
            // enough.
            if (auto s = pick_visible_rect(rects, cam.view, R)) outline(dl, *s, sel, 2);
        }
    }
    // Hover.
    state.hover_path.reset();
    if (up.hovered && view.layer) state.hover_path = joined(view.layer->path, up.hovered->path);
    if (hover_point && folder && view.layer) {
        if (hovered_child) {
            outline(dl, *hovered_child, IM_COL32(255, 255, 255, 230), 1.5f);
        } else if (up.hovered && up.hovered->path.size() >= 2) {
            const NodePath parent(up.hovered->path.begin(), up.hovered->path.end() - 1);
            if (auto rc = rect_of_path(*folder, view.layer->rect, parent, ch, sf))
                outline(dl, layout_to_screen(rc->rect, cam.view, R), IM_COL32(255, 255, 255, 110), 1);
        }
    }
    std::optional<std::string> text;
    if (state.hover_path) {
        // Without a tooltip function the text is empty but present, which still differs from
        // hovering nothing.
        text = model.tooltip ? model.tooltip(*state.hover_path) : std::string();
    }
    if (text != state.hover_text) again = true;
    state.hover_text = std::move(text);
    // Statistics.
    if (std::getenv("VORNIK_PROFILE")) {
        const std::string line = profile_line(view);
        const ImVec2 ts = text_size(11, line);
        dl->AddText(font(), 11, ImVec2(R.max_x - 6 - ts.x, R.max_y - 6 - ts.y), IM_COL32(255, 255, 255, 255),
                    line.c_str());
    }
    dl->PopClipRect();
    // Selection.
    if (select_path) {
        // Reported after the outlines are drawn, so this frame still shows the old selection and
        // one more is needed.
        if (model.select) model.select(*select_path);
        again = true;
    }
    // Another frame while tile labels still fade.
    for (const auto& [p, f] : view.tag_fades)
        if (f < 1) {
            again = true;
            break;
        }
    if (again) frame.request_repaint();
    return resp;
}

}  // namespace quill
