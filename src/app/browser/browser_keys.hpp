#pragma once
// The scan browser's keyboard: at most one action a frame, read from the
// frame's presses in a fixed order so that the Shift variants win over the
// plain keys. A press the map matches is consumed.
#include <cstdint>
#include <optional>
#include <string>

#include "app/browser/browser.hpp"

namespace quill {

namespace gui {
struct FrameInput;
}

struct BrowserKey {
    enum class Kind : std::uint8_t {
        None, Move, Jump, Up, Into, Open, Back, Forward, SelectAll, NewTab, CloseTab, CycleTab, NewFolder,
        Paste, Undo, Redo, TypeAhead,
    };
    Kind kind = Kind::None;
    std::int64_t amount = 0;  // Move: the step; Jump: the position; CycleTab: +1 or -1
    std::string text;         // Paste: the clipboard's text; TypeAhead: the typed characters
    bool operator==(const BrowserKey&) const = default;
};

// The text of the frame's paste (a Ctrl+V or Shift+Insert press, which
// reads the system clipboard through `clipboard`), or none.
std::optional<std::string> first_paste_text(const gui::FrameInput& input, const std::string& clipboard);

// Enter on a folder selected in the list: the list takes it before the
// item keys (whose Enter opens an item on the desktop) and opens the folder
// in the list. Alt+Enter stays for the item keys (Properties).
bool folder_list_enter(gui::FrameInput& input);

// The action of this frame's keys; `step` is the row step (icons per row
// in Icons, else 1).
BrowserKey browser_keys(gui::FrameInput& input, std::int64_t step, BrowserLayout layout, const std::string& clipboard);

}  // namespace quill
