// The transfer upkeep with fake jobs on real channels: status texts, jobs
// whose worker vanished, name-clash questions lent one at a time, the Undo
// list and the bound on finished jobs.
#include <gtest/gtest.h>

#include <thread>

#include "app/commands/transfers.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Plays every part around the queue: the tests act as workers through the channel ends they hold,
// call run() for one upkeep pass, and look at the jobs, `ops`, `marks` and `reloads` it changed.
struct Upkeep : ::testing::Test {
    TransferQueue queue;
    // Workers the queue started; the test plays them.
    std::vector<WorkerStart> started;
    Upkeep() {
        // Starting a job only records it here, so no worker thread runs and a test decides when a
        // job reports.
        queue.launcher = [this](WorkerStart s) { started.push_back(std::move(s)); };
    }
    Ops ops;
    Marks marks;
    int reloads = 0;
    // Moves on by 16 ms a pass in run(), so job times follow the test and not the real clock.
    SteadyTime now = std::chrono::steady_clock::now();
    std::uint64_t next_id = 1;

    // One pass of the upkeep. Reports and questions sent before it are seen in it; a test that
    // changes something afterwards has to call it again.
    void run() {
        TransferUpkeep up{ops, marks, [this] { ++reloads; }, nullptr, now};
        queue.update(up);
        now += 16ms;
    }
    // A running job with its report channel; the sender stands for the worker.
    Sender<JobReport> add_running(std::vector<std::string> items = {"/src/x.txt"}, bool copy = true) {
        auto [tx, rx] = make_channel<JobReport>();
        TransferJob job;
        job.id = next_id++;
        job.items = std::move(items);
        job.destination = "/dest";
        job.copy = copy;
        job.status = JobState::Running;
        job.started = now;
        job.report = std::move(rx);
        queue.jobs.push_back(std::move(job));
        return tx;
    }
    // Gives the last added job a question channel.
    Sender<ClashQuestion> add_question_channel() {
        auto [tx, rx] = make_channel<ClashQuestion>();
        queue.jobs.back().question = QuestionSlot{std::move(rx), std::nullopt};
        return tx;
    }
};

TEST(TransferStatusText, Table) {
    struct Case {
        std::size_t done;
        std::uint64_t skipped;
        bool stopped, copy;
        // The number of items in the sync plan; without a value the job is an ordinary copy or
        // move.
        std::optional<std::size_t> sync;
        std::vector<std::string> errors;
        std::uint64_t bytes;
        std::optional<std::chrono::nanoseconds> elapsed;
        std::string text;
    } cases[] = {
        {1, 0, false, true, {}, {}, 0, std::nullopt, "Copied to /backup"},
        {1, 0, false, true, {}, {}, 2048, 2s, "Copied to /backup (2.0 KB in 2 s, 1.0 KB/s)"},
        {1, 0, false, true, {}, {}, 0, 2s, "Copied to /backup"},          // no bytes, no brackets
        {1, 0, false, true, {}, {}, 2048, std::nullopt, "Copied to /backup"},  // never started
        {3, 1, false, false, {}, {}, 0, std::nullopt, "Moved 3 items to /backup; 1 item skipped"},
        {0, 2, true, true, {}, {}, 0, std::nullopt, "2 items skipped; stopped"},
        {0, 0, true, true, {}, {}, 0, std::nullopt, "Stopped"},
        {1, 0, false, true, 1, {}, 0, std::nullopt, "Synced 1 item"},
        {2, 0, false, true, 2, {}, 0, std::nullopt, "Synced 2 items"},
        {2, 1, true, true, {}, {"Disk full.", "No access."}, 10, 1s, "Copy 2 items to /backup: Disk full. No access."},
        {1, 0, false, true, {}, {}, 1000, 0ns, "Copied to /backup (1000 B in 0 s, 976.6 KB/s)"},  // at least 1 ms
    };
    for (const auto& c : cases) {
        TransferJob job;
        // The count in the text comes from the report and not from this list: the row with 3 done
        // says "Moved 3 items" though the list has two.
        job.items = c.sync ? std::vector<std::string>{"/a"} : std::vector<std::string>{"/x/a", "/x/b"};
        job.destination = "/backup";
        job.copy = c.copy;
        if (c.sync) job.sync_plan = std::make_shared<const std::vector<SyncItem>>(*c.sync);
        // The rate is bytes over time: 2048 B in 2 s is 1024 B/s, "1.0 KB/s". With 0 ns the time
        // counts as 1 ms, so 1000 B gives 1,000,000 B/s, and divided by 1024 that is "976.6 KB/s".
        job.control->bytes_done = c.bytes;
        job.elapsed = c.elapsed;
        JobReport r;
        r.done.assign(c.done, "item");
        r.skipped = c.skipped;
        r.stopped = c.stopped;
        // Errors take over the whole text: the row with two of them mentions neither its skipped
        // item, nor the stop, nor the rate.
        r.errors = c.errors;
        EXPECT_EQ(transfer_status_text(job, r), c.text);
    }
}

TEST_F(Upkeep, FinishedJobBecomesStatusMessageUndoEntryAndReload) {
    auto worker = add_running({"/src/a"}, false);
    marks.set_colour("/src/a", 0);
    // A mark below the moved folder, to show that marks follow by path prefix: "/src/a/inner"
    // becomes "/dest/a/inner".
    marks.set_colour("/src/a/inner", 4);
    JobReport r;
    r.done = {"/src/a"};
    r.undo = {UndoEntry::moved("/src/a", "/dest/a")};
    worker.send(r);
    // An older Redo entry, which has to go once a new action enters the Undo list.
    ops.redo_list.push_back(UndoRecord{"old", {}});
    run();
    EXPECT_EQ(queue.jobs[0].status, JobState::Done);
    ASSERT_TRUE(ops.status);
    EXPECT_EQ(ops.status->text, "Moved to /dest");
    EXPECT_FALSE(ops.status->error);
    ASSERT_EQ(ops.undo_list.size(), 1u);
    EXPECT_EQ(ops.undo_list.back().description, "Move of 1 item");
    EXPECT_TRUE(ops.redo_list.empty());
    EXPECT_TRUE(ops.status->offers_undo);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(marks.get("/src/a"), nullptr);
    ASSERT_NE(marks.get("/dest/a"), nullptr);
    // Colour 0 is a real colour, so it is compared as an optional holding 0 and not mistaken for
    // no colour.
    EXPECT_EQ(marks.get("/dest/a")->colour, std::optional<std::uint8_t>(0));
    ASSERT_NE(marks.get("/dest/a/inner"), nullptr);
    EXPECT_EQ(marks.get("/dest/a/inner")->colour, std::optional<std::uint8_t>(4));
}

TEST_F(Upkeep, VanishedWorkerFailsTheJob) {
    { auto worker = add_running(); }  // the worker ends without a report
    run();
    EXPECT_EQ(queue.jobs[0].status, JobState::Failed);
    EXPECT_EQ(queue.jobs[0].errors, std::vector<std::string>{"The transfer stopped unexpectedly."});
    ASSERT_TRUE(ops.status);
    // A single item is called by its file name, "x.txt" from "/src/x.txt"; the error also goes
    // into the job's own list.
    EXPECT_EQ(ops.status->text, "Copy x.txt to /dest: The transfer stopped unexpectedly.");
    EXPECT_TRUE(ops.status->error);
}

// Both reports are taken in one pass. There is room for one status message, so the later job in
// the list wins, but each job asks for its own reload.
TEST_F(Upkeep, TwoJobsFinishingTogetherLeaveTheSecondMessage) {
    auto a = add_running({"/a"});
    auto b = add_running({"/b", "/c"});
    JobReport one;
    one.done = {"/a"};
    JobReport two;
    two.done = {"/b", "/c"};
    a.send(one);
    b.send(two);
    run();
    EXPECT_EQ(ops.status->text, "Copied 2 items to /dest");
    EXPECT_EQ(reloads, 2);
}

TEST_F(Upkeep, QuestionsAreShownOneAtATime) {
    auto w1 = add_running();
    auto q1 = add_question_channel();
    auto w2 = add_running();
    auto q2 = add_question_channel();
    auto [reply1_tx, reply1_rx] = make_channel<ClashAnswer>();
    auto [reply2_tx, reply2_rx] = make_channel<ClashAnswer>();
    // The second job asks first on purpose: the question shown follows the order of the jobs, not
    // of the sending.
    q2.send(ClashQuestion{ClashFacts{.source = "second"}, reply2_tx});
    q1.send(ClashQuestion{ClashFacts{.source = "first"}, reply1_tx});
    run();
    ASSERT_TRUE(ops.clash_question && ops.clash_question->waiting);
    EXPECT_EQ(ops.clash_question->waiting->facts.source, "first");
    EXPECT_TRUE(ops.blocks_workspace_keys());
    run();
    EXPECT_EQ(ops.clash_question->waiting->facts.source, "first");  // the second waits
    // The question window answers: the slot goes back, the next question comes.
    ops.clash_question->waiting->reply.send(ClashAnswer{ClashChoice::Skip});
    // Answering takes two steps: the reply is sent, then `waiting` is emptied. The empty slot
    // tells the next pass to give it back to its job, and the same pass lends the second job's
    // question.
    ops.clash_question->waiting.reset();
    run();
    EXPECT_EQ(reply1_rx.try_recv(), ClashAnswer{ClashChoice::Skip});
    ASSERT_TRUE(queue.jobs[0].question);  // given back to the first job
    ASSERT_TRUE(ops.clash_question && ops.clash_question->waiting);
    EXPECT_EQ(ops.clash_question->waiting->facts.source, "second");
}

TEST_F(Upkeep, LoanedSlotOfAFinishedOrRemovedJobAnswersStop) {
    auto w1 = add_running();
    auto q1 = add_question_channel();
    auto [reply_tx, reply_rx] = make_channel<ClashAnswer>();
    // The test gives its reply sender away, so the answer can come only through the question on
    // loan.
    q1.send(ClashQuestion{ClashFacts{.source = "clash"}, std::move(reply_tx)});
    run();
    ASSERT_TRUE(ops.clash_question);
    // The worker waits for its answer on its own thread.
    std::optional<ClashAnswer> answer;
    // It needs its own thread because wait_for_answer blocks until an answer is there, while run()
    // goes on here. `answer` is read only after the join, so the two threads don't touch it at
    // once.
    std::thread worker([&, rx = std::move(reply_rx)]() mutable { answer = wait_for_answer(rx, 1ms); });
    { auto gone = std::move(w1); }  // the worker's report end goes: the job ends
    run();
    worker.join();
    EXPECT_EQ(answer, ClashAnswer{ClashChoice::Stop});
    EXPECT_FALSE(ops.clash_question);

    // A job removed from the list while its answered question is on loan:
    // the slot is dropped, so its question channel closes.
    auto w2 = add_running();
    auto q2 = add_question_channel();
    auto [r2_tx, r2_rx] = make_channel<ClashAnswer>();
    q2.send(ClashQuestion{ClashFacts{.source = "again"}, std::move(r2_tx)});
    run();
    ASSERT_TRUE(ops.clash_question);
    // The ended first job is still in the list, so the second is at index 1. Its slot is in `ops`
    // at this moment, not in the job.
    queue.jobs.erase(queue.jobs.begin() + 1);
    ops.clash_question->waiting.reset();
    run();
    EXPECT_FALSE(ops.clash_question);
    EXPECT_FALSE(queue.pending_question);
    // send returns false because the receiving end went with the dropped slot.
    EXPECT_FALSE(q2.send(ClashQuestion{ClashFacts{.source = "late"}, {}}));
}

// 31 jobs each leave one entry, numbered 0 to 30. The list holds 30, so the entry for "/dest/0" is
// dropped and "/dest/1" becomes the oldest.
TEST_F(Upkeep, UndoListKeepsThirtyNewest) {
    for (int i = 0; i < 31; ++i) {
        auto w = add_running();
        JobReport r;
        r.done = {"/x"};
        r.undo = {UndoEntry::made("/dest/" + std::to_string(i))};
        w.send(r);
        run();
    }
    ASSERT_EQ(ops.undo_list.size(), 30u);
    EXPECT_EQ(ops.undo_list.front().steps[0].path, "/dest/1");
    EXPECT_EQ(ops.undo_list.back().steps[0].path, "/dest/30");
    // The description comes from the kind of step: the jobs are copies, yet a `made` step reads
    // "New Item".
    EXPECT_EQ(ops.undo_list.back().description, "New Item");
}

TEST_F(Upkeep, HundredAndFirstFinishedJobNeverRemovesAWaitingOne) {
    // One job at a time, so the waiting one can't start before the running one has ended.
    queue.prefs = TransferPrefs{.at_once = 1};
    for (int i = 0; i < 100; ++i) {
        TransferJob done;
        done.id = next_id++;
        done.status = JobState::Done;
        queue.jobs.push_back(std::move(done));
    }
    auto running = add_running();
    TransferJob waiting;
    waiting.id = 999;
    queue.jobs.push_back(std::move(waiting));
    JobReport r;
    r.done = {"/x"};
    running.send(r);
    run();
    // The finished jobs have ids 1 to 100, the running one 101 and the waiting one 999, 102 in
    // all. When 101 ends there are 101 finished, one above the bound, so id 1 goes and 100
    // finished plus 999 remain.
    EXPECT_EQ(queue.jobs.size(), 101u);
    EXPECT_EQ(std::count_if(queue.jobs.begin(), queue.jobs.end(), [](auto& j) { return j.finished(); }), 100);
    EXPECT_EQ(queue.jobs.front().id, 2u);  // the oldest finished one went
    EXPECT_EQ(queue.jobs.back().id, 999u);
    EXPECT_EQ(queue.jobs.back().status, JobState::Running);  // started in its place
}

TEST_F(Upkeep, OnlyTheLastEditNoticeIsShown) {
    post_edit_notice({"Sent the saved a.txt back to host", false});
    post_edit_notice({"Couldn't send b.txt to host: refused. Save again to try again.", true});
    run();
    ASSERT_TRUE(ops.status);
    EXPECT_EQ(ops.status->text, "Couldn't send b.txt to host: refused. Save again to try again.");
    EXPECT_TRUE(ops.status->error);
    // Two notices taken in one pass cause a single reload.
    EXPECT_EQ(reloads, 1);
    // The notices are posted outside the queue object, so the pass has to empty them or a later
    // test would see them.
    EXPECT_TRUE(take_edit_notices().empty());
}

TEST(ProgressSample, PausedEmptiesAndOldSamplesAge) {
    TransferJob job;
    // A fixed starting time, so the ages below are exact and don't depend on the clock.
    const SteadyTime t0{};
    // Samples at 0 to 10 s. When the last is taken those of 0 to 4 s are older than 5 s and go.
    for (int i = 0; i <= 10; ++i) Progress::sample(job, t0 + std::chrono::seconds(i));
    // Exactly 5 seconds old stays.
    EXPECT_EQ(job.samples.front().first, t0 + 5s);
    job.control->paused = true;
    Progress::sample(job, t0 + 11s);
    // The paused call clears the list and doesn't add a sample of its own, so time spent paused
    // can't enter a speed.
    EXPECT_TRUE(job.samples.empty());
    job.control->paused = false;
    Progress::sample(job, t0 + 30s);
    Progress::sample(job, t0 + 60s);
    EXPECT_EQ(job.samples.size(), 2u);  // two samples stay however old
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// A root has no last name, so its text is empty; a slash at the end is passed over. The byte \xff
// isn't UTF-8 and is shown as the replacement character U+FFFD, while the target keeps the byte so
// that the file can still be found.
TEST(BeginRename, StartsWithTheWholeNameOrNothingForARoot) {
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {{"/", ""}, {"/data/report.txt", "report.txt"}, {"/data/photos/", "photos"}, {"/d/caf\xff", "caf\xEF\xBF\xBD"}};
    for (const auto& c : cases) {
        Ops ops;
        // A state for another path comes first, to show that starting again replaces it whole.
        ops.rename = rename_state_for("/old");
        ops.rename = rename_state_for(c.path);
        EXPECT_EQ(ops.rename->text, c.text);
        EXPECT_EQ(ops.rename->target, c.path);  // the bytes as given
        EXPECT_TRUE(ops.rename->fresh);
        EXPECT_FALSE(ops.rename->error);
        EXPECT_TRUE(ops.blocks_workspace_keys());
    }
}

}  // namespace
}  // namespace quill
