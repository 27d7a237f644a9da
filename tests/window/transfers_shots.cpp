// A real copy to a loopback SFTP server in the Files workspace, drawn by
// OpenGL under a virtual display, with a PNG at each step: running with its
// speed and time left, paused, stopped, and after Retry has finished it:
//   transfers_shots OUTPUT_FOLDER SOURCE_FILE SERVER_FOLDER_ADDRESS
// The server's copy is then compared with the source by the calling script.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/remote/transfers_panel.hpp"
#include "app_shot_window.hpp"
#include "fsys/sftp/connect.hpp"

namespace {

using namespace quill;
using namespace std::chrono_literals;

using Page = shots::AppPage;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: transfers_shots OUTPUT_FOLDER SOURCE_FILE SERVER_FOLDER_ADDRESS\n");
        return 2;
    }
    const std::string out = argv[1], source = argv[2];
    const std::optional<std::string> target = parse_server_url(argv[3]);
    if (!target) {
        std::fprintf(stderr, "%s isn't a server address\n", argv[3]);
        return 2;
    }
    // sftp:// paths reach the server through the SSH client, as in the program.
    install_sftp_connector();
    shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    {
        AppStart start;
        start.renderer = gui::RendererState{};
        auto app = App::create(start);
        app->admin.prompt_pending = false;
        app->switch_workspace(Workspace::Files);
        app->files.network_listing_started = true;
        app->files.go_to(Location::folder(parent_folder(source).value_or("/")));
        Page page;
        page.app = app.get();
        TransferQueue& queue = app->transfers;
        auto shot = [&](const std::string& name) {
            if (!w.frame(page, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
        };
        // Frames until the condition holds, or the time is up.
        auto frames_until = [&](auto&& done, std::chrono::seconds limit) {
            return quill::testing::frames_until([&] { w.frame(page); }, done, limit);
        };

        start_copy_move(*app, {source}, *target, true);
        queue.open = true;
        if (queue.jobs.empty()) {
            std::fprintf(stderr, "no transfer was queued\n");
            return 1;
        }
        const auto control = queue.jobs.front().control;
        // Running, with a speed and the time left on its bar.
        const bool moving = frames_until(
            [&] {
                return queue.jobs.front().status != JobState::Running ||
                       (job_speed(queue.jobs.front()) && Progress::eta(queue.jobs.front()));
            },
            60s);
        if (!moving || queue.jobs.front().status != JobState::Running) {
            std::fprintf(stderr, "the transfer didn't show its speed while running: %s\n",
                         queue.jobs.front().status_text.c_str());
            return 1;
        }
        std::printf("running: %s\n", transfer_bar_text(queue.jobs.front()).c_str());
        shot("transfers-running.png");
        control->paused = true;
        for (int i = 0; i < 8; ++i) w.frame(page);
        std::printf("paused: %s\n", transfer_bar_text(queue.jobs.front()).c_str());
        shot("transfers-paused.png");
        control->stopped = true;
        control->paused = false;
        if (!frames_until([&] { return queue.jobs.front().finished(); }, 60s)) {
            std::fprintf(stderr, "the stopped transfer didn't end\n");
            return 1;
        }
        std::printf("stopped: %s\n", queue.jobs.front().status_text.c_str());
        shot("transfers-stopped.png");
        // Retry runs it again to the end.
        queue.finish_panel_frame(queue.jobs.front().id, std::nullopt, std::chrono::steady_clock::now());
        if (!frames_until([&] { return !queue.jobs.empty() && queue.jobs.back().finished(); }, 120s)) {
            std::fprintf(stderr, "the retried transfer didn't end\n");
            return 1;
        }
        for (int i = 0; i < 4; ++i) w.frame(page);
        std::printf("retried: %s\n", queue.jobs.back().status_text.c_str());
        shot("transfers-retried.png");
        if (queue.jobs.back().status != JobState::Done) {
            std::fprintf(stderr, "the retried transfer failed: %s\n", queue.jobs.back().status_text.c_str());
            ++failures;
        }
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    return failures == 0 ? 0 : 1;
}
