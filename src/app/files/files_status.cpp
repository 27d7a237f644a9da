/*
 * Draws one row of status: the latest message or the focused folder's path at the left, background
 * work at the right. status_line_look decides the left part from the state alone, and
 * files_status_line takes that copy first and draws from it, so a click on a button changes the
 * state without disturbing the frame in progress. The width kept for a running file operation is
 * worked out before anything is drawn, because the message and both chips have to leave room for
 * it.
 */
#include "app/files/files_status.hpp"

#include <imgui.h>

#include "app/files/files_env.hpp"
#include "app/browser/dock.hpp"
#include "app/browser/jobs_chip.hpp"
#include "app/remote/transfers_panel.hpp"
#include "app/commands/fileop_windows.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

// A message hides the path completely. The path is given only when a pane exists and its place is
// not the computer, which is checked before place.dir is dereferenced.
StatusLineLook status_line_look(const FilesEnv& app) {
    StatusLineLook look;
    const Ops& ops = app.ops;
    if (ops.status) {
        look.message = ops.status->text;
        look.error = ops.status->error;
        // A failure never offers to undo an older change.
        if (!look.error && ops.status->offers_undo && !ops.undo_list.empty()) look.undo_hover = undo_button_hover(ops);
        return look;
    }
    const FilesState& files = app.files;
    if (files.panes.empty()) return look;
    const Location& place = files.tab().place();
    if (!place.is_computer()) look.path = path_display(*place.dir);
    return look;
}

namespace {

// Turns 0 to 255 channels into ImGui's 0 to 1 floats, so 255 becomes 1.0.
ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

Rgba error_colour(bool dark) { return dark ? Rgba{255, 112, 104, 255} : Rgba{196, 32, 32, 255}; }

}  // namespace

void files_status_line(FilesEnv& app, Rgba muted, const gui::Frame* frame) {
    const StatusLineLook look = status_line_look(app);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
    // A copy or move shows its progress panel; another file job its title.
    const bool panel = app.ops.running && app.ops.running->control;
    // The 8 pixels are a gap before the operation. A job without a panel takes 328, which is the
    // 320 its group is placed with below plus that gap; with nothing running no room is kept.
    const float ops_width = panel ? file_ops_panel_width(app.ops) + 8.0f : app.ops.running ? 328.0f : 0.0f;
    if (look.message) {
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text,
                              look.error ? vec(error_colour(current_palette().dark)) : ImGui::GetStyleColorVec4(ImGuiCol_Text));
        // The message gives way to the panel at the right; its hover holds it whole.
        const float room = ImGui::GetContentRegionAvail().x - ops_width - 80.0f;
        // The 80 pixels taken off are for the buttons after the message: with 900 available and a
        // 328 wide job, 492 remain for the text. The message is cut only while an operation runs,
        // and the floor of 40 keeps a usable width when room is tiny or negative.
        const std::string message = gui::label(*look.message);
        const bool shortened = ops_width > 0 && ImGui::CalcTextSize(message.c_str()).x > room;
        ImGui::TextUnformatted(shortened ? middle_ellipsis(message, std::max(room, 40.0f)).c_str() : message.c_str());
        if (shortened && ImGui::IsItemHovered()) hover_text(message);
        ImGui::PopStyleColor();
        if (look.undo_hover) {
            ImGui::SameLine();
            // The click only raises a flag in item_commands; the undo is not run while the line is
            // being drawn.
            const bool undo = tip_button(true, "Undo", *look.undo_hover).clicked;
            note_toolbar_control("Undo");
            if (undo) app.item_commands.undo_clicked = true;
        }
        ImGui::SameLine();
        const bool dismiss = tip_button(true, "\u2716", "Dismiss").clicked;
        note_toolbar_control("\u2716");
        // Safe for the rest of this frame because look holds its own copy of the text; the path
        // takes the message's place in the next frame.
        if (dismiss) app.ops.status.reset();
    } else if (look.path) {
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, vec(muted));
        ImGui::TextUnformatted(gui::label(*look.path).c_str());
        ImGui::PopStyleColor();
    }
    // The chip of background work, then the local file operation's
    // progress at the right end.
    // The chip keeps the widest room it took while it shows, so a growing
    // file count does not move it under the pointer.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // ImGui's window storage carries the chip's widest room from frame to frame under this key.
    const ImGuiID chip_key = ImGui::GetID("jobs-chip-room");
    if (frame && !jobs_chip_lines(app).empty()) {
        const std::string chip = "\u27F3 " + jobs_chip_text(jobs_chip_lines(app));
        const float room = std::max(storage->GetFloat(chip_key, 0.0f), button_width(chip));
        storage->SetFloat(chip_key, room);
        const float w = room + ops_width;
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
        jobs_chip(app, *frame);
    } else {
        // Forgetting the room lets the next chip start from its own width, not from the widest
        // earlier one.
        storage->SetFloat(chip_key, 0.0f);
    }
    TransferQueue& transfers = app.commands_env.transfers;
    if (transfers_chip_text(transfers)) {
        // The queue's preferences are filled from the saved remote desk only while unset, so
        // values it already holds are kept.
        if (!transfers.prefs) transfers.prefs = app.files.prefs.remote_desk.transfers;
        const float w = button_width(*transfers_chip_text(transfers)) + ops_width;
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
        transfers_chip(transfers);
    }
    if (panel) {
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - ops_width + 8.0f));
        ImGui::BeginGroup();
        file_ops_panel(app.ops);
        ImGui::EndGroup();
    } else if (app.ops.running) {
        const float w = 320.0f;
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
        ImGui::BeginGroup();
        Ops& ops = app.ops;
        // The status is taken out so that the group sees none, since the message is already drawn
        // at the left. Putting it back afterwards replaces anything the group stored there.
        std::optional<StatusMessage> keep = std::exchange(ops.status, std::nullopt);
        file_op_status_group(ops);
        ops.status = std::move(keep);
        ImGui::EndGroup();
    }
    ImGui::PopStyleVar();
}

}  // namespace quill
