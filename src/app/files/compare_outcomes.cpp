#include "app/files/compare_outcomes.hpp"

#include "app/app.hpp"
#include "app/commands/compare_window.hpp"

namespace quill {

void compare_outcomes(App& app, gui::Frame& frame) {
    if (!app.files.compare) return;
    compare_upkeep(app, frame);
}

}  // namespace quill
