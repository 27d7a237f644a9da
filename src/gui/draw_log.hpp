#pragma once
// What a frame drew, for tests to read and click: each control a panel
// notes, in the order drawn, with its text, its rectangle and its state.
// A log hangs off one toolkit context (the test harness attaches its own and
// clears it as each frame starts, so it holds the last frame's controls);
// the real window attaches none, and noting a control then costs one
// pointer test. Interface thread only, like all drawing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.hpp"

namespace quill::gui {

// The panel that drew a control.
enum class DrawSource : std::uint8_t { Toolbar, Tabs, Settings, MoreOptions, FileOps, Compare, PaneBar, Menus, DragLabels, Preview, Properties };

struct DrawnControl {
    DrawSource source = DrawSource::Toolbar;
    // The label, the row label of a slider or box, or a name such as
    // "tab-x 0 1" for a control without text.
    std::string text;
    Rect rect;
    bool button = false;    // a button rather than a line of text (file operations)
    bool enabled = true;    // whether it took input
    bool selected = false;  // shown selected or ticked (settings)
    std::string value;      // the text a number box showed (settings)
};

class DrawLog {
public:
    DrawnControl& add(DrawnControl control) { return controls_.emplace_back(std::move(control)); }
    void clear() { controls_.clear(); }
    const std::vector<DrawnControl>& all() const { return controls_; }
    // The controls `source` drew, in the order drawn.
    std::vector<DrawnControl> from(DrawSource source) const;
    // The first control `source` drew with this text, or nullptr.
    const DrawnControl* find(DrawSource source, std::string_view text) const;

private:
    std::vector<DrawnControl> controls_;
};

// Attaches `log` to the current toolkit context; nullptr detaches it.
void attach_draw_log(DrawLog* log);
// The log attached to the current toolkit context, or nullptr.
DrawLog* attached_draw_log();
// When a log is attached: appends the last drawn item as a control of
// `source` with this text and gives it, for the caller to fill in the rest;
// else nullptr.
DrawnControl* note_last_item(DrawSource source, std::string_view text);

}  // namespace quill::gui
