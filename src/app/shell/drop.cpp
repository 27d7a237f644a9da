/*
 * Carries out dragging items onto folders: it remembers the dragged paths, decides between copy
 * and move, and words and draws the feedback. set_drag_paths keeps the list in g_drag and gives
 * the toolkit a number for it. While the pointer is over a folder's widget, drop_target gets the
 * list back through current_drag_paths, picks the action with drop_copies, words it with drop_hint
 * and, on release, gives a request. The public forms that take path texts parse them and call the
 * forms on ItemLocation, so both follow one set of rules.
 */
#include "app/shell/drop.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/shell/format.hpp"
#include "fsys/location.hpp"
#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"
#include "gui/theme.hpp"
#include "platform/volume.hpp"

namespace quill {
namespace {

constexpr const char* kPayloadType = "DragPaths";

// The drag under way: the toolkit's payload holds only its number.
DragPaths g_drag;
// Goes up by one for each new list, so the first drag carries 1 and a payload with an older number
// matches nothing in current_drag_paths.
std::uint64_t g_drag_id = 0;

// The volume of a location: a server's scheme, user, host and port; a
// local item's device (of it or its nearest existing ancestor).
std::string volume_of(const ItemLocation& item) {
    // The words "server" and "device" in front keep the two kinds of volume from ever comparing
    // equal.
    if (item.is_server()) return "server " + item.server().root_text();
    // Items inside an archive count as lying on the volume that holds the archive file.
    const std::string& path = item.is_archive() ? item.archive_file() : item.text();
    if (path.empty() || path.front() != '/') return {};
    if (auto dev = platform::device_of(path)) return fmt::format("device {}", *dev);
    return {};
}

std::string items_label(const std::vector<ItemLocation>& items) {
    if (items.size() != 1) return fmt::format("{} items", items.size());
    const ItemLocation& item = items.front();
    if (!item.parent()) return path_lossy_string(std::string_view(item.text()));
    return path_lossy_string(std::string_view(item.name()));
}

// The order of the tests is the order of precedence: Ctrl with Shift copies, and Shift can't turn
// a drag out of an archive into a move.
bool drop_copies(const std::vector<ItemLocation>& items, const ItemLocation& target, DropMods mods) {
    if (any_inside_archive(items)) return true;
    if (mods.alt || mods.ctrl) return true;
    if (mods.shift) return false;
    const std::string target_volume = volume_of(target);
    // One item on another volume makes the whole drop a copy. Locations whose volume is unknown
    // give empty text, so two of them compare equal.
    for (const ItemLocation& item : items)
        if (volume_of(item) != target_volume) return true;
    return false;
}

DropHint drop_hint(const std::vector<ItemLocation>& items, const ItemLocation& target, bool copy) {
    if (refuses_copy_or_move(items, target, copy))
        return {fmt::format("Can't {} {} here", copy ? "copy" : "move", items_label(items)), true};
    // Out of an archive only a copy is possible: no key to offer.
    if (copy && any_inside_archive(items))
        return {fmt::format("Copy {} to {}", items_label(items), path_string(target.text())), false};
    return {fmt::format("{} {} to {}  ({})", copy ? "Copy" : "Move", items_label(items), path_string(target.text()),
                        copy ? "hold Shift to move" : "hold Ctrl to copy"),
            false};
}

ImU32 colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace

void set_drag_paths(std::vector<std::string> paths) {
    // A drag source sets its payload every frame; the list only changes
    // when a new drag starts.
    const ImGuiPayload* current = ImGui::GetDragDropPayload();
    // No payload, or one of another type, means that this call is the first of a new drag. On
    // later frames the list passed in is dropped.
    if (!current || !current->IsDataType(kPayloadType)) {
        g_drag.paths = std::move(paths);
        ++g_drag_id;
    }
    ImGui::SetDragDropPayload(kPayloadType, &g_drag_id, sizeof g_drag_id, ImGuiCond_Once);
}

// The result points at g_drag, whose contents the next drag replaces, so callers copy what they
// want to keep.
const DragPaths* current_drag_paths() {
    const ImGuiPayload* p = ImGui::GetDragDropPayload();
    if (!p || !p->IsDataType(kPayloadType) || p->DataSize != sizeof(std::uint64_t)) return nullptr;
    std::uint64_t id = 0;
    // The payload is untyped bytes. The size test above must come first, as it ensures that there
    // are eight of them to copy.
    std::memcpy(&id, p->Data, sizeof id);
    return id == g_drag_id ? &g_drag : nullptr;
}

std::string path_volume(std::string_view path) { return volume_of(ItemLocation::parse(path)); }

std::string path_string(std::string_view path) { return path_lossy_string(path); }

std::string items_label(const std::vector<std::string>& paths) { return items_label(parse_locations(paths)); }

std::string paths_text(const std::vector<std::string>& paths) {
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += '\n';
        out += path_lossy_string(std::string_view(paths[i]));
    }
    return out;
}

bool drop_copies(const std::vector<std::string>& paths, std::string_view target, DropMods mods) {
    return drop_copies(parse_locations(paths), ItemLocation::parse(target), mods);
}

DropHint drop_hint(const std::vector<std::string>& paths, std::string_view target, bool copy) {
    return drop_hint(parse_locations(paths), ItemLocation::parse(target), copy);
}

void drag_label(std::string_view text, bool refused) {
    if (!ImGui::IsMousePosValid()) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    ImFont* font = ImGui::GetFont();
    const std::string shown = gui::label(std::string(text));
    const ImVec2 size = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, shown.c_str());
    // Labels drawn in the same frame (what is dragged, then what a drop
    // here does) stack under one another beside the pointer.
    static struct {
        // Kept between calls; frame -1 matches no real frame, so the first label starts at the
        // pointer.
        ImGuiContext* context = nullptr;
        int frame = -1;
        float bottom = 0;
    } stack;
    float top = mouse.y + 10;
    // Frame counts of two contexts can be equal, so the context is compared too. With the pointer
    // at y 100 and text 13 high, the first label spans 110 to 129 and the second starts at 131.
    if (stack.context == ImGui::GetCurrentContext() && stack.frame == ImGui::GetFrameCount()) top = stack.bottom + 2;
    const ImVec2 min(mouse.x + 14, top);
    // The 12 and 6 added here are twice the text's offset of 6 and 3 below, which centres the text
    // in its box.
    const ImVec2 max(min.x + size.x + 12, min.y + size.y + 6);
    stack = {ImGui::GetCurrentContext(), ImGui::GetFrameCount(), max.y};
    ImDrawList* layer = ImGui::GetForegroundDrawList();
    layer->AddRectFilled(min, max, refused ? IM_COL32(111, 65, 28, 235) : IM_COL32(28, 83, 157, 235), 4.0f);
    layer->AddText(font, 13.0f, ImVec2(min.x + 6, min.y + 3), IM_COL32(255, 255, 255, 255), shown.c_str());
    if (gui::DrawLog* log = gui::attached_draw_log())
        log->add(gui::DrawnControl{gui::DrawSource::DragLabels, shown, Rect{min.x, min.y, max.x, max.y}});
}

std::optional<DropRequest> drop_target(bool& drop_claimed, const Response& response, std::string_view target) {
    const ImVec2 min(response.rect.min_x, response.rect.min_y), max(response.rect.max_x, response.rect.max_y);
    if (!ImGui::IsMouseHoveringRect(min, max)) return std::nullopt;
    const DragPaths* drag = current_drag_paths();
    if (!drag) return std::nullopt;
    const ImGuiIO& io = ImGui::GetIO();
    const std::vector<ItemLocation> items = parse_locations(drag->paths);
    const ItemLocation where = ItemLocation::parse(target);
    // The keys are read anew on each call, so the hint follows them during the drag, and the
    // request carries the action that was worked out for the frame of the release.
    const bool copy = drop_copies(items, where, DropMods{io.KeyCtrl, io.KeyShift, io.KeyAlt});
    const DropHint hint = drop_hint(items, where, copy);
    const Palette& palette = current_palette();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1),
                                        colour(hint.refused ? palette.muted_title : palette.accent), 5.0f, 0, 1.5f);
    drag_label(hint.text, hint.refused);
    // Set for a refused drop as well, since the pointer is over this widget either way.
    drop_claimed = true;
    std::optional<DropRequest> request;
    const std::string id = "drop:" + std::string(target);
    if (ImGui::BeginDragDropTargetCustom(ImRect(min, max), ImGui::GetID(id.c_str()))) {
        const ImGuiPayload* delivered = ImGui::AcceptDragDropPayload(
            kPayloadType, ImGuiDragDropFlags_AcceptNoDrawDefaultRect | ImGuiDragDropFlags_AcceptNoPreviewTooltip);
        // Without a flag asking for early delivery, the toolkit returns the payload here on
        // release and null while it merely hovers.
        if (delivered && !hint.refused) request = DropRequest{drag->paths, std::string(target), copy};
        ImGui::EndDragDropTarget();
    }
    return request;
}

}  // namespace quill
