// Draws the Files workspace with its sidebar in a real OpenGL window under a
// virtual display and saves PNGs: the sidebar with Quick access, two
// favourite groups, drives (one nearly full), network places (one offline),
// saved searches, recent folders and tags beside a folder list; the "This PC"
// page of drive cards; and the Remote workspace's server sections:
//   sidebar_shots OUTPUT_FOLDER
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "app_shot_window.hpp"

// One App serves all three pictures, and its state is filled by hand with invented places, drives
// and servers, so the sidebar does not depend on what the machine has mounted. Jobs that might
// deliver real values are dropped before the invented ones go in. The steps build on each other:
// the folder view comes first, then the computer page, then the Remote workspace with its sites.
// Any picture that fails is counted while the rest go on, and the count decides the exit status.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sidebar_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    {
        quill::AppStart start;
        start.renderer = quill::gui::RendererState{};
        auto app = quill::App::create(start);
        app->admin.prompt_pending = false;
        app->switch_workspace(quill::Workspace::Files);
        quill::FilesState& files = app->files;
        // Marked as begun, with any pending listing let go, so that a late result does not replace
        // the connections below.
        files.network_listing_started = true;
        files.network_listing.reset();
        files.network_connections = {{"/mnt/media", "//nas/media", false}, {"/mnt/photos", "//nas/photos", true}};
        files.sidebar.quick_rx.reset();
        files.sidebar.quick = {{"Home", "/root", quill::PlaceKind::Home},
                               {"Documents", "/usr/share/doc", quill::PlaceKind::Documents},
                               {"Downloads", "/tmp", quill::PlaceKind::Downloads},
                               {"Pictures", "/usr/share/pixmaps", quill::PlaceKind::Pictures}};
        // The first favourite has an empty name and the second group no entries, so both cases
        // appear in the picture.
        files.prefs.favourites = {
            quill::FavGroup{"Favourites", {{"", "/usr/share/doc"}, {"Fonts", "/usr/share/fonts"}}, false},
            quill::FavGroup{"Projects", {}, false}};
        files.prefs.searches = {quill::SavedSearch{"Big logs", "/var/log", "*.log"}};
        files.prefs.recent = {"/usr/share/doc", "/etc"};
        app->analysis.drive_job.reset();
        // Decimal gigabytes in 64 bits: 4000 * gb is 4 × 10^12, far beyond 32 bits.
        const std::uint64_t gb = 1000ull * 1000 * 1000;
        // Total comes before free space: /mnt/data has 200 of 4000 left, so it is 95% full. The
        // last drive has a total of 0, where a used share has no divisor.
        app->analysis.drives = {{"/", "", 512 * gb, 120 * gb, false},
                                {"/mnt/data", "Data", 4000 * gb, 200 * gb, false},
                                {"/mnt/media", "Media", 8000 * gb, 2400 * gb, true},
                                {"/mnt/empty", "", 0, 0, false}};
        // Two files in the folder shown share the tag "review", and one of them also has "client".
        app->marks.set("/usr/share/doc/README", quill::Mark{std::nullopt, {"review"}, ""});
        app->marks.set("/usr/share/doc/NEWS", quill::Mark{std::nullopt, {"review", "client"}, ""});
        files.go_to(quill::Location::folder("/usr/share/doc"));
        quill::App& a = *app;
        auto frames = [&](const std::string& name) {
            for (int i = 0; i < 30; ++i) {
                // The pointer is put back before each of the 30 frames, and the saved frame
                // follows with it at the same spot.
                w.input.pointer_inside = true;
                ImGui::GetIO().MousePos = ImVec2(900, 700);
                w.frame(a);
            }
            if (!w.frame(a, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
        };
        frames("sidebar-files.png");
        files.go_to(quill::Location::computer());
        frames("sidebar-this-pc.png");
        app->switch_workspace(quill::Workspace::Remote);
        files.prefs.sites = {quill::shots::saved_site("Render farm", "sftp://render@farm.example/", "", true),
                             quill::shots::saved_site("Acme uploads", "ftp://acme.example/", "Clients/Acme", false),
                             quill::shots::saved_site("Client web", "sftp://web.example/", "Clients", false)};
        files.prefs.recent_servers = {"sftp://render@farm.example/srv/frames"};
        frames("sidebar-remote.png");
    }
    // The App was destroyed with the block above, before the window closes; this call does not
    // return.
    w.close_and_exit(failures == 0 ? 0 : 1);
}
