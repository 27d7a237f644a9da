// The map in a real window: the time from a finished tree to the first
// complete treemap frame, and the frame times of a scripted wheel zoom, on
// the GPU tile renderer or (VORNIK_CPU_TREEMAP set) the CPU raster.
//
//   bench_mapui [FILES] [modern|classic] [SCREENSHOT_DELAY_S] [zoom|deep|resize]
//
// Run it under a display (tests/window/map_bench.sh starts Xvfb). With a
// screenshot delay the window stays open that long after the zoom, on the
// whole map, so a screenshot can be taken from outside. The last argument
// picks what is timed after the first complete frame: the wheel zoom in and
// out (the default), a zoom far past the deepest level and back, or a window
// resized every frame for 5 s. The peak memory of the process is reported at
// the first complete frame and at the end.
#include <SDL.h>
#include <imgui.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/analysis/cpu_map_texture.hpp"
#include "app/analysis/treemap_widget.hpp"
#include "base/release.hpp"
#include "gui/window.hpp"
#include "scan/scan.hpp"
#include "scan/synthetic.hpp"

namespace {

using namespace quill;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The peak resident memory of the process so far, in MB.
double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

enum class Scenario { Zoom, Deep, Resize };

struct Results {
    std::string renderer;
    double first_complete_ms = -1;
    double first_build_ms = 0;
    double build_ms = 0;
    double first_peak_mb = 0;
    std::vector<double> zoom_frames;
} g_results;

struct BenchApp final : gui::Application {
    enum class Phase { Wait, Settle, Zoom, Resize, Hold, Done };
    Phase phase = Phase::Wait;
    Scenario scenario = Scenario::Zoom;
    Clock::time_point resize_until;
    int inner_w = 1280, inner_h = 820;
    std::shared_ptr<const ScanNode> tree;
    std::vector<ExtStat> exts;
    Settings settings = Settings::defaults();
    NodePath focus;
    std::optional<NodePath> selection;
    TreemapModel model;
    TreemapState state;
    MapView view;
    Clock::time_point ready;
    std::optional<int> complete_frame;
    int frame_index = 0;
    double first_complete_ms = -1;
    double first_build_ms = 0;
    double first_peak_mb = 0;
    std::vector<double> wheel_script;
    std::size_t script_at = 0;
    std::vector<double> zoom_frames;
    Clock::time_point last_frame;
    Clock::time_point hold_until;
    double hold_s = 0;
    int settle_frames = 0;

    void update(gui::Frame& frame) override {
        frame.panels->central("map", [&] { draw_treemap(model, state, view, frame); });
        ++frame_index;
        const auto now = frame.now;
        switch (phase) {
            case Phase::Wait:
                if (complete_frame && frame_index > *complete_frame) {
                    // The frame that drew the first complete map has been rendered.
                    first_complete_ms = ms(now - ready);
                    first_peak_mb = peak_rss_mb();
                    phase = Phase::Settle;
                } else if (view.layer && view.layer->overview && !complete_frame) {
                    complete_frame = frame_index;
                    first_build_ms = view.build_ms;
                }
                frame.request_repaint();
                break;
            case Phase::Settle:
                if (++settle_frames > 30) {
                    phase = scenario == Scenario::Resize ? Phase::Resize : Phase::Zoom;
                    resize_until = now + std::chrono::seconds(5);
                    last_frame = now;
                }
                frame.request_repaint();
                break;
            case Phase::Resize: {
                zoom_frames.push_back(ms(now - last_frame));
                last_frame = now;
                // A new size every frame, wider and narrower, taller and
                // shorter in turn.
                const int step = static_cast<int>(zoom_frames.size());
                const int w = inner_w - 240 + (step * 37) % 480, h = inner_h - 160 + (step * 23) % 320;
                if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_SetWindowSize(window, w, h);
                if (now >= resize_until) {
                    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_SetWindowSize(window, inner_w, inner_h);
                    phase = Phase::Hold;
                    hold_until = now + std::chrono::milliseconds(static_cast<int>(hold_s * 1000));
                    std::fputs("hold\n", stderr);
                }
                frame.request_repaint();
                break;
            }
            case Phase::Zoom:
                zoom_frames.push_back(ms(now - last_frame));
                last_frame = now;
                if (script_at >= wheel_script.size()) {
                    phase = Phase::Hold;
                    hold_until = now + std::chrono::milliseconds(static_cast<int>(hold_s * 1000));
                    view.camera.fly_to(view.camera.bounds, NavOptions{1, 1, false});
                    std::fputs("hold\n", stderr);
                }
                frame.request_repaint();
                break;
            case Phase::Hold:
                if (now >= hold_until) phase = Phase::Done;
                frame.request_repaint_after(std::chrono::milliseconds(100));
                break;
            case Phase::Done:
                frame.host->close_window();
                break;
        }
    }
    void raw_input(gui::FrameInput& in) override {
        ImGuiIO& io = ImGui::GetIO();
        if (phase == Phase::Zoom || phase == Phase::Settle || phase == Phase::Resize) io.MousePos = ImVec2(io.DisplaySize.x * 0.37f, io.DisplaySize.y * 0.41f);
        if (phase == Phase::Zoom && script_at < wheel_script.size()) in.wheel_y = static_cast<float>(wheel_script[script_at++]);
    }
    void exit_hook() override {
        g_results.renderer = std::string(renderer_short_name(view.renderer.kind));
        g_results.first_complete_ms = first_complete_ms;
        g_results.first_build_ms = first_build_ms;
        g_results.first_peak_mb = first_peak_mb;
        g_results.build_ms = view.build_ms;
        g_results.zoom_frames = zoom_frames;
    }
    void save(SettingsStore&) override {}
    bool persist_toolkit_state() const override { return false; }
    bool final_save_wanted() const override { return false; }
};

void report(const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    const double p95 = v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.95))];
    std::printf("%s: %zu frames, mean %.2f ms (%.0f fps), p95 %.2f ms, max %.2f ms\n", what, v.size(), mean,
                1000.0 / mean, p95, v.back());
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const bool classic = argc > 2 && std::string(argv[2]) == "classic";
    const double hold = argc > 3 ? std::atof(argv[3]) : 0;
    const std::string which = argc > 4 ? argv[4] : "zoom";
    const Scenario scenario = which == "deep" ? Scenario::Deep : which == "resize" ? Scenario::Resize : Scenario::Zoom;

    // The allocator set up as the program's window sets it up.
    keep_little_free_memory();
    const auto t0 = Clock::now();
    auto tree = std::make_shared<const ScanNode>(synthetic_tree(files));
    auto exts = extension_stats(*tree);
    std::printf("tree of %llu files built in %.0f ms\n", static_cast<unsigned long long>(tree->files), ms(Clock::now() - t0));

    gui::WindowOptions opts;
    opts.title = "Quillaton";
    opts.inner_width = 1280;
    opts.inner_height = 820;
    auto err = gui::run_window("quillaton-bench", opts, [&](gui::CreationContext& cc) -> std::unique_ptr<gui::Application> {
        auto app = std::make_unique<BenchApp>();
        const bool gl = cc.renderer && cc.renderer->renderer == gui::Renderer::OpenGl;
        app->view = MapView(TileRenderer::create(gl), std::make_shared<GlMapTextures>());
        app->tree = tree;
        app->exts = std::move(exts);
        app->settings.tile_style = classic ? TileStyle::Classic : TileStyle::Modern;
        app->model.tree = app->tree;
        app->model.ext_stats = app->exts;
        app->model.focus = &app->focus;
        app->model.selection = &app->selection;
        app->model.settings = &app->settings;
        app->hold_s = hold;
        app->scenario = scenario;
        app->inner_w = opts.inner_width;
        app->inner_h = opts.inner_height;
        if (scenario == Scenario::Deep) {
            // 160 lines in reach the deepest zoom there is well before the
            // end; the wheel goes on turning there, then all the way out.
            for (int i = 0; i < 160; ++i) app->wheel_script.push_back(1);
            for (int i = 0; i < 160; ++i) app->wheel_script.push_back(-1);
        } else {
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < 45; ++i) app->wheel_script.push_back(1);
                for (int i = 0; i < 45; ++i) app->wheel_script.push_back(-1);
            }
        }
        app->ready = Clock::now();
        return app;
    });
    if (err) {
        std::fprintf(stderr, "window: %s\n", err->text.c_str());
        return 1;
    }
    std::printf("renderer: %s, %s style\n", g_results.renderer.c_str(), classic ? "Classic" : "Modern");
    std::printf("first complete treemap frame: %.1f ms after the finished tree (its overview tile built in %.1f ms)\n",
                g_results.first_complete_ms, g_results.first_build_ms);
    std::printf("last tile build: %.1f ms\n", g_results.build_ms);
    switch (scenario) {
        case Scenario::Zoom: report("wheel zoom", g_results.zoom_frames); break;
        case Scenario::Deep: report("zoom past the deepest level", g_results.zoom_frames); break;
        case Scenario::Resize: report("window resized every frame", g_results.zoom_frames); break;
    }
    std::printf("peak memory: %.0f MB at the first complete frame, %.0f MB at the end\n", g_results.first_peak_mb,
                peak_rss_mb());
    std::fflush(stdout);
    std::_Exit(0);
}
