// Draws the Remote windows in a real OpenGL window under a virtual display
// and saves a PNG of each: the Site Manager with grouped sites and an FTP
// site selected after a Test, Connect to Server for an SFTP server and for
// a share, and the "Connect without encryption?" question:
//   remote_shots OUTPUT_FOLDER
#include <imgui.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/remote/questions.hpp"
#include "app/files/site_manager.hpp"
#include "app_shot_window.hpp"

namespace {

using namespace quill;

// Page draws whatever its body holds, so one window can show different dialogs in turn without
// running the App's own update. Main fills the App's state by hand, sets the body to the matching
// frame function and calls shot, which draws and saves. The bodies capture main's locals by
// reference, so these must live as long as frames are drawn. An empty body draws nothing, where
// calling it would throw.
struct Page final : gui::Application {
    std::function<void(gui::Frame&)> body;
    void update(gui::Frame& frame) override {
        if (body) body(frame);
    }
    void save(SettingsStore&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: remote_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    shots::AppShotWindow w;
    if (!w.open()) return 1;
    std::unique_ptr<App> app = App::create(AppStart{});
    // The order counts, as the Site Manager is opened below by index. The entries vary on purpose:
    // one has no name but a port, one has notes, and the last has no group.
    app->files.prefs.sites = {
        SavedSite{.name = "Render farm head", .url = "sftp://render@farm-head.studio.lan/", .group = "Render Farm",
                  .favourite = true},
        SavedSite{.name = "", .url = "sftp://render@node07.studio.lan:2222/scratch", .group = "Render Farm"},
        SavedSite{.name = "Acme delivery", .url = "ftp://acme@ftp.acme.example/incoming", .group = "Clients/Acme",
                  .notes = "Upload finals only."},
        SavedSite{.name = "Archive", .url = "davs://dav.studio.lan/archive"},
    };
    Page page;
    int failures = 0;
    auto shot = [&](const std::string& name) {
        // Six frames come before the saved one because ImGui sizes auto-fitting windows from the
        // content of earlier frames.
        for (int i = 0; i < 6; ++i) w.frame(page);
        if (!w.frame(page, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
    };

    open_site_manager(*app, 2);
    // The test result is written straight into the open Site Manager, so no server is contacted.
    app->remote.site_manager->status =
        TestStatus{true, "Connected and signed in. /incoming lists 12 items in 38 ms. Not encrypted."};
    page.body = [&](gui::Frame& f) { site_manager_frame(*app, f); };
    shot("remote-site-manager.png");

    ConnectForm form = fresh_connect_form();
    form.kind = 0;
    form.server = "render01.studio.lan";
    form.port = "2222";
    form.user = "render";
    form.folder = "/mnt/shots";
    open_connect_dialog(*app, form);
    page.body = [&](gui::Frame& f) { connect_dialog_frame(*app, f); };
    shot("remote-connect-server.png");
    open_connect_dialog(*app, fresh_connect_form());
    // The share goes into the dialog's state after opening; the body set for the server picture
    // still draws it.
    app->remote.connect->share = "smb://nas/media";
    shot("remote-connect-share.png");

    // No frame is drawn between this reset and the new body, so the old one cannot reach the
    // dropped dialog.
    app->remote.connect.reset();
    PendingQuestion question{std::make_shared<ReplySlot>(), std::make_unique<SecretBuffer>(),
                             RemoteQuestion{RemoteQuestion::Unencrypted{"ftp://acme@ftp.acme.example"}}};
    page.body = [&](gui::Frame& f) {
        // Opened just once, as reopening on each frame would restart the popup.
        if (!ImGui::IsPopupOpen("remote-ask")) ImGui::OpenPopup("remote-ask");
        // The pivot of one half puts the popup's middle, whatever its size, at the centre of a
        // 1280 × 820 window.
        ImGui::SetNextWindowPos(ImVec2(640, 410), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        if (ImGui::BeginPopupModal("remote-ask", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
            // A new reply for each frame, read by nobody: the question is only drawn.
            std::optional<RemoteAnswer> reply;
            remote_question_window(question, reply, *f.input);
            ImGui::EndPopup();
        }
    };
    shot("remote-question-unencrypted.png");
    return failures == 0 ? 0 : 1;
}
