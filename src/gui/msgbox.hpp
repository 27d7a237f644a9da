#pragma once
// A simple modal message with one OK button, centred over the program's
// window when it has one.
#include <string_view>

namespace quill::gui {

// Shows an error message box and waits until it is closed. Without a
// display (or when the box cannot be shown) the caption and the text go to
// the error stream instead.
void show_error_box(std::string_view caption, std::string_view text);

}  // namespace quill::gui
