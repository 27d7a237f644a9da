/*
 * Translates one SDL event at a time into the toolkit's io and the frame's input record, through
 * the feed functions of the shell. The caller starts a batch with begin_batch, then passes events
 * to apply in arrival order. An outcome with applied false leaves io and record untouched, so the
 * same event can be offered again in the next batch. The flags of buttons and keys already changed
 * in this batch decide which events have to wait.
 */
#include "gui/sdl_input.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "gui/shell.hpp"

namespace quill::gui {
namespace {

// The toolkit numbers right before middle and SDL the other way round, so the numbers can't simply
// be shifted. The result indexes MouseDown and button_changed_; -1 marks a button without a place
// there.
int imgui_button(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// Each KMOD mask covers the left and the right key, so either one sets the flag.
Mods mods_from_sdl(Uint16 m) {
    return Mods{.ctrl = (m & KMOD_CTRL) != 0, .shift = (m & KMOD_SHIFT) != 0, .alt = (m & KMOD_ALT) != 0,
                .super = (m & KMOD_GUI) != 0};
}

}  // namespace

// The range cases add an offset to the first Key of a run, so A to Z, Num0 to Num9 and F1 to F12
// must stay contiguous and in order in Key. SDLK_c, for example, is two past SDLK_a and gives
// Key::A + 2.
Key key_from_sdl(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
    // SDL places keypad 0 after keypad 9, so this run starts at 1 and the zero has its own case
    // below. Keypad 3 gives Num1 + 2, the same key as the 3 of the top row.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (k - SDLK_KP_1));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_KP_0: return Key::Num0;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_SPACE: return Key::Space;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
        // On layouts where plus is Shift with the equals key, SDL reports the equals keycode, so
        // both count as Plus.
        case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_SLASH: case SDLK_KP_DIVIDE: return Key::Slash;
        case SDLK_BACKSLASH: return Key::Backslash;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_COMMA: return Key::Comma;
        default: return Key::Unknown;
    }
}

// Each event is either taken in full or put off before anything has been changed. Taken events
// report whether they call for a frame and whether the window is to close.
SdlInput::Outcome SdlInput::apply(const SDL_Event& ev, ImGuiIO& io) {
    bool wants_frame = false, quit = false;
    auto done = [&] { return Outcome{true, wants_frame, quit}; };
    const Outcome later{false, false, false};
    switch (ev.type) {
        case SDL_QUIT: quit = true; return done();
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_CLOSE: quit = true; break;
                case SDL_WINDOWEVENT_LEAVE: feed_mouse_left(io, input); wants_frame = true; break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // A release may not reach this window once the keyboard has gone elsewhere, so
                    // keys and modifiers are let go here; otherwise they could stay held in the
                    // toolkit.
                    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
                    feed_mods(io, input, Mods{});
                    wants_frame = true;
                    break;
                default: wants_frame = true; break;
            }
            return done();
        case SDL_MOUSEMOTION:
            feed_mouse_pos(io, input, static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
            wants_frame = true;
            return done();
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            // The side buttons are recorded as clicks, on the press only. They have no held state,
            // so two quick presses in one batch simply add two entries and nothing waits.
            if (ev.button.button == SDL_BUTTON_X1 || ev.button.button == SDL_BUTTON_X2) {
                if (down)
                    input.extra_clicks.push_back(ev.button.button == SDL_BUTTON_X1 ? MouseExtra::Back
                                                                                    : MouseExtra::Forward);
                wants_frame = true;
                return done();
            }
            int b = imgui_button(ev.button.button);
            if (b < 0) return done();
            // The toolkit sees only the state a button has when the frame starts. With press and
            // release in one batch, the press is taken and the release waits, so one frame sees
            // the button down and the next sees it up.
            if (button_changed_[b]) return later;
            button_changed_[b] = true;
            // The click carries its own position, fed first so that the button goes down where the
            // click happened even without a motion event before it.
            feed_mouse_pos(io, input, static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
            feed_mouse_button(io, b, down);
            wants_frame = true;
            return done();
        }
        case SDL_MOUSEWHEEL: {
            float dx = ev.wheel.preciseX, dy = ev.wheel.preciseY;
            // A flipped wheel reports both axes with the opposite sign; turning 1.5 into -1.5
            // brings it back to the usual direction.
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            feed_wheel(io, input, dx, dy);
            wants_frame = true;
            return done();
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            Key k = key_from_sdl(ev.key.keysym.sym);
            bool down = ev.type == SDL_KEYDOWN;
            auto ki = static_cast<std::size_t>(k);
            // Ctrl or Shift let go right after a key, in the same batch, waits
            // for the next frame: the frame sees the key with the modifiers it
            // was pressed with (a text box's Ctrl+A, Shift+Home), as the
            // frame's own key list does.
            const Mods mods = mods_from_sdl(ev.key.keysym.mod);
            // Ctrl and Shift themselves map to Unknown and mark no key, so Ctrl followed by A fits
            // in one batch. Once a key has changed, an event with other modifiers waits.
            if (mods != input.mods && std::find(key_changed_.begin(), key_changed_.end(), true) != key_changed_.end())
                return later;
            // Auto-repeats don't change the held state, so several may pass in one batch. Unknown
            // stands for many different keys and can't be tracked as one.
            if (k != Key::Unknown && !ev.key.repeat) {
                if (key_changed_[ki]) return later;
                key_changed_[ki] = true;
            }
            // Unknown keys go through as well, since their events may carry a modifier change.
            feed_key(io, input, k, down, mods, ev.key.repeat != 0);
            wants_frame = true;
            return done();
        }
        case SDL_TEXTINPUT:
            feed_text(io, input, ev.text.text);
            wants_frame = true;
            return done();
        case SDL_DROPFILE:
            // SDL leaves the string to the receiver, so it is freed here, after the path has been
            // recorded.
            if (ev.drop.file) {
                input.dropped_files.emplace_back(ev.drop.file);
                SDL_free(ev.drop.file);
            }
            wants_frame = true;
            return done();
        case SDL_DROPTEXT:
            // Dropped text is not used; the event still asks for a frame.
            if (ev.drop.file) SDL_free(ev.drop.file);
            wants_frame = true;
            return done();
        default:
            // The event number is known only at run time and so can't be a case label. Code 1 is
            // taken without asking for a frame: its arrival alone wakes the loop.
            if (ev.type == repaint_event_) {
                if (ev.user.code == 0) wants_frame = true;
                return done();
            }
            // Events of no interest count as applied, so they aren't kept for the next frame.
            return done();
    }
}

}  // namespace quill::gui
