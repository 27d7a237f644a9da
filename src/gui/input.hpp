#pragma once
// The input of one frame as the panels read it. Dear ImGui 1.86 keeps only
// key states, so key presses are kept here as a list that panels take keys
// out of ("consume"): a press taken by one panel is not seen by the next.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::gui {

// Points of scrolling or zoom one wheel notch stands for.
inline constexpr float kPointsPerNotch = 50.0f;

// Keys the program reacts to. The values double as indices of ImGui's
// KeysDown array.
enum class Key : std::uint16_t {
    Unknown = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Enter, Escape, Tab, Backspace, Delete, Insert, Space,
    Left, Right, Up, Down, Home, End, PageUp, PageDown,
    Minus, Plus, Slash, Backslash, Period, Comma,
    Count
};

struct Mods {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;  // the logo key; not the command key on Linux
    bool operator==(const Mods&) const = default;
};

inline constexpr Mods kNoMods{};
inline constexpr Mods kCtrl{.ctrl = true};

struct KeyPress {
    Key key = Key::Unknown;
    Mods mods;
    bool repeat = false;
    bool consumed = false;
};

enum class MouseExtra : std::uint8_t { Back, Forward };

struct FrameInput {
    std::vector<KeyPress> presses;       // in the order they came
    std::string text;                    // typed text of this frame (UTF-8)
    std::vector<MouseExtra> extra_clicks;  // the mouse's Back and Forward buttons
    float wheel_x = 0, wheel_y = 0;      // precise wheel steps (lines, fractions kept)
    std::vector<std::string> dropped_files;  // paths dropped on the window this frame
    Mods mods;                           // modifiers held at the end of the frame's events
    bool pointer_inside = false;         // the pointer is over the window

    // Takes out every press of `key` that matches `wanted` by the rule the
    // item keys use (Ctrl must be held exactly when `wanted` names it; a
    // Shift or Alt it does not name does not matter); returns how many
    // there were.
    int consume(Key key, Mods wanted);
    // True when such a press is there and not yet taken; leaves it in.
    bool pressed(Key key, Mods wanted) const;
    // Takes the mouse's Back (or Forward) clicks out; returns how many.
    int consume_extra(MouseExtra which);

    void clear();
};

// Where a handler of the window's key chain acts on what its key function
// answered: the handler's name (the keyboard page's section) and the
// answer. Without a hook set this does nothing and returns false; a hook
// sees every press that is acted on, and when it returns true the handler
// leaves the press unacted on (a test follows each press through the chain
// without opening files, terminals or questions).
using KeyActedHook = std::function<bool(std::string_view handler, const std::any& answer)>;
void set_key_acted_hook(KeyActedHook hook);
bool key_acted(std::string_view handler, const std::any& answer);

// "Ctrl+1" etc.: a shortcut as this toolkit spells it.
std::string shortcut_text(Key key, Mods mods);

}  // namespace quill::gui
