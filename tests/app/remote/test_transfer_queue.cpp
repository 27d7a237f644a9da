// The transfer queue's starts and ends with scripted workers, its texts on a
// fake clock, the clash rules of a retry, real workers copying real files,
// and the panel and chip drawn headless.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "app/remote/transfers_panel.hpp"
#include "app/commands/transfers.hpp"
#include "gui/harness.hpp"
#include "settings/store.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempFolder;

// Replaces thread starts with a list, so a test decides when and how each worker ends. A job
// counts as running as soon as its start lands in `started`, and it stays so until finish() sends
// its report. The clock moves only when a test or finish() moves it.
struct Queue : ::testing::Test {
    TransferQueue queue;
    std::vector<WorkerStart> started;
    SteadyTime now = std::chrono::steady_clock::now();
    Ops ops;
    Marks marks;

    Queue() {
        // The whole start is kept, not just its texts, because its report sender is what finish()
        // later uses to end the job.
        queue.launcher = [this](WorkerStart s) { started.push_back(std::move(s)); };
    }
    // The two flags are copy (not move) and retry, so these are first-time copies of one source.
    std::uint64_t add(std::string name = "/src/a") { return queue.add({std::move(name)}, "/dest", true, false); }
    std::size_t running() const {
        return std::count_if(queue.jobs.begin(), queue.jobs.end(), [](const TransferJob& j) {
            return j.status == JobState::Running;
        });
    }
    // The worker of a started job finishes with a report.
    void finish(std::size_t started_index, JobReport r = {}) {
        // at() throws on an index that was never started, so a wrong number fails the test instead
        // of reading past the list. The index counts starts, not jobs: a job that waited gets its
        // place when it starts.
        started.at(started_index).report.send(std::move(r));
        TransferUpkeep up{ops, marks, [] {}, nullptr, now};
        // One update both takes in the report and gives the freed slot to a waiting job, so tests
        // can look at `started` right after finish().
        queue.update(up);
        now += 16ms;
    }
};

TEST_F(Queue, AtOnceLimitFromTheSavedChoice) {
    struct Case {
        std::optional<std::uint8_t> saved;
        // Without a saved choice the limit is 2. Saved values are held to 1 through 8: 0 becomes
        // 1, while 9 and 255 become 8.
        std::size_t limit;
    } cases[] = {{std::nullopt, 2}, {0, 1}, {1, 1}, {3, 3}, {8, 8}, {9, 8}, {255, 8}};
    for (const auto& c : cases) {
        TransferQueue q;
        if (c.saved) q.prefs = TransferPrefs{.at_once = *c.saved};
        // 99 stands for "nothing saved" in the failure message only; no case uses it as a value.
        EXPECT_EQ(q.at_once_limit(), c.limit) << int(c.saved.value_or(99));
    }
}

TEST_F(Queue, IdsCountFromOneAndJobsStartWithinTheLimitOnTheLowestFreeLane) {
    EXPECT_EQ(add(), 1u);
    EXPECT_EQ(add(), 2u);
    EXPECT_EQ(add(), 3u);
    // No preferences are set here, so the limit of 2 applies and the third job stays behind.
    queue.start_waiting(now);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].lane, 1);
    EXPECT_EQ(started[1].lane, 2);
    EXPECT_EQ(queue.jobs[2].status, JobState::Waiting);
    // Lane 0 means no lane; the lanes that are handed out count from 1.
    EXPECT_EQ(queue.jobs[2].lane, 0);
    finish(0);
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2].lane, 1);  // the lane the finished job left
    EXPECT_EQ(queue.jobs[0].status, JobState::Done);
}

TEST_F(Queue, LoweringAtOnceStopsNothingAndWaitsUntilNoneRuns) {
    queue.prefs = TransferPrefs{.at_once = 3};
    for (int i = 0; i < 4; ++i) add();
    queue.start_waiting(now);
    ASSERT_EQ(started.size(), 3u);
    // Three jobs run when the limit falls to 1. The first two ends leave 2 and then 1 running,
    // which still fills the limit, so the fourth job starts only after the third end.
    queue.prefs->at_once = 1;
    finish(0);
    EXPECT_EQ(running(), 2u);
    EXPECT_EQ(started.size(), 3u);
    finish(1);
    EXPECT_EQ(started.size(), 3u);
    finish(2);
    EXPECT_EQ(started.size(), 4u);  // only once none ran
    // Raising it starts waiting jobs in the same frame.
    add();
    add();
    // One job runs and two wait, so a limit of 3 leaves room for both at once.
    queue.prefs->at_once = 3;
    queue.start_waiting(now);
    EXPECT_EQ(running(), 3u);
}

TEST_F(Queue, AHeldJobAtTheFrontBlocksNone) {
    const auto held = add("/held");
    add("/next");
    // The pause is set before the job ever starts. It keeps its place in the queue but is passed
    // over, and the only slot goes to the job behind it.
    queue.find(held)->control->paused = true;
    queue.prefs = TransferPrefs{.at_once = 1};
    queue.start_waiting(now);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].sources, std::vector<std::string>{"/next"});
    queue.find(held)->control->paused = false;  // Resume
    queue.start_waiting(now);
    // Resuming makes the job eligible again but doesn't push out the running one; with a limit of
    // 1 it has to wait for that end.
    EXPECT_EQ(started.size(), 1u);  // no slot yet
    finish(0);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].sources, std::vector<std::string>{"/held"});
}

TEST_F(Queue, CancelRetryAndRemoveAtTheEndOfThePanelFrame) {
    const auto a = add("/a");
    const auto b = add("/b");
    const auto c = add("/c");
    queue.prefs = TransferPrefs{.at_once = 1};
    // Cancel only raises a flag on the job's control. No worker exists to see it and report back,
    // so the end of the panel frame has to close the job itself.
    queue.find(c)->control->stopped = true;  // Cancel on a waiting job
    // The arguments are the job to retry, the job to remove and the time. With neither asked for,
    // the call still ends cancelled waiting jobs and starts the next one.
    queue.finish_panel_frame(std::nullopt, std::nullopt, now);
    EXPECT_EQ(queue.find(c)->status, JobState::Stopped);
    EXPECT_EQ(queue.find(c)->status_text, "Cancelled");
    EXPECT_EQ(queue.find(c)->lane, 0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].sources, std::vector<std::string>{"/a"});

    JobReport failed;
    failed.errors = {"No room."};
    // A report that carries errors ends the job as Failed; the empty report that finish() sends by
    // default ends it as Done.
    finish(0, failed);
    EXPECT_EQ(queue.find(a)->status, JobState::Failed);
    // Retry: a new job at the end with the retry flag and the old plan;
    // the failed one is gone. Remove takes a finished job out.
    queue.find(a)->sync_plan = std::make_shared<const std::vector<SyncItem>>(2);
    // Retry and Remove arrive in the same frame for different jobs, and both must take effect:
    // three jobs, less two, plus the new one, leaves two.
    queue.finish_panel_frame(a, c, now);
    EXPECT_EQ(queue.find(a), nullptr);
    EXPECT_EQ(queue.find(c), nullptr);
    ASSERT_EQ(queue.jobs.size(), 2u);
    const TransferJob& again = queue.jobs.back();
    // Ids 1 to 3 were already given out. The retry gets a fresh one, so an id held for the old job
    // can't come to mean the new one.
    EXPECT_EQ(again.id, 4u);
    EXPECT_TRUE(again.retry);
    EXPECT_EQ(again.items, std::vector<std::string>{"/a"});
    ASSERT_TRUE(again.sync_plan);
    EXPECT_EQ(again.sync_plan->size(), 2u);
    EXPECT_EQ(queue.find(b)->status, JobState::Running);
    // Remove and Retry leave active jobs alone.
    queue.finish_panel_frame(b, b, now);
    EXPECT_NE(queue.find(b), nullptr);
}

TEST_F(Queue, AThreadTheSystemRefusesFailsTheJob) {
    queue.launcher = [](WorkerStart) {
        // std::thread throws this same exception type when no thread can be made. start_waiting()
        // must catch it and turn it into a failed job, or it would escape into the frame loop.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    };
    const auto id = add("/src/report.pdf");
    queue.start_waiting(now);
    const TransferJob& job = *queue.find(id);
    EXPECT_EQ(job.status, JobState::Failed);
    ASSERT_EQ(job.errors.size(), 1u);
    // Only the beginning is compared, because what() adds the system's own wording of the error
    // code, which differs between platforms.
    EXPECT_TRUE(job.errors[0].starts_with("Couldn't start the transfer: no thread")) << job.errors[0];
    EXPECT_TRUE(job.status_text.starts_with("Copy report.pdf to /dest: Couldn't start the transfer: "));
    EXPECT_FALSE(job.report);
}

TEST(TransferTexts, SpeedEtaAndBar) {
    TransferJob job;
    job.status = JobState::Running;
    job.control->total_bytes = 10'000'000;
    // Any start will do for the clock, as only the differences between samples count.
    SteadyTime t{};
    Progress::sample(job, t);
    job.control->bytes_done = 1'000'000;
    Progress::sample(job, t + 400ms);
    EXPECT_FALSE(job_speed(job));  // under half a second
    EXPECT_FALSE(Progress::eta(job));
    // Sizes use steps of 1024: 1,000,000 / 1024 is 976.6 KB and 10,000,000 / 1,048,576 is 9.5 MB.
    // Speed and time left are dropped from the text while they are unknown.
    EXPECT_EQ(transfer_bar_text(job), "976.6 KB of 9.5 MB");
    job.control->bytes_done = 2'000'000;
    Progress::sample(job, t + 1s);
    ASSERT_TRUE(job_speed(job));
    // 2,000,000 bytes in the second between the oldest and newest sample. The 8,000,000 still
    // missing at that speed give the 4 seconds below.
    EXPECT_DOUBLE_EQ(*job_speed(job), 2'000'000.0);
    ASSERT_TRUE(Progress::eta(job));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*Progress::eta(job)).count(), 4);
    EXPECT_EQ(transfer_bar_text(job), "1.9 MB of 9.5 MB \u00B7 1.9 MB/s \u00B7 4 s left");

    // A stall past five seconds keeps two samples: 0 B/s, no time left.
    Progress::sample(job, t + 7s);
    // The two samples are six seconds apart, so age alone would leave one. A second one is kept
    // because a speed needs two points, and without it a stall would show no speed instead of 0
    // B/s.
    Progress::sample(job, t + 13s);
    EXPECT_EQ(job.samples.size(), 2u);
    ASSERT_TRUE(job_speed(job));
    EXPECT_EQ(*job_speed(job), 0.0);
    // At speed 0 a remaining time would mean a division by zero, so there is none.
    EXPECT_FALSE(Progress::eta(job));
    EXPECT_EQ(transfer_bar_text(job), "1.9 MB of 9.5 MB \u00B7 0 B/s");

    // Paused: the ring empties, and after a resume half a second passes
    // before a speed shows again.
    job.control->paused = true;
    Progress::sample(job, t + 14s);
    EXPECT_TRUE(job.samples.empty());
    EXPECT_EQ(transfer_bar_text(job), "Paused \u00B7 1.9 MB of 9.5 MB");
    job.control->paused = false;
    Progress::sample(job, t + 15s);
    // Only 300 ms lie between the samples since the resume. Had the ring kept its older ones, the
    // pause would have counted as slow transfer.
    Progress::sample(job, t + 15s + 300ms);
    EXPECT_FALSE(job_speed(job));

    job.control->measuring = true;
    EXPECT_EQ(transfer_bar_text(job), "Counting\u2026");
    // `measuring` is still set here, which shows the order of precedence: stopping hides counting,
    // and counting hides the byte counts.
    job.control->stopped = true;
    EXPECT_EQ(transfer_bar_text(job), "Stopping\u2026");

    // Everything arrived: no time left; a total of 0 shows 0 B twice.
    TransferJob all;
    all.control->total_bytes = 100;
    all.control->bytes_done = 100;
    Progress::sample(all, t);
    Progress::sample(all, t + 1s);
    EXPECT_FALSE(Progress::eta(all));
    TransferJob empty;
    EXPECT_EQ(transfer_bar_text(empty), "0 B of 0 B");

    EXPECT_EQ(speed_text(std::nan("")), "0 B/s");
    EXPECT_EQ(speed_text(-5), "0 B/s");
    // The value is held to 64 bits before it is formatted: 2^64 bytes / 2^50 bytes per PB is
    // 16384.
    EXPECT_EQ(speed_text(1e30), "16384.0 PB/s");  // the largest count there is
    // The fraction is cut, not rounded; rounding would give 1024 and tip the text over to the next
    // unit.
    EXPECT_EQ(speed_text(1023.9), "1023 B/s");
}

TEST(TransferTexts, SummariesChipAndEditedFiles) {
    TransferJob one;
    one.items = {"/home/u/report.pdf"};
    one.destination = "/mnt/x";
    EXPECT_EQ(transfer_job_summary(one), "Copy report.pdf to /mnt/x");
    one.items = {"/a", "/b", "/c"};
    one.copy = false;
    EXPECT_EQ(transfer_job_summary(one), "Move 3 items to /mnt/x");
    // A sync plan decides the wording before the copy flag does: `copy` is still false here, yet
    // the text says Sync and names both sides.
    one.sync_plan = std::make_shared<const std::vector<SyncItem>>(1);
    one.items = {"/l"};
    EXPECT_EQ(transfer_job_summary(one), "Sync 1 item: /l and /mnt/x");

    TransferQueue q;
    EXPECT_FALSE(transfers_chip_text(q));
    q.add({"/a"}, "/b", true, false);
    q.add({"/a"}, "/b", true, false);
    q.jobs[1].status = JobState::Failed;
    // The first number counts jobs that are waiting or running. Failed jobs are counted apart, so
    // two jobs read as 1 and 1.
    EXPECT_EQ(*transfers_chip_text(q), "Transfers: 1 \u00B7 1 failed");
    q.jobs[0].status = JobState::Running;
    SteadyTime t{};
    Progress::sample(q.jobs[0], t);
    // 2048 bytes in the second between the samples give the 2.0 KB/s in the chip.
    q.jobs[0].control->bytes_done = 2048;
    Progress::sample(q.jobs[0], t + 1s);
    q.edited_files = {EditedFile{"sftp://h/a.txt", "/tmp/x/a.txt"}};
    EXPECT_EQ(*transfers_chip_text(q), "Transfers: 1 \u00B7 2.0 KB/s \u00B7 1 failed \u00B7 editing 1");
    // With no active job left, the count and the speed both go, while failures and edited files
    // keep the chip in view.
    q.jobs[0].status = JobState::Done;
    EXPECT_EQ(*transfers_chip_text(q), "Transfers \u00B7 1 failed \u00B7 editing 1");
    EXPECT_EQ(transfers_header_counts(q), "0 running \u00B7 0 waiting");

    EditedFile f{"sftp://h/a", "/tmp/a"};
    // The rows also fix the precedence: a problem hides the number of sends, and a send under way
    // hides the last problem.
    const std::pair<EditedFile, std::string> states[] = {
        {f, "Open; nothing saved yet"},
        {EditedFile{.times_sent = 1}, "Saved to the server once"},
        {EditedFile{.times_sent = 3}, "Saved to the server 3 times"},
        {EditedFile{.last_problem = "refused", .times_sent = 3}, "refused"},
        {EditedFile{.last_problem = "refused", .sending = true}, "Sending\u2026"},
    };
    for (const auto& [file, text] : states) EXPECT_EQ(edited_file_state(file), text);
}

// Waits for the worker's question on the test's side.
ClashQuestion next_question(Receiver<ClashQuestion>& rx) {
    // Polls for about five seconds, so a question that never comes ends in an error instead of a
    // test that hangs.
    for (int i = 0; i < 5000; ++i) {
        if (auto q = rx.try_recv()) return std::move(*q);
        std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no question came");
}

TEST(RetryClashes, ArrivedFilesAreSkippedAndFoldersMergeUnasked) {
    auto [tx, rx] = make_channel<ClashQuestion>();
    ClashAsker asker{std::move(tx), ClashChoice::Merge, std::nullopt};
    // The sizes match and the times are two seconds apart, which still counts as arrived; some
    // file systems store times only to two seconds.
    const ClashFacts arrived{.source = "/a", .destination = "/b", .source_size = 5, .destination_size = 5,
                             .source_modified = 100, .destination_modified = 102};
    EXPECT_EQ(ask_transfer_clash(asker, true, arrived), ClashChoice::Skip);
    ClashFacts folders = arrived;
    folders.source_is_dir = folders.destination_is_dir = true;
    EXPECT_EQ(ask_transfer_clash(asker, true, folders), ClashChoice::Merge);
    // Neither call above may have sent a question. Nobody was there to answer, so a question would
    // also have blocked the call.
    EXPECT_FALSE(rx.try_recv());

    // Three seconds apart, another size, or no time: asked; a closed
    // answer stops the job.
    ClashFacts later = arrived;
    later.destination_modified = 103;
    ClashFacts bigger = arrived;
    bigger.destination_size = 6;
    ClashFacts untimed = arrived;
    untimed.destination_modified.reset();
    for (const ClashFacts& f : {later, bigger, untimed}) {
        // Asking blocks until the reply comes, so a second thread must answer. The `false` keeps
        // the answer from covering later files, which is why each of the three cases asks again.
        std::thread answer([&] { next_question(rx).reply.send(ClashAnswer{ClashChoice::Replace, false}); });
        EXPECT_EQ(ask_transfer_clash(asker, true, f), ClashChoice::Replace);
        answer.join();
    }
    // Not a retry: an arrived-looking file is asked too.
    std::thread answer([&] { next_question(rx).reply.send(ClashAnswer{ClashChoice::KeepBoth, true}); });
    // Shares the question channel with the first asker, so the same receiver sees its questions,
    // but starts with no choice made in advance.
    ClashAsker plain{asker.questions, std::nullopt, std::nullopt};
    EXPECT_EQ(ask_transfer_clash(plain, false, arrived), ClashChoice::KeepBoth);
    answer.join();
    // No thread is waiting to answer here. The call returns only because the previous answer was
    // given with `true`, for all that follow.
    EXPECT_EQ(ask_transfer_clash(plain, false, bigger), ClashChoice::KeepBoth);  // kept for all
}

// Real workers on real files: a copy, then a retry of it that finds every
// file arrived and asks nothing; a retried move of sources that are gone.
TEST(TransferWorkers, CopyThenRetryAsksNothing) {
    TempFolder tmp;
    fs::create_directories(tmp.path() / "src/sub");
    fs::create_directories(tmp.path() / "dest");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // worker reads it.
    std::ofstream(tmp.path() / "src/sub/a.txt") << "alpha";
    std::ofstream(tmp.path() / "src/b.txt") << "beta";
    TransferQueue queue;
    Ops ops;
    Marks marks;
    // Plays the part of the frame loop, since reports are taken in only by update(). It gives up
    // after about ten seconds.
    auto run_until_idle = [&] {
        for (int i = 0; i < 1000; ++i) {
            TransferUpkeep up{ops, marks, [] {}, nullptr, std::chrono::steady_clock::now()};
            queue.update(up);
            if (std::none_of(queue.jobs.begin(), queue.jobs.end(), [](const TransferJob& j) { return j.active(); }))
                return;
            // Nobody answers questions in this test, so one that waits fails it at once. The
            // assertion leaves only this lambda; the test body goes on to its own checks.
            ASSERT_FALSE(ops.clash_question && ops.clash_question->waiting) << "a question was asked";
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the job didn't end";
    };
    const std::string dest = tmp.str() + "/dest";
    queue.add({tmp.str() + "/src/sub", tmp.str() + "/src/b.txt"}, dest, true, false);
    queue.start_waiting(std::chrono::steady_clock::now());
    run_until_idle();
    ASSERT_EQ(queue.jobs[0].status, JobState::Done) << queue.jobs[0].status_text;
    EXPECT_TRUE(fs::exists(tmp.path() / "dest/sub/a.txt"));
    // The count is of the sources given to add(), a folder and a file, not of the files found
    // inside them.
    EXPECT_TRUE(queue.jobs[0].status_text.starts_with("Copied 2 items to " + dest)) << queue.jobs[0].status_text;

    // As if it had been stopped once everything was there: Retry finds
    // every file arrived.
    queue.jobs[0].status = JobState::Stopped;
    queue.finish_panel_frame(queue.jobs[0].id, std::nullopt, std::chrono::steady_clock::now());
    // The retry took the old job's place: one entry went and one was added.
    ASSERT_EQ(queue.jobs.size(), 1u);
    ASSERT_TRUE(queue.jobs.back().retry);
    run_until_idle();
    EXPECT_EQ(queue.jobs.back().status, JobState::Done) << queue.jobs.back().status_text;

    // A retried move whose sources are all gone: nothing to do, Done.
    const auto id = queue.add({tmp.str() + "/gone"}, dest, false, true);
    queue.start_waiting(std::chrono::steady_clock::now());
    run_until_idle();
    EXPECT_EQ(queue.find(id)->status, JobState::Done);
    EXPECT_EQ(queue.find(id)->status_text, "");
}

TEST(TransferWorkers, ARetriedMoveKeepsTheSourcesThatAreStillThere) {
    // The root folder is there on any Unix-like system, so the test needs no files of its own.
    EXPECT_EQ(keep_existing_sources({"/", "/no/such/thing"}), std::vector<std::string>{"/"});
}

// The panel and chip drawn headless: rows of every state, the header's
// buttons, the chip's toggle.
struct PanelHost final : gui::Application {
    TransferQueue queue;
    void update(gui::Frame&) override {
        // The page is pinned to the corner at a fixed size, so that the test can click the chip by
        // plain coordinates.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 600));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        transfers_chip(queue);
        transfers_slot(queue, Rect{0, 40, 1200, 600}, std::chrono::steady_clock::now());
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

ImGuiWindow* window_named_like(gui::Harness& h, std::string_view part) {
    // Dear ImGui builds a child window's name from its parent's name, its own and an id, so only a
    // part can be matched. The list also keeps windows that are no longer drawn; a hit means the
    // window was drawn at some time.
    for (ImGuiWindow* w : h.context()->Windows)
        if (std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

TEST(TransfersPanel, DrawsEveryStateAndTheChipToggles) {
    gui::Harness h(1200, 600);
    PanelHost host;
    // Accepts each start and drops it: the jobs take the Running state for drawing, but no thread
    // is made and no file touched.
    host.queue.launcher = [](WorkerStart) {};
    h.set_app(&host);
    h.frames(2);
    EXPECT_FALSE(host.queue.open);
    EXPECT_FALSE(window_named_like(h, "/transfers_"));

    for (int i = 0; i < 5; ++i) host.queue.add({"/src/f" + std::to_string(i)}, "/dest", true, false);
    // With two at once, jobs 0 and 1 run; the lines below put the other three into the held,
    // failed and stopped states by hand. The height of 40 is too small on purpose.
    host.queue.prefs = TransferPrefs{.at_once = 2, .panel_height = 40.0f};
    host.queue.start_waiting(std::chrono::steady_clock::now());
    host.queue.jobs[2].control->paused = true;
    host.queue.jobs[3].status = JobState::Failed;
    host.queue.jobs[3].errors = {"No room on the server."};
    host.queue.jobs[4].status = JobState::Stopped;
    host.queue.edited_files = {EditedFile{"sftp://h/notes.txt", "/tmp/e/notes.txt"}};
    h.frames(2);
    // The chip at the top left opens the panel.
    h.click(20, 8);
    h.frames(2);
    EXPECT_TRUE(host.queue.open);
    ImGuiWindow* panel = window_named_like(h, "/transfers_");
    ASSERT_TRUE(panel);
    EXPECT_FLOAT_EQ(panel->Size.y, kTransfersMinHeight);  // a saved height under the least is raised
    // The raised height is also written back to the preferences, so the next save stores a usable
    // one.
    EXPECT_FLOAT_EQ(host.queue.prefs->panel_height, kTransfersMinHeight);
    EXPECT_TRUE(window_named_like(h, "/transfer-rows_"));
}

}  // namespace
}  // namespace quill
