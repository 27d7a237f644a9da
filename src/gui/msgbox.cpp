#include "gui/msgbox.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quill::gui {

namespace {

bool display_present() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The program's window when it has one, so that the box stands centred
// over it rather than anywhere on the screen.
SDL_Window* owner_window() {
    if (SDL_Window* focused = SDL_GetKeyboardFocus()) return focused;
    return SDL_GetMouseFocus();
}

}  // namespace

void show_error_box(std::string_view caption, std::string_view text) {
    const std::string caption_text(caption);
    const std::string body(text);
    if (display_present() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption_text.c_str(), body.c_str(), owner_window()) == 0)
        return;
    std::string line = caption_text + "\n" + body + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quill::gui
