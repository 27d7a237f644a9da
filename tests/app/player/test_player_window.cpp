// The player window in headless frames of the whole application, and the
// arithmetic of its bars and picture.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "app/app.hpp"
#include "app/files/files_commands.hpp"
#include "app/frames_until.hpp"
#include "app/player/seq_player.hpp"
#include "app/drawn_items.hpp"
#include "gui/draw_log.hpp"
#include "gui/harness.hpp"
#include "gui/contrast.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "../../media/picture_fixtures.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

TEST(PlayerBars, RatesAreWrittenInTheirShortestForm) {
    const std::pair<float, const char*> cases[] = {
        {24.0f, "24 fps"}, {23.976f, "23.976 fps"}, {29.97f, "29.97 fps"}, {59.94f, "59.94 fps"}, {12.0f, "12 fps"},
    };
    for (auto [fps, text] : cases) EXPECT_EQ(fps_text(fps), text);
}

TEST(PlayerBars, TimelineRunsMergeEqualSlotsAndStayVisible) {
    std::vector<std::uint8_t> lone(100000, 0);
    lone[5000] = kSlotInMemory;
    EXPECT_EQ(timeline_runs(lone, 10, 1000), (std::vector<TimelineRun>{{60, 61, false}}));
    // Missing beside cached; a slot both cached and failed is red.
    const std::vector<std::uint8_t> mixed{kSlotBad, kSlotInMemory, kSlotInMemory, 0, kSlotInMemory | kSlotBad};
    // Five slots share 50 points, 10 each. Slots 1 and 2 merge into 10 to 30, the empty slot 3
    // leaves a gap from 30 to 40, and slot 4 is marked bad although it is also in memory.
    EXPECT_EQ(timeline_runs(mixed, 0, 50),
              (std::vector<TimelineRun>{{0, 10, true}, {10, 30, false}, {40, 50, true}}));
    EXPECT_TRUE(timeline_runs({}, 0, 50).empty());
}

// The arguments are the pointer's x, the line's left edge, its width and the slot count: (600 -
// 100) / 1000 × 240 = 120. A pointer outside the line is held to slot 0 or 239, so the result can
// index the frames directly.
TEST(PlayerBars, TheSlotUnderThePointerStaysOnTheTimeline) {
    EXPECT_EQ(timeline_slot(100, 100, 1000, 240), 0u);
    EXPECT_EQ(timeline_slot(1099.9f, 100, 1000, 240), 239u);
    EXPECT_EQ(timeline_slot(5000, 100, 1000, 240), 239u);
    EXPECT_EQ(timeline_slot(-50, 100, 1000, 240), 0u);
    EXPECT_EQ(timeline_slot(600, 100, 1000, 240), 120u);
}

TEST(PlayerView, ZoomStopsAtItsLimitsAndKeepsThePointUnderThePointer) {
    PlayerState s;
    const ViewBox v{0, 36, 1280, 732};
    const float mx = 900, my = 200;
    // The state carries over from one pass to the next: far in to the upper limit, far out to the
    // lower one, then three notches in between. The point has to stay put even where the zoom is
    // cut off, so the pan must follow the zoom reached, not the one asked for.
    for (float notches : {200.0f, -400.0f, 3.0f}) {
        const ViewBox p = picture_box(s, v);
        // Measured from the picture's centre, so 0 is the middle and ±0.5 the edges; the checks
        // below add it back to the new centre the same way.
        const float u = (mx - p.cx()) / p.width();  // the picture point under the pointer, as a fraction
        const float w = (my - p.cy()) / p.height();
        zoom_about(s, v, p, mx, my, notches * gui::kPointsPerNotch);
        const ViewBox after = picture_box(s, v);
        EXPECT_NEAR(after.cx() + u * after.width(), mx, 0.01f);
        EXPECT_NEAR(after.cy() + w * after.height(), my, 0.01f);
        if (notches == 200.0f) {
            EXPECT_EQ(s.zoom, 64.0f);
        }
        if (notches == -400.0f) {
            EXPECT_EQ(s.zoom, 0.05f);
        }
    }
    // Before any frame the picture is 16 : 9 and fits the view.
    PlayerState fresh;
    // The view is given by its corners, so it is 1280 wide and 732 - 36 = 696 high. At 16 : 9 that
    // height needs about 1237 points of width, which fits, so the height sets the size.
    const ViewBox p = picture_box(fresh, v);
    EXPECT_NEAR(p.width() / p.height(), 16.0f / 9.0f, 1e-4);
    EXPECT_NEAR(p.height(), v.height(), 1e-3);
}

// The whole application with a player open on generated PNG sequences.
struct PlayerWindow : ::testing::Test {
    void SetUp() override {
        app = App::create(AppStart{});
        h.set_app(app.get());
        h.frame();
    }
    // Writes name.1001.png, name.1002.png and so on into the test's folder. The first frames get
    // the flat values 0, 40 and 80, so they differ. The default 32 × 18 is 16 : 9, the same shape
    // the picture has before any frame, so the picture box doesn't change shape when the first one
    // arrives.
    FrameList sequence(const std::string& name, int n, int w = 32, int h_px = 18) {
        FrameList l{name, {}, 1001, 1};
        for (int i = 0; i < n; ++i) {
            const std::string path = fmt::format("{}/{}.{:04}.png", dir.str(), name, 1001 + i);
            testing::write_flat_png(path, w, h_px, 3, 8, std::uint16_t(i * 40));
            l.frames.push_back(path);
        }
        return l;
    }
    // One frame is drawn before returning, so the player's window exists for the caller. An ASSERT
    // in here only leaves this helper, not the test that called it.
    void open(std::vector<FrameList> lists) {
        open_sequence_player(app->player, app->files.prefs.player, std::move(lists));
        ASSERT_TRUE(app->player);
        // Weak pointers let TearDown see when each cache is gone without keeping it alive; shared
        // ones would make its wait run out.
        for (const Clip& c : app->player->clips) caches.push_back(c.cache.shared());
        h.frame();
    }
    // The loaders finish their reads before the test's files and the
    // process go.
    void TearDown() override {
        // The app goes first, taking the player and its clips with it; a cache can live on while a
        // loader still holds it. The wait draws no frames, because the app given to the harness no
        // longer exists. With no player opened the list is empty and the wait ends at once.
        app.reset();
        EXPECT_TRUE(testing::frames_until([] {}, [&] {
            return std::all_of(caches.begin(), caches.end(), [](const auto& c) { return c.expired(); });
        }, 10s));
    }
    std::vector<std::weak_ptr<FrameCache>> caches;
    // ImGui looks windows up in the current context and remembers them after they stop being
    // drawn, so finding the window isn't enough: it also has to be active.
    bool player_drawn() {
        ImGui::SetCurrentContext(h.context());
        ImGuiWindow* w = ImGui::FindWindowByName("seq-player");
        return w && w->Active;
    }
    // Only the first clip is waited for; with two open, the second may still have nothing to show.
    // It gives false if the player closes or five seconds pass.
    bool wait_for_first_frame() {
        return testing::frames_until([&] { h.frame(); },
                                     [&] { return app->player && app->player->clips[0].shown; }, 5s);
    }
    testing::TempFolder dir{"quill-player"};
    gui::Harness h;
    std::unique_ptr<App> app;
};

// Without zenity on the PATH, LUT… asks for the file in the typed path box
// and uses the file typed there.
TEST_F(PlayerWindow, WithoutAFileDialogLutTakesATypedPath) {
    // An empty folder is the whole PATH for this test, so no program can be found by name.
    const testing::TempFolder bin;
    const testing::ScopedEnv path("PATH", bin.str());
    const std::string cube = dir.str() + "/look.cube";
    std::ofstream(cube) << "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
    // Wide enough that LUT… stays on the bar whatever the memory line reads.
    h.resize(2000, 900);
    open({sequence("shot", 3)});
    ASSERT_TRUE(wait_for_first_frame());
    ImGuiWindow* bottom = nullptr;
    // The bar is a child window, and ImGui builds a child's name from its parent's name and an id,
    // so it is found by a part of the name.
    for (ImGuiWindow* w : h.context()->Windows)
        if (w->Active && std::string_view(w->Name).find("seq-bottom") != std::string_view::npos) bottom = w;
    ASSERT_TRUE(bottom);
    // The bar's first frames may still hand the keyboard to the player as
    // the frames arrive, so the button is looked up until one frame shows it.
    std::optional<Rect> button;
    ASSERT_TRUE(testing::frames_until([] {}, [&] {
        button = testing::drawn_in_window(h, bottom->Name, std::string("LUT\u2026"));
        return button.has_value();
    }, 5s));
    h.click((button->min_x + button->max_x) / 2, (button->min_y + button->max_y) / 2);
    // The path box needs these frames to open and take the keyboard: the path is typed without
    // clicking into it.
    h.frames(2);
    h.type(cube);
    h.frames(1);
    h.key(gui::Key::Enter);
    // The table may arrive some frames after Enter, so frames are drawn until it is there.
    EXPECT_TRUE(testing::frames_until([&] { h.frame(); }, [&] { return app->player && app->player->lut; }, 5s));
    EXPECT_EQ(app->files.prefs.player.lut, cube);
}

// The bars are dark in both themes: each text on them reads at 4.5:1.
TEST_F(PlayerWindow, TheBarsTextsReadInBothThemes) {
    open({sequence("shot", 3)});
    ASSERT_TRUE(wait_for_first_frame());
    const Rgba bars{27, 28, 31, 255};
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        app->settings.theme = theme;
        h.frames(3);
        ImGui::SetCurrentContext(h.context());
        ImGuiWindow* player = ImGui::FindWindowByName("seq-player");
        ASSERT_TRUE(player && player->Active);
        const float height = player->Size.y;
        // Counts the letters' colours looked at, so the test can't pass on bars that drew no text.
        std::size_t seen = 0;
        for (ImGuiWindow* w : h.context()->Windows) {
            // The bars are child windows with draw lists of their own, so each active window under
            // the player is searched, not just the player's. The two areas are the top 36 and the
            // bottom 88 points.
            if (!w->Active || w->RootWindow != player) continue;
            for (const Rect& bar : {Rect{0, 0, player->Size.x, 36}, Rect{0, height - 88, player->Size.x, height}})
                for (const Rgba c : testing::glyph_colours(*w, bar)) {
                    ++seen;
                    EXPECT_GE(testing::contrast(c, bars), 4.5)
                        << (theme == Theme::Light ? "light" : "dark") << " rgb " << int(c.r) << "," << int(c.g) << ","
                        << int(c.b);
                }
        }
        EXPECT_GT(seen, 0u);
    }
}

// The first picture is deliberately not waited for, so closing has to work while the loaders may
// still be reading.
TEST_F(PlayerWindow, EscapeClosesBeforeAnythingIsDrawn) {
    open({sequence("shot", 3)});
    EXPECT_TRUE(player_drawn());
    h.key(gui::Key::Escape);
    h.frame();
    EXPECT_FALSE(app->player);
    EXPECT_FALSE(player_drawn());
}

TEST_F(PlayerWindow, SpaceWithShiftPlaysAndWithCtrlDoesNothing) {
    open({sequence("shot", 3)});
    h.key(gui::Key::Space, gui::kCtrl);
    h.frame();
    EXPECT_FALSE(app->player->playing);
    h.key(gui::Key::Space, gui::Mods{.shift = true});
    h.frame();
    EXPECT_TRUE(app->player->playing);
    h.key(gui::Key::K);
    h.frame();
    EXPECT_FALSE(app->player->playing);
    // Three frames are numbered 0 to 2, so Shift+Right and End both stop at 2, and Home between
    // them proves that End moves the playhead by itself.
    h.key(gui::Key::Right, gui::Mods{.shift = true});
    h.frame();
    EXPECT_EQ(app->player->frame, 2u);
    h.key(gui::Key::Home);
    h.frame();
    EXPECT_EQ(app->player->frame, 0u);
    h.key(gui::Key::End);
    h.frame();
    EXPECT_EQ(app->player->frame, 2u);
}

TEST_F(PlayerWindow, TheFramesShowAndTheTitleNamesBothClips) {
    open({sequence("s1", 4), sequence("s2", 2, 64, 64)});
    ASSERT_TRUE(wait_for_first_frame());
    PlayerState& s = *app->player;
    EXPECT_EQ(s.compare, CompareMode::Wipe);
    EXPECT_EQ(s.clips[0].size, (std::array<std::uint32_t, 2>{32, 18}));
    EXPECT_EQ(s.clips[0].info, "RGB, 8-bit");
    ASSERT_TRUE(s.clips[0].texture);
    // The picture takes clip A's size once A has shown a frame.
    const ViewBox p = picture_box(s, ViewBox{0, 36, 1280, 732});
    EXPECT_NEAR(p.width() / p.height(), 32.0f / 18.0f, 1e-3);
    // Playing moves the playhead while the frames are in memory.
    ASSERT_TRUE(testing::frames_until([&] { h.frame(); },
                                      [&] { return s.clips[0].cache->usage().first == 4u * 32 * 18 * 8; }, 5s));
    // All four frames of A are in memory by now, 4 × 32 × 18 pixels at 8 bytes each, 18432 bytes,
    // so playing isn't held up by loading A.
    h.key(gui::Key::L);
    ASSERT_TRUE(testing::frames_until([&] { h.frame(); }, [&] { return s.frame >= 2; }, 5s));
    // B holds its last frame past its end.
    EXPECT_EQ(s.clips[1].slot_for(3), 1u);
}

TEST_F(PlayerWindow, AWipeDragNearTheLineMovesItAndFartherMovesThePicture) {
    open({sequence("a", 2), sequence("b", 2)});
    ASSERT_TRUE(wait_for_first_frame());
    PlayerState& s = *app->player;
    const ViewBox v{0, 36, 1280, 820 - 88};
    const ViewBox p = picture_box(s, v);
    // The dividing line's x on the screen. The box p holds only while the pan is zero, so the
    // line's place is worked out before a drag moves the picture.
    const float k = p.x0 + s.wipe * p.width();
    const float y = p.cy();
    h.drag(k + 9, y, k + 9 + 128, y);
    // The press is 9 points beside the line, yet the line ends up under the pointer itself: the 9
    // points are not kept as an offset.
    EXPECT_NEAR(s.wipe, (k + 9 + 128 - p.x0) / p.width(), 1e-3);
    EXPECT_EQ(s.pan, (std::array<float, 2>{0, 0}));
    const float wipe = s.wipe;
    const float k2 = p.x0 + s.wipe * p.width();
    // At 11 points the line is out of reach, where 9 still caught it, so the same movement pans
    // the picture by 50 and 20 and leaves the wipe alone.
    h.drag(k2 + 11, y, k2 + 11 + 50, y + 20);
    EXPECT_EQ(s.wipe, wipe);
    EXPECT_NEAR(s.pan[0], 50, 1e-3);
    EXPECT_NEAR(s.pan[1], 20, 1e-3);
    h.key(gui::Key::F);
    h.frame();
    EXPECT_EQ(s.pan, (std::array<float, 2>{0, 0}));
    // In A alone every drag moves the picture.
    s.compare = CompareMode::A;
    // F has put the pan back to zero, so k2 is again exactly where the line would be; even there
    // the drag pans once only A is shown.
    h.drag(k2, y, k2 + 30, y);
    EXPECT_EQ(s.wipe, wipe);
    EXPECT_NEAR(s.pan[0], 30, 1e-3);
}

TEST_F(PlayerWindow, AClickOnTheTimelinePausesAndGoesToTheSlotUnderIt) {
    open({sequence("shot", 8)});
    PlayerState& s = *app->player;
    s.play(1);
    // The timeline runs along the bottom bar, 10 points in from each side.
    const float top = 820 - 82, left = 10, width = 1280 - 20;
    // Three quarters along eight slots is 0.75 × 8 = 6, the start of slot 6. Playback was started
    // first so that the pause can be seen.
    h.click(left + width * 0.75f, top + 13);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.frame, 6u);
    h.drag(left + width * 0.5f, top + 13, left + width + 200, top + 13);
    EXPECT_EQ(s.frame, 7u);  // dragged past the end: the last slot
    h.click(left + 1, top + 13);
    EXPECT_EQ(s.frame, 0u);
}

TEST_F(PlayerWindow, TheWheelZoomsAndTheCloseButtonClosesAfterDrawing) {
    open({sequence("shot", 2)});
    // The pointer has to be over the picture before the wheel turns. The 400 notches that follow
    // are far more than the limit needs, so the zoom ends at exactly 64.
    h.move_mouse(640, 400);
    h.frame();
    for (int i = 0; i < 40; ++i) {
        h.wheel(0, 10);
        h.frame();
    }
    EXPECT_EQ(app->player->zoom, 64.0f);
    // The Close button at the top right.
    ImGui::SetCurrentContext(h.context());
    ImGuiWindow* top = nullptr;
    for (ImGuiWindow* w : h.context()->Windows)
        if (std::string_view(w->Name).find("seq-top") != std::string_view::npos) top = w;
    ASSERT_TRUE(top);
    const float close_x = top->Pos.x + top->Size.x - 20, close_y = top->Pos.y + 14;
    // The button is clicked 20 points in from the bar's right end. The player is gone once the
    // click returns, so nothing may use app->player after it.
    h.click(close_x, close_y);
    EXPECT_FALSE(app->player);
}

// At 700 × 450 in both themes each control of the bottom bar is on the bar
// or in its "…" menu, nothing runs past the bar, and the top bar's
// information, key hint and Close stand apart; at full size the look is on
// the bar again.
TEST_F(PlayerWindow, InASmallWindowEveryControlIsReachableAndNothingRunsTogether) {
    open({sequence("s1", 3, 640, 360), sequence("s2", 3, 640, 360)});
    ASSERT_TRUE(wait_for_first_frame());
    auto child = [&](std::string_view name) -> ImGuiWindow* {
        ImGui::SetCurrentContext(h.context());
        for (ImGuiWindow* w : h.context()->Windows)
            if (w->Active && std::string_view(w->Name).find(name) != std::string_view::npos) return w;
        return nullptr;
    };
    // Looks a control up by name in the log of what was drawn; nothing comes back for one that was
    // left out.
    auto noted = [&](std::string_view name) -> std::optional<Rect> {
        if (const gui::DrawnControl* c = h.draw_log().find(gui::DrawSource::Toolbar, name)) return c->rect;
        return std::nullopt;
    };
    const char* look[] = {"LUT\u2026", "##seq-view", "##seq-exposure", "##seq-scale", "A", "Wipe", "B"};
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
        app->settings.theme = theme;
        // The narrow size comes first and the loop runs once for each theme, so the bar has to
        // fold into its menu, unfold, and fold again.
        for (auto [width, height] : {std::pair{700.0f, 450.0f}, {1400.0f, 900.0f}}) {
            SCOPED_TRACE(::testing::Message() << width << " x " << height);
            h.resize(width, height);
            h.frames(3);
            ImGuiWindow* bottom = child("seq-bottom");
            ASSERT_TRUE(bottom);
            // CursorMaxPos is the farthest point any item reached, even where it is clipped, so it
            // shows an overflow that the picture would hide. The half point allows for rounding.
            EXPECT_LE(bottom->DC.CursorMaxPos.x, bottom->Pos.x + bottom->Size.x + 0.5f) << "the bar runs past its end";
            const auto info = noted("player:info"), close = noted("player:close"), hint = noted("player:hint");
            ASSERT_TRUE(info && close);
            EXPECT_LE(info->max_x, close->min_x);
            EXPECT_LE(close->max_x, width);
            // The key hint may be left out when there is no room, but wherever it is drawn it has
            // to stand between the information and Close; in the wide window it must be there.
            if (hint) {
                EXPECT_LE(info->max_x, hint->min_x) << "the information runs into the key hint";
                EXPECT_LE(hint->max_x, close->min_x);
            }
            if (width > 1000) EXPECT_TRUE(hint);
            const auto more = noted("player:more");
            EXPECT_EQ(more.has_value(), width < 1000);
            for (const char* id : look) {
                SCOPED_TRACE(id);
                std::optional<Rect> r = testing::drawn_in_window(h, bottom->Name, std::string(id));
                // A control missing from the bar is looked for in the menu, which is opened by a
                // click and is then the first open popup.
                if (!r && more) {
                    h.click((more->min_x + more->max_x) / 2, (more->min_y + more->max_y) / 2);
                    h.frames(2);
                    const ImGuiContext& g = *h.context();
                    ASSERT_GT(g.OpenPopupStack.Size, 0);
                    r = testing::drawn_in_window(h, g.OpenPopupStack[0].Window->Name, std::string(id));
                    ImGui::SetCurrentContext(h.context());
                    // Closed again before the next control, as the next click on "…" has to open
                    // the menu, not meet it open. The call works on the current context, which is
                    // why that is set just before it.
                    ImGui::ClosePopupToLevel(0, false);
                    h.frames(2);
                }
                ASSERT_TRUE(r) << "neither on the bar nor in its \u2026 menu";
                EXPECT_GE(r->min_x, 0.0f);
                EXPECT_LE(r->max_x, width + 0.5f);
            }
        }
    }
}

// While it plays at 700 × 450 the bottom bar also says the rate reached:
// the memory button stays whole inside the bar, or goes into its menu.
TEST_F(PlayerWindow, InASmallWindowTheMemoryLineStaysInsideTheBar) {
    open({sequence("s1", 24, 640, 360), sequence("s2", 24, 640, 360)});
    ASSERT_TRUE(wait_for_first_frame());
    h.resize(700, 450);
    h.key(gui::Key::Space);
    // Moves the clock on by 40 × 42 ms = 1.68 s without really waiting, about 24 frames a second,
    // so that there is a rate to report.
    for (int i = 0; i < 40; ++i) {
        h.advance_clock(std::chrono::milliseconds(42));
        h.frame();
    }
    ASSERT_TRUE(app->player->playing);
    ImGui::SetCurrentContext(h.context());
    ImGuiWindow* bottom = nullptr;
    for (ImGuiWindow* w : h.context()->Windows)
        if (w->Active && std::string_view(w->Name).find("seq-bottom") != std::string_view::npos) bottom = w;
    ASSERT_TRUE(bottom);
    EXPECT_LE(bottom->DC.CursorMaxPos.x, bottom->Pos.x + bottom->Size.x + 0.5f) << "the bar runs past its end";
    // The memory line is checked by its own edge as well as through the bar's farthest point. If
    // it wasn't drawn on the bar, the "…" button has to be there to hold it.
    if (const gui::DrawnControl* memory = h.draw_log().find(gui::DrawSource::Toolbar, "player:memory"))
        EXPECT_LE(memory->rect.max_x, bottom->Pos.x + bottom->Size.x + 0.5f) << "the memory line is cut at the edge";
    else
        EXPECT_TRUE(h.draw_log().find(gui::DrawSource::Toolbar, "player:more")) << "the memory line is nowhere";
}

}  // namespace
}  // namespace quill
