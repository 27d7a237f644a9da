#include "app/shell/drop.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/shell/format.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/fonts.hpp"
#include "gui/theme.hpp"
#include "platform/volume.hpp"

namespace quill {
namespace {

constexpr const char* kPayloadType = "DragPaths";

// The drag under way: the toolkit's payload holds only its number.
DragPaths g_drag;
std::uint64_t g_drag_id = 0;

// A path in the form the rules compare: a server path as its root and
// folder, a local one without trailing separators (a lone "/" stays).
std::string rule_form(std::string_view path) {
    if (auto server = parse_server_path(path)) return server->root_text() + server->path;
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The folder that holds the path; none for a root.
std::optional<std::string> parent_form(const std::string& form) {
    if (auto server = parse_server_path(form)) {
        if (server->path == "/") return std::nullopt;
        auto slash = server->path.rfind('/');
        return server->root_text() + (slash == 0 ? std::string("/") : server->path.substr(0, slash));
    }
    auto slash = form.rfind('/');
    if (slash == std::string::npos || form == "/") return std::nullopt;
    return slash == 0 ? std::string("/") : form.substr(0, slash);
}

// True when `inner` is `outer` or lies inside it, component by component.
bool within(const std::string& inner, const std::string& outer) {
    if (inner == outer) return true;
    if (inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
    return outer.back() == '/' || inner[outer.size()] == '/';
}

ImU32 colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace

void set_drag_paths(std::vector<std::string> paths) {
    // A drag source sets its payload every frame; the list only changes
    // when a new drag starts.
    const ImGuiPayload* current = ImGui::GetDragDropPayload();
    if (!current || !current->IsDataType(kPayloadType)) {
        g_drag.paths = std::move(paths);
        ++g_drag_id;
    }
    ImGui::SetDragDropPayload(kPayloadType, &g_drag_id, sizeof g_drag_id, ImGuiCond_Once);
}

const DragPaths* current_drag_paths() {
    const ImGuiPayload* p = ImGui::GetDragDropPayload();
    if (!p || !p->IsDataType(kPayloadType) || p->DataSize != sizeof(std::uint64_t)) return nullptr;
    std::uint64_t id = 0;
    std::memcpy(&id, p->Data, sizeof id);
    return id == g_drag_id ? &g_drag : nullptr;
}

std::string path_volume(std::string_view path) {
    if (auto server = parse_server_path(path)) return "server " + server->root_text();
    if (path.empty() || path.front() != '/') return {};
    if (auto dev = platform::device_of(path)) return fmt::format("device {}", *dev);
    return {};
}

std::string path_string(std::string_view path) { return path_lossy_string(path); }

std::string items_label(const std::vector<std::string>& paths) {
    if (paths.size() != 1) return fmt::format("{} items", paths.size());
    std::string form = rule_form(paths.front());
    if (!parent_form(form)) return path_lossy_string(std::string_view(paths.front()));
    if (auto server = parse_server_path(form)) return path_lossy_string(server->path.substr(server->path.rfind('/') + 1));
    return path_lossy_string(std::string_view(form).substr(form.rfind('/') + 1));
}

std::string paths_text(const std::vector<std::string>& paths) {
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += '\n';
        out += path_lossy_string(std::string_view(paths[i]));
    }
    return out;
}

namespace {

// Items inside an archive are always copied out: the archive is never
// changed by a drop.
bool any_inside_archive(const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
        auto split = split_archive(p);
        return split && !split->inner.empty();
    });
}

// True when the target, or a folder it lies in, is one of the dragged
// folders reached another way (a symbolic link, a bind mount): a copy
// there would walk into its own output.
bool reaches_a_dragged_folder(const std::vector<std::string>& paths, std::string_view target) {
    if (target.empty() || target.front() != '/') return false;
    std::vector<platform::ItemIdentity> dragged;
    for (const auto& p : paths)
        if (!p.empty() && p.front() == '/')
            if (auto id = platform::folder_identity(p, false)) dragged.push_back(*id);
    if (dragged.empty()) return false;
    std::string t = rule_form(target);
    for (;;) {
        if (auto id = platform::folder_identity(t, true))
            if (std::find(dragged.begin(), dragged.end(), *id) != dragged.end()) return true;
        auto parent = parent_form(t);
        if (!parent) return false;
        t = std::move(*parent);
    }
}

}  // namespace

bool drop_copies(const std::vector<std::string>& paths, std::string_view target, DropMods mods) {
    if (any_inside_archive(paths)) return true;
    if (mods.alt || mods.ctrl) return true;
    if (mods.shift) return false;
    const std::string target_volume = path_volume(target);
    for (const auto& p : paths)
        if (path_volume(p) != target_volume) return true;
    return false;
}

bool is_inside_itself(const std::vector<std::string>& paths, std::string_view target, bool copy) {
    const std::string t = rule_form(target);
    for (const auto& p : paths)
        if (within(t, rule_form(p))) return true;
    if (reaches_a_dragged_folder(paths, target)) return true;
    if (copy) return false;
    if (paths.empty()) return true;
    for (const auto& p : paths) {
        auto parent = parent_form(rule_form(p));
        if (!parent || *parent != t) return false;
    }
    return true;
}

DropHint drop_hint(const std::vector<std::string>& paths, std::string_view target, bool copy) {
    if (is_inside_itself(paths, target, copy))
        return {fmt::format("Can't {} {} here", copy ? "copy" : "move", items_label(paths)), true};
    // Out of an archive only a copy is possible: no key to offer.
    if (copy && any_inside_archive(paths))
        return {fmt::format("Copy {} to {}", items_label(paths), path_string(target)), false};
    return {fmt::format("{} {} to {}  ({})", copy ? "Copy" : "Move", items_label(paths), path_string(target),
                        copy ? "hold Shift to move" : "hold Ctrl to copy"),
            false};
}

void drag_label(std::string_view text, bool refused) {
    if (!ImGui::IsMousePosValid()) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    ImFont* font = ImGui::GetFont();
    const std::string shown = gui::label(std::string(text));
    const ImVec2 size = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, shown.c_str());
    const ImVec2 min(mouse.x + 14, mouse.y + 10);
    const ImVec2 max(min.x + size.x + 12, min.y + size.y + 6);
    ImDrawList* layer = ImGui::GetForegroundDrawList();
    layer->AddRectFilled(min, max, refused ? IM_COL32(111, 65, 28, 235) : IM_COL32(28, 83, 157, 235), 4.0f);
    layer->AddText(font, 13.0f, ImVec2(min.x + 6, min.y + 3), IM_COL32(255, 255, 255, 255), shown.c_str());
}

std::optional<DropRequest> drop_target(bool& drop_claimed, const Response& response, std::string_view target) {
    const ImVec2 min(response.rect.min_x, response.rect.min_y), max(response.rect.max_x, response.rect.max_y);
    if (!ImGui::IsMouseHoveringRect(min, max)) return std::nullopt;
    const DragPaths* drag = current_drag_paths();
    if (!drag) return std::nullopt;
    const ImGuiIO& io = ImGui::GetIO();
    const bool copy = drop_copies(drag->paths, target, DropMods{io.KeyCtrl, io.KeyShift, io.KeyAlt});
    const DropHint hint = drop_hint(drag->paths, target, copy);
    const Palette& palette = current_palette();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1),
                                        colour(hint.refused ? palette.muted_title : palette.accent), 5.0f, 0, 1.5f);
    drag_label(hint.text, hint.refused);
    drop_claimed = true;
    std::optional<DropRequest> request;
    const std::string id = "drop:" + std::string(target);
    if (ImGui::BeginDragDropTargetCustom(ImRect(min, max), ImGui::GetID(id.c_str()))) {
        const ImGuiPayload* delivered = ImGui::AcceptDragDropPayload(
            kPayloadType, ImGuiDragDropFlags_AcceptNoDrawDefaultRect | ImGuiDragDropFlags_AcceptNoPreviewTooltip);
        if (delivered && !hint.refused) request = DropRequest{drag->paths, std::string(target), copy};
        ImGui::EndDragDropTarget();
    }
    return request;
}

}  // namespace quill
