// Headless frames of the Transfers panel and chip with 8 jobs running and
// 100 finished, against an empty queue: the panel and chip walk the job list
// every frame, so this is what a busy queue costs a frame.
//
//   bench_transfers_panel [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/remote/transfers_panel.hpp"
#include "gui/harness.hpp"
#include "settings/store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The smallest application that shows the panel: one undecorated window, filling the harness's
// 1280 × 820 area, holds the chip and the panel. The queue is public so that main can fill it and
// frames_ms can advance its jobs between frames.
struct Host final : quill::gui::Application {
    quill::TransferQueue queue;
    void update(quill::gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 820));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        quill::transfers_chip(queue);
        quill::transfers_slot(queue, quill::Rect{0, 40, 1280, 820}, Clock::now());
        ImGui::End();
    }
    void save(quill::SettingsStore&) override {}
};

// Takes a copy, so sorting leaves the caller's times alone. The list must not be empty. With an
// even count it picks the upper of the two middle values: index 150 of 300.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::pair<double, double> frames_ms(Host& host, int frames) {
    quill::gui::Harness h(1280, 820);
    h.set_app(&host);
    // Five untimed frames first, so that first-frame setup doesn't count towards the median or
    // maximum.
    h.frames(5);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        // Progress moves as it would while the jobs run.
        for (auto& job : host.queue.jobs)
            if (job.status == quill::JobState::Running) {
                // Each running job gains 64 KiB a frame, before the clock starts. At that pace a
                // 128 MiB job needs 2,048 frames to reach its total; the default 300 bring it to
                // 18.75 MiB.
                job.control->bytes_done += 65536;
                quill::Progress::sample(job, Clock::now());
            }
        const auto start = Clock::now();
        h.frame();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return {median(times), *std::max_element(times.begin(), times.end())};
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    Host empty;
    empty.queue.open = true;
    const auto [empty_median, empty_max] = frames_ms(empty, frames);

    Host busy;
    busy.queue.open = true;
    busy.queue.prefs = quill::TransferPrefs{.at_once = 8, .panel_height = 600.0f};
    // Drops the worker it is handed, so started jobs copy nothing and their progress comes from
    // frames_ms alone.
    busy.queue.launcher = [](quill::WorkerStart) {};
    for (int i = 0; i < 100; ++i) {
        busy.queue.add({"/mnt/shots/finished_" + std::to_string(i) + ".exr"}, "sftp://farm/renders", true, false);
        // Every tenth job is marked failed, giving 10 failed and 90 done. Setting the status here,
        // before start_waiting, keeps these jobs from being started.
        busy.queue.jobs.back().status = i % 10 ? quill::JobState::Done : quill::JobState::Failed;
        busy.queue.jobs.back().status_text = "Copied to sftp://farm/renders (128.0 MB in 3 s, 42.7 MB/s)";
    }
    for (int i = 0; i < 8; ++i) {
        busy.queue.add({"/mnt/shots/plate_" + std::to_string(i) + ".mov"}, "sftp://farm/renders", true, false);
        busy.queue.jobs.back().control->total_bytes = 128ull << 20;
    }
    // With at_once at 8, all eight plate jobs can run together.
    busy.queue.start_waiting(Clock::now());
    const auto [busy_median, busy_max] = frames_ms(busy, frames);

    // The 16 ms target is only printed; slower frames don't change the exit status.
    std::printf("Transfers panel, %d headless frames each\n", frames);
    std::printf("  empty queue:                 median %.2f ms, max %.2f ms\n", empty_median, empty_max);
    std::printf("  8 running and 100 finished:  median %.2f ms, max %.2f ms (target: at most 16 ms)\n", busy_median,
                busy_max);
    return 0;
}
