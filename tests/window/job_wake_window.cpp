// The real window loop (it sleeps until something happens) with the pointer
// left still: once a scan of a small folder has finished, part2.dat is
// deleted permanently, as Shift+Delete and its confirmation do, and a frame
// showing the outcome (no job running, the file gone from the tree and the
// map) must come within 0.5 s of the job's start, with no input at all.
//   job_wake_window OUTPUT_FOLDER
// Once the outcome is shown it writes OUTPUT_FOLDER/shown and waits (the
// loop asleep on that frame) for OUTPUT_FOLDER/taken from the script that
// takes the screenshot, at most 20 s.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/state.hpp"
#include "app/app.hpp"
#include "app/commands/fileop_start.hpp"
#include "gui/frame.hpp"
#include "gui/window.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDeadline = 500ms;

void put(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

bool tree_holds(const quill::ScanNode* root, const std::string& name) {
    if (!root) return false;
    for (const auto& child : root->children)
        if (child.name == name) return true;
    return false;
}

// What the frames saw, shared with the watchdog that ends the run at the
// deadline.
struct Outcome {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<Clock::time_point> started, shown;
};

struct Probe final : quill::gui::Application {
    std::unique_ptr<quill::App> app;
    fs::path root;
    std::string out;
    Outcome& outcome;
    enum class Step { Scanning, Deleting, Shown } step = Step::Scanning;
    std::optional<Clock::time_point> last_frame;
    static constexpr auto kIdle = 300ms;

    Probe(std::unique_ptr<quill::App> a, fs::path r, std::string o, Outcome& oc)
        : app(std::move(a)), root(std::move(r)), out(std::move(o)), outcome(oc) {}

    bool outcome_in_place() {
        auto& page = quill::analysis_page(*app);
        return !app->ops.running && !tree_holds(page.shown_tree(), "part2.dat");
    }

    void update(quill::gui::Frame& frame) override {
        // Checked before this frame is drawn: what holds now is what the
        // frame shows.
        if (step == Step::Deleting && outcome_in_place()) {
            std::lock_guard g(outcome.lock);
            outcome.shown = Clock::now();
            step = Step::Shown;
            outcome.changed.notify_all();
            // The loop sleeps on this frame: the script takes its picture.
            std::ofstream(out + "/shown") << "shown\n";
        }
        const bool idle = last_frame && frame.now - *last_frame >= kIdle - 10ms;
        last_frame = frame.now;
        app->update(frame);
        // Once the scan is over, the delete starts at the end of a frame
        // that only the probe's own delayed request brought: the loop had
        // been idle, as when the user confirms a delete in the dialog and
        // then leaves the pointer still.
        if (step == Step::Scanning && scan_over()) {
            if (idle) start_delete();
            else frame.request_repaint_after(kIdle);
        }
    }

    bool scan_over() {
        auto& page = quill::analysis_page(*app);
        return !page.scan && tree_holds(page.shown_tree(), "part2.dat");
    }

    void start_delete() {
        quill::DeleteRequest request;
        request.items = {(root / "part2.dat").string()};
        request.total_bytes = 3u << 20;
        request.file_count = 1;
        request.command = quill::ItemCommand::DeletePermanently;
        quill::request_delete(*app, request);
        quill::confirm_delete(*app);
        std::lock_guard g(outcome.lock);
        outcome.started = Clock::now();
        step = Step::Deleting;
        outcome.changed.notify_all();
    }

    void save(quill::SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
    bool final_save_wanted() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: job_wake_window OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("quill-job-wake-" + std::to_string(rd()));
    put(root / "part1.dat", 5u << 20);
    put(root / "part2.dat", 3u << 20);
    put(root / "notes/readme.txt", 20'000);

    Outcome outcome;
    // Ends the run when the outcome wasn't shown by the deadline: a quit
    // event draws no frame.
    std::thread watchdog([&] {
        std::unique_lock g(outcome.lock);
        outcome.changed.wait_for(g, 60s, [&] { return outcome.started.has_value(); });
        if (!outcome.started) return;
        const bool shown =
            outcome.changed.wait_until(g, *outcome.started + kDeadline, [&] { return outcome.shown.has_value(); });
        g.unlock();
        if (shown) {
            const auto until = Clock::now() + 20s;
            while (!fs::exists(out + "/taken") && Clock::now() < until) std::this_thread::sleep_for(50ms);
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });

    quill::gui::WindowOptions options;
    options.title = "Quillaton";
    options.inner_width = 1280;
    options.inner_height = 820;
    auto error = quill::gui::run_window("quillaton", options, [&](quill::gui::CreationContext& cc) {
        quill::AppStart start;
        start.renderer = cc.renderer;
        auto app = quill::App::create(start);
        app->admin.prompt_pending = false;
        app->switch_workspace(quill::Workspace::Analysis);
        app->analysis.scan_text = root.string();
        quill::start_scan(*app);
        return std::make_unique<Probe>(std::move(app), root, out, outcome);
    });
    watchdog.join();

    int status = 0;
    if (error) {
        std::fprintf(stderr, "the window failed: %s\n", error->text.c_str());
        status = 1;
    } else if (!outcome.started) {
        std::fprintf(stderr, "the scan never finished\n");
        status = 1;
    } else if (!outcome.shown) {
        std::fprintf(stderr, "the deleted file was still shown %lld ms after the delete started (no input came)\n",
                     static_cast<long long>(kDeadline.count()));
        status = 1;
    } else {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*outcome.shown - *outcome.started).count();
        std::printf("the outcome was shown %lld ms after the delete started\n", static_cast<long long>(ms));
        if (fs::exists(root / "part2.dat")) {
            std::fprintf(stderr, "part2.dat is still on the disk\n");
            status = 1;
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    std::fflush(nullptr);
    std::_Exit(status);
}
