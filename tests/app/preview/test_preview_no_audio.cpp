// A sound played where no audio device opens: the player's row says why, in
// the place of the time, as soon as the player thread knows. Its own
// process: the audio system, once started, stays as it began.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>

#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "app/preview/sound.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"
#include "../../media/media_fixtures.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// The preview pane of the Files workspace showing a sound, in headless
// frames of the whole application.
TEST(SoundWithoutAudio, PlaySaysWhyInPlaceOfTheTime) {
    ::setenv("SDL_AUDIODRIVER", "quill-no-such-driver", 1);
    testing::TempFolder dir;
    ASSERT_TRUE(testing::make_tone(dir.str() + "/tone.wav", 1.0));
    gui::Harness h;
    std::unique_ptr<App> app = App::create(AppStart{});
    app->switch_workspace(Workspace::Files);
    app->files.network_listing_started = true;
    h.set_app(app.get());
    app->files.go_to(Location::folder(dir.str()));
    app->files.prefs.preview = true;
    auto drawn = [&] { return h.draw_log().from(gui::DrawSource::Preview); };
    ASSERT_TRUE(testing::frames_until(
        [&] {
            app->files.tab().focused_name = "tone.wav";
            app->files.tab().selection = {"tone.wav"};
            h.frame();
        },
        [&] { return drawn().size() == 2; }, 5000ms));
    const std::vector<gui::DrawnControl> before = drawn();
    EXPECT_EQ(before[0].text, "▶ Play");
    EXPECT_EQ(before[1].text, "0:00");
    h.click(before[0].rect.min_x + 10, (before[0].rect.min_y + before[0].rect.max_y) / 2);
    ASSERT_TRUE(app->preview.sound);
    // The thread's word arrives by itself: the frames only draw it.
    ASSERT_TRUE(testing::frames_until([&] { h.frame(); }, [&] { return app->preview.sound->status().error.has_value(); },
                                      5000ms));
    h.frames(1);
    const std::vector<gui::DrawnControl> after = drawn();
    ASSERT_EQ(after.size(), 2u) << (after.empty() ? "" : after.back().text);
    EXPECT_EQ(after[1].text, "This sound couldn't be played (Audio target 'quill-no-such-driver' not available).");
    // In the place of the time: after the button, on its line.
    EXPECT_GT(after[1].rect.min_x, after[0].rect.max_x);
    EXPECT_LT(after[1].rect.min_y, after[0].rect.max_y);
    // Play again says the same and changes nothing.
    h.click(after[0].rect.min_x + 10, (after[0].rect.min_y + after[0].rect.max_y) / 2);
    h.frames(1);
    EXPECT_EQ(drawn().back().text, after[1].text);
}

}  // namespace
}  // namespace quill
