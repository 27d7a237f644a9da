/*
 * Asks whether to restart as administrator, carries out the answer, and shows a note when the
 * restart fails. Each call handles three things in order: a restart request from the settings
 * window, then the note, then the question. The note returns early, so a pending question waits
 * until it is dismissed. Both the settings request and the question's buttons go through the same
 * relaunch step, which leaves its outcome in the shared AdminState.
 */
#include "app/shell/admin_windows.hpp"

#include <imgui.h>

#include "app/settings/settings_window.hpp"
#include "gui/frame.hpp"
#include "gui/widgets.hpp"
#include "gui/fonts.hpp"
#include "platform/admin.hpp"

namespace quill {
namespace {

// What the question's buttons asked for: a choice to store, a relaunch.
struct AdminAnswer {
    // Empty for "Just this once": the stored choice then stays as it was.
    std::optional<AdminMode> store;
    bool relaunch = false;
};

constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoSavedSettings;

// Centred in the main window and no larger than it.
void centre_next_window(const gui::Frame& frame, std::string_view title) {
    // The 0.5 pivot puts the window's own middle on the point: in a 1200 by 800 frame, its centre
    // lands on 600, 400.
    ImGui::SetNextWindowPos(ImVec2(frame.width / 2, frame.height / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    keep_next_window_inside(title);
}

// Saves the state and starts the elevated copy; true when it runs. The
// window then closes without a second save, so the new copy's store is not
// overwritten by this one.
bool relaunch_now(AdminState& admin, const std::function<void()>& save_now, gui::Frame& frame) {
    save_now();
    auto r = admin.actions.relaunch();
    if (r) {
        // Set before the close is requested, so the flag is in place whenever closing begins.
        admin.skip_final_save = true;
        if (frame.host) frame.host->close_window();
        return true;
    }
    admin.failure = r.error().message;
    admin.failure_open = true;
    return false;
}

}  // namespace

AdminActions default_admin_actions() {
    return AdminActions{[](AdminMode m) { write_admin_mode(m); }, [] { return platform::relaunch_elevated(); }};
}

void show_admin_windows(AdminState& admin, Settings& settings, SettingsWindow& settings_window,
                        const std::function<void()>& save_now, gui::Frame& frame) {
    // The settings window's restart request.
    if (settings_window.restart_as_admin_request) {
        // Cleared before the attempt, so a failed relaunch isn't tried again on every frame.
        settings_window.restart_as_admin_request = false;
        relaunch_now(admin, save_now, frame);
    }
    // The note after a relaunch that did not happen.
    if (admin.failure_open) {
        centre_next_window(frame, kAdminNoteTitle);
        bool open = true;
        if (ImGui::Begin(kAdminNoteTitle, &open, kFixed)) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
            ImGui::TextUnformatted(
                "The system didn't start Quillaton as administrator, so it's carrying on as it is.");
            if (admin.failure) ImGui::TextDisabled("%s", admin.failure->c_str());
            ImGui::PopTextWrapPos();
            if (ImGui::Button("OK")) open = false;
        }
        // ImGui needs End after every Begin, even one that returned false.
        ImGui::End();
        if (!open) admin.failure_open = false;
        return;
    }
    // The question.
    if (!admin.prompt_pending) return;
    AdminAnswer answer;
    bool clicked = false;
    centre_next_window(frame, kAdminQuestionTitle);
    if (ImGui::Begin(kAdminQuestionTitle, nullptr, kFixed)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
        ImGui::TextUnformatted(
            "Quillaton isn't running as administrator. The system keeps some folders (other users' files, "
            "parts of the system itself) closed to ordinary programs, so they would be counted as unreadable "
            "and left out of the totals.");
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::TextDisabled("You can change this later under Settings > Advanced.");
        ImGui::PopTextWrapPos();
        // Also holds the auto-sized window at least 440 wide.
        ImGui::Dummy(ImVec2(440, 8));
        if (ImGui::Button(gui::label("\U0001F6E1 Yes, always").c_str())) {
            answer = {AdminMode::Always, true};
            clicked = true;
        }
        hover_text("Restart as administrator now and every time");
        ImGui::SameLine();
        if (ImGui::Button("Just this once")) {
            answer = {std::nullopt, true};
            clicked = true;
        }
        hover_text("Restart as administrator now; ask again next time");
        ImGui::SameLine();
        if (ImGui::Button("No, don't ask again")) {
            answer = {AdminMode::Never, false};
            clicked = true;
        }
    }
    ImGui::End();
    // Act on a click.
    if (!clicked) return;
    // Cleared whatever the answer, so a relaunch that fails leads to the note on the next call,
    // not to the question again.
    admin.prompt_pending = false;
    if (answer.store) {
        settings.admin = *answer.store;
        // The working copy must follow: otherwise an open settings window would keep the old
        // choice, and its next "Apply" would see a difference and write the old one back.
        settings_window.working.admin = *answer.store;
        admin.actions.write_mode(*answer.store);
    }
    // Comes after the choice is stored, so the save inside already runs with it.
    if (answer.relaunch) relaunch_now(admin, save_now, frame);
}

}  // namespace quill
