// Plays generated image sequences in the real window under a virtual
// display and saves PNGs: a 48-frame 16-bit PNG sequence playing after
// Space, a 10-bit DPX sequence at its missing frame, and a wipe of the two:
//   player_shots OUTPUT_FOLDER
#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/player/seq_player.hpp"
#include "app_shot_window.hpp"
#include "../media/picture_fixtures.hpp"
#include "../media/sequence/dpx_writer.hpp"

namespace {

// Writes two short image sequences to a temporary folder, then drives the whole App through its
// player and saves pictures along the way. WholeApp passes each frame on to an App it does not
// own, and its save does nothing. main opens a sequence, waits until its frames are in memory,
// sends keys or seeks, draws a few frames so the change shows, and saves. A failed check is
// counted and the run goes on; the count decides the exit code.
struct WholeApp final : quill::gui::Application {
    quill::App* app = nullptr;
    void update(quill::gui::Frame& frame) override { app->update(frame); }
    void save(quill::SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
};

constexpr int kW = 480, kH = 270;

// A gradient with a white bar that moves with the frame number.
quill::FrameList png_sequence(const std::string& folder) {
    quill::FrameList list{"plate", {}, 1001, 1};
    for (int f = 0; f < 48; ++f) {
        std::vector<std::uint16_t> px(std::size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint16_t* p = &px[(std::size_t(y) * kW + x) * 3];
                // The bar's centre moves 480 / 48 = 10 pixels a frame and the bar is 11 pixels
                // wide: frame 3 covers x 25 to 35. At frame 0 the left half is cut off, leaving x
                // 0 to 5.
                const bool bar = std::abs(x - f * kW / 48) < 6;
                // Multiplying before dividing keeps the integer ramp from collapsing to 0. The
                // largest value, at x = 479, is 65398, so the bar at 65535 stands out even at the
                // right edge.
                p[0] = bar ? 65535 : std::uint16_t(65535 * x / kW);
                p[1] = bar ? 65535 : std::uint16_t(65535 * y / kH);
                p[2] = bar ? 65535 : 20000;
            }
        const std::string path = fmt::format("{}/plate.{:04}.png", folder, 1001 + f);
        quill::testing::write_png(path, kW, kH, 3, 16, px);
        list.frames.push_back(path);
    }
    return list;
}

// 10-bit log DPX frames (packing 1) with frame 1005 missing.
quill::FrameList dpx_sequence(const std::string& folder) {
    quill::FrameList list{"scan", {}, 1001, 1};
    quill::testing::DpxSpec spec{.width = kW, .height = kH, .descriptor = 50, .transfer = 1, .bits = 10,
                                 .packing = 1};
    for (int f = 0; f < 12; ++f) {
        const std::string path = fmt::format("{}/scan.{:04}.dpx", folder, 1001 + f);
        if (f == 4) {
            // The empty entry keeps the gap's place in the list, so that later indexes still match
            // the file numbers: index 6 is scan.1007.dpx. Eleven files are written for twelve
            // entries.
            list.frames.push_back(std::nullopt);
            continue;
        }
        std::vector<std::uint32_t> samples(std::size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint32_t* s = &samples[(std::size_t(y) * kW + x) * 3];
                // Every sample stays below the 10-bit limit of 1023: red runs from 95 to 683
                // across, green from 685 down to 97, and blue is flat but rises by 30 a frame,
                // from 300 to 630.
                s[0] = 95 + (685 - 95) * x / kW;
                s[1] = 95 + (685 - 95) * (kH - y) / kH;
                s[2] = 300 + 30 * f;
            }
        quill::testing::write_bytes(path, quill::testing::make_dpx(spec, samples));
        list.frames.push_back(path);
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: player_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    // The process ID keeps runs at the same time out of each other's folder; the removal below
    // clears what an earlier process with the same ID may have left.
    const std::string folder = std::filesystem::temp_directory_path() / fmt::format("quill-player-shots-{}", getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const quill::FrameList png = png_sequence(folder);
    const quill::FrameList dpx = dpx_sequence(folder);
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) ++failures, std::fprintf(stderr, "%s\n", what);
    };
    {
        // The App lives in this inner block so that it is destroyed while the OpenGL context and
        // the ImGui context still exist.
        quill::AppStart start;
        start.renderer = quill::gui::RendererState{};
        auto app = quill::App::create(start);
        app->admin.prompt_pending = false;
        app->switch_workspace(quill::Workspace::Files);
        app->files.network_listing_started = true;
        WholeApp shot;
        shot.app = app.get();
        // Each frame is followed by a pause of at least 5 ms, so run(40) also lets 200 ms or more
        // of real time pass for playback.
        const auto run = [&](int n) {
            for (int i = 0; i < n; ++i) {
                w.frame(shot);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        // Counts the cache slots whose in-memory bit is set, drawing a frame between tries. It
        // gives up after 600 tries, at least 3 seconds, or at once when there is no player.
        const auto all_in_memory = [&](std::size_t clip, std::uint64_t count) {
            for (int i = 0; i < 600 && app->player; ++i) {
                std::vector<std::uint8_t> flags;
                app->player->clips[clip].cache->slot_flags(flags);
                std::uint64_t ready = 0;
                for (std::uint8_t f : flags) ready += (f & quill::kSlotInMemory) ? 1 : 0;
                if (ready >= count) return true;
                run(1);
            }
            return false;
        };
        // The PNG sequence: loaded, then Space plays it.
        quill::open_sequence_player(app->player, app->files.prefs.player, {png});
        check(all_in_memory(0, 48), "the PNG frames did not all load");
        w.input.presses.push_back({quill::gui::Key::Space});
        run(40);
        check(app->player && app->player->playing, "Space did not play");
        // How far playback gets in 40 frames depends on the machine's speed, so the check asks
        // just that it has left frame 0.
        check(app->player && app->player->frame > 0, "the counter did not advance");
        w.input.presses.push_back({quill::gui::Key::Space});
        run(2);
        if (!w.frame(shot, out + "/player-png.png")) ++failures;

        // The DPX sequence at its gap.
        quill::open_sequence_player(app->player, app->files.prefs.player, {dpx});
        // Waits for 11 and not 12, since the missing frame has no file to load.
        check(all_in_memory(0, 11), "the DPX frames did not all load");
        // seek takes an index into the list, not a file number: 4 is the missing 1005.
        app->player->seek(4);
        run(3);
        if (!w.frame(shot, out + "/player-dpx-gap.png")) ++failures;
        app->player->seek(6);
        run(3);
        check(app->player->clips[0].info == "RGB, 10-bit log DPX", "the DPX description is wrong");
        if (!w.frame(shot, out + "/player-dpx.png")) ++failures;

        // The two compared with the wipe.
        quill::open_sequence_player(app->player, app->files.prefs.player, {png, dpx});
        // Clip numbers follow the order of the list passed in, so 0 is the PNG sequence and 1 the
        // DPX one. Each wait has its own limit, and the second is skipped if the first fails.
        check(all_in_memory(0, 48) && all_in_memory(1, 11), "the compared frames did not load");
        // Index 10 exists in both sequences, of 48 and 12 entries, and is past the DPX gap.
        app->player->seek(10);
        app->player->wipe = 0.4f;
        run(3);
        check(app->player->compare == quill::CompareMode::Wipe, "two sequences did not open in Wipe");
        if (!w.frame(shot, out + "/player-wipe.png")) ++failures;
        // The same in the light theme: the bars stay dark, their texts light.
        app->settings.theme = quill::Theme::Light;
        run(3);
        if (!w.frame(shot, out + "/player-wipe-light.png")) ++failures;
        // In a small window, in both themes: the look in the bar's "…" menu.
        const int full_w = w.width, full_h = w.height;
        w.width = 700;
        w.height = 450;
        run(4);
        if (!w.frame(shot, out + "/player-wipe-light-700x450.png")) ++failures;
        app->settings.theme = quill::Theme::Dark;
        run(3);
        if (!w.frame(shot, out + "/player-wipe-700x450.png")) ++failures;
        w.width = full_w;
        w.height = full_h;
        run(3);
        // Escape closes the player.
        w.input.presses.push_back({quill::gui::Key::Escape});
        run(2);
        check(!app->player, "Escape did not close the player");
    }
    std::filesystem::remove_all(folder);
    // The order matters: the backend's shutdown needs both the ImGui context and the OpenGL
    // context, and the OpenGL context goes before its window.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(w.gl);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    std::fflush(stdout);
    // _Exit runs no destructors or exit handlers, so w is not torn down a second time after the
    // manual release above. It need not flush streams either, hence the fflush before it.
    std::_Exit(failures == 0 ? 0 : 1);
}
