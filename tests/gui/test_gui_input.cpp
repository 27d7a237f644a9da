// SDL's events as the frame sees them: nothing of a quick click or tap is
// lost, the extra mouse buttons, precise and flipped wheel steps, drops.
#include <gtest/gtest.h>
#include <imgui.h>

#include <thread>

#include "gui/sdl_input.hpp"
#include "gui/shell.hpp"

namespace quill::gui {
namespace {

class SdlEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx_);
        configure_io(ImGui::GetIO());
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    static SDL_Event button(bool down, Uint8 which, int x = 10, int y = 20) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    static SDL_Event key(bool down, SDL_Keycode k, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        return e;
    }
    ImGuiContext* ctx_ = nullptr;
    SdlInput in{SDL_USEREVENT};
};

TEST_F(SdlEvents, AQuickClickWaitsForTheNextFrameToRelease) {
    ImGuiIO& io = ImGui::GetIO();
    in.begin_batch();
    EXPECT_TRUE(in.apply(button(true, SDL_BUTTON_LEFT), io).applied);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.x, 10);
    // The release in the same batch is held back: the frame sees the press.
    EXPECT_FALSE(in.apply(button(false, SDL_BUTTON_LEFT), io).applied);
    EXPECT_TRUE(io.MouseDown[0]);
    in.begin_batch();
    EXPECT_TRUE(in.apply(button(false, SDL_BUTTON_LEFT), io).applied);
    EXPECT_FALSE(io.MouseDown[0]);
}

TEST_F(SdlEvents, KeysCarryModifiersAndATapIsSeenOnce) {
    ImGuiIO& io = ImGui::GetIO();
    in.begin_batch();
    EXPECT_TRUE(in.apply(key(true, SDLK_2, KMOD_LCTRL), io).applied);
    EXPECT_FALSE(in.apply(key(false, SDLK_2, KMOD_LCTRL), io).applied);
    ASSERT_EQ(in.input.presses.size(), 1u);
    EXPECT_EQ(in.input.presses[0].key, Key::Num2);
    EXPECT_TRUE(in.input.presses[0].mods.ctrl);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.KeysDown[static_cast<int>(Key::Num2)]);
    EXPECT_EQ(key_from_sdl(SDLK_F1), Key::F1);
    EXPECT_EQ(key_from_sdl(SDLK_KP_ENTER), Key::Enter);
    EXPECT_EQ(key_from_sdl(SDLK_CAPSLOCK), Key::Unknown);
}

// Ctrl or Shift let go before the key, in one batch: the frame still sees
// the key with its modifier, so a text box's Ctrl+A selects all and
// Shift+Home selects to the start; the release comes in the next frame.
TEST_F(SdlEvents, AModifierLetGoBeforeItsKeyWaitsForTheNextFrame) {
    ImGuiIO& io = ImGui::GetIO();
    const struct {
        SDL_Keycode modifier_key, key;
        Uint16 mod;
        bool ImGuiIO::*held;
    } cases[] = {
        {SDLK_LCTRL, SDLK_a, KMOD_LCTRL, &ImGuiIO::KeyCtrl},
        {SDLK_LSHIFT, SDLK_HOME, KMOD_LSHIFT, &ImGuiIO::KeyShift},
    };
    for (const auto& c : cases) {
        in.begin_batch();
        in.input.clear();
        EXPECT_TRUE(in.apply(key(true, c.modifier_key, c.mod), io).applied);
        EXPECT_TRUE(in.apply(key(true, c.key, c.mod), io).applied);
        EXPECT_FALSE(in.apply(key(false, c.modifier_key, 0), io).applied);
        EXPECT_TRUE(io.*c.held) << c.key;
        EXPECT_TRUE(io.KeysDown[static_cast<int>(key_from_sdl(c.key))]);
        in.begin_batch();
        EXPECT_TRUE(in.apply(key(false, c.modifier_key, 0), io).applied);
        EXPECT_FALSE(io.*c.held) << c.key;
        EXPECT_TRUE(in.apply(key(false, c.key, 0), io).applied);
        EXPECT_FALSE(io.KeysDown[static_cast<int>(key_from_sdl(c.key))]);
    }
}

TEST_F(SdlEvents, BackForwardWheelAndDrops) {
    ImGuiIO& io = ImGui::GetIO();
    in.begin_batch();
    in.apply(button(true, SDL_BUTTON_X1), io);
    in.apply(button(true, SDL_BUTTON_X2), io);
    EXPECT_EQ(in.input.extra_clicks, (std::vector<MouseExtra>{MouseExtra::Back, MouseExtra::Forward}));
    EXPECT_FALSE(io.MouseDown[3]);

    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.preciseX = 0.25f;
    w.wheel.preciseY = -1.5f;
    w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    in.apply(w, io);
    EXPECT_FLOAT_EQ(in.input.wheel_x, -0.25f);
    EXPECT_FLOAT_EQ(in.input.wheel_y, 1.5f);
    EXPECT_FLOAT_EQ(io.MouseWheel, 1.5f);

    SDL_Event d{};
    d.type = SDL_DROPFILE;
    d.drop.file = SDL_strdup("/home/u/caf\xC3\xA9 \xFF.txt");
    EXPECT_TRUE(in.apply(d, io).wants_frame);
    EXPECT_EQ(in.input.dropped_files, std::vector<std::string>{"/home/u/caf\xC3\xA9 \xFF.txt"});

    SDL_Event r{};
    r.type = SDL_USEREVENT;
    r.user.code = 1;  // only a new deadline
    EXPECT_FALSE(in.apply(r, io).wants_frame);
    r.user.code = 0;
    EXPECT_TRUE(in.apply(r, io).wants_frame);
    SDL_Event q{};
    q.type = SDL_QUIT;
    EXPECT_TRUE(in.apply(q, io).quit);
}

// Repaint requests from other threads wake a waiting loop; a request after
// a delay keeps the earliest deadline.
TEST(SdlRepaint, RequestsFromAnyThreadWakeTheLoop) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const std::uint32_t type = SDL_RegisterEvents(1);
    auto repaint = std::make_shared<SdlRepainter>(type);
    using namespace std::chrono;
    auto next_code = [&](int timeout_ms) {
        SDL_Event ev;
        while (SDL_WaitEventTimeout(&ev, timeout_ms))
            if (ev.type == type) return ev.user.code;
        return -1;
    };

    std::thread([repaint] { repaint->request(); }).join();
    EXPECT_EQ(next_code(1000), 0);

    auto before = steady_clock::now();
    std::thread([repaint] { repaint->request_after(milliseconds(400)); }).join();
    EXPECT_EQ(next_code(1000), 1);  // wakes at once to learn the deadline
    auto d = repaint->deadline();
    ASSERT_TRUE(d);
    EXPECT_GE(*d, before + milliseconds(400));
    EXPECT_FALSE(repaint->take_due(steady_clock::now()));

    // A later request does not move the deadline back, and wakes nothing.
    repaint->request_after(milliseconds(5000));
    EXPECT_EQ(repaint->deadline(), d);
    EXPECT_EQ(next_code(50), -1);
    // An earlier one does.
    repaint->request_after(milliseconds(10));
    EXPECT_EQ(next_code(1000), 1);
    EXPECT_LT(*repaint->deadline(), *d);
    EXPECT_TRUE(repaint->take_due(steady_clock::now() + milliseconds(20)));
    EXPECT_FALSE(repaint->deadline());
    SDL_Quit();
}

}  // namespace
}  // namespace quill::gui
