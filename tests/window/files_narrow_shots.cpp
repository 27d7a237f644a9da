// The Files workspace in a main window of 700 by 450 points, two panes
// side by side, drawn by OpenGL under a virtual display and saved as PNGs
// in the dark and the light theme:
//   files_narrow_shots OUTPUT_FOLDER
// files-narrow-{theme}.png: both panes with their bars and tabs;
// files-narrow-typed-{theme}.png: the path typed after Ctrl+L over the
// whole bar; files-narrow-preview-{theme}.png: the panes beside the
// preview pane; files-narrow-compare-{theme}.png and
// files-narrow-review-{theme}.png: Compare Folders and its Review Deletions
// page. Also the whole window: files-wide-compare-dark.png.
#include <SDL.h>
#include <imgui.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.hpp"
#include "app/commands/compare_window.hpp"
#include "app_shot_window.hpp"
#include "gui/input.hpp"

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

using quill::shots::put_file;

}  // namespace

// Runs the same steps once per theme on one App, so each pass has to undo what the pass before
// left behind: window size, preview pane, open comparison.
int main(int argc, char** argv) {
    quill::shots::AppShotWindow w;
    int code = 0;
    const auto shots = quill::shots::start_shots(argc, argv, "files_narrow_shots", "quill-narrow-shots-", w, code);
    // A null result means there is nothing to draw, and code already holds the exit status.
    if (!shots) return code;
    const std::string& out = shots->out;
    const fs::path& root = shots->root;
    const fs::path L = root / "Project reports", R = root / "Backup of reports";
    const std::int64_t t = 1'700'000'000;
    put_file(L / "minutes 2024-03.txt", "minutes", t);
    // budget.csv has the same bytes on both sides and differs only in its time, 7200 seconds later
    // on the left. The other files exist on one side only, so the comparison has both kinds of row
    // to show.
    put_file(L / "budget.csv", "a,b\n", t + 7200);
    put_file(R / "budget.csv", "a,b\n", t);
    put_file(L / "drafts/plan.md", "# Plan\n", t);
    put_file(R / "old/stray.raw", std::string(5000, 'x'), t);
    put_file(R / "thumbs.db", "cache", t);

    quill::AppStart start;
    start.renderer = quill::gui::RendererState{};
    auto app = quill::App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(quill::Workspace::Files);
    app->files.set_split(quill::Split::Vertical);
    int failures = 0;
    // The 5 ms pause between frames gives work outside the drawing loop time to finish.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            w.frame(*app);
            SDL_Delay(5);
        }
    };
    // Six frames go by before the seventh is saved, so a state set just before the call has
    // settled. A failed save is counted and the run goes on to the next picture.
    auto shot = [&](const std::string& name) {
        frames(6);
        if (!w.frame(*app, out + "/" + name)) {
            ++failures;
            std::fprintf(stderr, "%s was not saved\n", name.c_str());
        }
    };
    // Press and release go into separate frames, so the application sees the key down for one
    // whole frame.
    auto key = [&](quill::gui::Key k, quill::gui::Mods mods) {
        w.input.pointer_inside = true;
        quill::gui::feed_key(ImGui::GetIO(), w.input, k, true, mods);
        w.frame(*app);
        w.input.pointer_inside = true;
        quill::gui::feed_key(ImGui::GetIO(), w.input, k, false, mods);
        w.frame(*app);
    };
    for (const auto& [theme, name] : {std::pair{quill::Theme::Dark, "dark"}, std::pair{quill::Theme::Light, "light"}}) {
        app->settings.theme = theme;
        w.width = 700;
        w.height = 450;
        app->files.prefs.preview = false;
        // The right pane is filled first so that focus ends on the left one, which then gets the
        // new tab and Ctrl+L.
        app->files.focus_pane(1);
        app->files.go_to(quill::Location::folder(R.string()));
        app->files.focus_pane(0);
        app->files.go_to(quill::Location::folder(L.string()));
        // The light pass finds the tab from the dark pass still open and must not add a third.
        if (app->files.panes[0].tabs.size() < 2) app->files.open_in_new_tab(quill::Location::folder((L / "drafts").string()));
        shot(fmt::format("files-narrow-{}.png", name));
        key(quill::gui::Key::L, quill::gui::kCtrl);
        shot(fmt::format("files-narrow-typed-{}.png", name));
        key(quill::gui::Key::Escape, quill::gui::kNoMods);
        app->files.prefs.preview = true;
        shot(fmt::format("files-narrow-preview-{}.png", name));
        app->files.prefs.preview = false;
        quill::open_compare(*app, L.string(), R.string());
        // Stops as soon as rows exist, or after 300 frames, which is at least 1.5 seconds of
        // waiting.
        for (int i = 0; i < 300 && !(app->compare && app->compare->rows()); ++i) frames(1);
        if (!app->compare || !app->compare->rows()) {
            std::fprintf(stderr, "the comparison didn't finish\n");
            return 1;
        }
        shot(fmt::format("files-narrow-compare-{}.png", name));
        // stray.raw and thumbs.db exist only on the right, so mirroring to the right gives the
        // review page deletions to list.
        app->compare->mode = quill::SyncMode::MirrorRight;
        app->compare->reviewing_deletions = true;
        shot(fmt::format("files-narrow-review-{}.png", name));
        if (theme == quill::Theme::Dark) {
            app->compare->reviewing_deletions = false;
            w.width = quill::shots::kWidth;
            w.height = quill::shots::kHeight;
            shot("files-wide-compare-dark.png");
        }
        // Otherwise the light pass would start with this comparison still open.
        app->compare.reset();
    }
    // _Exit runs no destructors, so the application is destroyed here, before its folders are
    // removed.
    app.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    // _Exit need not flush stdio buffers either.
    std::fflush(nullptr);
    std::_Exit(failures == 0 ? 0 : 1);
}
