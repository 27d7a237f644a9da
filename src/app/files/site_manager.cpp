/*
 * Shows the saved sites by group beside an editing form, and carries out what is asked there. The
 * optional `app.remote.site_manager` holds all state of the open window: filling it opens the
 * window, resetting it closes it. The drawing functions work on that form and on the sites in the
 * preferences, and note most clicks as requests for the frame. site_manager_frame acts on those
 * after the window has ended, so no click changes the sites while their rows are being walked.
 * Tests and keychain removals run on detached threads; a test answers through a channel that is
 * polled once a frame.
 */
#include "app/files/site_manager.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/files/files_env.hpp"
#include "app/files/remote_windows.hpp"
#include "app/places/marks_dialog.hpp"
#include "app/remote/choosers.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/remote/remote_look.hpp"
#include "app/shell/panel_closures.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/widgets.hpp"

namespace quill {

using namespace std::chrono_literals;

// The whole form is assigned anew, so text typed into a window that was already open is dropped,
// and so is the receiver of a test it had running.
void open_site_manager(FilesEnv& app, std::optional<std::size_t> index) {
    app.remote.site_manager = site_form_for(index.has_value(), index, app.files.prefs.sites);
}

// With no panes there is no focused tab to ask, hence the check before `files.tab()`. A place
// without a folder leaves `root` empty, which stops the loop before its first step, and `!shown`
// ends it at the first match, so with several sites on one server the earliest in the list wins.
void open_site_manager_for_focus(FilesEnv& app) {
    FilesState& files = app.files;
    std::optional<std::size_t> shown;
    if (!files.panes.empty()) {
        const Location& place = files.tab().place();
        const auto root = place.dir ? server_root_of(*place.dir) : std::nullopt;
        for (std::size_t i = 0; root && i < files.prefs.sites.size() && !shown; ++i)
            if (site_root(files.prefs.sites[i]) == root) shown = i;
    }
    open_site_manager(app, shown);
}

// An address without a server root counts as saved, so server_tab_menu, which offers "Save as
// Site…" only when this is false, does not offer it for such an address.
bool has_saved_site(const std::vector<SavedSite>& sites, std::string_view address) {
    const auto root = server_root_of(address);
    return !root || std::any_of(sites.begin(), sites.end(), [&](const SavedSite& s) { return site_root(s) == root; });
}

// The address travels through a temporary SavedSite that has only its url set, so
// connect_form_from_site splits it into fields as it does for a stored site. An address that
// server_path_text can't turn into text is used as it came. Nothing is added to the saved sites
// here.
void open_site_manager_for_address(FilesEnv& app, const std::string& address) {
    SiteForm form = site_form_for(false, std::nullopt, app.files.prefs.sites);
    SavedSite site;
    site.url = server_path_text(address).value_or(address);
    form.connect = connect_form_from_site(site, std::nullopt);
    app.remote.site_manager = std::move(form);
}

// The form is tested as typed, without being saved. A refusal leaves the message both in the form
// and in the return value, and starts no thread; an earlier status stays as it was.
std::optional<std::string> site_manager_test(SiteForm& form, std::vector<SavedSite>& sites,
                                             std::function<std::string(std::string)> run) {
    // The selection is an index that may be out of range by now, so it is checked before a pointer
    // to the stored site is taken; a new site passes null.
    const bool in_list = form.selected && *form.selected < sites.size();
    auto site = form.to_site(in_list ? &sites[*form.selected] : nullptr);
    if (!site) {
        form.error = site.error();
        return site.error();
    }
    // Published before the thread starts, so that the settings are in place when the worker begins
    // to connect.
    publish_site_settings(*site);
    auto [tx, rx] = make_channel<TestStatus>();
    if (!run) run = [](std::string path) { return test_connection(path); };
    // The worker owns its sender, its function and a copy of the url, and refers to neither the
    // form nor the sites. It can therefore outlive the window, which may close while the
    // connection attempt is still waiting.
    std::thread([tx = std::move(tx), run = std::move(run), url = site->url] {
        set_thread_name("vornik-test");
        // Success is read from the start of the message: "Connected and signed in." followed by
        // anything counts as ok, any other text as a failure. A change to that wording in the test
        // function has to be made here too.
        const std::string text = run(parse_server_url(url).value_or(url));
        tx.send(TestStatus{text.starts_with("Connected and signed in."), text});
    }).detach();
    // Replaces the receiver of an earlier test, whose result is then no longer read. The old
    // status and error go as well, so that they aren't taken for the outcome of the new test.
    form.test = std::move(rx);
    form.status.reset();
    form.error.reset();
    return std::nullopt;
}

// The result is asked for before the disconnection, because a worker that has answered also drops
// its sender when it ends. A sender gone without a result ends the test with no status, so the
// spinner doesn't turn for good.
bool poll_site_test(SiteForm& form) {
    if (!form.test) return false;
    if (auto result = form.test->try_recv()) {
        form.status = std::move(*result);
        form.test.reset();
        return false;
    }
    if (form.test->disconnected()) {
        form.test.reset();
        return false;
    }
    return true;
}

void site_manager_delete(SiteForm& form, std::vector<SavedSite>& sites,
                         const std::function<void(const std::string& url)>& forget) {
    // Cleared before the range check, so that a selection that no longer names a site doesn't
    // leave the request standing.
    form.delete_requested = false;
    if (!form.selected || *form.selected >= sites.size()) return;
    // A copy, because the entry is removed from the list by the call below while the callback
    // still needs its url.
    const std::string url = sites[*form.selected].url;
    const auto group = delete_saved_site(sites, *form.selected, [&](const KeychainAccount&) {
        if (forget) forget(url);
    });
    // The form must not keep the old index: after the removal it would name the following site, or
    // none at all.
    form.new_site(group.value_or(std::string()));
}

// `rename` holds the old name and the typed one. The name used from here on is the one
// rename_site_group returns, which need not be the typed text. A form whose group is exactly the
// old name follows along; otherwise its next save would bring the old group back.
void site_manager_rename(SiteForm& form, std::vector<SavedSite>& sites) {
    if (!form.rename) return;
    const auto [old_name, typed] = *form.rename;
    const std::string fresh = rename_site_group(sites, old_name, typed);
    if (form.group == old_name) form.group = fresh;
    form.rename.reset();
}

namespace {

// Removes a server's password from the keychain on a thread of its own.
void forget_in_background(const std::string& url) {
    std::thread([url] {
        set_thread_name("vornik-forget");
        forget_saved_password(url);
    }).detach();
}

// What the window asks for in one frame.
struct SiteManagerRequests {
    std::optional<std::size_t> load;
    bool save = false, test = false, connect = false, close = false, new_site = false, duplicate = false;
    bool choose_key = false, choose_local = false;
};

void grey_heading(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(remote_grey_colour()));
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopStyleColor();
}

// Draws the groups that match the find text and notes a clicked row in `out.load`; the form itself
// is loaded later. An empty result has two causes with a message each: no sites at all, or none
// that match.
void site_manager_list(SiteForm& form, const std::vector<SavedSite>& sites, SiteManagerRequests& out) {
    const auto groups = group_matching_sites(sites, form.find);
    if (groups.empty()) {
        dim_text_line(sites.empty() ? "No saved sites. Fill in the form and press Save." : "Nothing matches.");
        return;
    }
    for (const auto& [group, list] : groups) {
        // The group's name in the id keeps the "group-menu" popups of different groups apart,
        // though they share one name.
        ImGui::PushID(group.c_str());
        if (!group.empty()) {
            grey_heading("\U0001F5C1 " + group);
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("group-menu");
            if (ImGui::BeginPopup("group-menu")) {
                // The first name stays as the one to look for, the second is the text the rename
                // dialog edits, starting from the present name.
                if (ImGui::MenuItem(gui::label("Rename Group…").c_str())) form.rename = std::pair(group, group);
                ImGui::EndPopup();
            }
        }
        for (std::size_t i : list) {
            const SavedSite& s = sites[i];
            const std::string row = fmt::format("{}{} {}{}", group.empty() ? "" : "    ", server_row_glyph(s.url),
                                                site_address_label(s), s.favourite ? " \u2605" : "");
            // Two sites can have the same row text, so the index makes their ids differ.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(gui::label(row).c_str(), form.selected == i)) out.load = i;
            // The url goes through "%s" because it may contain percent signs, which would
            // otherwise be read as format codes.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.url.c_str());
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

// Lends the form's result and error lines as texts to what writes them.
template <class F>
void with_result_lines(SiteForm& form, F&& write) {
    std::string status = form.status ? form.status->text : std::string();
    std::string error = form.error.value_or(std::string());
    const std::string status_before = status, error_before = error;
    write(status, error);
    if (status != status_before) form.status = TestStatus{true, status};
    if (error != error_before) form.error = error.empty() ? std::nullopt : std::optional<std::string>(error);
}

void site_list_column(SiteForm& form, std::vector<SavedSite>& sites, SiteManagerRequests& out) {
    ImGui::SetNextItemWidth(250);
    ImGui::InputTextWithHint("##find", gui::label("\U0001F50D Find").c_str(), &form.find);
    // Height kept free for the row of buttons. The list takes the rest, but never less than 40, so
    // a very low window still shows some of it.
    const float buttons = ImGui::GetFrameHeightWithSpacing() + 4;
    ImGui::BeginChild("sm-list", ImVec2(250, std::max(ImGui::GetContentRegionAvail().y - buttons, 40.0f)), false);
    site_manager_list(form, sites, out);
    ImGui::EndChild();
    // The buttons under the list.
    if (ImGui::Button("New Site")) out.new_site = true;
    ImGui::SameLine();
    // A row clicked just now is loaded only at the end of the frame, so this still speaks of the
    // site that was in the form before.
    const bool chosen = form.selected && *form.selected < sites.size();
    ImGui::BeginDisabled(!chosen);
    if (ImGui::Button("Duplicate")) out.duplicate = true;
    ImGui::SameLine();
    // Only asks; site_manager_frame puts the question and deletes after a yes.
    if (ImGui::Button("Delete")) form.delete_requested = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Import/Export")) ImGui::OpenPopup("sm-import-export");
    if (ImGui::BeginPopup("sm-import-export")) {
        with_result_lines(form, [&](std::string& status, std::string& error) {
            site_import_export_menu(form.site_files, sites, status, error);
        });
        ImGui::EndPopup();
    }
    // Polled in every frame outside the popup, because a file operation can finish after the menu
    // that began it has closed. This also comes after the list was drawn, so sites it changes are
    // not being walked.
    with_result_lines(form, [&](std::string& status, std::string& error) {
        poll_site_file_menu(form.site_files, sites, status, error);
    });
}

// An arrow without a preview beside the text field: a group can be picked here or a new one typed
// there, and both end up in `form.group`.
void site_group_menu(SiteForm& form, const std::vector<std::string>& groups) {
    ImGui::SetNextItemWidth(30);
    if (!ImGui::BeginCombo("##sm-groups", "", ImGuiComboFlags_NoPreview)) return;
    for (const std::string& g : groups)
        if (ImGui::Selectable(g.c_str(), form.group == g)) form.group = g;
    if (ImGui::Selectable("(none)", form.group.empty())) form.group.clear();
    ImGui::EndCombo();
}

void site_form_grid(SiteForm& form, const std::vector<std::string>& groups, SiteManagerRequests& out) {
    ConnectForm& c = form.connect;
    // Brought into range before the cast to RemoteKind: a kind of 5 becomes 0, while 4 stays.
    if (c.kind > 4) c.kind = 0;
    const RemoteKind kind = static_cast<RemoteKind>(c.kind);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
    // When BeginTable returns false EndTable must not be called, but the pushed style variable
    // still has to be popped.
    if (!ImGui::BeginTable("sm-form", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::PopStyleVar();
        return;
    }
    form_row("Name");
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##name", "Render farm head", &c.name);
    form_row("Group");
    ImGui::SetNextItemWidth(250);
    ImGui::InputTextWithHint("##group", "(none)  e.g. Render Farm, Clients/Acme", &form.group);
    ImGui::SameLine(0, 4);
    site_group_menu(form, groups);
    form_row("Protocol");
    ImGui::SetNextItemWidth(300);
    if (ImGui::BeginCombo("##sm-kind", std::string(kind_choice_label(c.kind)).c_str())) {
        for (const KindChoice& k : kKindChoices) {
            if (k.kind == kShareKind) continue;
            if (ImGui::Selectable(std::string(k.label).c_str(), k.kind == c.kind)) c.kind = k.kind;
        }
        ImGui::EndCombo();
    }
    form_row("Server");
    // Good for one frame: the call aims at the next widget, the server field, and a flag left set
    // would pull the keyboard back there in every frame.
    if (c.focus_server) {
        ImGui::SetKeyboardFocusHere();
        c.focus_server = false;
    }
    ImGui::SetNextItemWidth(220);
    ImGui::InputTextWithHint("##server", "render01.example.com", &c.server);
    ImGui::SameLine();
    ImGui::TextUnformatted("Port");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(48);
    // The default port is only a hint that follows the protocol; the field itself stays empty
    // until something is typed.
    ImGui::InputTextWithHint("##port", std::to_string(default_port(kind)).c_str(), &c.port);
    form_row("User name");
    ImGui::SetNextItemWidth(300);
    const std::string user_hint = kind == RemoteKind::Sftp ? default_user_name() : std::string("anonymous");
    ImGui::InputTextWithHint("##user", user_hint.c_str(), &c.user);
    // For other protocols the key row is merely not drawn. The text in `c.key` is kept, so
    // switching the protocol away and back doesn't lose it.
    if (kind == RemoteKind::Sftp) {
        form_row("Sign in with");
        ImGui::SetNextItemWidth(220);
        ImGui::InputTextWithHint("##key", "SSH agent, then ~/.ssh keys, then password", &c.key);
        ImGui::SameLine();
        if (ImGui::Button(gui::label("Key…").c_str())) out.choose_key = true;
        hover_text("Choose a private key file");
    }
    form_row("Remote folder");
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##folder", kind == RemoteKind::Sftp ? "(your home folder)" : "/", &c.folder);
    form_row("Local folder");
    ImGui::SetNextItemWidth(220);
    ImGui::InputTextWithHint("##local", "(optional) shown beside it", &form.local_dir);
    ImGui::SameLine();
    if (ImGui::Button(gui::label("Choose…").c_str())) out.choose_local = true;
    form_row("Notes");
    ImGui::InputTextMultiline("##notes", &form.notes, ImVec2(300, ImGui::GetTextLineHeight() * 3 + 8));
    form_row("");
    ImGui::Checkbox(gui::label("\u2605 Favourite (listed first, and in the Files sidebar)").c_str(), &form.favourite);
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void site_form(SiteForm& form, const std::vector<std::string>& groups, SiteManagerRequests& out) {
    site_form_grid(form, groups, out);
    // Read again after the grid, where the protocol may just have been changed, so that the
    // warning matches the new choice in the same frame.
    const RemoteKind kind = static_cast<RemoteKind>(form.connect.kind <= 4 ? form.connect.kind : 0);
    if (unencrypted_kind(kind))
        coloured_line("Not encrypted: the password and files can be read on the network. Quillaton asks before connecting.",
                      remote_warning_colour());
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", "Passwords are never saved in Quillaton's files; when you tick Remember they go to the system "
                             "keyring.");
    ImGui::PopStyleColor();
    if (form.status)
        coloured_line((form.status->ok ? "\u2714 " : "\u2716 ") + form.status->text,
                      form.status->ok ? remote_accent_colour() : remote_error_colour());
    if (form.error) coloured_line(*form.error, remote_error_colour());
    if (const std::optional<std::string> importing = site_import_progress_line(form.site_files)) spinner_line(*importing);
    // A server name of nothing but blanks counts as empty and disables Save, Test and Connect;
    // Close stays usable.
    const bool typed = !trim_unicode(form.connect.server).empty();
    ImGui::BeginDisabled(!typed);
    if (ImGui::Button("Save")) out.save = true;
    ImGui::SameLine();
    if (form.test) {
        // The disabled block is closed around the spinner so that it isn't dimmed, then opened
        // again so that the EndDisabled after Connect still has its partner. With the spinner in
        // place of the button, a second test can't be started from here.
        ImGui::EndDisabled();
        spinner_line("Testing\u2026");
        ImGui::BeginDisabled(!typed);
    } else {
        if (ImGui::Button("Test")) out.test = true;
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", "Connect, list the folder and disconnect, without saving");
    }
    ImGui::SameLine();
    if (ImGui::Button("Connect")) out.connect = true;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", "Save it and open it in the Remote workspace");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Close")) out.close = true;
}

// "sm-delete": true once answered (`yes` says how).
bool delete_confirmation(const SavedSite& site, bool& yes, gui::FrameInput& input) {
    bool answered = false;
    if (begin_places_modal("sm-delete")) {
        // An invisible item that holds the dialog at the width at which the text below wraps.
        ImGui::Dummy(ImVec2(380, 0));
        strong_text_line("Delete this site?");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
        ImGui::TextUnformatted(gui::label(fmt::format("{} ({}) is removed from the Site Manager. Files on the server aren't "
                                                      "touched. A password kept in the keychain for it is removed too.",
                                                      site_address_label(site), site.url))
                                   .c_str());
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8));
        answered = confirm_row("Delete", yes, input);
        ImGui::EndPopup();
    }
    return answered;
}

// "sm-rename-group": true once answered (`yes` says how).
bool rename_dialog(std::string& name, bool& yes, gui::FrameInput& input) {
    bool answered = false;
    if (begin_places_modal("sm-rename-group")) {
        strong_text_line("Rename group");
        // Only when the dialog appears; in every frame it would take the keyboard from the
        // buttons.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(300);
        // Assigned in every frame, so `yes` is true here only in the frame in which Enter was
        // pressed; confirm_row then gets it along with the buttons. The text is edited in the
        // form's own pair and so lasts from frame to frame.
        yes = ImGui::InputText("##name", &name, ImGuiInputTextFlags_EnterReturnsTrue);
        answered = confirm_row("Rename", yes, input);
        ImGui::EndPopup();
    }
    return answered;
}

}  // namespace

void site_manager_frame(FilesEnv& app, gui::Frame& frame, bool covered) {
    FilesState& files = app.files;
    auto& slot = app.remote.site_manager;
    if (!slot) return;
    std::vector<SavedSite>& sites = files.prefs.sites;
    // The poll stands first because it also collects the result: behind the `||` it would be
    // skipped while an import runs. Either kind of background work asks for another frame in 100
    // ms, as its end causes no input that would wake the window.
    if (poll_site_test(*slot) || slot->site_files.importing) frame.request_repaint_after(100ms);
    SiteManagerRequests out;
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(760, 470), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Site Manager###site-manager", &open, ImGuiWindowFlags_NoCollapse)) {
        SiteForm& form = *slot;
        // The list is 250 points wide; its panel grows when the buttons under it need more.
        const ImGuiStyle& style = ImGui::GetStyle();
        // Three gaps between four buttons, then each one's text and padding. With a spacing of 8,
        // a frame padding of 4 and texts 230 wide together this gives 24 + 230 + 32 = 286; that is
        // more than 250, so with a window padding of 8 the panel is 302 wide.
        float buttons = 3 * style.ItemSpacing.x;
        for (const char* b : {"New Site", "Duplicate", "Delete", "Import/Export"})
            buttons += ImGui::CalcTextSize(b).x + 2 * style.FramePadding.x;
        ImGui::BeginChild("sm-left", ImVec2(std::max(250.0f, buttons) + 2 * style.WindowPadding.x, 0), true);
        site_list_column(form, sites, out);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("sm-right", ImVec2(0, 0), true);
        site_form(form, site_group_names(sites), out);
        ImGui::EndChild();
    }
    ImGui::End();
    SiteForm& form = *slot;
    // While a question covers the window the request stays set, so the confirmation appears once
    // the cover is gone.
    if (form.delete_requested && !covered) {
        if (!form.selected || *form.selected >= sites.size()) {
            form.delete_requested = false;
        } else if (bool yes = false; delete_confirmation(sites[*form.selected], yes, *frame.input)) {
            if (yes) site_manager_delete(form, sites, forget_in_background);
            // Reached after a yes or a no; both end the request.
            form.delete_requested = false;
        }
    }
    if (form.rename && !covered) {
        bool yes = false;
        if (rename_dialog(form.rename->second, yes, *frame.input)) {
            if (yes) site_manager_rename(form, sites);
            // A yes has already cleared this in site_manager_rename; a no has not.
            form.rename.reset();
        }
    }
    // Checked again because a deletion or an import since the row was drawn may have changed how
    // many sites there are.
    if (out.load && *out.load < sites.size()) form.load(*out.load, sites[*out.load]);
    if (out.new_site) form.new_site(form.group);
    if (out.duplicate) site_manager_duplicate(form, sites);
    if (out.save) site_manager_save(form, sites);
    if (out.test) site_manager_test(form, sites);
    if (out.choose_key) start_chooser(app.remote, ChooserTarget::SiteKey);
    if (out.choose_local) start_chooser(app.remote, ChooserTarget::SiteLocalFolder);
    if (out.connect) {
        // Noted before saving, while the selection still tells an existing site from a new one.
        const bool in_list = form.selected && *form.selected < sites.size();
        if (!site_manager_save(form, sites, false, false)) {
            // An existing site keeps its index; a new one is taken to be the last. With three
            // sites saved before, the new one makes four and has index 3.
            const std::size_t index = in_list ? *form.selected : sites.size() - 1;
            // This destroys what `form` refers to, hence the index copied beforehand and the
            // return straight after. If saving gives an error, this is skipped and the form stays
            // for correction.
            slot.reset();
            open_saved_site(app, index);
            return;
        }
    }
    // Closing discards unsaved text. A test still running goes on to its end, but nobody reads its
    // result.
    if (!open || out.close) slot.reset();
}

}  // namespace quill
