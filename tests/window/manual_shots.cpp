// Draws the parts of the program that the manual shows and the other shot
// programs do not, in a real OpenGL window under a virtual display, with
// the pointer and the mouse buttons driving the menus as a user would:
//   manual_shots OUTPUT_FOLDER
// admin-question.png: the question "Run as administrator?" over the start
// page; item-menu.png: the folder list's right-click menu; custom-menu.png:
// the Custom filter's menu with presets and recent patterns;
// files-details.png, files-icons.png, files-columns.png: the Files
// workspace in its three views; batch-rename.png: Rename 6 Items over a
// Files pane; files-dock.png: the
// analysis dock under a Files pane; remote-workspace.png: the Remote
// workspace with a server folder beside a local one; remote-compare.png:
// Compare Folders between a local folder and the server's copy;
// remote-recent.png: the Remote sidebar's Recent Servers with a row's menu.
// The server is a local folder served through the remote file-system
// interface, so the pictures need no network.
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/state.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "app/browser/browser.hpp"
#include "app/commands/compare_window.hpp"
#include "app/files/files_commands.hpp"
#include "app/shell/admin_windows.hpp"
#include "app_shot_window.hpp"
#include "scan/scan.hpp"
#include "support/fake_remote_fs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quill;
using namespace std::chrono_literals;

// 14 November 2023, so that the times shown do not depend on the day the
// pictures are taken.
constexpr std::int64_t kTime = 1'700'000'000;

void put(const fs::path& p, std::size_t bytes, std::int64_t mtime = kTime) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// A small film project: renders of two shots, plates, audio, the edit.
void make_project(const fs::path& root) {
    for (int f = 1; f <= 6; ++f) put(root / "renders" / "sh010" / ("shot" + std::to_string(f) + ".exr"), 300'000 + 9000 * f);
    for (int f = 1; f <= 4; ++f) put(root / "renders" / "sh020" / ("comp_v" + std::to_string(f) + ".exr"), 420'000 + 7000 * f);
    put(root / "plates" / "plate_a.dpx", 1'500'000);
    put(root / "plates" / "plate_b.dpx", 1'200'000);
    put(root / "audio" / "mix.wav", 2'400'000);
    put(root / "audio" / "stems" / "dialogue.wav", 900'000);
    put(root / "edit" / "cut.mov", 5'000'000);
    put(root / "edit" / "cut.json", 2'000);
    put(root / "notes" / "todo.txt", 120);
    put(root / "notes" / "brief.pdf", 300'000);
    put(root / "archive.zip", 900'000);
    put(root / "README.md", 4'000);
}

// Gives every folder under `root` the fixed time as well.
void settle_folder_times(const fs::path& root) {
    timespec times[2] = {{kTime, 0}, {kTime, 0}};
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory()) ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
    ::utimensat(AT_FDCWD, root.c_str(), times, 0);
}

// The server's copy of the project: behind on some files, ahead on others.
void make_server_copy(const fs::path& root) {
    for (int f = 1; f <= 4; ++f) put(root / "renders" / "sh010" / ("shot" + std::to_string(f) + ".exr"), 300'000 + 9000 * f);
    put(root / "renders" / "sh010" / "shot5.exr", 200'000, kTime - 86'400);
    put(root / "plates" / "plate_a.dpx", 1'500'000);
    put(root / "audio" / "mix.wav", 2'300'000, kTime + 3'600);
    put(root / "edit" / "cut.mov", 5'000'000);
    put(root / "edit" / "cut_v2.mov", 5'200'000);
    put(root / "notes" / "todo.txt", 120);
    put(root / "delivery" / "sh010_v3.mov", 3'100'000);
    put(root / "delivery" / "sh020_v1.mov", 2'800'000);
    put(root / "README.md", 4'000);
}

struct Runner {
    shots::AppShotWindow& w;
    shots::AppPage shown;
    std::string out;
    int failures = 0;

    void frames(int n) {
        for (int i = 0; i < n; ++i) w.frame(shown);
    }
    // Frames until `done` holds or the time is up; says whether it holds.
    template <class F>
    bool frames_until(F&& done, std::chrono::milliseconds limit) {
        return quill::testing::frames_until([&] { w.frame(shown); }, done, limit);
    }
    void point(float x, float y) {
        w.input.pointer_inside = true;
        gui::feed_mouse_pos(ImGui::GetIO(), w.input, x, y);
    }
    void click(float x, float y, int button = 0) {
        point(x, y);
        w.frame(shown);
        gui::feed_mouse_button(ImGui::GetIO(), button, true);
        w.frame(shown);
        gui::feed_mouse_button(ImGui::GetIO(), button, false);
        w.frame(shown);
    }
    void escape() {
        gui::feed_key(ImGui::GetIO(), w.input, gui::Key::Escape, true, gui::kNoMods);
        w.frame(shown);
        gui::feed_key(ImGui::GetIO(), w.input, gui::Key::Escape, false, gui::kNoMods);
        frames(2);
    }
    void shot(const std::string& name, std::optional<Rect> crop = std::nullopt) {
        w.crop = crop;
        if (!w.frame(shown, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
        w.crop.reset();
    }
    void fail(const char* what) {
        ++failures;
        std::fprintf(stderr, "%s\n", what);
    }
};

// The open popup's window (the innermost), or none.
ImGuiWindow* open_popup() {
    ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack.back().Window : nullptr;
}

// Whether the open popup is the one a widget opened by this name: the
// toolkit derives a popup's ID from its name and the ID in force where it
// was opened, which it keeps.
bool popup_named(std::string_view name) {
    ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.Size == 0) return false;
    const ImGuiPopupData& p = g.OpenPopupStack.back();
    return p.PopupId == ImHashStr(name.data(), name.size(), p.OpenParentId);
}

Rect grown(Rect r, float by) { return Rect{r.min_x - by, r.min_y - by, r.max_x + by, r.max_y + by}; }

Rect joined(const Rect& a, const Rect& b) {
    return Rect{std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
                std::max(a.max_y, b.max_y)};
}

// Moves the pointer along the middle of `area` until the item `id` is the
// hovered one; the point where it is, or none.
std::optional<ImVec2> find_item(Runner& run, ImGuiID id, const Rect& area) {
    const float y = (area.min_y + area.max_y) / 2;
    for (float x = area.min_x + 4; x < area.max_x; x += 6) {
        run.point(x, y);
        run.frames(1);
        if (GImGui->HoveredId == id) return ImVec2(x, y);
    }
    return std::nullopt;
}

// Right-clicks down a panel, `x` in from its left edge, until the menu of
// that name opens; the height where it did, or none.
std::optional<float> right_click_down(Runner& run, const Rect& area, float x, std::string_view menu) {
    for (float y = area.min_y + 30; y < area.max_y - 10; y += 8) {
        run.click(area.min_x + x, y, 1);
        if (popup_named(menu)) return y;
    }
    return std::nullopt;
}

std::shared_ptr<const ScanNode> scan_of(const std::string& root) {
    ScanOptions options;
    ScanProgress progress;
    auto live = std::make_shared<LiveNode>(root);
    return std::make_shared<const ScanNode>(scan_folder(root, options, progress, live));
}

std::unique_ptr<App> files_app(Workspace workspace) {
    AppStart start;
    start.renderer = gui::RendererState{};
    auto app = App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(workspace);
    app->files.network_listing_started = true;
    return app;
}

bool listed(const App& app, std::size_t pane = 0) {
    const auto& reader = app.files.panes.at(pane).tab().reader;
    return reader && !reader->entries().empty();
}

// The question at the start: the start page behind it, dimmed by nothing
// but the window's own frame.
void admin_question(Runner& run) {
    auto app = shots::analysis_app();
    app->admin.prompt_pending = true;
    run.shown.app = app.get();
    run.frames(6);
    ImGuiWindow* question = shots::drawn_window(kAdminQuestionTitle);
    if (!question) return run.fail("the question about running as administrator did not show");
    run.shot("admin-question.png", grown(shots::window_rect(question), 18));
}

// The folder list's item menu and the Custom filter's menu, on the
// analysis of the project.
void analysis_menus(Runner& run, const fs::path& project) {
    auto app = shots::analysis_app();
    run.shown.app = app.get();
    auto tree = scan_of(project.string());
    install_analysis(*app, Analysis{.root_path = project.string(), .tree = tree, .ext_stats = extension_stats(*tree), .scan_secs = 0.2f});
    app->analysis.scan_text = project.string();  // the folder box holds the folder scanned
    run.w.settle(*app, 600ms);
    // A right-click on the rows of the list, top down, until one opens its
    // item menu (the list's own, Paste and New Folder, opens between rows).
    ImGuiWindow* list = shots::drawn_window("##panel-tree");
    if (!list) return run.fail("no folder list");
    const Rect area = shots::window_rect(list);
    std::optional<Rect> row;
    if (auto y = right_click_down(run, area, 160, "bitem-menu")) row = Rect{area.min_x, *y - 11, area.max_x, *y + 11};
    if (!row) return run.fail("no item menu opened");
    run.point(row->min_x + 160, row->min_y + 11);
    run.frames(4);
    ImGuiWindow* menu = open_popup();
    if (!menu) return run.fail("the item menu closed");
    const Rect around = joined(shots::window_rect(menu), Rect{area.min_x, row->min_y - 40, area.min_x + 420, row->max_y});
    run.shot("item-menu.png", grown(around, 10));
    // Closed again.
    run.escape();
    if (open_popup()) {
        run.click(1270, 810);
        run.frames(2);
    }

    // The Custom filter with a pattern, two presets and recent patterns; its
    // menu opened with the "⏷" button.
    CustomFilter& custom = app->analysis.custom;
    custom.prefs.presets = {Preset{"Renders, no temporaries", "*.exr, !*_tmp*"}, Preset{"Audio", "wav, aif, flac"}};
    set_custom_filter(custom, "*.mov, *.wav");
    custom.prefs.recent = {"*.mov, *.wav", "shot[1-3].exr", "!*.zip"};
    run.w.settle(*app, 400ms);
    ImGuiWindow* bar = shots::drawn_window("##panel-filters");
    if (!bar) return run.fail("no filter bar");
    const Rect bar_area = shots::window_rect(bar);
    const auto button = find_item(run, ImHashStr("\u23F7", 0, bar->ID), bar_area);
    if (!button) return run.fail("no menu button in the filter bar");
    run.click(button->x, button->y);
    run.frames(3);
    ImGuiWindow* custom_menu = open_popup();
    if (!custom_menu) return run.fail("the Custom filter's menu did not open");
    run.point(custom_menu->Pos.x + custom_menu->Size.x + 40, custom_menu->Pos.y + 20);
    run.frames(3);
    const Rect menu_area = shots::window_rect(custom_menu);
    run.shot("custom-menu.png", grown(joined(menu_area, Rect{std::max(0.0f, menu_area.min_x - 260), bar_area.min_y,
                                                             menu_area.max_x, bar_area.max_y}),
                                      10));
    run.escape();
}

// Files over the project: Rename 6 Items, then the analysis dock.
void files_pictures(Runner& run, const fs::path& project) {
    auto app = files_app(Workspace::Files);
    run.shown.app = app.get();
    auto tree = scan_of(project.string());
    install_analysis(*app, Analysis{.root_path = project.string(), .tree = tree, .ext_stats = extension_stats(*tree), .scan_secs = 0.2f});
    app->analysis.scan_text = project.string();  // the folder box holds the folder scanned
    FilesState& files = app->files;
    // Two panes in Details view: the project with a second tab, and one
    // shot's renders (its frames shown as one sequence row).
    files.set_split(Split::Vertical);
    files.focus_pane(1);
    files.go_to(Location::folder((project / "renders" / "sh020").string()));
    files.focus_pane(0);
    files.go_to(Location::folder((project / "plates").string()));
    files.open_in_new_tab(Location::folder(project.string()));
    run.point(1270, 400);
    if (!run.frames_until([&] { return files.panes.size() > 1 && listed(*app, 0) && listed(*app, 1); }, 5s))
        return run.fail("the two panes were not listed");
    files.tab().selection = {"edit"};
    files.tab().focused_name = "edit";
    run.w.settle(*app, 400ms);
    run.shot("files-details.png");
    // One pane, in Icons and then in Columns view with "renders" focused.
    files.set_split(Split::Single);
    files.pane().view = FView::Icons;
    files.tab().selection.clear();
    run.w.settle(*app, 600ms);
    run.shot("files-icons.png");
    files.pane().view = FView::Columns;
    files.tab().selection = {"renders"};
    files.tab().focused_name = "renders";
    run.w.settle(*app, 600ms);
    run.shot("files-columns.png");
    files.pane().view = FView::Details;

    const fs::path shots = project / "renders" / "sh010";
    std::vector<std::string> names;
    for (int f = 1; f <= 6; ++f) names.push_back("shot" + std::to_string(f) + ".exr");
    files.go_to_and_select(Location::folder(shots.string()), names);
    run.point(900, 500);
    if (!run.frames_until([&] { return listed(*app); }, 5s)) return run.fail("the shots' folder was not listed");
    run.frames(4);
    std::vector<std::string> items;
    for (const std::string& n : names) items.push_back((shots / n).string());
    open_batch_rename(*app, items);
    if (!app->item_commands.batch_rename) return run.fail("Rename 6 Items did not open");
    BatchRename& rename = *app->item_commands.batch_rename;
    rename.focus_find = false;
    rename.find = "shot";
    rename.replace = "sh010_comp_";
    rename.numbering = Numbering::None;
    run.frames(6);
    run.shot("batch-rename.png");
    app->item_commands.batch_rename.reset();
    run.frames(3);

    // The dock over the project's top folder, following the pane.
    app->files.go_to(Location::folder(project.string()));
    app->files.prefs.dock.open = true;
    if (!run.frames_until([&] { return listed(*app); }, 5s)) return run.fail("the project was not listed");
    run.point(700, 200);
    run.w.settle(*app, 1200ms);
    run.shot("files-dock.png");
}

// The Remote workspace over the fake server, Compare Folders against it,
// then the sidebar's Recent Servers.
void remote_pictures(Runner& run, const fs::path& project, const fs::path& served) {
    quill::testing::FakeServer server(served.string());
    server.install(RemoteKind::Sftp);
    const std::string address = "sftp://render@farm.example/srv/projects/My Project";
    {
        auto app = files_app(Workspace::Remote);
        run.shown.app = app.get();
        FilesState& files = app->files;
        files.prefs.sites = {shots::saved_site("Render farm", "sftp://render@farm.example/srv/projects", "", true),
                             shots::saved_site("Client uploads", "ftps://uploads.example/incoming", "Clients", false),
                             shots::saved_site("Review site", "davs://review.example/dailies", "Clients", false)};
        files.prefs.recent_servers = {"ftps://uploads.example/incoming/acme", "davs://review.example/dailies/week48"};
        files.set_split(Split::Vertical);
        files.focus_pane(0);
        files.go_to(Location::folder(project.string()));
        files.focus_pane(1);
        files.go_to(Location::folder(address));
        run.point(900, 400);
        if (!run.frames_until([&] { return files.panes.size() > 1 && listed(*app, 1) && listed(*app, 0); }, 10s))
            return run.fail("the server folder was not listed");
        run.w.settle(*app, 600ms);
        run.shot("remote-workspace.png");

        // Compare Folders: the local project against the server's copy.
        open_compare(*app, project.string(), address);
        if (!run.frames_until([&] { return app->compare && (app->compare->rows() || app->compare->failure()); }, 10s))
            return run.fail("the comparison with the server didn't finish");
        if (const std::string* why = app->compare->failure()) return run.fail(("the comparison failed: " + *why).c_str());
        run.frames(4);
        run.shot("remote-compare.png");
        app->compare.reset();
        run.frames(3);

        // Recent Servers: the server just visited comes first; a row's menu.
        ImGuiWindow* side = shots::drawn_window("##panel-places");
        if (!side) return run.fail("no sidebar");
        const Rect area = shots::window_rect(side);
        // A Recent Servers row's menu: Open in New Tab, Remove from Recent.
        const std::optional<float> at = right_click_down(run, area, 60, "recent-menu");
        if (!at) return run.fail("no menu in the sidebar");
        run.frames(3);
        ImGuiWindow* menu = open_popup();
        if (!menu) return run.fail("the sidebar's menu closed");
        run.shot("remote-recent.png", grown(joined(shots::window_rect(menu), Rect{0, area.min_y, area.max_x, *at + 70}), 8));
    }
    set_connector(RemoteKind::Sftp, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: manual_shots OUTPUT_FOLDER\n");
        return 2;
    }
    shots::AppShotWindow w;
    if (!w.open()) return 1;
    Runner run{w, {}, argv[1]};
    // Fixed folders, so that the paths shown are the same in every run
    // (manual_shots.sh holds a lock while the program runs), or the
    // folder manual_pictures.sh names at a path a user might have.
    const char* plain_home = std::getenv("QUILL_SHOTS_HOME");
    const fs::path dir = plain_home && *plain_home ? shots::sample_root("") : fs::path("/tmp/quillaton-manual");
    const fs::path served = "/tmp/quillaton-manual-server";
    std::error_code gone;
    fs::remove_all(dir, gone);
    fs::remove_all(served, gone);
    const fs::path project = dir / (plain_home && *plain_home ? "Projects" : "projects") / "My Project";
    make_project(project);
    make_server_copy(served / "srv" / "projects" / "My Project");
    settle_folder_times(project);
    settle_folder_times(served);
    admin_question(run);
    analysis_menus(run, project);
    files_pictures(run, project);
    remote_pictures(run, project, served);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(served, ec);
    w.close_and_exit(run.failures == 0 ? 0 : 1);
}
