// Sounds played by the preview's player thread through SDL's disk driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/channel_wait.hpp"
#include "app/preview/sound.hpp"
#include "support/temp_folder.hpp"
#include "../../media/media_fixtures.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// SDL reads both variables when its audio starts, so they are set once for the suite, before a
// test body can start a player. The disk driver writes its samples to a file, here /dev/null, and
// so needs no sound device.
struct SoundTest : ::testing::Test {
    static void SetUpTestSuite() {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    }
    template <class F>
    bool wait_for(F done, std::chrono::milliseconds limit = 5000ms) {
        return testing::wait_until(done, limit);
    }
    testing::TempFolder dir;
};

TEST_F(SoundTest, PlaysToItsEndAndPlayStartsAgainAtZero) {
    const std::string wav = dir.str() + "/tone.wav";
    ASSERT_TRUE(testing::make_tone(wav, 1.0));
    SoundPlayer p = SoundPlayer::start(wav, wav);
    ASSERT_TRUE(wait_for([&] { return p.status().playing; })) << p.status().error.value_or("");
    ASSERT_TRUE(p.status().length);
    EXPECT_NEAR(*p.status().length, 1.0, 0.05);
    ASSERT_TRUE(wait_for([&] { return p.status().ended; }));
    EXPECT_FALSE(p.status().playing);
    // A stop counts as the end from about 0.3 s before the length (see EndedNearTheLengthOnly), so
    // the last position of a 1 s tone may be little more than 0.7.
    EXPECT_GT(p.status().position, 0.7);
    p.send(SoundPlay{});
    ASSERT_TRUE(wait_for([&] { return p.status().playing; }));
    // The poll may see the new run a little after its start; anything under half the tone still
    // tells a restart from a resume at the end.
    EXPECT_LT(p.status().position, 0.5);
    EXPECT_FALSE(p.status().ended);
}

TEST_F(SoundTest, DroppingThePlayerEndsItsThread) {
    const std::string wav = dir.str() + "/tone.wav";
    ASSERT_TRUE(testing::make_tone(wav, 2.0));
    // A weak pointer, so that the test itself doesn't keep the state alive: it expires once the
    // player and its thread have both let go.
    std::weak_ptr<SoundState> watch;
    {
        SoundPlayer p = SoundPlayer::start(wav, wav);
        watch = p.state;
        ASSERT_TRUE(wait_for([&] { return p.status().playing; }));
    }
    const auto dropped = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] { return watch.expired(); }, 1000ms));
    // The wait above may take up to 1 s before it gives up; this is the real bound on how soon the
    // thread has to end.
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 250ms);
}

TEST_F(SoundTest, AQuoteInTheNameIsPartOfTheName) {
    // A decoy of another length: a name cut at the quote or stripped of it could find this 1.0 s
    // file, and the 0.3 s check below would tell.
    ASSERT_TRUE(testing::make_tone(dir.str() + "/take.wav", 1.0));
    const std::string quoted = dir.str() + "/take\".wav";
    ASSERT_TRUE(testing::make_tone(dir.str() + "/short.wav", 0.3));
    // The tone is made under a plain name and renamed, so only the player has to cope with the
    // quote.
    std::filesystem::rename(dir.str() + "/short.wav", quoted);
    SoundPlayer p = SoundPlayer::start(quoted, quoted);
    // An error ends the wait too, so that a failure is reported with its text and not as a
    // timeout.
    ASSERT_TRUE(wait_for([&] { return p.status().length.has_value() || p.status().error.has_value(); }));
    ASSERT_TRUE(p.status().length) << p.status().error.value_or("");
    EXPECT_NEAR(*p.status().length, 0.3, 0.05);
}

TEST_F(SoundTest, AFileThatIsNoSoundSaysSo) {
    const std::string bad = dir.str() + "/noise.wav";
    std::ofstream(bad) << "not a sound at all";
    SoundPlayer p = SoundPlayer::start(bad, bad);
    ASSERT_TRUE(wait_for([&] { return p.status().error.has_value(); }));
    EXPECT_TRUE(p.status().error->starts_with("This sound couldn't be played (")) << *p.status().error;
    p.send(SoundPlay{});  // reaches no thread, harms nothing
}

// The limit lies 0.3 s before the length: at 9.71 of 10.0 a stop is an end, at 9.69 it isn't.
// Without a known length there is no end, a playing sound hasn't ended even at its length, and
// blanks around the mode don't count.
TEST(SoundStateTest, EndedNearTheLengthOnly) {
    const struct {
        double position;
        std::optional<double> length;
        const char* mode;
        bool ended;
    } cases[] = {
        {9.71, 10.0, "stopped", true}, {9.69, 10.0, "stopped", false}, {9.9, std::nullopt, "stopped", false},
        {10.0, 10.0, "playing", false}, {10.0, 10.0, " stopped\n", true},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh state, because ended stays set until the next play.
        SoundState s;
        s.set_length(c.length);
        s.update(c.mode, c.position);
        EXPECT_EQ(s.status().ended, c.ended) << c.position << " " << c.mode;
        EXPECT_EQ(s.status().playing, std::string_view(c.mode) == "playing");
    }
    SoundState s;
    s.set_length(1.0);
    s.update("stopped", 1.0);
    s.update("paused", std::nullopt);
    EXPECT_TRUE(s.status().ended);  // only a play clears it
    s.played(std::nullopt);
    EXPECT_FALSE(s.status().ended);
}

TEST(SoundPlayerIds, EachPlayerGetsTheNextNumber) {
    // Asking for the next number doesn't use it up: the first player started afterwards gets this
    // very one.
    const std::uint64_t first = next_sound_player_id();
    SoundPlayer a = SoundPlayer::start("/nonexistent/a.wav", "a");
    SoundPlayer b = SoundPlayer::start("/nonexistent/b.wav", "b");
    EXPECT_EQ(a.id, first);
    EXPECT_EQ(b.id, first + 1);
    // Each player's thread loads the media module to open its file; the
    // test ends only once both have given up on theirs, so that the process
    // never exits while a thread is still inside the dynamic loader (whose
    // libraries' set-up then runs again, and GLib's stops the process).
    EXPECT_TRUE(testing::wait_until([&] { return a.status().error && b.status().error; }));
}

}  // namespace
}  // namespace quill
