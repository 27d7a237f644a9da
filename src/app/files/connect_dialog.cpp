/*
 * Runs the connection form and starts connections to servers and shares. The state has two halves:
 * app.remote.connect holds what the user types, and files.jobs.connect_dialog holds the attempt's
 * progress and error; open_connect_dialog sets both. Each frame, connect_dialog_frame first brings
 * the form in line with the job, then draws it, and acts on the collected requests only after the
 * popup has ended. submit_connect_form checks the input and starts a job that answers through a
 * channel registered with files.jobs. Saved sites skip the form and go through
 * open_server_location.
 */
#include "app/files/connect_dialog.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <chrono>
#include <ctime>

#include "app/files/files_env.hpp"
#include "app/browser/addr.hpp"
#include "app/places/marks_dialog.hpp"
#include "app/remote/choosers.hpp"
#include "app/files/netui.hpp"
#include "app/remote/remote_look.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/widgets.hpp"

namespace quill {

using namespace std::chrono_literals;

ConnectForm fresh_connect_form(std::optional<std::string> typed_share) {
    ConnectForm form;
    form.kind = kShareKind;
    form.focus_server = true;
    form.reconnect = true;
    // A share handed in by the caller is not added to the list unless the user ticks the box; an
    // empty form starts with it ticked.
    form.add_to_list = !typed_share.has_value();
    if (typed_share) form.share = std::move(*typed_share);
    return form;
}

void open_connect_dialog(FilesEnv& app, ConnectForm form) {
    FilesState& files = app.files;
    ConnectDialog dialog;
    dialog.save = form.add_to_list;
    dialog.editing = form.editing;
    // Keeps a copy of the edited site beside its index. An index past the end leaves editing_site
    // empty.
    if (form.editing && *form.editing < files.prefs.sites.size()) dialog.editing_site = files.prefs.sites[*form.editing];
    files.jobs.connect_dialog = std::move(dialog);
    app.remote.connect = std::move(form);
}

void edit_saved_server(FilesEnv& app, std::size_t index) {
    if (index >= app.files.prefs.sites.size()) return;
    open_connect_dialog(app, connect_form_from_site(app.files.prefs.sites[index], index));
}

void connect_job(std::string path, Sender<ConnectResult> result) {
    // The thread is detached, so it owns both the path and the sender and refers to nothing of the
    // caller's. It sends one result, either the folder reached or the error.
    spawn_detached("vornik-connect", [path = std::move(path), result = std::move(result)] {
        auto folder = resolve_server_folder(path);
        if (folder) result.send(ConnectedTo{std::move(*folder)});
        else result.send(ConnectFailed{std::move(folder.error())});
    });
}

void FilesEnv::open_server_location(const std::string& path) {
    const auto server = parse_server_path(path);
    // User "guest" on host "nas" reads guest@nas, and without a user just nas. A path that does
    // not parse leaves the label empty.
    const std::string label = !server ? std::string() : server->user.empty() ? server->host : server->user + "@" + server->host;
    ops.status = StatusMessage{fmt::format("Connecting to {}\u2026", label), false};
    auto [tx, rx] = make_channel<ConnectResult>();
    // The result is registered for files.connect_pane, so a caller must set that pane before
    // coming here.
    files.jobs.add_connection(std::move(rx), files.connect_pane);
    connect_job(path, std::move(tx));
}

void open_saved_site(FilesEnv& app, std::size_t index) {
    FilesState& files = app.files;
    if (index >= files.prefs.sites.size()) return;
    SavedSite& site = files.prefs.sites[index];
    // std::time returns -1 when it fails; that is stored as 0.
    site.last_used = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)));
    const auto path = parse_server_url(site.url);
    if (!path) return;
    // The job is given nothing but a path, so the site's other settings have to be published
    // before the connection starts.
    publish_site_settings(site);
    // The reference points into prefs.sites; a copy stays valid whatever the calls below do to
    // that list.
    const SavedSite chosen = site;
    if (files.workspace != Workspace::Remote) app.switch_workspace(Workspace::Remote);
    if (files.panes.empty()) return;
    const std::size_t pane = server_pane_index(files);
    if (chosen.local_dir && files.panes.size() >= 2) {
        const std::size_t other = 1 - pane;
        // The local folder goes to the pane beside the server's. Focus moves there for go_to and
        // is put back afterwards.
        const std::size_t keep = files.focused;
        files.focus_pane(other);
        files.go_to(Location::folder(*chosen.local_dir));
        files.focus_pane(keep);
    }
    if (pane != files.focused) files.focus_pane(pane);
    files.connect_pane = pane;
    app.open_server_location(*path);
}

namespace {

void note(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Enter in a box (it lost the keyboard with Enter pressed).
bool entered() { return ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false); }

void connect_kind_picker(ConnectForm& form) {
    // The kind cannot change under a running attempt, nor for a saved server being edited.
    ImGui::BeginDisabled(form.busy || form.editing.has_value());
    ImGui::SetNextItemWidth(300);
    if (ImGui::BeginCombo("##connect-kind", std::string(kind_choice_label(form.kind)).c_str())) {
        for (const KindChoice& k : kKindChoices)
            if (ImGui::Selectable(std::string(k.label).c_str(), k.kind == form.kind)) form.kind = k.kind;
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

void share_fields(ConnectForm& form, ConnectRequests& out) {
    // Focus is asked for once, for the next item; without clearing the flag the box would take the
    // keyboard back in each frame.
    if (form.focus_server) {
        ImGui::SetKeyboardFocusHere();
        form.focus_server = false;
    }
    ImGui::SetNextItemWidth(420);
    ImGui::InputTextWithHint("##share", "smb://server/share", &form.share);
    if (entered()) out.submit = true;
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Checkbox("Reconnect when I sign in", &form.reconnect);
    hover_text("Quillaton mounts it again each time it starts, until you disconnect it.");
    ImGui::Checkbox("Add to Network & Remote", &form.add_to_list);
    ImGui::Dummy(ImVec2(0, 4));
    note("If the share needs a password Quillaton asks for it and hands it to GVfs, which keeps it in the system keyring "
         "only when you tick Remember.");
}

void connect_fields_grid(ConnectForm& form, ConnectRequests& out) {
    // This cast holds only for server kinds; connect_server_dialog sends kShareKind to
    // share_fields instead.
    const RemoteKind kind = static_cast<RemoteKind>(form.kind);
    if (!ImGui::BeginTable("connect-fields", 2, ImGuiTableFlags_SizingFixedFit)) return;
    form_row("Server");
    if (form.focus_server) {
        ImGui::SetKeyboardFocusHere();
        form.focus_server = false;
    }
    ImGui::SetNextItemWidth(250);
    ImGui::InputTextWithHint("##server", "files.example.com, or a whole address", &form.server);
    if (entered()) out.submit = true;
    ImGui::SameLine();
    ImGui::TextUnformatted("Port");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(52);
    // The default port is only a hint that follows the chosen kind; form.port stays empty until
    // something is typed.
    ImGui::InputTextWithHint("##port", std::to_string(default_port(kind)).c_str(), &form.port);
    if (entered()) out.submit = true;
    form_row("User name");
    ImGui::SetNextItemWidth(250);
    const std::string user_hint = kind == RemoteKind::Sftp ? default_user_name() : std::string("anonymous");
    ImGui::InputTextWithHint("##user", user_hint.c_str(), &form.user);
    if (entered()) out.submit = true;
    form_row("Folder");
    ImGui::SetNextItemWidth(250);
    ImGui::InputTextWithHint("##folder", kind == RemoteKind::Sftp ? "(your home folder)" : "/", &form.folder);
    if (entered()) out.submit = true;
    if (kind == RemoteKind::Sftp) {
        form_row("Key file");
        ImGui::SetNextItemWidth(250);
        ImGui::InputTextWithHint("##key", "(the SSH agent, then ~/.ssh)", &form.key);
        if (entered()) out.submit = true;
        ImGui::SameLine();
        if (ImGui::Button(gui::label("Choose…").c_str())) out.choose_key = true;
    }
    form_row("Name");
    ImGui::SetNextItemWidth(250);
    ImGui::InputTextWithHint("##name", "(optional) shown in the sidebar", &form.name);
    if (entered()) out.submit = true;
    ImGui::EndTable();
}

void server_fields(ConnectForm& form, ConnectRequests& out) {
    const RemoteKind kind = static_cast<RemoteKind>(form.kind);
    connect_fields_grid(form, out);
    if (!form.editing) ImGui::Checkbox("Add to Network & Remote", &form.add_to_list);
    ImGui::Dummy(ImVec2(0, 2));
    if (unencrypted_kind(kind))
        coloured_line("Not encrypted: the password and the files can be read by anyone on the network between here and "
                      "the server. Use it only on a network you trust.",
                      remote_warning_colour());
    if (kind == RemoteKind::Sftp)
        note("Quillaton checks the server's identity, then signs in with your SSH agent or key files, or asks for a "
             "password.");
    else if (kind == RemoteKind::Ftps || kind == RemoteKind::Davs)
        note("The server's certificate must be one your system trusts.");
    note("If a password is needed Quillaton asks for it, and can keep it in the system keyring. It is never saved in "
         "Quillaton's own files.");
}

}  // namespace

// Draws the form and records what was asked in `out`; apart from edits to the form's own fields,
// nothing is carried out here.
void connect_server_dialog(ConnectForm& form, ConnectRequests& out, gui::FrameInput& input) {
    strong_text_line(form.editing ? "Edit Server" : "Connect to Server");
    ImGui::Dummy(ImVec2(0, 6));
    connect_kind_picker(form);
    ImGui::Dummy(ImVec2(0, 6));
    if (form.kind == kShareKind) share_fields(form, out);
    else server_fields(form, out);
    if (form.error) {
        ImGui::Dummy(ImVec2(0, 4));
        coloured_line(*form.error, remote_error_colour());
    }
    ImGui::Dummy(ImVec2(0, 8));
    if (form.busy) {
        spinner_line("Connecting\u2026");
        ImGui::SameLine();
        if (ImGui::Button("Close")) out.close = true;
        // Enter in a box may have set submit already; it is withdrawn so that a running attempt is
        // not joined by a second.
        out.submit = false;
    } else {
        // Only the box of the chosen kind counts, and spaces alone do not. The same test disables
        // the button and cancels an Enter.
        const bool typed = !trim_unicode(form.kind == kShareKind ? form.share : form.server).empty();
        ImGui::BeginDisabled(!typed);
        if (ImGui::Button(form.editing ? "Save and Connect" : "Connect")) out.submit = true;
        ImGui::EndDisabled();
        if (!typed) out.submit = false;
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) out.close = true;
    }
    if (key_pressed(ImGuiKey_Escape, input)) out.close = true;
}

void submit_connect_form(FilesEnv& app) {
    FilesState& files = app.files;
    if (!app.remote.connect) return;
    ConnectForm& form = *app.remote.connect;
    if (!files.jobs.connect_dialog) files.jobs.connect_dialog = ConnectDialog{};
    ConnectDialog& dialog = *files.jobs.connect_dialog;
    if (form.busy) return;
    if (form.kind == kShareKind) {
        const std::string text = std::string(trim_unicode(form.share));
        if (text.empty()) return;
        if (parse_server_url(text)) {
            // A server address typed as a share: its kind and boxes, ready for Connect.
            form.server = text;
            form.kind = 0;
            (void)connect_form_address(form);
            return;
        }
        // Both busy flags go up together. connect_dialog_frame takes a busy form beside an idle
        // dialog as a finished attempt, so raising only the form's would end this one at the next
        // frame.
        form.busy = true;
        form.error.reset();
        dialog.busy = true;
        dialog.error.clear();
        // Clears a site left by an earlier server attempt, so that it is not taken for part of
        // this share.
        dialog.site.reset();
        dialog.save = form.add_to_list;
        dialog.reconnect_share = form.reconnect ? share_root_uri(text) : std::nullopt;
        auto [tx, rx] = make_channel<ConnectResult>();
        dialog.job = files.jobs.add_connection(std::move(rx), std::nullopt);
        map_share_job(text, app.remote.mount_share, std::move(tx));
        return;
    }
    auto address = connect_form_address(form);
    // A bad address is reported in the form and no job is started, so the user can correct it and
    // try again.
    if (!address) {
        form.error = address.error();
        return;
    }
    // An index that no longer fits the list gives null, and the form is then treated as a new
    // server.
    const SavedSite* existing =
        form.editing && *form.editing < files.prefs.sites.size() ? &files.prefs.sites[*form.editing] : nullptr;
    // Starting from the saved site keeps what the form does not offer, such as its local folder
    // and last use.
    SavedSite site = existing ? *existing : SavedSite{};
    site.name = std::string(trim_unicode(form.name));
    site.url = server_path_text(*address).value_or(*address);
    const std::string key = std::string(trim_unicode(form.key));
    // A blank box means no key file, stored as nullopt rather than as an empty path.
    site.key = key.empty() ? std::nullopt : std::optional<std::string>(key);
    // Connecting in the clear was allowed for the server the site named:
    // another server is asked again.
    if (existing && site_root(*existing) != site_root(site)) site.allow_insecure = false;
    publish_site_settings(site);
    form.pending_site = site;
    form.busy = true;
    form.error.reset();
    dialog.site = site;
    dialog.save = form.add_to_list;
    dialog.busy = true;
    dialog.error.clear();
    const std::size_t pane = server_pane_index(files);
    auto [tx, rx] = make_channel<ConnectResult>();
    dialog.job = files.jobs.add_connection(std::move(rx), pane);
    connect_job(*address, std::move(tx));
}

void connect_dialog_frame(FilesEnv& app, gui::Frame& frame, bool covered) {
    FilesState& files = app.files;
    auto& slot = app.remote.connect;
    if (!slot) return;
    // The job's result closed the dialog (success), or handed back its error.
    if (!files.jobs.connect_dialog) {
        slot.reset();
        return;
    }
    ConnectDialog& dialog = *files.jobs.connect_dialog;
    // The form is busy but the dialog no longer is: the attempt failed. The form is unlocked with
    // its text intact and shows the error, and the site waiting on success is dropped.
    if (slot->busy && !dialog.busy) {
        slot->busy = false;
        slot->error = dialog.error;
        slot->pending_site.reset();
    }
    // The state above is still brought up to date while something covers the dialog; only drawing
    // and input are put off.
    if (covered) {
        frame.request_repaint_after(100ms);
        return;
    }
    ConnectRequests out;
    if (begin_places_modal("connect-server")) {
        connect_server_dialog(*slot, out, *frame.input);
        if (out.close) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (out.choose_key) start_chooser(app.remote, ChooserTarget::ConnectKey);
    // Close is handled before submit and returns, so if both were asked for in one frame, no
    // connection starts.
    if (out.close) {
        // A connection still running goes on; its result no longer touches
        // the dialog, and nothing is saved.
        slot.reset();
        files.jobs.connect_dialog.reset();
        return;
    }
    if (out.submit) submit_connect_form(app);
    // The result arrives without any user input, so frames must be asked for until it has been
    // noticed.
    if (slot && slot->busy) frame.request_repaint_after(100ms);
}

// Chooses where a server should open: the focused pane if it already shows one, else the other
// pane if that does, else the second. With fewer than two panes it returns 0 even when there are
// none, so callers check for that. The arithmetic expects focus on pane 0 or 1.
std::size_t server_pane_index(const FilesState& files) {
    const auto shows_server = [&](std::size_t i) {
        const Location& place = files.panes[i].tab().place();
        // The Computer place is ruled out first, because the dir is dereferenced right after.
        return !place.is_computer() && parse_server_path(*place.dir).has_value();
    };
    if (files.panes.size() < 2) return 0;
    if (shows_server(files.focused)) return files.focused;
    if (shows_server(1 - files.focused)) return 1 - files.focused;
    return 1;
}

}  // namespace quill
