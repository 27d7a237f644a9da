#pragma once
// The typed path box: where no file dialog can be shown, a small window
// asks for the path as text, with a button that takes it and Cancel.
#include <string>

namespace quill {

namespace gui {
struct FrameInput;
}

struct TypedPath {
    std::string title;   // the window's title, also its identity
    std::string prompt;  // the line above the box ("Move a.txt to:")
    std::string go;      // the button that takes the path ("Move")
    std::string text;    // what is typed, starting with a suggestion
};

enum class TypedPathAnswer { Open, Go, Cancel };

// Draws the box as a modal window this frame: Go on Enter or its button,
// Cancel on its button or Escape.
TypedPathAnswer typed_path_window(TypedPath& box, gui::FrameInput& input);

}  // namespace quill
