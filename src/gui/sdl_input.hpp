#pragma once
// Turns SDL's events into the toolkit's input and the frame's input record:
// pointer, buttons (the mouse's Back and Forward buttons too), precise wheel
// steps, keys with their modifiers, typed text and dropped files. A second
// change of the same button or key within one frame is held back for the
// next frame, so a quick click or tap is never lost.
#include <SDL.h>

#include <array>
#include <cstdint>

#include "gui/input.hpp"

struct ImGuiIO;

namespace quill::gui {

Key key_from_sdl(SDL_Keycode k);
Mods mods_from_sdl(Uint16 m);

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
