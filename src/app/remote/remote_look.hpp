#pragma once
// The colours and small pieces the remote windows share: warnings, errors,
// finished changes in the accent blue, grey headings and the spinner.
#include <imgui.h>

#include <string_view>

#include "base/colour.hpp"
#include "gui/input.hpp"
#include "gui/theme.hpp"

namespace quill {

inline Rgba remote_warning_colour() { return current_palette().dark ? Rgba{255, 143, 0, 255} : Rgba{210, 100, 0, 255}; }
inline Rgba remote_error_colour() { return current_palette().dark ? Rgba{255, 112, 104, 255} : Rgba{196, 32, 32, 255}; }
inline Rgba remote_accent_colour() { return current_palette().dark ? Rgba{77, 142, 247, 255} : Rgba{31, 99, 214, 255}; }
inline Rgba remote_grey_colour() { return current_palette().dark ? Rgba{0x96, 0x99, 0xa1, 255} : Rgba{0x5f, 0x64, 0x6d, 255}; }

inline ImVec4 vec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// A key pressed in this frame, as the toolkit saw it (the panels under a
// modal dialog may have taken the frame's own press already); the frame's
// press is taken too, so nothing after the dialog acts on it.
bool key_pressed(ImGuiKey key, gui::FrameInput& input);

// A row of a two-column form grid: the label, then the editor's cell.
void form_row(std::string_view label);
// "{yes_label}" and "Cancel" in a modal dialog (Escape cancels); true once
// answered, `yes` then says how (it may come in set by the caller, such as
// Enter in a box). Closes the dialog once answered.
bool confirm_row(const char* yes_label, bool& yes, gui::FrameInput& input);

// One line of text in a colour.
void coloured_line(std::string_view text, Rgba colour);
// A small turning spinner on the line, then the text.
void spinner_line(std::string_view text);

}  // namespace quill
