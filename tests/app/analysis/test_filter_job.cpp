// The filter in force and its upkeep, on a small tree with a fake clock and
// a launcher that counts the jobs and runs them only when told: the typing
// delay, Enter, the recent list, the jobs each mode needs, stopped jobs whose
// results never arrive, and the results kept with their filter.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/analysis/custom.hpp"
#include "app/analysis/filter_job.hpp"
#include "app/analysis/state.hpp"
#include "scan/categories.hpp"
#include "support/map_trees.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

using testing::file_node;
using testing::folder_node;

// renders/{a.exr 400, b_tmp.exr 300, notes.txt 50}, music/song.mp3 200, c.exr 100
std::shared_ptr<const ScanNode> fixture_tree() {
    return std::make_shared<const ScanNode>(folder_node(
        "root", {folder_node("renders", {file_node("a.exr", 400), file_node("b_tmp.exr", 300), file_node("notes.txt", 50)}),
                 folder_node("music", {file_node("song.mp3", 200)}), file_node("c.exr", 100)}));
}

std::shared_ptr<const Pattern> compiled(const char* text) {
    return std::make_shared<const Pattern>(*Pattern::compile(text, false, false));
}

class FilterUpkeep : public ::testing::Test {
protected:
    void SetUp() override {
        page_.current.tree = fixture_tree();
        page_.filter_work.launch = [this](std::function<void()> body) { jobs_.push_back(std::move(body)); ++launched_; };
    }

    // One frame's upkeep at `ms` on the fake clock.
    void at(int ms) {
        filter_upkeep(page_, t0_ + std::chrono::milliseconds(ms), [this](std::chrono::milliseconds d) { waits_.push_back(d); });
    }
    // Runs the oldest job that was launched and not run yet.
    void run_oldest() {
        ASSERT_FALSE(jobs_.empty());
        auto body = std::move(jobs_.front());
        jobs_.pop_front();
        body();
    }
    void run_all() {
        while (!jobs_.empty()) run_oldest();
    }
    CustomFilter& custom() { return page_.custom; }
    FilterSpec& spec() { return page_.custom.filter; }

    AnalysisPage page_;
    FilterClock::time_point t0_ = FilterClock::now();
    std::deque<std::function<void()>> jobs_;
    int launched_ = 0;
    std::vector<std::chrono::milliseconds> waits_;
};

TEST_F(FilterUpkeep, KeysAt0100And200MsStartOneWalkAt420Ms) {
    const std::pair<int, const char*> keys[] = {{0, "*"}, {100, "*.e"}, {200, "*.exr"}};
    std::size_t next = 0;
    int started_at = -1;
    for (int ms = 0; ms <= 700; ms += 10) {
        if (next < std::size(keys) && keys[next].first == ms) {
            custom().text = keys[next].second;
            note_custom_edit(custom(), t0_ + std::chrono::milliseconds(ms));
            ++next;
        }
        const int before = launched_;
        at(ms);
        if (launched_ > before && started_at < 0) started_at = ms;
    }
    EXPECT_EQ(launched_, 1);
    EXPECT_EQ(started_at, 420);
    ASSERT_TRUE(spec().pattern);
    EXPECT_EQ(spec().pattern->text, "*.exr");
    // Until then each frame asked for a repaint when the delay runs out.
    EXPECT_EQ(run_typing_delay(custom(), t0_), std::nullopt);
    custom().text = "*.exr, !*_tmp*";
    note_custom_edit(custom(), t0_);
    EXPECT_EQ(run_typing_delay(custom(), t0_ + 219ms), std::optional(1ms));
    EXPECT_EQ(run_typing_delay(custom(), t0_ + 220ms), std::nullopt);
    EXPECT_FALSE(custom().edited_at);
}

TEST_F(FilterUpkeep, AnInvalidTextKeepsTheLastValidPatternAndIsNotRemembered) {
    set_custom_filter(custom(), "*.exr");
    const auto in_force = spec().pattern;
    ASSERT_TRUE(in_force);
    // Bad texts of every sort: the error sentence, the old pattern in force.
    const std::string bad[] = {"!", "*.exr, !", "{frame", std::string(100000, '#'), "shot_{frame:04:05}.exr"};
    for (const std::string& text : bad) {
        custom().text = text;
        note_custom_edit(custom(), t0_);
        ASSERT_TRUE(custom().error) << text.substr(0, 20);
        apply_custom_filter(custom());
        remember_recent_pattern(custom());
        EXPECT_TRUE(custom().error);
        EXPECT_EQ(spec().pattern, in_force);
        EXPECT_EQ(custom().prefs.recent, std::vector<std::string>{"*.exr"});
    }
    // A name that is not UTF-8 compiles as the bytes it is.
    custom().text = "\xff\xfe*.exr";
    apply_custom_filter(custom());
    EXPECT_FALSE(custom().error);
    ASSERT_TRUE(spec().pattern);
    EXPECT_EQ(spec().pattern->text, "\xff\xfe*.exr");
    // A blank text is never remembered, nor one with only white space.
    custom().text = "   ";
    apply_custom_filter(custom());
    remember_recent_pattern(custom());
    EXPECT_FALSE(spec().pattern);
    EXPECT_EQ(custom().prefs.recent, std::vector<std::string>{"*.exr"});
}

TEST_F(FilterUpkeep, TheRecentListKeepsTwelveNewestFirstWithoutRepeats) {
    for (int i = 0; i < 14; ++i) set_custom_filter(custom(), "*.e" + std::to_string(i));
    ASSERT_EQ(custom().prefs.recent.size(), kRecentPatterns);
    EXPECT_EQ(custom().prefs.recent.front(), "*.e13");
    EXPECT_EQ(custom().prefs.recent.back(), "*.e2");
    set_custom_filter(custom(), "  *.e5 ");
    EXPECT_EQ(custom().prefs.recent.front(), "*.e5");
    EXPECT_EQ(std::count(custom().prefs.recent.begin(), custom().prefs.recent.end(), "*.e5"), 1);
    EXPECT_EQ(custom().prefs.recent.size(), kRecentPatterns);
}

TEST_F(FilterUpkeep, HighlightCountsOnceAndReApplyingTheSameTextStartsNothing) {
    set_custom_filter(custom(), "*.exr, !*_tmp*");
    at(0);
    ASSERT_EQ(launched_, 1);
    ASSERT_TRUE(page_.filter_work.job);
    EXPECT_FALSE(page_.filter_work.job->matches_only);
    for (int ms = 16; ms < 200; ms += 16) at(ms);  // the running job will deliver
    EXPECT_EQ(launched_, 1);
    run_all();
    at(300);
    ASSERT_TRUE(page_.filter_work.match_count);
    EXPECT_EQ(page_.filter_work.match_count->files, 2u);  // a.exr and c.exr
    EXPECT_EQ(page_.filter_work.match_count->bytes, 500u);
    EXPECT_TRUE(highlight_current(page_, spec()));
    EXPECT_FALSE(page_.filter_work.job);
    // A new object with the same text is the same filter.
    set_custom_filter(custom(), "*.exr, !*_tmp*");
    for (int ms = 316; ms < 600; ms += 16) at(ms);
    EXPECT_EQ(launched_, 1);
}

TEST_F(FilterUpkeep, SwitchingModesStartsOnlyWhatIsMissing) {
    spec().pattern = compiled("*.exr");
    at(0);
    run_all();
    at(16);
    ASSERT_TRUE(highlight_current(page_, spec()));
    // To Show matches only: one matches-only job.
    custom().prefs.mode = FilterMode::Only;
    at(32);
    at(48);
    ASSERT_EQ(launched_, 2);
    ASSERT_TRUE(page_.filter_work.job);
    EXPECT_TRUE(page_.filter_work.job->matches_only);
    run_all();
    at(64);
    ASSERT_TRUE(page_.view.filtered);
    EXPECT_EQ(page_.view.filtered->tree->files, 3u);
    EXPECT_TRUE(view_current(page_, spec()));
    const auto gen = page_.view_generation;
    // Back to Highlight: the view goes in that frame and, with the match set
    // current, nothing starts.
    custom().prefs.mode = FilterMode::Highlight;
    at(80);
    EXPECT_FALSE(page_.view.filtered);
    EXPECT_GT(page_.view_generation, gen);
    for (int ms = 96; ms < 400; ms += 16) at(ms);
    EXPECT_EQ(launched_, 2);
    // Clearing every filter stops nothing more and starts nothing.
    clear_all_filters(custom());
    at(416);
    EXPECT_EQ(launched_, 2);
}

TEST_F(FilterUpkeep, ASupersededJobsLateResultIsNeverInstalled) {
    custom().prefs.mode = FilterMode::Only;
    spec().categories = category_bit(FileCategory::Image);  // *.exr counts as an image
    at(0);
    ASSERT_EQ(launched_, 1);
    auto first_stop = page_.filter_work.job->stop;
    // A kind change while it runs: the first is stopped, a second starts.
    spec().categories |= category_bit(FileCategory::Audio);
    at(16);
    ASSERT_EQ(launched_, 2);
    EXPECT_TRUE(first_stop->load());
    run_oldest();  // the first, late
    at(32);
    EXPECT_FALSE(page_.view.filtered);
    run_oldest();
    at(48);
    ASSERT_TRUE(page_.view.filtered);
    EXPECT_TRUE(same_filter(page_.view.filtered->spec, spec()));
    EXPECT_EQ(page_.view.filtered->tree->files, 4u);
    // A matches-only result that arrives in the frame of the switch to
    // Highlight counts but installs no view.
    spec().min_size = 150;
    at(64);
    ASSERT_EQ(launched_, 3);
    run_oldest();
    custom().prefs.mode = FilterMode::Highlight;
    at(80);
    EXPECT_FALSE(page_.view.filtered);
    ASSERT_TRUE(count_current(page_, spec()));
    EXPECT_EQ(page_.filter_work.match_count->files, 3u);  // 400, 300 and the 200-byte song
    EXPECT_EQ(launched_, 4);  // the match set for Highlight
}

TEST_F(FilterUpkeep, AResultForAnEarlierTreeIsNotCurrentOnTheNewOne) {
    spec().pattern = compiled("*.exr");
    at(0);
    run_all();
    at(16);
    ASSERT_TRUE(highlight_current(page_, spec()));
    page_.current.tree = fixture_tree();  // a new analysis of the same folder
    EXPECT_FALSE(highlight_current(page_, spec()));
    EXPECT_FALSE(count_current(page_, spec()));
    at(32);
    EXPECT_EQ(launched_, 2);
}

TEST_F(FilterUpkeep, NothingMatchingInstallsAnEmptyRootWithTheRootsName) {
    custom().prefs.mode = FilterMode::Only;
    spec().pattern = compiled("*.nothing");
    at(0);
    run_all();
    at(16);
    ASSERT_TRUE(page_.view.filtered);
    EXPECT_EQ(page_.view.filtered->tree->name, "root");
    EXPECT_TRUE(page_.view.filtered->tree->is_dir);
    EXPECT_TRUE(page_.view.filtered->tree->children.empty());
    ASSERT_TRUE(page_.filter_work.match_count);
    EXPECT_EQ(page_.filter_work.match_count->files, 0u);
}

TEST(FilterJobBody, AStopBeforeTheEndSendsNothing) {
    auto tree = fixture_tree();
    FilterSpec spec;
    spec.pattern = compiled("*.exr");
    for (bool matches_only : {false, true}) {
        auto [tx, rx] = make_channel<FilterResult>();
        auto stop = std::make_shared<std::atomic<bool>>(true);
        run_filter_job(tree, stop, spec, matches_only, std::move(tx));
        EXPECT_FALSE(rx.try_recv()) << matches_only;
        EXPECT_TRUE(rx.disconnected());
    }
    auto [tx, rx] = make_channel<FilterResult>();
    run_filter_job(tree, std::make_shared<std::atomic<bool>>(false), spec, true, std::move(tx));
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->reduced);
    EXPECT_EQ(got->files, 3u);
    EXPECT_EQ(got->bytes, 800u);
    ASSERT_FALSE(got->exts.empty());
    EXPECT_EQ(got->exts.front().extension, "exr");
}

// A page that goes while its walk runs on a thread of its own stops the walk
// and waits for it: the walk must never outlive the process's shared pool.
TEST(FilterThreads, APageThatGoesStopsItsWalkAndWaitsForIt) {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
    set_filter_walk_hook([&](const std::atomic<bool>& stop) {
        std::unique_lock g(lock);
        entered = true;
        changed.notify_all();
        // Held here until the page stops the walk (or the test lets go).
        while (!stop.load() && !released) changed.wait_for(g, std::chrono::milliseconds(5));
    });
    auto page = std::make_unique<AnalysisPage>();
    page->current.tree = fixture_tree();
    page->custom.filter.pattern = compiled("*.exr");
    filter_upkeep(*page, FilterClock::now(), [](std::chrono::milliseconds) {});
    {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return entered; });
    }
    page.reset();
    EXPECT_EQ(filter_threads_alive(), 0);
    {
        std::lock_guard g(lock);
        released = true;
    }
    changed.notify_all();
    set_filter_walk_hook(nullptr);
    while (filter_threads_alive() != 0) std::this_thread::yield();
}

TEST(FilterSpecs, AreEqualByValue) {
    FilterSpec a, b;
    EXPECT_TRUE(same_filter(a, b));
    EXPECT_FALSE(filter_spec_active(a));
    a.pattern = compiled("*.exr");
    EXPECT_FALSE(same_filter(a, b));
    b.pattern = compiled("*.exr");
    EXPECT_TRUE(same_filter(a, b));
    b.pattern = std::make_shared<const Pattern>(*Pattern::compile("*.exr", true, false));
    EXPECT_FALSE(same_filter(a, b));
    b.pattern = a.pattern;
    b.max_size = 10;
    EXPECT_FALSE(same_filter(a, b));
    EXPECT_TRUE(filter_spec_active(b));
}

}  // namespace
}  // namespace quill
