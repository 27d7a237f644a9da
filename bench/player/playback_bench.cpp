// Playback of a sequence already in memory, in the real window under a
// virtual display and on the real clock: plays the frames given for ten
// seconds at 24 fps and reports the most slots one tick moved, the rate
// reached over the last second and the window's frames a second.
//   bench_player_playback FRAME...
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>

#include "app/app.hpp"
#include "app/player/seq_player.hpp"
#include "../../tests/window/app_shot_window.hpp"

namespace {
struct WholeApp final : quill::gui::Application {
    quill::App* app = nullptr;
    void update(quill::gui::Frame& frame) override { app->update(frame); }
    void save(quill::SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_player_playback FRAME...\n");
        return 2;
    }
    quill::FrameList list{"bench", {}, 1, 1};
    for (int i = 1; i < argc; ++i) list.frames.push_back(std::string(argv[i]));
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    quill::AppStart start;
    start.renderer = quill::gui::RendererState{};
    auto app = quill::App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(quill::Workspace::Files);
    app->files.network_listing_started = true;
    app->files.prefs.player.fps = 24;
    WholeApp shot;
    shot.app = app.get();
    const auto t0 = std::chrono::steady_clock::now();
    const auto real = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    // The shot window steps the toolkit's clock by 1/60 s a frame: set it
    // so that each frame's time is the real one.
    const auto frame = [&] {
        ImGui::GetCurrentContext()->Time = real() - 1.0 / 60.0;
        w.frame(shot);
    };
    quill::open_sequence_player(app->player, app->files.prefs.player, {list});
    std::vector<std::uint8_t> flags;
    for (;;) {
        frame();
        app->player->clips[0].cache->slot_flags(flags);
        if (std::all_of(flags.begin(), flags.end(), [](std::uint8_t f) { return f != 0; })) break;
    }
    quill::PlayerState& s = *app->player;
    s.play(1);
    const double begin = real();
    std::uint64_t most = 0, ticks = 0, doubles = 0, new_pictures = 0;
    // Window frames' times, those that showed a new picture apart, and the
    // longest wait between two ticks as the clock sees it (a frame's own
    // time and any time the process was not running between frames).
    double slowest = 0, picture_time = 0, other_time = 0, longest_gap = 0, last_start = real();
    while (real() - begin < 10.0) {
        const std::uint64_t before = s.frame;
        const double t = real();
        longest_gap = std::max(longest_gap, t - last_start);
        last_start = t;
        frame();
        const double took = real() - t;
        const std::uint64_t n = s.slot_count();
        const std::uint64_t moved = (s.frame + n - before) % n;
        most = std::max(most, moved);
        doubles += moved >= 2;
        slowest = std::max(slowest, took);
        if (moved > 0) ++new_pictures, picture_time += took;
        else other_time += took;
        ++ticks;
    }
    const double rate = quill::rate_reached(s).value_or(0);
    std::printf("ticks %llu (%.1f a second), most slots a tick %llu, ticks moving two or more %llu, playing at %.2f\n",
                (unsigned long long)ticks, double(ticks) / 10.0, (unsigned long long)most,
                (unsigned long long)doubles, rate);
    std::printf("window frames: longest between two ticks %.1f ms, slowest %.1f ms, %.1f ms on average with a new "
                "picture, %.1f ms without\n",
                longest_gap * 1e3, slowest * 1e3, new_pictures ? picture_time / double(new_pictures) * 1e3 : 0.0,
                ticks > new_pictures ? other_time / double(ticks - new_pictures) * 1e3 : 0.0);
    std::fflush(stdout);
    std::_Exit(0);
}
