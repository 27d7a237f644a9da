#pragma once
// Turns SDL's events into the toolkit's input and the frame's input record:
// pointer, buttons (the mouse's Back and Forward buttons too), precise wheel
// steps, keys with their modifiers, typed text and dropped files. A second
// change of the same button or key within one frame is held back for the
// next frame, so a quick click or tap is never lost. Repaint requests from
// any thread arrive as user events.
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>

#include "gui/frame.hpp"
#include "gui/input.hpp"

struct ImGuiIO;

namespace quill::gui {

// Repaint requests as SDL user events: code 0 asks for a frame, code 1 only
// wakes the loop so it sees an earlier deadline.
class SdlRepainter final : public Repainter {
public:
    explicit SdlRepainter(std::uint32_t event_type) : type_(event_type) {}
    void request() override { push(0); }
    void request_after(std::chrono::milliseconds delay) override {
        auto when = (std::chrono::steady_clock::now() + delay).time_since_epoch().count();
        auto cur = deadline_.load();
        while ((cur == 0 || when < cur) && !deadline_.compare_exchange_weak(cur, when)) {
        }
        if (cur == 0 || when < cur) push(1);
    }
    // The pending deadline, cleared when it has come.
    std::optional<std::chrono::steady_clock::time_point> deadline() const {
        auto v = deadline_.load();
        if (v == 0) return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(v));
    }
    bool take_due(std::chrono::steady_clock::time_point now) {
        auto v = deadline_.load();
        if (v == 0 || std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(v)) > now) return false;
        deadline_.compare_exchange_strong(v, 0);
        return true;
    }

private:
    void push(int code) {
        SDL_Event ev{};
        ev.type = type_;
        ev.user.code = code;
        SDL_PushEvent(&ev);
    }
    std::uint32_t type_;
    std::atomic<std::chrono::steady_clock::rep> deadline_{0};
};

Key key_from_sdl(SDL_Keycode k);

class SdlInput {
public:
    explicit SdlInput(std::uint32_t repaint_event) : repaint_event_(repaint_event) {}

    struct Outcome {
        bool applied;      // false: keep the event for the next frame
        bool wants_frame;  // the event asks for a frame
        bool quit;         // the window is to close
    };

    // Starts the events of a new frame.
    void begin_batch() {
        button_changed_.fill(false);
        key_changed_.fill(false);
    }
    Outcome apply(const SDL_Event& ev, ImGuiIO& io);

    FrameInput input;

private:
    std::uint32_t repaint_event_;
    std::array<bool, 5> button_changed_{};
    std::array<bool, static_cast<std::size_t>(Key::Count)> key_changed_{};
};

}  // namespace quill::gui
