/*
 * Draws small pieces of panels and reports clicks through a slot or a Response, leaving the action
 * to the caller. server_row_contents builds its row from the glyph, label and indent helpers here.
 */
#include "app/shell/panel_closures.hpp"

#include <imgui.h>

#include <cmath>

#include "base/utf8.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/fonts.hpp"

namespace quill {

void remove_from_list_entry(std::size_t position, RequestSlot<std::size_t>& slot) {
    if (icon_menu_item(true, "Remove from This List", "")) {
        slot = position;
        ImGui::CloseCurrentPopup();
    }
}

std::string server_row_glyph(std::string_view address) {
    auto server = parse_server_path(address);
    if (!server) return "\U0001F5A7";
    switch (server->kind) {
        case RemoteKind::Sftp:
        case RemoteKind::Ftps:
        case RemoteKind::Davs: return "\U0001F512";
        case RemoteKind::Ftp:
        case RemoteKind::Dav: return "\U0001F513";
    }
    return "\U0001F5A7";
}

// For example, 10.02 becomes 321/32, which is 10.03125.
float rounded_indent(float indent) { return std::round(indent * 32.0f) / 32.0f; }

std::string site_address_label(const SavedSite& site) {
    // Trimming serves the blank test alone; the name is shown with its own spaces.
    if (!trim_unicode(site.name).empty()) return site.name;
    if (auto server = parse_server_path(site.url))
        return server->user.empty() ? server->host : server->user + "@" + server->host;
    return site.url;
}

Response server_row_contents(float indent, std::string_view address, const SavedSite& site, bool selected) {
    const float space = rounded_indent(indent);
    if (space > 0) {
        ImGui::Dummy(ImVec2(space, 24));
        ImGui::SameLine(0, 0);
    }
    const std::string text = gui::label(server_row_glyph(address) + "  " + site_address_label(site));
    // The toolkit hides what follows "##" but counts it in the id, so two sites with equal labels
    // stay separate rows.
    const std::string id = text + "##server-row-" + std::string(address);
    Response r;
    r.clicked = ImGui::Selectable(id.c_str(), selected, ImGuiSelectableFlags_None, ImVec2(0, 24));
    r.hovered = ImGui::IsItemHovered();
    // Reads the toolkit's last item, so no other item may come between the Selectable and this
    // line.
    r.rect = last_item_rect();
    return r;
}

}  // namespace quill
