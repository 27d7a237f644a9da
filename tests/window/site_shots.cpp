// The ways into a real server in the whole program, drawn by OpenGL under
// a virtual display and answered with the pointer and keys as a user
// would, with a PNG at each step. Run twice over one data folder, as two
// starts of the program:
//   site_shots OUTPUT_FOLDER first SFTP_ADDRESS FTP_ADDRESS UNSAVED_FTP_ADDRESS PASSWORD_FILE
//     quick connect to the SFTP server, Properties of its link "latest"
//     and 640 into its folder "plates", its connection log; the FTP
//     server saved as a site and
//     opened: "Connect without encryption?", Connect Anyway, the password
//     remembered in the keyring; the Site Manager's Test of that site; the
//     unsaved FTP server asked and allowed too.
//   site_shots OUTPUT_FOLDER again SFTP_ADDRESS FTP_ADDRESS UNSAVED_FTP_ADDRESS PASSWORD_FILE
//     the Remote desk comes back with its panes, the one on the unsaved
//     server unconnected; the saved site opens without a question; the unsaved server is asked again, and Cancel leaves it
//     unconnected.
// Each run saves the program's records into the data folder and prints the
// connection logs of the servers, which the calling script searches.
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/files/files_toolbar.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/remote/remote_state.hpp"
#include "app/remote/server_windows.hpp"
#include "app/files/site_manager.hpp"
#include "app_shot_window.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/sftp/connect.hpp"
#include "settings/store.hpp"

namespace {

using namespace quill;
using namespace std::chrono_literals;

using Page = shots::AppPage;

int failures = 0;

void fail_step(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
}

struct Run {
    shots::AppShotWindow& w;
    Page& page;
    App& app;
    std::string out;

    void frame() { w.frame(page); }
    void shot(const std::string& name) {
        for (int i = 0; i < 3; ++i) frame();
        if (!w.frame(page, out + "/" + name)) fail_step(name + " was not saved");
    }
    // Frames until the condition holds, or the time is up.
    template <class Done>
    bool frames_until(Done done, std::chrono::seconds limit = 30s) {
        return quill::testing::frames_until([&] { frame(); }, done, limit);
    }
    std::string status() const { return app.ops.status ? app.ops.status->text : std::string(); }
    bool status_is_error() const { return app.ops.status && app.ops.status->error; }
    const PendingQuestion* pending() const {
        const auto& p = app.remote.questions.pending;
        return p ? &*p : nullptr;
    }
    template <class Kind>
    bool asked() const {
        return pending() && std::holds_alternative<Kind>(pending()->question.value);
    }

    // Where an item of a window was drawn, found by its ID through the
    // toolkit's keyboard navigation (the item becomes the navigation
    // target, and the next frame notes its rectangle).
    std::optional<ImRect> drawn(ImGuiWindow* window, ImGuiID id) {
        ImGui::SetFocusID(id, window);
        frame();
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.NavId != id || !g.NavIdIsAlive) return std::nullopt;
        return ImGui::WindowRectRelToAbs(window, window->NavRectRel[ImGuiNavLayer_Main]);
    }
    // A click in the middle of an item: hover, press, release.
    bool click(const std::string& window_name, std::string_view label) {
        ImGuiWindow* window = ImGui::FindWindowByName(window_name.c_str());
        if (!window) return fail_step(window_name + " isn't open"), false;
        return click_id(window, ImHashStr(label.data(), label.size(), window->ID), label);
    }
    bool click_id(ImGuiWindow* window, ImGuiID id, std::string_view label) {
        const auto r = drawn(window, id);
        if (!r) {
            fail_step(fmt::format("{} isn't drawn in {}", label, window->Name));
            return false;
        }
        ImGuiIO& io = ImGui::GetIO();
        gui::feed_mouse_pos(io, w.input, (r->Min.x + r->Max.x) / 2, (r->Min.y + r->Max.y) / 2);
        frame();
        gui::feed_mouse_button(io, 0, true);
        frame();
        gui::feed_mouse_button(io, 0, false);
        frame();
        return true;
    }
    // A click on an item inside a table of a window (the table's ID scopes
    // the items in it).
    bool click_in_table(const std::string& window_name, std::string_view table, std::string_view label) {
        ImGuiWindow* window = ImGui::FindWindowByName(window_name.c_str());
        if (!window) return fail_step(window_name + " isn't open"), false;
        const ImGuiID table_id = ImHashStr(table.data(), table.size(), window->ID);
        return click_id(window, ImHashStr(label.data(), label.size(), table_id), label);
    }
    // The name the toolkit gives a child window of a window.
    static std::string child_window(const std::string& parent_name, std::string_view child) {
        ImGuiWindow* parent = ImGui::FindWindowByName(parent_name.c_str());
        if (!parent) return {};
        return fmt::format("{}/{}_{:08X}", parent_name, child, ImHashStr(child.data(), child.size(), parent->ID));
    }
    void type(const std::string& text) {
        gui::feed_text(ImGui::GetIO(), w.input, text);
        frame();
    }
    void press(gui::Key key, gui::Mods mods = {}) {
        gui::feed_key(ImGui::GetIO(), w.input, key, true, mods);
        frame();
        // Released with the modifiers, so that no Ctrl stays held.
        gui::feed_key(ImGui::GetIO(), w.input, key, false, {});
        frame();
    }
    // Quick connect with the address in the toolbar's box.
    void quick(const std::string& address) {
        app.files.quick_connect_text = address;
        quick_connect(app);
    }
    // Waits for the connection's outcome, answering no question.
    bool connected(const std::string& what) {
        if (!frames_until([&] { return status().starts_with("Connected: ") || status_is_error() || pending(); })) {
            fail_step(what + ": no outcome: " + status());
            return false;
        }
        if (pending()) {
            fail_step(what + fmt::format(": a question was asked (kind {})", pending()->question.value.index()));
            return false;
        }
        if (status_is_error()) {
            fail_step(what + ": " + status());
            return false;
        }
        std::printf("%s: %s\n", what.c_str(), status().c_str());
        return true;
    }
    // Signs in at the password question: Remember ticked when asked to,
    // the password typed into the field, Enter.
    void sign_in(const std::string& password, bool remember) {
        if (!frames_until([&] { return asked<RemoteQuestion::Password>(); })) return fail_step("no password question came");
        frame();
        if (remember) click("remote-ask", "Remember in the system keyring");
        if (!click("remote-ask", "##secret")) return;
        type(password);
    }
};

std::string read_password(const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void print_log(const std::string& address) {
    const auto root = server_root_of(address);
    if (!root) return;
    for (const LogLine& line : connection_log_lines(*root)) std::printf("log %s: %s\n", root->c_str(), line.text.c_str());
}

// Opens Properties of a server item and waits for its facts.
bool properties(Run& r, const std::string& path) {
    open_remote_properties(r.app, path);
    const auto& props = r.app.remote.props;
    if (!r.frames_until([&] { return props && (props->meta || props->error); })) {
        fail_step("no facts came for " + path);
        return false;
    }
    if (props->error) {
        fail_step(path + ": " + *props->error);
        return false;
    }
    // Its window takes its place in the middle, and its editor its bits.
    for (int i = 0; i < 3; ++i) r.frame();
    return true;
}

void first_run(Run& r, const std::string& sftp, const std::string& ftp, const std::string& unsaved,
               const std::string& password) {
    App& app = r.app;
    // Quick connect: the status says where it goes, then what opened.
    r.quick(sftp);
    const std::string host = parse_server_path(sftp).transform([](const ServerPath& s) { return s.user + "@" + s.host; }).value_or("");
    if (r.status() != "Connecting to " + host + "\u2026") fail_step("quick connect said " + r.status());
    r.shot("site-quick-connecting.png");
    if (r.connected("quick connect")) {
        if (r.status() != "Connected: " + sftp) fail_step("quick connect opened " + r.status());
        r.frames_until([&] { return false; }, 1s);
        r.shot("site-quick-connected.png");
    }

    // Properties of a link, and 640 given to a folder and everything inside
    // it: typed into the octal box, "Also everything inside", Apply.
    if (properties(r, sftp + "/latest")) {
        std::map<std::string, std::string> rows;
        for (const auto& [label, value] : remote_property_rows(*app.remote.props)) rows[label] = value;
        std::printf("link: %s, points to %s\n", rows["Type"].c_str(), rows["Points to"].c_str());
        if (rows["Type"] != "Link" || rows["Points to"] != "shot010_v004.exr") fail_step("the link's rows are wrong");
        r.shot("site-props-link.png");
    }
    if (properties(r, sftp + "/plates")) {
        const std::string window = "Properties###remote-props";
        const std::string grid = "rprops";
        r.click_in_table(window, grid, "##octal");
        r.press(gui::Key::A, gui::Mods{.ctrl = true});
        r.type("640");
        r.click_in_table(window, grid, "Also everything inside");
        r.click_in_table(window, grid, "Apply");
        const auto& props = app.remote.props;
        if (!r.frames_until([&] { return props && props->result; })) {
            fail_step("the permission change gave no result");
        } else if (props->result->error) {
            fail_step("the permission change failed: " + *props->result->error);
        } else {
            std::printf("permissions: %s\n", permission_result_text(props->result->changed).c_str());
            if (permission_result_text(props->result->changed) != "\u2714 Changed 4 items.")
                fail_step("the change counted " + std::to_string(props->result->changed));
        }
        r.shot("site-props-permissions.png");
        app.remote.props.reset();
    }
    open_connection_log(app, sftp);
    r.frame();
    const auto trip = round_trip_text(best_round_trip(*server_root_of(sftp)));
    std::printf("%s\n", trip.value_or("no round trip").c_str());
    if (!trip) fail_step("the connection log has no round trip");
    r.shot("site-connection-log.png");
    app.remote.log_root.clear();

    // The FTP server as a saved site: asked about the clear connection,
    // then for the password, which goes to the keyring.
    app.files.prefs.sites.push_back(SavedSite{.name = "Studio FTP", .url = ftp, .group = "Studio"});
    open_saved_site(app, app.files.prefs.sites.size() - 1);
    if (!r.frames_until([&] { return r.asked<RemoteQuestion::Unencrypted>(); }))
        return fail_step("the saved FTP site wasn't asked about the clear connection: " + r.status());
    r.shot("site-ftp-unencrypted.png");
    r.click("remote-ask", "Connect Anyway");
    if (!app.files.prefs.sites.back().allow_insecure) fail_step("Connect Anyway didn't mark the saved site");
    r.sign_in(password, true);
    r.shot("site-ftp-password.png");
    r.press(gui::Key::Enter);
    if (r.connected("saved FTP site")) r.shot("site-ftp-connected.png");

    // The Site Manager's Test of that site.
    open_site_manager(app, app.files.prefs.sites.size() - 1);
    // The form gives its Server box the keyboard first.
    for (int i = 0; i < 3; ++i) r.frame();
    r.click(Run::child_window("Site Manager###site-manager", "sm-right"), "Test");
    if (!r.frames_until([&] { return app.remote.site_manager && app.remote.site_manager->status; }))
        return fail_step("the Test gave no result");
    const TestStatus test = *app.remote.site_manager->status;
    std::printf("test: %s %s\n", test.ok ? "\u2714" : "\u2716", test.text.c_str());
    if (!test.ok || !test.text.starts_with("Connected and signed in. ")) fail_step("the Test said " + test.text);
    r.shot("site-manager-test.png");
    app.remote.site_manager.reset();

    // A server that isn't saved: asked, allowed for this run only.
    r.quick(unsaved);
    if (!r.frames_until([&] { return r.asked<RemoteQuestion::Unencrypted>(); }))
        return fail_step("the unsaved FTP server wasn't asked about the clear connection");
    r.click("remote-ask", "Connect Anyway");
    r.sign_in(password, false);
    r.press(gui::Key::Enter);
    r.connected("unsaved FTP server");
}

void second_run(Run& r, const std::string& ftp, const std::string& unsaved) {
    App& app = r.app;
    std::size_t index = app.files.prefs.sites.size();
    for (std::size_t i = 0; i < app.files.prefs.sites.size(); ++i)
        if (app.files.prefs.sites[i].url == ftp) index = i;
    if (index == app.files.prefs.sites.size()) return fail_step("the saved site didn't come back");
    if (!app.files.prefs.sites[index].allow_insecure) fail_step("the saved site lost its Connect Anyway");
    // The Remote desk comes back as it was left, its pane on the unsaved
    // server with it.
    const auto unsaved_server = parse_server_path(unsaved);
    bool restored = false;
    for (const Pane& pane : app.files.panes) {
        const Location place = pane.tab().place();
        if (place.is_computer()) continue;
        const auto server = parse_server_path(*place.dir);
        restored |= server && unsaved_server && server->same_server(*unsaved_server);
    }
    if (!restored) return fail_step("the Remote desk didn't come back with its pane on the unsaved server");
    // Listed without a question: the clear connection was allowed for the
    // earlier run only, so the pane says why it isn't connected.
    auto unsaved_pane_says = [&] {
        for (const Pane& pane : app.files.panes) {
            const Tab& tab = pane.tab();
            if (tab.place().is_computer() || !tab.reader || !tab.reader->done) continue;
            const auto server = parse_server_path(*tab.place().dir);
            if (server && server->same_server(*unsaved_server) && tab.reader->error) return *tab.reader->error;
        }
        return std::string();
    };
    if (!r.frames_until([&] { return !unsaved_pane_says().empty() || r.pending(); }))
        return fail_step("the restored pane on the unsaved server didn't end its listing");
    // Its listing may also ask again whether to connect without
    // encryption; Cancel then leaves it the same.
    if (r.pending()) {
        if (!r.asked<RemoteQuestion::Unencrypted>())
            return fail_step(fmt::format("the restored panes asked a question of kind {}", r.pending()->question.value.index()));
        r.click("remote-ask", "Cancel");
        if (!r.frames_until([&] { return !unsaved_pane_says().empty() && !r.pending(); }))
            return fail_step("the restored pane on the unsaved server didn't end its listing after Cancel");
    }
    std::printf("restored pane on the unsaved server: %s\n", unsaved_pane_says().c_str());
    r.shot("site-restored-pane.png");
    // No question at all: the clear connection is allowed, the password is
    // in the keyring.
    open_saved_site(app, index);
    if (r.connected("saved FTP site after the restart")) r.shot("site-ftp-again.png");

    r.quick(unsaved);
    if (!r.frames_until([&] { return r.asked<RemoteQuestion::Unencrypted>(); }))
        return fail_step("the unsaved FTP server wasn't asked again: " + r.status());
    r.shot("site-unsaved-asked-again.png");
    r.click("remote-ask", "Cancel");
    if (!r.frames_until([&] { return r.status_is_error(); })) return fail_step("Cancel gave no outcome: " + r.status());
    std::printf("unsaved FTP server after Cancel: %s\n", r.status().c_str());
    if (r.status() != "Not connected: the connection wouldn't be encrypted.") fail_step("Cancel said " + r.status());
    r.shot("site-unsaved-cancelled.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: site_shots OUTPUT_FOLDER first|again SFTP_ADDRESS FTP_ADDRESS UNSAVED_FTP_ADDRESS "
                     "PASSWORD_FILE\n");
        return 2;
    }
    const std::string out = argv[1], step = argv[2], sftp = argv[3], ftp = argv[4], unsaved = argv[5];
    const std::string password = read_password(argv[6]);
    // Server addresses open through the protocol clients, as in the program.
    install_sftp_connector();
    install_ftp_connectors();
    auto store = SettingsStore::open_default();
    if (!store) {
        std::fprintf(stderr, "there is no data folder\n");
        return 1;
    }
    shots::AppShotWindow w;
    if (!w.open()) return 1;
    {
        AppStart start;
        start.store = &*store;
        start.renderer = gui::RendererState{};
        auto app = App::create(start);
        app->admin.prompt_pending = false;
        app->files.network_listing_started = true;
        app->switch_workspace(Workspace::Remote);
        Page page;
        page.app = app.get();
        Run run{w, page, *app, out};
        for (int i = 0; i < 3; ++i) run.frame();
        if (step == "first") first_run(run, sftp, ftp, unsaved, password);
        else second_run(run, ftp, unsaved);
        // The program's records, as it writes them when it closes.
        app->save(*store);
        if (auto saved = store->flush(); !saved) fail_step("the records weren't saved: " + saved.error().message);
        print_log(sftp);
        print_log(ftp);
        print_log(unsaved);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached connection workers may still run: end without static destructors.
    std::_Exit(failures == 0 ? 0 : 1);
}
