/*
 * Cuts the window's rectangle into panels, one call at a time. begin_frame() sets the free space,
 * panel() takes a strip off one side of it and runs the body inside, central() takes what is left,
 * and end_frame() draws the drag bands gathered on the way, so the order of calls is the layout. A
 * dragged size or a new content size is stored by id and shows in the next frame's panel().
 * changed_ asks for that frame and has to be read after end_frame(), because begin_frame() clears
 * it.
 */
#include "gui/panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quill::gui {
namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr float kGrip = 6.0f;  // thickness of the drag band on a resizable edge
// What a resizable panel leaves of the room beside it, however far its edge
// is dragged: the panels after it keep some width and the edge stays where
// the pointer can take it again.
constexpr float kRoomLeft = 64.0f;

bool horizontal(PanelSide side) { return side == PanelSide::Left || side == PanelSide::Right; }

}  // namespace

void Panels::begin_frame(Rect screen) {
    remaining_ = screen;
    changed_ = false;
    grips_.clear();
}

void Panels::end_frame() {
    for (const Grip& g : grips_) {
        // A panel squeezed to nothing has no edge to take.
        if (g.band.width() < 1 || g.band.height() < 1) continue;
        const bool across = horizontal(g.side);
        ImGui::SetNextWindowPos(ImVec2(g.band.min_x, g.band.min_y));
        ImGui::SetNextWindowSize(ImVec2(g.band.width(), g.band.height()));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // ImGui's default smallest window is larger than the band's 6 points and would reach over
        // the contents of the panels beside it.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        const std::string name = "##grip-" + g.id;
        ImGui::Begin(name.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground);
        ImGui::InvisibleButton("##edge", ImVec2(g.band.width(), g.band.height()));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(across ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        if (ImGui::IsItemActive()) {
            ImVec2 d = ImGui::GetIO().MouseDelta;
            float delta = 0;
            // Moving away from the panel's own side enlarges it, so right and bottom panels turn
            // the sign: an edge pulled 15 points left widens a right panel by 15.
            switch (g.side) {
                case PanelSide::Top: delta = d.y; break;
                case PanelSide::Bottom: delta = -d.y; break;
                case PanelSide::Left: delta = d.x; break;
                case PanelSide::Right: delta = -d.x; break;
            }
            if (delta != 0) {
                // From the size shown. A drag against the largest size the
                // window allows now keeps a larger size asked for before,
                // which comes back when the window grows again.
                const float most = std::min(std::max(g.options.min_size, g.options.max_size), g.most);
                const float wanted = g.size + delta;
                const std::optional<float> kept = stored_size(g.id);
                // With 500 stored and 300 allowed now, an outward drag leaves the 500 alone, and
                // an inward one of 10 stores 290.
                if (wanted < most) sizes_[g.id] = std::max(g.options.min_size, wanted);
                else if (kept && *kept < most) sizes_[g.id] = most;
                changed_ = true;
            }
        }
        ImGui::End();
        ImGui::PopStyleVar(3);
    }
}

bool Panels::begin_window(const std::string& name, Rect r) {
    ImGui::SetNextWindowPos(ImVec2(r.min_x, r.min_y));
    // ImGui takes a size of 0 as a wish to fit the contents, so a panel squeezed to nothing still
    // asks for one point.
    ImGui::SetNextWindowSize(ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    if (fill_) ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4((*fill_)[0], (*fill_)[1], (*fill_)[2], (*fill_)[3]));
    // Begin() has read the style by the time it returns, so popping at once keeps it from windows
    // the body opens. The caller must call End() whatever the result.
    bool shown = ImGui::Begin(name.c_str(), nullptr, kPanelFlags);
    if (fill_) ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return shown;
}

std::optional<float> Panels::stored_size(const std::string& id) const {
    auto it = sizes_.find(id);
    if (it == sizes_.end()) return std::nullopt;
    return it->second;
}

Rect Panels::panel(PanelSide side, const std::string& id, const PanelOptions& options,
                   const std::function<void()>& body) {
    const bool across = horizontal(side);
    const float room = across ? remaining_.width() : remaining_.height();
    float size;
    // A dragged size comes first, then the fixed default, then what the contents needed last time;
    // a panel that fits its contents starts at min_size on its first frame.
    if (auto it = sizes_.find(id); it != sizes_.end()) {
        size = it->second;
    } else if (options.default_size > 0) {
        size = options.default_size;
    } else if (auto c = content_sizes_.find(id); c != content_sizes_.end()) {
        size = c->second;
    } else {
        size = options.min_size;
    }
    size = std::clamp(size, options.min_size, std::max(options.min_size, options.max_size));
    // A resizable panel leaves the panels after it their room.
    const float most = options.resizable ? std::max(options.min_size, room - kRoomLeft) : room;
    // With 300 points of room and a minimum of 100, a resizable panel gets at most 236. With just
    // 80 points of room it gets 80, for the room outranks the minimum.
    size = std::max(0.0f, std::min({size, most, room}));

    Rect r = remaining_;
    switch (side) {
        case PanelSide::Top: r.max_y = r.min_y + size; remaining_.min_y = r.max_y; break;
        case PanelSide::Bottom: r.min_y = r.max_y - size; remaining_.max_y = r.min_y; break;
        case PanelSide::Left: r.max_x = r.min_x + size; remaining_.min_x = r.max_x; break;
        case PanelSide::Right: r.min_x = r.max_x - size; remaining_.max_x = r.min_x; break;
    }

    if (begin_window("##panel-" + id, r)) {
        body();
        // Remember how much the contents needed, for panels that fit them.
        if (options.default_size <= 0 && !options.resizable) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
            // CursorMaxPos is the farthest point the items reached, in screen coordinates, so the
            // window's position comes off and the closing padding is added.
            float needed = across ? w->DC.CursorMaxPos.x - w->Pos.x + style.WindowPadding.x
                                  : w->DC.CursorMaxPos.y - w->Pos.y + style.WindowPadding.y;
            needed = std::max(needed, options.min_size);
            auto& kept = content_sizes_[id];
            // The tolerance keeps rounding noise from asking for one more frame again and again.
            if (std::abs(kept - needed) > 0.5f) {
                kept = needed;
                changed_ = true;
            }
        }
    }
    ImGui::End();

    if (options.resizable) {
        // A thin band along the inner edge; dragging it changes the size.
        Rect band;
        switch (side) {
            case PanelSide::Top: band = {r.min_x, r.max_y - kGrip / 2, r.max_x, r.max_y + kGrip / 2}; break;
            case PanelSide::Bottom: band = {r.min_x, r.min_y - kGrip / 2, r.max_x, r.min_y + kGrip / 2}; break;
            case PanelSide::Left: band = {r.max_x - kGrip / 2, r.min_y, r.max_x + kGrip / 2, r.max_y}; break;
            case PanelSide::Right: band = {r.min_x - kGrip / 2, r.min_y, r.min_x + kGrip / 2, r.max_y}; break;
        }
        grips_.push_back(Grip{id, side, band, size, std::min(most, room), options});
    }
    return r;
}

Rect Panels::central(const std::string& id, const std::function<void()>& body) {
    Rect r = remaining_;
    if (begin_window("##panel-" + id, r)) body();
    ImGui::End();
    // Leaves no free space, so a panel drawn after this one gets size 0.
    remaining_.min_x = remaining_.max_x;
    remaining_.min_y = remaining_.max_y;
    return r;
}

}  // namespace quill::gui
