// Draws the file operations' dialogs over a small analysis in a real
// OpenGL window under a virtual display and saves them as PNGs:
//   fileop_shots OUTPUT_FOLDER
// fileops-delete.png: the Delete confirmation of ten items (eight paths
// and "and 2 more"); fileops-clash.png: the question about a file already
// there, the incoming one newer; fileops-progress.png: a paused copy's
// progress panel (above the status bar) with one more copy waiting;
// fileops-delete-tab.png: the Delete confirmation after Tab, the focus ring
// on Cancel; fileops-progress-files.png: that panel in the Files status bar
// of a 700 by 450 window.
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/fileop_windows.hpp"
#include "app_shot_window.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The application's frames with the progress panel of the Files status
// bar drawn in a strip along the bottom.
struct WithPanel final : quill::gui::Application {
    quill::App& app;
    explicit WithPanel(quill::App& a) : app(a) {}
    void update(quill::gui::Frame& frame) override {
        app.update(frame);
        ImGui::SetNextWindowPos(ImVec2(0, frame.height - 70));
        ImGui::SetNextWindowSize(ImVec2(frame.width, 34));
        ImGui::Begin("file-ops-panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        quill::file_ops_panel(app.ops);
        ImGui::End();
    }
    void save(quill::SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app.clear_color(); }
};

void put(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

}  // namespace

int main(int argc, char** argv) {
    quill::shots::AppShotWindow w;
    int code = 0;
    const auto shots = quill::shots::start_shots(argc, argv, "fileop_shots", "quill-fileop-shots-", w, code);
    if (!shots) return code;
    const std::string& out = shots->out;
    const fs::path& root = shots->root;
    for (int i = 0; i < 10; ++i) put(root / "photos" / ("holiday-" + std::to_string(i) + ".jpg"), 150'000 + 40'000 * i);
    put(root / "backup/report.pdf", 80'000);
    put(root / "incoming/report.pdf", 120'000);
    put(root / "incoming/big.iso", 300u << 20);
    // The file already there is a day older.
    const auto old_time = fs::last_write_time(root / "backup/report.pdf") - std::chrono::hours(24);
    fs::last_write_time(root / "backup/report.pdf", old_time);

    quill::AppStart start;
    start.renderer = quill::gui::RendererState{};
    auto app = quill::App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(quill::Workspace::Analysis);
    app->analysis.scan_text = root.string();
    quill::start_scan(*app);
    while (quill::analysis_page(*app).scan) w.frame(*app);
    auto settle = [&](int ms) {
        const auto begun = Clock::now();
        while (Clock::now() - begun < std::chrono::milliseconds(ms)) {
            w.frame(*app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    settle(800);
    int failures = 0;

    // The Delete confirmation of ten items.
    quill::DeleteRequest request;
    for (int i = 0; i < 10; ++i) request.items.push_back((root / "photos" / ("holiday-" + std::to_string(i) + ".jpg")).string());
    request.total_bytes = 3'300'000;
    request.file_count = 10;
    request.command = quill::ItemCommand::DeleteToRecycleBin;
    quill::request_delete(*app, request);
    settle(300);
    if (!w.frame(*app, out + "/fileops-delete.png")) ++failures;
    // Tab moves the keyboard's focus ring to Cancel.
    w.input.presses.push_back(quill::gui::KeyPress{quill::gui::Key::Tab, {}, false, false});
    w.frame(*app);
    settle(100);
    if (!w.frame(*app, out + "/fileops-delete-tab.png")) ++failures;
    app->ops.delete_request.reset();
    settle(200);

    // The clash question of a copy onto a file already there.
    quill::start_copy_move(*app, {(root / "incoming/report.pdf").string()}, (root / "backup").string(), true);
    const auto asked = Clock::now();
    while (!(app->ops.clash && app->ops.clash->current) && Clock::now() - asked < std::chrono::seconds(10)) w.frame(*app);
    settle(300);
    if (!w.frame(*app, out + "/fileops-clash.png")) ++failures;
    // Skip it; then a big copy, paused before its first file, with one more
    // waiting behind it.
    app->ops.clash->current->reply.send(quill::ClashAnswer{quill::ClashChoice::Skip, false});
    app->ops.clash->current.reset();
    while (app->ops.running) w.frame(*app);
    quill::start_copy_move(*app, {(root / "incoming/big.iso").string()}, (root / "backup").string(), true);
    app->ops.running->control->paused = true;
    quill::start_copy_move(*app, {(root / "photos").string()}, (root / "backup").string(), true);
    WithPanel with_panel(*app);
    const auto begun = Clock::now();
    while (Clock::now() - begun < std::chrono::milliseconds(600)) {
        w.frame(with_panel);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!w.frame(with_panel, out + "/fileops-progress.png")) ++failures;
    // The same in the Files workspace's own status bar, in a main window of
    // 700 by 450 points: the bar, the amount and Pause and Stop inside it.
    app->switch_workspace(quill::Workspace::Files);
    w.width = 700;
    w.height = 450;
    settle(600);
    if (!w.frame(*app, out + "/fileops-progress-files.png")) ++failures;
    w.width = quill::shots::kWidth;
    w.height = quill::shots::kHeight;
    app->ops.running->control->stopped = true;
    app->ops.copy_move_queue.clear();
    while (app->ops.running) w.frame(*app);

    std::error_code ec;
    fs::remove_all(root, ec);
    std::fflush(nullptr);
    std::_Exit(failures == 0 ? 0 : 1);
}
