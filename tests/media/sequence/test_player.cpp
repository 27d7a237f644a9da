/*
 * Drives the sequence player's state by hand, with no window and no real pictures: a fake loader
 * hands out 2 × 2 frames, and a test builds a PlayerState on it, sets the frame, direction or
 * playing flag and calls one part of the player. Time goes in as plain seconds, so the clock tests
 * choose the length of a tick themselves. Frames are read on other threads and the clock holds on
 * a frame that is still being read, so the tests that count slots wait for the cache first. The
 * later tests cover memory budgets, display tables, LUT jobs and repaint requests.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/channel_wait.hpp"
#include "media/sequence/player.hpp"
#include "platform/memory.hpp"
#include "saved/corrections.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

using testing::wait_until;

// Takes the decoder's place in every clip opened here. Four samples for each of 2 × 2 pixels make
// the 16 values, which the cache counts as 32 bytes; the `* 32` sums in the tests depend on that,
// so another size here means changing them as well.
std::expected<Frame, std::string> tiny_frame(const std::string& path, std::uint32_t) {
    // A path that starts with "slow" stays in loading far longer than a test needs to look at it,
    // which gives a frame that is reliably not there yet.
    if (path.starts_with("slow")) std::this_thread::sleep_for(std::chrono::seconds(30));
    Frame f;
    f.width = f.height = 2;
    f.pixels.assign(16, 0);
    f.description = "tiny " + path;
    return f;
}

const ClipStart kInstant{tiny_frame, 1};

// The names run prefix0, prefix1 and so on, and they steer tiny_frame: list_of(1, "slow") gives
// "slow0", which sleeps. An entry is optional, so a test can reset one to make a gap in the
// sequence.
FrameList list_of(int n, const std::string& prefix = "f") {
    FrameList l{"seq", {}, 1001, 1};
    for (int i = 0; i < n; ++i) l.frames.push_back(prefix + std::to_string(i));
    return l;
}

// A budget above zero keeps the cache's size independent of the computer's memory, which a setting
// of 0 would go by. One GiB is far more than these 32-byte frames need, so nothing is dropped
// unless a test lowers the budget.
PlayerPrefs prefs_with(Ends ends, float fps = 24) {
    PlayerPrefs p;
    p.cache_gb = 1;
    p.ends = ends;
    p.fps = fps;
    return p;
}

PlayerState ready_player(int n, const PlayerPrefs& prefs) {
    PlayerState s = new_player_state({list_of(n)}, prefs, kInstant);
    // The first half of usage() is the bytes held, so n frames of 32 bytes mean that the whole
    // clip is ready: 160 for five. EXPECT is used because ASSERT can't return from a function that
    // has a value to return.
    EXPECT_TRUE(wait_until([&] { return s.clips[0].cache->usage().first == std::uint64_t(n) * 32; }));
    return s;
}

// What the transport actions do at the ends, for one, two and five slots.
TEST(PlayerTransport, TheActionsAtTheEnds) {
    // The first five values are the state before the action and the last three the state after it.
    // For example {5, Once, 2, -1, true, L, 2, 1, true} plays backward on slot 2 of five, and L
    // must turn it forward on the same slot without pausing.
    struct Case {
        int n;
        Ends ends;
        std::uint64_t frame;
        std::int64_t direction;
        bool playing;
        Transport action;
        std::uint64_t want_frame;
        std::int64_t want_direction;
        bool want_playing;
    } cases[] = {
        // The button and L restart from 0 at the end with Once.
        {5, Ends::Once, 4, 1, false, Transport::PlayPauseButton, 0, 1, true},
        {5, Ends::Loop, 4, 1, false, Transport::PlayPauseButton, 4, 1, true},
        {5, Ends::Once, 4, 1, false, Transport::L, 0, 1, true},
        {5, Ends::Once, 2, 1, true, Transport::L, 2, 1, false},
        {5, Ends::Once, 2, -1, true, Transport::L, 2, 1, true},  // L while backward turns forward
        {5, Ends::Once, 2, -1, true, Transport::PlayPauseButton, 2, -1, false},
        // Space resumes the last direction, restarting at its end.
        {5, Ends::Once, 0, -1, false, Transport::Space, 4, -1, true},
        {5, Ends::Once, 4, 1, false, Transport::Space, 0, 1, true},
        {5, Ends::PingPong, 0, -1, false, Transport::Space, 0, -1, true},
        {5, Ends::Once, 2, 1, true, Transport::Space, 2, 1, false},
        // J plays backward, from the last slot at the start with Once.
        {5, Ends::Once, 0, 1, false, Transport::J, 4, -1, true},
        {5, Ends::Loop, 0, 1, false, Transport::J, 0, -1, true},
        {5, Ends::Once, 3, -1, true, Transport::J, 3, -1, false},
        {2, Ends::Once, 0, 1, false, Transport::J, 1, -1, true},
        {1, Ends::Once, 0, 1, false, Transport::J, 0, -1, true},
        {1, Ends::Once, 0, 1, false, Transport::L, 0, 1, true},
        // Steps pause; First and Last keep playing as it was.
        {5, Ends::Loop, 0, 1, true, Transport::BackFrame, 0, 1, false},
        {5, Ends::Loop, 4, 1, false, Transport::OnFrame, 4, 1, false},
        {2, Ends::Loop, 0, 1, true, Transport::OnFrame, 1, 1, false},
        {5, Ends::Loop, 3, 1, true, Transport::First, 0, 1, true},
        {5, Ends::Loop, 1, 1, true, Transport::Last, 4, 1, true},
        {1, Ends::Loop, 0, 1, false, Transport::Last, 0, 1, false},
        {5, Ends::Loop, 3, 1, true, Transport::K, 3, 1, false},
    };
    for (const Case& c : cases) {
        // A failed check in the loop reports the same source line whatever the row, so the trace
        // is what tells the rows apart.
        SCOPED_TRACE(fmt::format("n {} ends {} frame {} dir {} playing {} action {}", c.n, int(c.ends), c.frame,
                                 c.direction, c.playing, int(c.action)));
        PlayerState s = new_player_state({list_of(c.n)}, prefs_with(c.ends), kInstant);
        // The fields are written directly instead of through seek and play, so that a row starts
        // from exactly its own combination, such as paused on slot 0 while facing backward.
        s.frame = c.frame;
        s.direction = c.direction;
        s.playing = c.playing;
        s.tick_time = 0.01;
        apply_transport(s, c.action, c.ends);
        EXPECT_EQ(s.frame, c.want_frame);
        EXPECT_EQ(s.direction, c.want_direction);
        EXPECT_EQ(s.playing, c.want_playing);
    }
}

// Steps clamp to the first and last slot even with Loop, which wraps only while playing: from 0,
// +10 gives 4, then -3 gives 1, then -10 gives 0.
TEST(PlayerTransport, StepsAndSeeksStayOnTheSlots) {
    PlayerState s = new_player_state({list_of(5)}, prefs_with(Ends::Loop), kInstant);
    step_frames(s, 10);
    EXPECT_EQ(s.frame, 4u);
    step_frames(s, -3);
    EXPECT_EQ(s.frame, 1u);
    step_frames(s, -10);
    EXPECT_EQ(s.frame, 0u);
    s.playing = true;
    // Slot 99 lies past the end and becomes slot 4. Playback is switched on just before, to show
    // that dragging the timeline also pauses it.
    seek_from_timeline(s, 99);
    EXPECT_EQ(s.frame, 4u);
    EXPECT_FALSE(s.playing);
}

// The clock over the ends: slots shown from the start, one frame period a tick.
TEST(PlayerClock, LoopPingPongAndOnceAtTheEnds) {
    // `frames` holds the slot after each tick, not the one at the start. Five slots in ping-pong
    // give 1, 2, 3, 4, 3, 2: the end slot is shown for one period before the turn. With Once, slot
    // 4 is reached on the fourth tick and the next ones leave it there, stopped. A single slot
    // stops in ping-pong but goes on playing in a loop.
    struct Case {
        int n;
        Ends ends;
        std::int64_t direction;
        std::vector<std::uint64_t> frames;
        bool still_playing;
    } cases[] = {
        {5, Ends::Loop, 1, {1, 2, 3, 4, 0, 1}, true},
        {5, Ends::Loop, -1, {4, 3, 2, 1, 0, 4}, true},
        {5, Ends::PingPong, 1, {1, 2, 3, 4, 3, 2}, true},
        {2, Ends::PingPong, 1, {1, 0, 1, 0, 1, 0}, true},
        {1, Ends::PingPong, 1, {0, 0, 0, 0, 0, 0}, false},
        {5, Ends::Once, 1, {1, 2, 3, 4, 4, 4}, false},
        {5, Ends::Once, -1, {0, 0, 0, 0, 0, 0}, false},
        {1, Ends::Loop, 1, {0, 0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("n {} ends {} dir {}", c.n, int(c.ends), c.direction));
        // Sums of 0.125 carry no rounding error, so a tick can't fall a hair short of a frame
        // period and shift the whole list by one.
        const PlayerPrefs prefs = prefs_with(c.ends, 8);  // 0.125 s: exact in binary
        PlayerState s = ready_player(c.n, prefs);
        s.play(c.direction);
        double now = 100.0;
        // The first call after play gives the clock its starting time and moves nothing, which is
        // why its slot isn't recorded.
        advance_clock(s, now, prefs);
        std::vector<std::uint64_t> seen;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            now += 0.125;
            advance_clock(s, now, prefs);
            seen.push_back(s.frame);
        }
        EXPECT_EQ(seen, c.frames);
        EXPECT_EQ(s.playing, c.still_playing);
    }
}

// Ping-pong over a sequence larger than the memory budget (five frames of
// twelve), one clip and A/B: at the turn the loaders read back from the
// end, so play goes on rather than holding on the last frame. Each tick
// comes once the loaders have nothing more to read.
TEST(PlayerClock, PingPongTurnsWhenTheSequenceDoesntFitTheBudget) {
    for (int clips : {1, 2}) {
        SCOPED_TRACE(fmt::format("{} clips", clips));
        const PlayerPrefs prefs = prefs_with(Ends::PingPong, 8);
        PlayerState s = new_player_state(std::vector<FrameList>(clips, list_of(12)), prefs, kInstant);
        // The budget is cut to 160 bytes per clip after opening, because opening has already
        // shared out the 1 GiB from the preferences.
        for (Clip& clip : s.clips) clip.cache->set_budget(5 * 32);
        // Starting at 8 puts the end three ticks away. With no holds, the sixteen ticks go up to
        // 11, back down to 0 and on to 2, so the later check for slot 4 or lower leaves room for a
        // few holds.
        s.seek(8);
        s.play(1);
        double now = 100.0;
        advance_clock(s, now, prefs);
        // Idle takes both conditions in every clip: no read under way, and no slot that the cache
        // would still hand out to be read.
        auto loaders_idle = [&] {
            for (const Clip& clip : s.clips)
                if (clip.cache->loading_count() != 0 || clip.cache->next_to_read()) return false;
            return true;
        };
        bool reached_end = false;
        // Starting from the last slot makes a player that reaches the end and stays there fail the
        // check below.
        std::uint64_t lowest_after_turn = 11;
        for (int tick = 0; tick < 16; ++tick) {
            // Steering comes before the wait, because loaders that had finished for the old
            // position may have new slots to read for this one.
            steer_loaders(s);
            ASSERT_TRUE(wait_until(loaders_idle)) << tick;
            now += 0.125;
            advance_clock(s, now, prefs);
            if (s.frame == 11) reached_end = true;
            else if (reached_end) lowest_after_turn = std::min(lowest_after_turn, s.frame);
        }
        EXPECT_TRUE(reached_end);
        EXPECT_LE(lowest_after_turn, 4u) << "still at frame " << s.frame;
        EXPECT_TRUE(s.playing);
    }
}

TEST(PlayerClock, OwesAtMostThreeFramesAndHoldsForFramesBeingRead) {
    // 60 fps on ticks at 30 Hz: two slots a tick (times as exact binary
    // fractions at 64 and 32 Hz; then the decimal rates over a second).
    const PlayerPrefs exact = prefs_with(Ends::Loop, 64);
    // All 100 frames are in memory before the clock starts, so the slots counted below depend on
    // the times alone and not on loading.
    PlayerState s = ready_player(100, exact);
    s.play(1);
    double now = 10.0;
    advance_clock(s, now, exact);
    for (int i = 1; i <= 3; ++i) {
        // At 64 frames a second, 1/32 s is two periods, so the slots are 2, 4 and 6.
        now += 1.0 / 32;
        advance_clock(s, now, exact);
        EXPECT_EQ(s.frame, 2u * i);
    }
    const PlayerPrefs fast = prefs_with(Ends::Loop, 60);
    s.seek(0);
    s.play(1);
    // The clock's time goes back from about 10.09 s to 0. The test counts on the first call after
    // seek and play starting a fresh count, so the earlier time plays no part.
    now = 0.0;
    advance_clock(s, now, fast);
    for (int i = 1; i <= 30; ++i) {
        const std::uint64_t before = s.frame;
        advance_clock(s, i / 30.0, fast);
        // The slots are unsigned, so a step backward would wrap to a huge difference and fail this
        // check too.
        EXPECT_LE(s.frame - before, 3u);
    }
    // Thirtieths of a second aren't exact in binary, so after one second the sixtieth slot may
    // still be a rounding error away. Both 59 and 60 are right.
    EXPECT_GE(s.frame, 59u);
    EXPECT_LE(s.frame, 60u);
    EXPECT_GE(rate_reached(s).value_or(0), 55.0);
    const std::uint64_t before_stall = s.frame;
    // The last tick was at 1.0 s, so 120 periods have passed, of which three are played and the
    // rest dropped. That ends at slot 63 at most, well short of the wrap at 100.
    advance_clock(s, 3.0, fast);  // a 2 s stall
    EXPECT_EQ(s.frame - before_stall, 3u);
    now = 3.0;

    // A rate under 1 plays at 1 a second.
    const PlayerPrefs slow = prefs_with(Ends::Loop, 0.5f);
    s.seek(0);
    s.play(1);
    // Adding zero makes this the starting call at 3.0 s. One second later the slot is 1, where a
    // true half frame a second would still show 0.
    advance_clock(s, now += 0.0, slow);
    advance_clock(s, now += 1.0, slow);
    EXPECT_EQ(s.frame, 1u);

    // Slot 2 never arrives: play waits on slot 1 owing one frame period.
    FrameList held = list_of(2);
    held.frames.push_back("slow2");
    PlayerState w = new_player_state({held}, fast, ClipStart{tiny_frame, 3});
    // Waiting for slot 1 alone is deliberate: the cache can't fill while "slow2" is asleep.
    ASSERT_TRUE(wait_until([&] { return w.clips[0].cache->status(1).state == FrameState::Ready; }));
    w.frame = 1;
    w.play(1);
    advance_clock(w, 0.0, fast);
    // A tenth of a second is six periods at 60 frames a second, but the next slot isn't ready. The
    // time owed is cut to one period, so a long wait isn't followed by a burst of skipped frames,
    // and waiting doesn't count as a pause.
    advance_clock(w, 0.1, fast);
    EXPECT_EQ(w.frame, 1u);
    EXPECT_DOUBLE_EQ(w.tick_time, 1.0 / 60);
    EXPECT_TRUE(w.playing);
}

TEST(PlayerClock, MissingFramesPassAtTheRateAndAShorterClipHoldsItsLast) {
    FrameList gappy = list_of(4);
    gappy.frames[1].reset();
    FrameList short_b = list_of(2, "b");
    const PlayerPrefs prefs = prefs_with(Ends::Loop, 8);
    PlayerState s = new_player_state({gappy, short_b}, prefs, kInstant);
    // The gap holds no bytes, so the first clip is complete at three frames. ready_player would
    // wait here for a fourth that can't come.
    ASSERT_TRUE(wait_until([&] { return s.clips[0].cache->usage().first == 3 * 32; }));
    ASSERT_TRUE(wait_until([&] { return s.clips[1].cache->usage().first == 2 * 32; }));
    EXPECT_EQ(s.compare, CompareMode::Wipe);
    s.play(1);
    advance_clock(s, 0.0, prefs);
    advance_clock(s, 0.125, prefs);
    EXPECT_EQ(s.frame, 1u);  // the gap is shown for its period
    advance_clock(s, 0.25, prefs);
    advance_clock(s, 0.375, prefs);
    EXPECT_EQ(s.frame, 3u);
    // The second clip has slots 0 and 1, so slot 3 of the longer clip maps to its last one.
    EXPECT_EQ(s.clips[1].slot_for(s.frame), 1u);
}

// 1.5 GiB is 1,610,612,736 bytes. One clip gets all of it, and two get 805,306,368 each. A third
// list is dropped, since the player compares two clips at most.
TEST(PlayerState, OpeningSharesTheBudgetBetweenTwoClips) {
    PlayerPrefs prefs;
    prefs.cache_gb = 1.5f;
    PlayerState one = new_player_state({list_of(1)}, prefs, kInstant);
    EXPECT_EQ(one.compare, CompareMode::A);
    EXPECT_EQ(one.clips[0].cache->usage().second, 1'610'612'736u);
    PlayerState three = new_player_state({list_of(1), list_of(1), list_of(1)}, prefs, kInstant);
    ASSERT_EQ(three.clips.size(), 2u);
    EXPECT_EQ(three.compare, CompareMode::Wipe);
    EXPECT_EQ(three.clips[1].cache->usage().second, 805'306'368u);
    share_frame_budget(three, 1000);
    EXPECT_EQ(three.clips[0].cache->usage().second, 500u);
    // Replacing the player stops the older one's loaders.
    std::weak_ptr<FrameCache> older = one.clips[0].cache.shared();
    // The weak pointer doesn't keep the old cache alive, so it expires once the last owner lets
    // go. That may come a little after the assignment, hence the wait.
    one = new_player_state({list_of(1)}, prefs, kInstant);
    EXPECT_TRUE(wait_until([&] { return older.expired(); }));
}

// A setting above zero is taken as GiB, and one too large for 64 bits becomes the largest value.
// Zero or less means a quarter of the memory but at least 1 GiB: 16 gives 4, and 2 gives 1 rather
// than a half. Unknown memory gives 4 GiB. The automatic figure is in whole GiB, so 6 gives 1 and
// not 1.5.
TEST(PlayerBudget, TheMemoryRuleAndTheSetting) {
    const std::uint64_t GiB = kGiB;
    EXPECT_EQ(frame_memory_budget(1.5f, 16 * GiB), 1'610'612'736u);
    EXPECT_EQ(frame_memory_budget(0.0f, 16 * GiB), 4 * GiB);
    EXPECT_EQ(frame_memory_budget(0.0f, 2 * GiB), GiB);
    EXPECT_EQ(frame_memory_budget(-1.0f, std::nullopt), 4 * GiB);
    EXPECT_EQ(frame_memory_budget(1e30f, std::nullopt), UINT64_MAX);
    EXPECT_EQ(automatic_memory_gb(6 * GiB), 1.0f);
    EXPECT_EQ(automatic_memory_gb(32 * GiB), 8.0f);
    EXPECT_EQ(automatic_memory_gb(std::nullopt), 4.0f);
    EXPECT_EQ(memory_slider_max_gb(32 * GiB), 24.0f);
    EXPECT_EQ(memory_slider_max_gb(GiB), 1.0f);
    EXPECT_EQ(memory_slider_max_gb(std::nullopt), 64.0f);
}

TEST(PlayerBudget, AControlGroupLimitCountsAsTheComputersMemory) {
    const std::uint64_t GiB = kGiB;
    // Builds a file reader over a map, so that no real control group is needed. A path missing
    // from the map reads as a missing file, and the reader keeps its own copy of the map because
    // the parameter is gone by the time it is called.
    const auto files = [](std::map<std::string, std::string> m) {
        return [m](const std::string& p) -> std::optional<std::string> {
            auto it = m.find(p);
            return it == m.end() ? std::nullopt : std::optional(it->second);
        };
    };
    auto v2 = platform::cgroup_memory_limit("0::/user.slice/app\n",
                                            files({{"/user.slice/app/memory.max", "3221225472\n"}}));
    EXPECT_EQ(v2, 3 * GiB);
    EXPECT_EQ(frame_memory_budget(0.0f, std::min(64 * GiB, *v2)), GiB);  // a quarter of 3 GiB is under 1 GiB
    // The word "max" means that the group sets no limit, so there is no value rather than a huge
    // one.
    EXPECT_FALSE(platform::cgroup_memory_limit("0::/\n", files({{"/memory.max", "max\n"}})));
    // The older layout names its controllers in the line and keeps the limit under /memory.
    // "memory" has to be found inside the list "cpu,memory".
    EXPECT_EQ(platform::cgroup_memory_limit("12:cpu,memory:/job\n",
                                            files({{"/memory/job/memory.limit_in_bytes", "1073741824\n"}})),
              GiB);
    // The older layout has no word for "no limit" and reports a number near the top of the signed
    // 64-bit range, which must not pass for real memory.
    EXPECT_FALSE(platform::cgroup_memory_limit("5:memory:/\n",
                                               files({{"/memory/memory.limit_in_bytes", "9223372036854771712"}})));
    EXPECT_FALSE(platform::cgroup_memory_limit("", files({})));
    EXPECT_TRUE(platform::computer_memory_bytes().has_value());
}

TEST(PlayerLook, TheTablesAreKeptByViewAndExposureUpToSeventeen) {
    // The key is the exposure in thousandths, rounded: 0.0004 gives 0 and shares the table of
    // plain 0. NaN becomes 0 and a value out of range is clamped, so that any float makes a usable
    // map key.
    EXPECT_EQ(exposure_key(0.0004f), 0);
    EXPECT_EQ(exposure_key(-1.2345f), -1235);
    EXPECT_EQ(exposure_key(NAN), 0);
    EXPECT_EQ(exposure_key(1e12f), INT32_MAX);
    PlayerState s = new_player_state({list_of(1)}, prefs_with(Ends::Loop), kInstant);
    Frame f;
    f.width = f.height = 1;
    f.pixels = {0x3C00, 0x3C00, 0x3C00, 0x3C00};
    f.encoding = FrameEncoding::Log;
    display_pixels(s, f, View::Auto);
    // Auto is resolved from the frame's encoding before the table is stored, so the key says Log
    // and not Auto.
    EXPECT_TRUE(s.display_tables.contains({View::Log, 0}));
    s.exposure = 0.0004f;  // the same key
    display_pixels(s, f, View::Auto);
    EXPECT_EQ(s.display_tables.size(), 1u);
    // One Log table is already there, and sixteen exposures of Raw bring the map to its limit of
    // seventeen.
    for (int i = 1; i <= 16; ++i) {
        s.exposure = float(i);
        display_pixels(s, f, View::Raw);
    }
    EXPECT_EQ(s.display_tables.size(), 17u);
    s.exposure = 20.0f;
    display_pixels(s, f, View::Raw);  // the 18th empties the map first
    EXPECT_EQ(s.display_tables.size(), 1u);
    // A LUT takes the view's place.
    s.lut = std::make_shared<const Lut>(Lut{.entries = {{1, 0, 0}, {1, 0, 0}}, .size = 2});
    EXPECT_EQ(display_pixels(s, f, View::Raw), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(PlayerLook, AFailedLutIsForgottenAndAGoodOneTakesOver) {
    // The process number in the folder's name keeps two runs at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("quill-player-{}", ::getpid());
    std::filesystem::create_directories(dir);
    // The temporary streams close at the end of their statements, so the files are complete before
    // a job reads them. A 3D table of size 2 needs 2 × 2 × 2 = 8 entries and this one has none,
    // which gives the "0 of 8" below.
    std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 2\n";
    std::ofstream(dir / "good.cube") << "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
    PlayerPrefs prefs = prefs_with(Ends::Loop);
    prefs.lut = (dir / "bad.cube").string();
    PlayerState s = open_player_state({list_of(1)}, prefs, kInstant);
    ASSERT_TRUE(s.lut_job);
    TickOutcome out;
    ASSERT_TRUE(wait_until([&] {
        // The poll does the work as well: take_lut_answer picks up the job's answer once there is
        // one, writes the outcome to the state and the preferences, and clears lut_job.
        take_lut_answer(s, prefs, out);
        return !s.lut_job;
    }));
    EXPECT_EQ(s.lut_error, "This isn't a complete .cube LUT (0 of 8 entries).");
    // The failed path also leaves the preferences. The look generation goes up for a failure just
    // as for a success, so it is 1 here and 2 after the good file.
    EXPECT_FALSE(prefs.lut);
    EXPECT_EQ(s.look_generation, 1u);
    prefs.lut = (dir / "good.cube").string();
    s.lut_job = start_lut_job(*prefs.lut);
    ASSERT_TRUE(wait_until([&] {
        take_lut_answer(s, prefs, out);
        return !s.lut_job;
    }));
    ASSERT_TRUE(s.lut);
    // The file has no title line, so the title comes from its name without the extension.
    EXPECT_EQ(s.lut->title, "good");
    EXPECT_FALSE(s.lut_error);
    EXPECT_EQ(prefs.lut, (dir / "good.cube").string());
    EXPECT_EQ(s.look_generation, 2u);
    std::filesystem::remove_all(dir);
}

TEST(PlayerRepaints, PlayingLoadingAndIdle) {
    PlayerState s = ready_player(3, prefs_with(Ends::Loop));
    // Each call gets a fresh outcome, so a request made in one case can't show up in the next.
    TickOutcome idle;
    request_repaints(s, idle);
    EXPECT_FALSE(idle.repaint_now);
    EXPECT_FALSE(idle.repaint_after_ms);
    s.play(1);
    TickOutcome playing;
    request_repaints(s, playing);
    EXPECT_TRUE(playing.repaint_now);
    FrameList slow = list_of(1, "slow");
    PlayerState l = new_player_state({slow}, prefs_with(Ends::Loop), ClipStart{tiny_frame, 1});
    // Waits until "slow0" is really being read, since before that the player could still look
    // idle.
    ASSERT_TRUE(wait_until([&] { return l.clips[0].cache->loading_count() == 1; }));
    TickOutcome loading;
    request_repaints(l, loading);
    EXPECT_EQ(loading.repaint_after_ms, 100);
}

}  // namespace
}  // namespace quill
