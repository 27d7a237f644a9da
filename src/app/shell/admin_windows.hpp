#pragma once
// The two small windows about running as administrator: the question "Run
// as administrator?" and the note "Not running as administrator".
#include <functional>
#include <optional>

#include "base/error.hpp"
#include "settings.hpp"

namespace quill {

class App;
namespace gui {
struct Frame;
}

struct AdminAnswer {
    std::optional<AdminMode> store;
    bool relaunch = false;
};

// What the windows call to act; tests put their own in.
struct AdminActions {
    std::function<void(AdminMode)> write_mode;
    std::function<Result<void>()> relaunch;
};
AdminActions default_admin_actions();

void show_admin_windows(App& app, gui::Frame& frame, const AdminActions& actions);

inline constexpr const char* kAdminNoteTitle = "Not running as administrator";
inline constexpr const char* kAdminQuestionTitle = "Run as administrator?";

}  // namespace quill
