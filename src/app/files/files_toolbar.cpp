/*
 * Draws the toolbar row of the file workspaces and turns the text of the quick-connect box into a
 * connection. plan_quick_connect only classifies the text as nothing, a share, a server or an
 * error, and changes no FilesEnv state; quick_connect then carries the plan out on the panes, the
 * connect dialog or the status line. The Remote workspace adds the sites button, the box and the
 * place label, while the New group and the right-hand group are drawn in both. Passwords are kept
 * out of what the box and the messages show.
 */
#include "app/files/files_toolbar.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/files/files_env.hpp"
#include "app/browser/dock_buttons.hpp"
#include "app/files/desks.hpp"
#include "app/files/files_keys.hpp"
#include "app/files/files_palette.hpp"
#include "app/files/new_menu.hpp"
#include "app/files/pane_bar.hpp"
#include "app/files/tab_strip.hpp"
#include "app/files/view_menu.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/shell/toolbar.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

float quick_connect_width(float window_width) { return switcher_compact(window_width) ? 140.0f : 220.0f; }

namespace {

// An smb:// address or a \\server\share path.
bool is_share_address(std::string_view t) {
    if (t.size() > 6 && ascii_iequal(t.substr(0, 6), "smb://")) return true;
    // The search starts after the two leading backslashes, so \\nas is refused and \\nas\media is
    // accepted.
    return t.size() > 2 && t[0] == '\\' && t[1] == '\\' && t.find('\\', 2) != std::string_view::npos;
}

// A server address typed with its scheme; a password typed into it is
// remembered for this run and kept out of the result.
std::optional<ServerPath> parse_typed_url(std::string_view t) {
    const std::optional<std::string> path = parse_server_url(t);
    if (!path) return std::nullopt;
    return parse_server_path(*path);
}

}  // namespace

std::string hide_password(std::string_view address) {
    const auto sep = address.find("://");
    // Text without a scheme is searched from its beginning, so a bare ann:pw@host is masked too.
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 3;
    // With no slash find gives npos, which min brings back to the length of the address.
    const std::size_t end = std::min(address.find('/', start), address.size());
    const std::string_view authority = address.substr(start, end - start);
    // The last @ ends the user part, so a password that itself contains @ is hidden whole.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    const auto colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, start + colon + 1));
    out += "\u2022\u2022\u2022";
    out += address.substr(start + at);
    return out;
}

// An empty path is written as "/", so the text names the server's top folder explicitly.
std::string server_path_text(const ServerPath& server) {
    std::string out = server.root_text();
    out += server.path.empty() ? "/" : server.path;
    return out;
}

// The order of the tests matters: shares are picked out before server parsing, and only text that
// fails as typed is tried again as SFTP.
QuickConnectPlan plan_quick_connect(std::string_view box_text) {
    QuickConnectPlan plan;
    const std::string_view t = trim_unicode(box_text);
    plan.text = std::string(t);
    if (t.empty()) return plan;
    if (is_share_address(t)) {
        plan.kind = QuickConnectPlan::Kind::Share;
        return plan;
    }
    std::optional<ServerPath> p = parse_typed_url(t);
    if (!p && t.find("://") == std::string_view::npos && t.find(' ') == std::string_view::npos &&
        t.find('\\') == std::string_view::npos)
        p = parse_typed_url("sftp://" + std::string(t));
    // The message repeats what was typed, so it goes through hide_password first.
    if (!p) {
        plan.kind = QuickConnectPlan::Kind::Error;
        plan.error = fmt::format(
            "\"{}\" isn't an address Quillaton can connect to. Try sftp://user@host/folder, ftp://host, "
            "https://host/dav or \\\\server\\share.",
            hide_password(t));
        return plan;
    }
    plan.kind = QuickConnectPlan::Kind::Server;
    // Where a user part may have been typed, the box gets the parsed address, which no longer
    // holds the password. This reads p, so it has to come before the move below.
    if (t.find('@') != std::string_view::npos) plan.box = server_path_text(*p);
    plan.server = std::move(p);
    return plan;
}

// The round trip is cut to whole milliseconds, so 12.9 ms shows as "12 ms"; without a measurement
// that part is left out.
std::string server_label_text(const ServerPath& server, std::optional<std::chrono::nanoseconds> round_trip) {
    std::string trip;
    if (round_trip)
        trip = fmt::format(" \u00B7 {} ms", std::chrono::duration_cast<std::chrono::milliseconds>(*round_trip).count());
    return fmt::format("{} {}{}", !is_encrypted(server.kind) ? "\U0001F513" : "\U0001F512", server.host, trip);
}

// Only the Server case goes past the switch, and there plan.server is always set.
void quick_connect(FilesEnv& app) {
    FilesState& files = app.files;
    QuickConnectPlan plan = plan_quick_connect(files.quick_connect_text);
    switch (plan.kind) {
        case QuickConnectPlan::Kind::Nothing: return;
        case QuickConnectPlan::Kind::Share: open_connect_dialog(app, fresh_connect_form(plan.text)); return;
        case QuickConnectPlan::Kind::Error: app.ops.status = StatusMessage{plan.error, true}; return;
        case QuickConnectPlan::Kind::Server: break;
    }
    // Done before the check for panes, so the typed password leaves the box even when there is
    // nothing to open the server in.
    if (plan.box) files.quick_connect_text = *plan.box;
    if (files.panes.empty()) return;
    // The pane chosen for servers may not be the focused one; it is focused and recorded in
    // connect_pane before the location is opened.
    const std::size_t u = server_pane_index(files);
    if (u != files.focused) files.focus_pane(u);
    files.connect_pane = u;
    app.open_server_location(server_path_text(*plan.server));
}

void pane_toggles(FilesEnv& app) {
    FilesState& files = app.files;
    section_frame([&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
        // The toggle is drawn from the preference and reports only the click, so the value is
        // flipped here.
        if (tip_toggle(files.prefs.preview, "\U0001F441", "Preview pane (Alt+P)").clicked)
            files.prefs.preview = !files.prefs.preview;
        ImGui::SameLine();
        if (tip_toggle(files.prefs.split != Split::Single, "\u2B0C", "Two panes side by side (Ctrl+\\)").clicked)
            toggle_split(files);
        ImGui::PopStyleVar();
    });
}

void toolbar_right_group(FilesEnv& app, const gui::Frame& frame) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The group's width as drawn in the previous frame places it against
    // the right edge (an estimate in the first frame).
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("files-toolbar-right");
    float width = storage->GetFloat(key, 0.0f);
    // Storage gives 0 until a width has been measured. The 150 stands in for the controls not
    // measured by name.
    if (width <= 0.0f)
        width = button_width("\u229E Analysis") + button_width("\u26A1 Analyse Folder") + button_width("View \u23F7") + button_width("\u2753 Help") + 150.0f;
    // When the row is too narrow for the group, it starts 2 pixels after the cursor instead of
    // further left.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX() + 2.0f, ImGui::GetWindowContentRegionMax().x - width));
    const float start = ImGui::GetCursorScreenPos().x;
    dock_toggle_button(app, frame);
    ImGui::SameLine(0, 6.0f + style.ItemSpacing.x);
    pane_toggles(app);
    ImGui::SameLine();
    view_menu_button(app);
    ImGui::SameLine();
    help_menu_button(app.help);
    ImGui::SameLine();
    if (tip_button(true, "\u2699", "Settings: appearance, scan filters, treemap look").clicked)
        app.settings_window.open_from(app.settings);
    // The last item is the settings button, so its right edge less start is the group's width; a
    // button added after it must come before this line. A group from 700 to 1180 stores 480, and a
    // change in width shows in the position one frame later.
    storage->SetFloat(key, ImGui::GetItemRectMax().x - start);
}

namespace {

void place_label(FilesEnv& app) {
    const FilesState& files = app.files;
    if (files.panes.empty()) return;
    const Location& place = files.tab().place();
    if (place.is_computer()) return;
    const FilesPalette pal = files_palette(current_palette().dark);
    auto server = parse_server_path(*place.dir);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // A path that does not parse as a server path is a local folder and gets a plain label without
    // a menu.
    if (!server) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pal.text_muted.r / 255.f, pal.text_muted.g / 255.f,
                                                    pal.text_muted.b / 255.f, 1.f));
        ImGui::TextUnformatted(gui::label("\U0001F5B3 This computer").c_str());
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) hover_text("The focused pane shows a folder on this computer");
        return;
    }
    const bool open = !is_encrypted(server->kind);
    const Rgba c = open ? Rgba{214, 130, 0, 255} : pal.text_muted;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f));
    ImGui::TextUnformatted(gui::label(server_label_text(*server, std::nullopt)).c_str());
    ImGui::PopStyleColor();
    note_toolbar_control(server_label_text(*server, std::nullopt));
    if (ImGui::IsItemHovered())
        hover_text(fmt::format("{}\n{}\n{}{}\nClick for the connection's log and Disconnect", server->root_text(),
                               label(server->kind), "Not connected (it connects when used)",
                               open ? "\nNot encrypted: the password and files can be read on the network" : ""));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) ImGui::OpenPopup("server-menu");
    if (ImGui::BeginPopup("server-menu")) {
        const std::string root = server->root_text();
        // Asked for only while the menu is open. The server counts as connected when its root text
        // equals a listed one exactly.
        const std::vector<std::string> connected = connected_servers();
        server_tab_menu(app, *place.dir, root, std::find(connected.begin(), connected.end(), root) != connected.end());
        ImGui::EndPopup();
    }
}

void quick_connect_box(FilesEnv& app, const gui::Frame& frame) {
    FilesState& files = app.files;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(quick_connect_width(frame.width));
    char buffer[1024];
    // One byte is kept for the closing zero, so at most 1023 bytes of the text reach the box.
    const std::size_t n = std::min(files.quick_connect_text.size(), sizeof buffer - 1);
    files.quick_connect_text.copy(buffer, n);
    buffer[n] = 0;
    const bool enter = ImGui::InputTextWithHint("##quick-connect", "Quick connect: sftp://user@host/folder", buffer,
                                                sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    // Copied back every frame, before quick_connect can run, because that reads the stored text
    // and not the buffer.
    files.quick_connect_text = buffer;
    note_toolbar_control("Quick connect");
    if (ImGui::IsItemHovered())
        hover_text("Type a server's address and press Enter. A bare name is SFTP (nas.local). FTP and http WebDAV "
                   "aren't encrypted and Quillaton asks before using them.");
    ImGui::SameLine();
    const bool has_text = !trim_unicode(files.quick_connect_text).empty();
    ImGui::BeginDisabled(!has_text);
    const bool clicked = ImGui::Button("Connect");
    ImGui::EndDisabled();
    // Enter still arrives while the button is disabled, so blank text is ruled out here as well.
    if ((enter || clicked) && has_text) quick_connect(app);
}

// The New group: a choice made in its menu makes the item in the focused folder.
void new_group(FilesEnv& app) {
    // New items need a real folder: a pane must exist, its place must not be the computer, and its
    // last read must not have found the folder gone.
    const FilesState& files = app.files;
    const bool folder = !files.panes.empty() && !files.tab().place().is_computer() && !files.tab().folder_gone();
    std::optional<NewChoice> choice;
    section_frame([&] { new_button(folder, choice, app); });
    // Testing folder again guards the dereference of dir, whatever the menu returned.
    if (choice && folder) start_new_choice(app, new_item_kind(*choice), *files.tab().place().dir);
}

}  // namespace

// The right-hand group goes last because it is placed from the cursor left by the controls before
// it. The frame padding is pushed for the whole row and popped at the end.
void files_toolbar(FilesEnv& app, const gui::Frame& frame) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, 3));
    workspace_buttons(app.workspace(), frame.width, app.services);
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    if (app.files.workspace == Workspace::Remote) {
        ImGui::SameLine();
        section_frame([&] { sites_button(app); });
        quick_connect_box(app, frame);
        place_label(app);
    }
    ImGui::SameLine();
    new_group(app);
    toolbar_right_group(app, frame);
    ImGui::PopStyleVar();
}

}  // namespace quill
