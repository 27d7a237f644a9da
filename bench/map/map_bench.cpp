// Times the map engine on a generated tree of 1,000,000 files: laying out
// the root, building the overview tile of a 1,600 x 900 view, rastering it
// on the CPU, and a burst of superseded builds on the tile pool against a
// thread per build. Prints the median of several runs of each.
//
//   bench_map [files]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "scan/synthetic.hpp"
#include "map/tiles.hpp"

using namespace quill;

namespace {

// Builds a synthetic file tree and times the stages of drawing it as a treemap, from the layout
// through tile building to the CPU raster. One TileJob carries the root, view, colour function and
// layout cache through the tile sections, and their order matters: the cold builds leave behind
// the cache that the warm builds and the raster's rectangles then use. The closing burst makes its
// own channel and cache for each strategy and runs until a message arrives. Timings are printed as
// they are found, with a verdict where a target is given.
double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Runs the body one call after another, counts the first call like the rest, and picks the middle
// time: with 9 runs, index 4 of the sorted list. Needs at least one run, since an empty list has
// no middle.
double median_ms(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t = std::chrono::steady_clock::now();
        body();
        times.push_back(ms_since(t));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A target of 0 means there is none, and the line is then printed without a verdict. A time equal
// to the target counts as missed.
void report(const char* what, double ms, double target) {
    if (target > 0) std::printf("%-44s %9.2f ms   (target %g ms: %s)\n", what, ms, target, ms < target ? "met" : "MISSED");
    else std::printf("%-44s %9.2f ms\n", what, ms);
}

// The returned function holds its colour table through a shared pointer, so the table lives as
// long as any copy of the function does, including copies held by jobs on other threads.
std::shared_ptr<const TileColourFn> type_colours() {
    auto colours = std::make_shared<ExtColourMap>();
    const char* exts[] = {"rs", "txt", "png", "jpg", "mp4", "dll", "exe", "zip", "json", "js", "pdf", "gguf"};
    for (std::size_t i = 0; i < std::size(exts); ++i) colours->emplace(exts[i], palette_colour(exts[i], i, false));
    auto caps = std::make_shared<TileColourCaptures>();
    caps->ext_colours = *colours;
    return std::make_shared<const TileColourFn>([caps](const ScanNode& n, std::span<const std::uint32_t> p) {
        return tile_colour(*caps, n, p);
    });
}

// Waits for one message, polling like the interface thread does.
std::optional<TileMessage> wait_message(Receiver<TileMessage>& rx) {
    for (;;) {
        if (auto m = rx.try_recv()) return m;
        // The pause sets the resolution of the burst timings: a message can lie in the channel for
        // about 0.2 ms before it is seen.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const auto t0 = std::chrono::steady_clock::now();
    auto root = std::make_shared<const ScanNode>(synthetic_tree(files));
    std::printf("tree of %llu files (%zu children at the root) made in %.0f ms\n",
                static_cast<unsigned long long>(root->files), root->children.size(), ms_since(t0));

    const MapRect view{0, 0, 1600, 900};
    report("root layout, whole", median_ms(9, [&] { squarify(*root, view, 0, nullptr); }), 50);
    report("root layout, cut at one pixel", median_ms(9, [&] { squarify(*root, view, 1.0, nullptr); }), 0);

    ScanNode flat;
    flat.name = "flat";
    flat.is_dir = true;
    for (std::uint64_t i = 0; i < files; ++i) {
        ScanNode f;
        f.name = "f" + std::to_string(i);
        // Scatters the sizes in a repeatable way, within 1 to 1,000,000 so that no file is empty:
        // i = 0 gives 1, and i = 1 gives 2654435761 % 1000000 + 1 = 435762.
        f.size = 1 + (i * 2654435761u) % 1000000;
        f.files = 1;
        flat.size += f.size;
        flat.children.push_back(std::move(f));
    }
    // Puts the largest children first, before the clock starts, so the sort is no part of the
    // layout time.
    std::stable_sort(flat.children.begin(), flat.children.end(),
                     [](const ScanNode& a, const ScanNode& b) { return a.size > b.size; });
    report("flat folder of all files, whole layout", median_ms(5, [&] { squarify(flat, view, 0, nullptr); }), 0);

    TileJob job;
    job.root = root;
    job.focus_rect = view;
    job.area = view;
    job.scale = 1;
    job.colour_fn = type_colours();
    job.look = look_values(Settings{});
    job.cache = std::make_shared<LayoutCache>(root);
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    std::size_t instances = 0;
    const double build = median_ms(7, [&] {
        job.cache = std::make_shared<LayoutCache>(root);  // a cold cache, as after a new scan
        instances = build_tile(job)->tile.instances->size();
    });
    report("overview tile 1600 x 900, cold cache", build, 100);
    // Has to follow the cold runs: job.cache is still the one the last of them used.
    report("overview tile 1600 x 900, warm cache", median_ms(7, [&] { build_tile(job); }), 0);
    std::printf("  %zu instances\n", instances);

    // The raster alone, over the rectangles a build hands it: files shaded,
    // folder areas flat in the Modern style and shaded in the Classic one.
    auto rects_for = [&](bool modern) {
        std::vector<CpuRect> rects;
        double pixels = 0;
        CushionWalk walk{view, [&](const MapCell& c) {
                             rects.push_back(
                                 CpuRect{c.rect, c.cushion, Rgba{200, 120, 90, 255}, modern && c.node->is_dir});
                             // A folder's area and the cells inside it are both added in full, so
                             // the ratio tells how often the same pixel is covered: a sum of
                             // 2,880,000 over the view's 1,440,000 pixels prints 2.0.
                             pixels += c.rect.area();
                             return true;
                         },
                         1.0, job.cache.get(), 0.91};
        Cushion cushion;
        NodePath path;
        visit_cushions(walk, *root, view, cushion, 0.38, path);
        std::printf("  %zu rectangles, %.1f times the image's pixels\n", rects.size(), pixels / view.area());
        return rects;
    };
    // Gathered once ahead of the timing, so the runs below measure the raster without the walk.
    const auto modern_rects = rects_for(true);
    report("CPU raster, Modern",
           median_ms(7, [&] { render_cpu_tiles(view, 1, Rgba{0, 0, 0, 255}, job.look, modern_rects); }), 50);
    Settings classic;
    classic.tile_style = TileStyle::Classic;
    const TileLookValues classic_look = look_values(classic);
    const auto classic_rects = rects_for(false);
    report("CPU raster, Classic",
           median_ms(7, [&] { render_cpu_tiles(view, 1, Rgba{45, 45, 45, 255}, classic_look, classic_rects); }), 50);

    // Fast zooming: 300 builds superseded at once, then the one that serves.
    constexpr int kBurst = 300;
    // Times one strategy from the first build requested to the first message received. All builds
    // of a burst share one layout cache, and each burst starts with a new one.
    auto burst = [&](bool pool) {
        auto [tx, rx] = make_channel<TileMessage>();
        TileContext ctx;
        ctx.root = root;
        ctx.colour_fn = job.colour_fn;
        ctx.look = job.look;
        ctx.cache = std::make_shared<LayoutCache>(root);
        ctx.sender = tx;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBurst; ++i) {
            const double scale = 1 + i * 0.01;
            // The area shrinks as the scale grows, so each build covers 1600 x 900 pixels: at i =
            // 100 the scale is 2 and the area 800 x 450.
            const MapRect area{0, 0, 1600 / scale, 900 / scale};
            if (pool) {
                spawn_tile_build(TileKind::Detail, i, view, scale, area, {}, 1, ctx).cancel_build();
            } else {
                auto j = std::make_shared<TileJob>(job);
                // Copying the job copies only the pointer to its cancel flag. Without a flag of
                // its own, cancelling this build would cancel the others too, the final one
                // included.
                j->cancel = std::make_shared<std::atomic<bool>>(false);
                j->scale = scale;
                j->area = area;
                j->cache = ctx.cache;
                // The thread owns its share of the job and a copy of the sender, because it is
                // detached and can outlive this function.
                std::thread([j, tx = ctx.sender] { run_tile_job(*j, tx, {}); }).detach();
                j->cancel->store(true);
            }
        }
        if (pool) {
            spawn_tile_build(TileKind::Detail, kBurst, view, 1, view, {}, 1, ctx);
        } else {
            auto j = std::make_shared<TileJob>(job);
            j->cancel = std::make_shared<std::atomic<bool>>(false);
            j->cache = ctx.cache;
            std::thread([j, tx = ctx.sender] { run_tile_job(*j, tx, {}); }).detach();
        }
        wait_message(rx);
        return ms_since(start);
    };
    report("300 superseded builds + 1, tile pool", burst(true), 0);
    report("300 superseded builds + 1, thread per build", burst(false), 0);
    std::printf("  tile pool: %zu threads\n", tile_pool_threads());
    // Superseded builds may still be finishing: end without running static
    // destructors under them.
    std::fflush(stdout);
    // _Exit doesn't write out buffered output, which is why the flush comes first.
    std::_Exit(0);
}
