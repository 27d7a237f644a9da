#pragma once
// The small drawing helpers every panel uses so that menus, toolbars and
// sidebars line up alike: labels with a glyph in a fixed box, menu entries
// with shortcuts, group boxes, section headings, fold headers and the flat
// glyph buttons and toggles with their hover texts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/input.hpp"
#include "gui/theme.hpp"
#include "gui/panels.hpp"

struct ImFont;

struct ImDrawList;

namespace quill {

// A text that carries its own look.
struct StyledText {
    std::string text;
    ImFont* font = nullptr;
    std::optional<Rgba> colour;
    bool strong = false;
};

// What a drawn control reports.
struct Response {
    bool clicked = false;
    bool hovered = false;
    Rect rect;
    Response& operator|=(const Response& o) {
        clicked = clicked || o.clicked;
        hovered = hovered || o.hovered;
        rect = Rect{std::min(rect.min_x, o.rect.min_x), std::min(rect.min_y, o.rect.min_y),
                         std::max(rect.max_x, o.rect.max_x), std::max(rect.max_y, o.rect.max_y)};
        return *this;
    }
};

struct IconSplit {
    std::string glyph;  // possibly empty
    std::string text;
    bool operator==(const IconSplit&) const = default;
};

// Where a label's leading glyph ends; a label without one takes the glyph
// of the menu glyph table (longest matching beginning), or none.
IconSplit split_icon_prefix(std::string_view label);

// The glyph the menu glyph table gives a label, or "".
std::string menu_table_glyph(std::string_view label);
// Every glyph of the table, one per row (for the font check).
std::vector<char32_t> menu_table_code_points();

// A two-part label: a glyph in a 20 × 14 box, then the text.
struct IconLabel {
    std::string glyph;
    StyledText text;
};

IconLabel icon_label(std::string_view label);
IconLabel icon_label(const StyledText& label);

inline constexpr float kGlyphBoxWidth = 20.0f;
inline constexpr float kGlyphBoxHeight = 14.0f;

// Draws a two-part label at the cursor (not interactive).
void draw_icon_label(const IconLabel& label);

// A menu entry: the two-part label, the shortcut text at the right end.
// True in the frame it was activated.
bool icon_menu_item(bool enabled, std::string_view label, std::string_view shortcut);
bool icon_menu_item(bool enabled, const StyledText& label, std::string_view shortcut);

// Draws the contents inside a group box of the section fill.
void section_frame(const std::function<void()>& contents);

// The title in upper case, each character followed by a hair space.
std::string section_heading_text(std::string_view title);
Response section_heading(std::string_view title);
Response fold_header(std::string_view title, bool open);

// A flat glyph button (frame only while hovered, pressed or focused).
Response tip_button(bool enabled, std::string_view text, std::string_view hover);
// An on/off button; drawn selected while `selected`.
Response tip_toggle(bool selected, std::string_view text, std::string_view hover);

// Shows a hover text on the last item (also when it is disabled), wrapped
// at kHoverWrapEm times the font size.
void hover_text(std::string_view text);
inline constexpr float kHoverWrapEm = 35.0f;

// The rectangle of the last drawn item.
Rect last_item_rect();
// True while a press of this frame belongs to a window above the panels:
// a modal window is open, or the pointer is over a popup or a menu. Such a
// press reaches nothing under it, so it moves no keyboard focus there.
bool press_taken_above();
// The width a plain button with this label takes (its text, after
// gui::label, plus the frame padding on both sides).
float button_width(std::string_view label);
// Puts the next item `width` wide on the same line as the last one when it
// fits before the window's right edge, else at the start of the next line:
// a row of controls wraps instead of running past a narrow panel.
void same_line_if_fits(float width);

// --- floating windows --------------------------------------------------------

// The most a floating window may measure: the main window less the
// toolkit's safe-area margin on each side.
Rect window_room();
// Called right before a floating window's Begin: keeps the window `name`
// inside the main window. Its size is bounded by the room (within any
// limits the caller set for this frame), and a position it had or was
// saved with that would put a part of it outside is moved in. A position
// the caller fixes for this frame (ImGuiCond_Always) is left as it is.
void keep_next_window_inside(std::string_view name);

// A spinner of the given diameter centred at (x, y), turning with time.
void draw_spinner(ImDrawList& draw, float x, float y, float diameter, std::uint32_t colour);
// A spinner one text line high at the cursor, as an item, followed on the
// same line by what comes next.
void line_spinner();

// --- text lines and plain controls -------------------------------------------
// Texts pass through gui::label; an empty hover text shows none.

// A line of text in the regular look.
void text_line(std::string_view text);
// A line in the disabled-text colour, for notes beside controls.
void dim_text_line(std::string_view text);
// A line in the strong font.
void strong_text_line(std::string_view text);
// A heading over a group of controls: the strong font at 1.3 times its size.
void large_heading(std::string_view text);
// A label at the start of a row of framed widgets, aligned to their text;
// the row goes on after it.
void row_label(std::string_view text);
// Empty space of `points` in height.
void vertical_space(float points);

// A checkbox; true when it was clicked.
bool checkbox_with_hover(std::string_view label, bool& value, std::string_view hover = {});
// A radio button, drawn chosen while `chosen`; true when it was clicked.
bool radio_with_hover(std::string_view label, bool chosen, std::string_view hover = {});
// A selectable button as wide as its text, drawn selected while `selected`;
// true when it was clicked.
bool selectable_with_hover(std::string_view label, bool selected, std::string_view hover = {});
// A button; true when it was clicked.
bool button_with_hover(std::string_view label, std::string_view hover = {});

// The grey hint over the last item, a text box, while its `value` is empty.
void empty_box_hint(const std::string& value, std::string_view hint);

// The text cut in its middle, whole characters kept at both ends around
// "…", so that `width_of` measures it at most `max_width`; a text that
// fits comes back as it is, and one with no room for a single character on
// either side becomes "…" alone.
std::string middle_ellipsis(std::string_view text, float max_width,
                            const std::function<float(std::string_view)>& width_of);
// The same, measured in the current font at its current size.
std::string middle_ellipsis(std::string_view text, float max_width);
// A path shortened to `max_width` so that its last name stays whole: the
// folders are cut in their middle ("/home/…/report.pdf"), and only a name
// that alone is too wide is cut itself, in its middle.
std::string path_ellipsis(std::string_view path, float max_width,
                          const std::function<float(std::string_view)>& width_of);

// The keyboard of a question, a modal window of buttons: Tab and Shift+Tab
// move the focus from button to button, Enter or Space presses the focused
// one, and the default button has the focus when the question opens. The
// focused button has a ring drawn round it. Made once per frame inside the
// question's window, before its buttons; `pressed` after each button.
class QuestionKeys {
public:
    // Takes Tab, Enter and Space from the frame's presses (none when null).
    QuestionKeys(gui::FrameInput* input, int default_button);
    ~QuestionKeys();
    QuestionKeys(const QuestionKeys&) = delete;
    QuestionKeys& operator=(const QuestionKeys&) = delete;
    // After a button: whether the keyboard pressed it; draws its focus ring.
    bool pressed(bool enabled = true);

private:
    void* storage_ = nullptr;  // the question window's ImGuiStorage
    unsigned focus_id_ = 0, count_id_ = 0;
    int focus_ = 0;
    int index_ = 0;
    bool press_ = false;
};

}  // namespace quill
