#pragma once
// The two small windows about running as administrator: the question "Run
// as administrator?" and the note "Not running as administrator".
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "settings/settings.hpp"

namespace quill {

class SettingsWindow;
namespace gui {
struct Frame;
}

// What the windows call to act; tests put their own in.
struct AdminActions {
    std::function<void(AdminMode)> write_mode;
    std::function<Result<void>()> relaunch;
};
AdminActions default_admin_actions();

// Whether the program runs as administrator, the question still to ask, and
// the note after a relaunch that did not happen.
struct AdminState {
    bool is_admin = false;
    bool prompt_pending = false;
    bool failure_open = false;
    std::optional<std::string> failure;  // why the last relaunch did not happen
    bool skip_final_save = false;        // set after handing over to an elevated copy
    AdminActions actions = default_admin_actions();
};

// Draws the question or the note when due and acts on the answer; the
// settings window's restart request relaunches too. `save_now` saves the
// application before a relaunch.
void show_admin_windows(AdminState& admin, Settings& settings, SettingsWindow& settings_window,
                        const std::function<void()>& save_now, gui::Frame& frame);

inline constexpr const char* kAdminNoteTitle = "Not running as administrator";
inline constexpr const char* kAdminQuestionTitle = "Run as administrator?";

}  // namespace quill
