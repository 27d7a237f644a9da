// Draws the Compare Folders window in a real OpenGL window under a virtual
// display and saves PNGs:
//   compare_shots OUTPUT_FOLDER
// compare-results.png: a finished comparison of two small folders with
// every status, one row left out, in Update Right; compare-review.png: the
// Review Deletions page of Mirror to Right. Then 100,000 rows are drawn for
// a while and the mean and slowest frame times printed.
#include <SDL.h>
#include <imgui.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.hpp"
#include "app/commands/compare_window.hpp"
#include "app_shot_window.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct WithCompare final : quill::gui::Application {
    quill::App& app;
    explicit WithCompare(quill::App& a) : app(a) {}
    // The Files workspace's frame shows the window itself.
    void update(quill::gui::Frame& frame) override { app.update(frame); }
    void save(quill::SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app.clear_color(); }
};

using quill::shots::put_file;

}  // namespace

int main(int argc, char** argv) {
    quill::shots::AppShotWindow w;
    int code = 0;
    const auto shots = quill::shots::start_shots(argc, argv, "compare_shots", "quill-compare-shots-", w, code);
    if (!shots) return code;
    const std::string& out = shots->out;
    const fs::path& root = shots->root;
    const fs::path L = root / "Photos", R = root / "Backup of Photos";
    const std::int64_t t = 1'700'000'000;
    put_file(L / "2024/beach.jpg", std::string(420'000, 'x'), t);
    put_file(L / "2024/dunes.jpg", std::string(380'000, 'x'), t + 7200);
    put_file(R / "2024/dunes.jpg", std::string(380'000, 'x'), t);
    put_file(L / "notes.txt", "old notes", t);
    put_file(R / "notes.txt", "newer notes", t + 86400);
    put_file(L / "album", "a file on the left", t);
    put_file(R / "album/cover.png", "a folder on the right", t);
    put_file(L / "same.jpg", std::string(1000, 'x'), t);
    put_file(R / "same.jpg", std::string(1000, 'x'), t);
    put_file(R / "stray/old.raw", std::string(5'000'000, 'x'), t);
    put_file(R / "thumbs.db", "cache", t);
    put_file(L / "2023/river.jpg", std::string(250'000, 'x'), t);

    quill::AppStart start;
    start.renderer = quill::gui::RendererState{};
    auto app = quill::App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(quill::Workspace::Files);
    WithCompare shown(*app);
    quill::open_compare(*app, L.string(), R.string());
    for (int i = 0; i < 300 && !(app->compare && app->compare->rows()); ++i) w.frame(shown);
    if (!app->compare || !app->compare->rows()) {
        std::fprintf(stderr, "the comparison didn't finish\n");
        return 1;
    }
    app->compare->left_out.insert("2023");
    for (int i = 0; i < 4; ++i) w.frame(shown);
    bool ok = w.frame(shown, out + "/compare-results.png");
    app->compare->mode = quill::SyncMode::MirrorRight;
    app->compare->reviewing_deletions = true;
    for (int i = 0; i < 4; ++i) w.frame(shown);
    ok = w.frame(shown, out + "/compare-review.png") && ok;

    // 100,000 rows: only the visible ones are laid out.
    std::vector<quill::CompareRow> many;
    many.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
        many.push_back({"folder" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".dat",
                        quill::SideInfo{static_cast<std::uint64_t>(i) * 10, t, false}, std::nullopt,
                        quill::CompareStatus::OnlyLeft});
    app->compare->reviewing_deletions = false;
    app->compare->mode = quill::SyncMode::UpdateRight;
    app->compare->results = std::move(many);
    for (int i = 0; i < 5; ++i) w.frame(shown);
    double total = 0, worst = 0;
    const int frames = 60;
    for (int i = 0; i < frames; ++i) {
        w.frame(shown);
        const double ms = std::chrono::duration<double, std::milli>(w.last_frame).count();
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("100000 rows: mean frame %.2f ms, slowest %.2f ms over %d frames\n", total / frames, worst, frames);
    app.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
