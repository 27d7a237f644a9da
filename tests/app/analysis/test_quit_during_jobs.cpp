// Quitting while a side panel job runs: the window's quit (its exit hook,
// then the application goes) stops each job and waits until it has ended,
// so no worker still works while the objects it was started from go. Each
// job is paused mid-work through the job steps' hook, then the window quits,
// thirty times for each kind: the duplicate search, the sequence search and
// the size count of a large folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/app.hpp"
#include "base/job_steps.hpp"
#include "gui/harness.hpp"
#include "support/map_trees.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::file_node;
using testing::folder_node;

// Holds the first worker that reaches a step of the job's kind until the
// quitting window says it waits for its jobs (or the test lets it go).
class PausedJob {
public:
    explicit PausedJob(JobStep kind) : kind_(kind) {
        set_job_step_hook([this](JobStep step) { at(step); });
    }
    ~PausedJob() {
        release();
        set_job_step_hook({});
    }
    // Waits until a worker is held; false after ten seconds.
    bool wait_held() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return held_; });
    }
    bool released() {
        std::lock_guard guard(lock_);
        return released_;
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void at(JobStep step) {
        if (step == JobStep::QuitWaits) return release();
        if (step != kind_) return;
        std::unique_lock guard(lock_);
        if (held_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return released_; });
    }
    JobStep kind_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

struct Kind {
    const char* name;
    JobStep step;
    std::function<void(App&, const fs::path&)> start;
    friend void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }
};

class QuitDuringJobs : public ::testing::TestWithParam<Kind> {
protected:
    // Files with copies for the duplicate search.
    testing::TempFolder files_{"quill-quit-jobs"};
    void SetUp() override {
        const std::string same(200'000, 'a');
        for (const char* name : {"a1.bin", "a2.bin", "a3.bin", "b1.bin"})
            std::ofstream(files_.path() / name, std::ios::binary) << same;
    }
};

TEST_P(QuitDuringJobs, TheQuitWaitsForTheJobThirtyTimesOver) {
    const Kind& kind = GetParam();
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        gui::Harness harness;
        std::unique_ptr<App> app = App::create(AppStart{});
        app->admin.prompt_pending = false;
        app->switch_workspace(Workspace::Analysis);
        harness.set_app(app.get());
        PausedJob paused(kind.step);
        kind.start(*app, files_.path());
        harness.frame();
        ASSERT_TRUE(paused.wait_held()) << "the job never reached its step";
        // The window's quit, on a thread of its own as the worker is held.
        std::atomic<bool> released_in_time{false};
        std::thread quit([&] {
            app->exit_hook();
            released_in_time = paused.released();
            harness.set_app(nullptr);
            app.reset();
        });
        quit.join();
        EXPECT_TRUE(released_in_time) << "the quit ended while the " << kind.name << " was still working";
        if (!released_in_time) paused.release();
        if (::testing::Test::HasFailure()) break;
    }
}

std::vector<ScanNode> many_files(int count) {
    std::vector<ScanNode> files;
    for (int i = 0; i < count; ++i) files.push_back(file_node("f" + std::to_string(i) + ".dat", 2048));
    return files;
}

void install(App& app, ScanNode root, std::string path) {
    auto tree = std::make_shared<const ScanNode>(std::move(root));
    install_analysis(app, Analysis{.root_path = std::move(path), .tree = tree, .ext_stats = extension_stats(*tree)});
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, QuitDuringJobs,
    ::testing::Values(
        Kind{"duplicate search", JobStep::DuplicateFile,
             [](App& app, const fs::path& files) {
                 std::vector<ScanNode> copies;
                 for (const char* name : {"a1.bin", "a2.bin", "a3.bin", "b1.bin"}) copies.push_back(file_node(name, 200'000));
                 install(app, folder_node(files.filename().string(), std::move(copies)), files.string());
                 app.analysis.dupe_min_size = 1;
                 start_duplicates(app);
             }},
        Kind{"sequence search", JobStep::SequenceFolder,
             [](App& app, const fs::path&) {
                 std::vector<ScanNode> frames;
                 for (int n = 1001; n <= 1012; ++n) frames.push_back(file_node("render." + std::to_string(n) + ".exr", 100));
                 install(app, folder_node("root", {folder_node("shots", std::move(frames)), file_node("notes.txt", 1)}), "/r");
                 start_sequences(app);
             }},
        Kind{"size count", JobStep::SizeFolder,
             [](App& app, const fs::path&) {
                 install(app, folder_node("many", {folder_node("a", many_files(30'000)), folder_node("b", many_files(30'000))}),
                         "/many");
                 app.analysis.side_tab = SideTab::Sizes;
             }}),
    [](const ::testing::TestParamInfo<Kind>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

}  // namespace
}  // namespace quill
