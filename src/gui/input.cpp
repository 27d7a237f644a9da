/*
 * Matches the key presses collected for a frame against the shortcuts that panels ask for, and
 * spells those shortcuts as text. A panel that acts on a press calls consume(), which marks it
 * rather than removing it, so later consume() and pressed() calls pass over it until clear()
 * empties the list.
 */
#include "gui/input.hpp"

#include <algorithm>

namespace quill::gui {

namespace {

// A press not yet taken of `key`, with Ctrl held exactly when `wanted` names
// it and every other modifier `wanted` names.
bool press_matches(const KeyPress& press, Key key, Mods wanted) {
    if (press.consumed || press.key != key) return false;
    // Ctrl+Shift+C therefore matches a wish for Ctrl+C, while a plain C does not. Where both
    // shortcuts exist, the one with Shift has to be asked for first. The super key is not looked
    // at.
    if (press.mods.ctrl != wanted.ctrl) return false;
    if (wanted.shift && !press.mods.shift) return false;
    if (wanted.alt && !press.mods.alt) return false;
    return true;
}

const char* key_name(Key key) {
    static const char* const names[] = {
        "",
        "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
        "T", "U", "V", "W", "X", "Y", "Z",
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
        "Enter", "Escape", "Tab", "Backspace", "Delete", "Insert", "Space",
        "Left", "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown",
        "-", "+", "/", "\\", ".", ",",
    };
    // Names are found by the key's value, so they must follow the order of Key; this check catches
    // a missing or extra name but not two swapped ones.
    static_assert(std::size(names) == static_cast<std::size_t>(Key::Count));
    auto i = static_cast<std::size_t>(key);
    return i < std::size(names) ? names[i] : "";
}

}  // namespace

int FrameInput::consume(Key key, Mods wanted) {
    int n = 0;
    for (auto& p : presses) {
        if (press_matches(p, key, wanted)) {
            p.consumed = true;
            ++n;
        }
    }
    return n;
}

bool FrameInput::pressed(Key key, Mods wanted) const {
    return std::any_of(presses.begin(), presses.end(),
                       [&](const KeyPress& p) { return press_matches(p, key, wanted); });
}

int FrameInput::consume_extra(MouseExtra which) {
    auto n = std::erase(extra_clicks, which);
    return static_cast<int>(n);
}

// The held modifiers and pointer_inside are states, not events, and stay as they are.
void FrameInput::clear() {
    presses.clear();
    text.clear();
    extra_clicks.clear();
    wheel_x = wheel_y = 0;
    dropped_files.clear();
}

namespace {
KeyActedHook& acted_hook() {
    static KeyActedHook hook;
    return hook;
}
}  // namespace

void set_key_acted_hook(KeyActedHook hook) { acted_hook() = std::move(hook); }

bool key_acted(std::string_view handler, const std::any& answer) {
    const KeyActedHook& hook = acted_hook();
    return hook && hook(handler, answer);
}

std::string shortcut_text(Key key, Mods mods) {
    std::string out;
    if (mods.ctrl) out += "Ctrl+";
    if (mods.alt) out += "Alt+";
    if (mods.shift) out += "Shift+";
    out += key_name(key);
    return out;
}

}  // namespace quill::gui
