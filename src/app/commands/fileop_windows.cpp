/*
 * Draws the questions, the progress panel and the status group of the file operations in Dear
 * ImGui, one frame per call. The two dialogs open their own modal, draw the prepared texts, and
 * return a choice in the frame it is made, closing the popup then. The panel and the status group
 * act at once instead: Pause and Stop write to the control block shared with the running job, and
 * the waiting menu empties the queue in Ops. Texts and buttons go through small helpers that
 * submit a widget and then record it in the draw log, in that order.
 */
#include "app/commands/fileop_windows.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "platform/trash.hpp"

namespace quill {
namespace {

const Rgba kWarningText{230, 160, 40, 255};
// Brings 0 to 255 channels to ImGui's 0 to 1 range, so 255 becomes 1.0 and 51 becomes 0.2.
ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// Describes whichever ImGui item was submitted last, so it has to be called right after the widget
// and before another one is drawn. When no record comes back there is nothing to mark.
void note(std::string_view text, bool button, bool enabled = true) {
    gui::DrawnControl* c = gui::note_last_item(gui::DrawSource::FileOps, text);
    if (!c) return;
    c->button = button;
    c->enabled = enabled;
}

// TextUnformatted takes the string literally, so a percent sign in a file name isn't read as a
// format. The log gets the string as passed in, not the result of gui::label.
void text(const std::string& t) {
    ImGui::TextUnformatted(gui::label(t).c_str());
    note(t, false);
}

// Wraps 460 pixels from the cursor, the width the dialogs reserve with their Dummy. The style push
// and pop hang on the same flag and must stay paired. TextWrapped takes a format string, hence the
// "%s".
void coloured_text(const std::string& t, bool warning) {
    if (warning) ImGui::PushStyleColor(ImGuiCol_Text, vec(kWarningText));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    ImGui::TextWrapped("%s", gui::label(t).c_str());
    ImGui::PopTextWrapPos();
    if (warning) ImGui::PopStyleColor();
    note(t, false);
}

// True when the button was clicked or, with `keys` given, chosen from the keyboard. The number
// handed to QuestionKeys counts a dialog's buttons from 0 in the order they are drawn, so adding
// or moving a button means checking that number too.
bool button(const std::string& label, bool enabled = true, std::string_view hover = {}, QuestionKeys* keys = nullptr) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(gui::label(label).c_str());
    ImGui::EndDisabled();
    note(label, true, enabled);
    if (!hover.empty()) {
        // Disabled items normally report no hover; the flag lets a greyed-out button still show
        // its explanation.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) hover_text(hover);
    }
    // Asked on a line of its own and not inside the `||` below, where a click would short-circuit
    // the call away.
    const bool by_key = keys && keys->pressed(enabled);
    return (clicked && enabled) || by_key;
}

// Opens a modal by name for this frame and begins it.
bool begin_modal(const char* name) {
    // Opened just when it isn't open yet. After a choice has closed the popup, another call would
    // open it again, so the caller has to drop its request once it gets an answer.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle on the given point, and setting it in each frame
    // keeps the window centred while auto-resize changes its size or the main window is resized.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2, vp->WorkPos.y + vp->WorkSize.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // EndPopup belongs to a true result only; the dialogs return early on false.
    return ImGui::BeginPopupModal(name, nullptr,
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
}

// Falls back to the current font when size13 isn't loaded, so the outer push always has its pop.
// The strong font is optional, and its push and pop test the same pointer.
void heading(const std::string& t) {
    ImGui::PushFont(gui::fonts().size13 ? gui::fonts().size13 : ImGui::GetFont());
    if (gui::fonts().strong) ImGui::PushFont(gui::fonts().strong);
    text(t);
    if (gui::fonts().strong) ImGui::PopFont();
    ImGui::PopFont();
}

std::string kind_word(bool folder) { return folder ? "folder" : "file"; }

}  // namespace

// Gives None for as long as the question is open. If the modal isn't drawn in this frame, Escape
// still counts as Cancel, so the key press isn't lost.
DeleteChoice delete_dialog(const DeleteRequest& request, bool escape, gui::FrameInput* input) {
    DeleteChoice choice = DeleteChoice::None;
    if (!begin_modal("confirm-delete")) return escape ? DeleteChoice::Cancel : DeleteChoice::None;
    const DeleteDialogTexts t = delete_dialog_texts(request);
    // An invisible item 460 wide, which keeps the auto-sized window from shrinking around short
    // texts.
    ImGui::Dummy(ImVec2(460, 0));
    heading(t.heading);
    vertical_space(6);
    for (const std::string& line : t.lines) text(line);
    if (!t.size_line.empty()) text(t.size_line);
    vertical_space(6);
    coloured_text(t.message, t.warning);
    vertical_space(10);
    // Enter confirms a move to the bin, which Undo brings back; for what
    // can't be undone it is Cancel that answers Enter.
    QuestionKeys keys(input, request.command == ItemCommand::DeleteToRecycleBin ? 0 : 1);
    if (button(t.button, true, {}, &keys)) choice = DeleteChoice::Confirm;
    ImGui::SameLine();
    if (button("Cancel", true, {}, &keys)) choice = DeleteChoice::Cancel;
    // Comes after the buttons so that Escape wins over a Confirm made in the same frame.
    if (escape) choice = DeleteChoice::Cancel;
    if (choice != DeleteChoice::None) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return choice;
}

std::vector<ClashRowTexts> clash_grid_texts(const ClashFacts& f, bool copying) {
    auto size_text = [](bool dir, std::uint64_t size) { return dir ? std::string("Folder") : format_size(size); };
    // Marks a time as newer only when it is strictly later than the other one: 200 against 100
    // marks the first row, equal times mark neither. An unknown time leaves the cell empty, and
    // the other row then gets no mark.
    auto time_text = [](std::optional<std::int64_t> t, std::optional<std::int64_t> other) {
        if (!t) return std::string();
        std::string out = format_local_time(*t);
        if (other && *t > *other) out += "  (newer)";
        return out;
    };
    return {
        {copying ? "Copying" : "Moving", size_text(f.source_is_dir, f.source_size), time_text(f.source_modified, f.destination_modified)},
        {"Already there", size_text(f.destination_is_dir, f.destination_size), time_text(f.destination_modified, f.source_modified)},
    };
}

// Gives nullopt until a choice is made. The checkbox writes straight into `same_for_others`, so
// the caller must keep that variable between frames and read it along with the choice.
std::optional<ClashChoice> clash_dialog(const ClashFacts& f, bool copying, bool& same_for_others, bool escape,
                                        gui::FrameInput* input) {
    std::optional<ClashChoice> choice;
    if (!begin_modal("clash")) return escape ? std::optional(ClashChoice::Stop) : std::nullopt;
    const bool folders = f.folder_kind();
    // The qualification is needed: inside its own initializer a bare `name` would already mean
    // this local string.
    const std::string name = quill::display(quill::name(f.destination));
    const std::string folder_text = parent_folder(f.destination).transform(path_display).value_or("");
    ImGui::Dummy(ImVec2(460, 0));
    heading(folders ? "This folder is already there" : "Replace or skip?");
    vertical_space(6);
    coloured_text(fmt::format("{} already has a {} called {}.", folder_text, kind_word(f.destination_is_dir), name), false);
    if (auto from = parent_folder(f.source)) text(fmt::format("{} from {}", copying ? "Copying" : "Moving", path_display(*from)));
    vertical_space(6);
    if (ImGui::BeginTable("clash-grid", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (const ClashRowTexts& row : clash_grid_texts(f, copying)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            if (gui::fonts().strong) ImGui::PushFont(gui::fonts().strong);
            text(row.what);
            if (gui::fonts().strong) ImGui::PopFont();
            ImGui::TableNextColumn();
            text(row.size);
            ImGui::TableNextColumn();
            text(row.time);
        }
        ImGui::EndTable();
    }
    vertical_space(8);
    // Enter keeps both: nothing that is there is replaced by a key press.
    QuestionKeys keys(input, folders ? 2 : 1);
    // Merge is offered only between folders and comes first, which shifts the rest by one: Keep
    // Both is button 2 after Merge and Replace, but button 1 when Replace leads. The number given
    // to `keys` follows that.
    if (folders) {
        if (button("Merge", true, "Put the contents together, asking about any files with the same name", &keys))
            choice = ClashChoice::Merge;
        ImGui::SameLine();
    }
    if (button("Replace", true,
               fmt::format("The {} that's there goes to the {}, and this one takes its place", kind_word(f.destination_is_dir),
                           platform::kBinName), &keys))
        choice = ClashChoice::Replace;
    ImGui::SameLine();
    if (button("Keep Both", true, "This one gets a new name, like \"photo 2.jpg\"", &keys)) choice = ClashChoice::KeepBoth;
    ImGui::SameLine();
    if (button("Skip", true, "Leave this one where it is", &keys)) choice = ClashChoice::Skip;
    ImGui::SameLine();
    if (button("Stop", true, fmt::format("{} nothing more; what's done so far stays (Undo puts it back)", copying ? "Copy" : "Move"), &keys))
        choice = ClashChoice::Stop;
    vertical_space(4);
    const std::string tick = fmt::format("Do the same for other {}s that clash", folders ? "folder" : "file");
    ImGui::Checkbox(gui::label(tick).c_str(), &same_for_others);
    note(tick, true);
    // Overrides a button pressed in the same frame, as in the delete dialog, so Escape can't end
    // in a Replace.
    if (escape) choice = ClashChoice::Stop;
    if (choice) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return choice;
}

namespace {

// Pause or Resume, then Stop, acting on the control block.
void pause_and_stop(TransferControl& c, bool stop_first) {
    // Both flags are read once, so the label, the enabled state and the toggle below go by the
    // same values even if the job changes them meanwhile.
    const bool stopped = c.stopped.load(), paused = c.paused.load();
    auto stop = [&] {
        if (button("Stop", !stopped, "Stop now: the file being copied is left out; what's done so far stays (Undo removes it)")) {
            // Set before the pause is lifted: whoever sees `paused` drop can then already see the
            // stop, and the job doesn't look resumed in between.
            c.stopped = true;
            c.paused = false;
        }
    };
    // The panel puts Stop first, the status bar puts it last.
    if (stop_first) {
        stop();
        ImGui::SameLine();
    }
    if (button(paused ? "Resume" : "Pause", !stopped)) c.paused = !paused;
    if (!stop_first) {
        ImGui::SameLine();
        stop();
    }
}

// Draws nothing for an empty queue. Otherwise it ends with SameLine, so the caller's next widget
// continues the row.
void waiting_menu(Ops& ops) {
    if (ops.copy_move_queue.empty()) return;
    const std::string label = fmt::format("+{} waiting", ops.copy_move_queue.size());
    if (button(label, true, "Copies and moves run one at a time, in the order you asked for them"))
        ImGui::OpenPopup("waiting-ops");
    if (ImGui::BeginPopup("waiting-ops")) {
        std::size_t n = 1;
        for (const QueuedCopyMove& q : ops.copy_move_queue)
            text(waiting_entry_label(n++, q.items, q.target, q.copy));
        if (button("Cancel the Waiting Ones")) {
            // Runs after the loop over the queue has ended, so no entry is in use when it is
            // cleared. The running operation isn't in this queue and goes on.
            ops.copy_move_queue.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::SameLine();
}

}  // namespace

namespace {

constexpr float kProgressBarWidth = 170.0f;
// The title gets at least this much of a narrow bar before Pause and Stop.
constexpr float kTitleRoomAtLeast = 60.0f;

// Has to build the same label as waiting_menu, or the measured width no longer fits the button
// drawn.
float waiting_width(const Ops& ops) {
    return ops.copy_move_queue.empty() ? 0.0f : button_width(fmt::format("+{} waiting", ops.copy_move_queue.size()));
}

}  // namespace

// Adds up the widgets in the order file_ops_panel draws them, so a change there belongs here too.
// Taking the wider of Pause and Resume keeps the width steady when the label flips. With no queue,
// a gap of 8, Stop 40 and Resume 60, the fixed part is 40+8+60+8+170+8 = 294, and a short title
// brings it to 354.
float file_ops_panel_width(const Ops& ops) {
    if (!ops.running || !ops.running->control) return 0.0f;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float waiting = waiting_width(ops);
    const float fixed = (waiting > 0 ? waiting + gap : 0.0f) + button_width("Stop") + gap +
                        std::max(button_width("Pause"), button_width("Resume")) + gap + kProgressBarWidth + gap;
    return fixed + std::max(ImGui::CalcTextSize(gui::label(ops.running->title).c_str()).x, kTitleRoomAtLeast);
}

bool file_ops_panel(Ops& ops) {
    if (!ops.running || !ops.running->control) return false;
    TransferControl& c = *ops.running->control;
    waiting_menu(ops);
    pause_and_stop(c, true);
    ImGui::SameLine();
    const ProgressLook look = progress_look(c);
    if (gui::fonts().size10_5) ImGui::PushFont(gui::fonts().size10_5);
    ImGui::ProgressBar(look.fraction, ImVec2(kProgressBarWidth, 0), gui::label(look.text).c_str());
    if (gui::fonts().size10_5) ImGui::PopFont();
    note(look.text, false);
    ImGui::SameLine();
    // A long title is shortened to the room left, so it never pushes the
    // panel's buttons out of the window.
    const std::string& title = ops.running->title;
    // With only 20 pixels left the title is still given 60.
    const float room = std::max(ImGui::GetContentRegionAvail().x, kTitleRoomAtLeast);
    ImGui::TextUnformatted(gui::label(middle_ellipsis(title, room)).c_str());
    // The log keeps the full title, though the screen may show a shortened one.
    note(title, false);
    // Fetched once, so the test for empty and the text shown are the same value while the job
    // moves on.
    const std::string now = c.status();
    if (ImGui::IsItemHovered()) hover_text(now.empty() ? ops.running->title : fmt::format("{}\nNow: {}", ops.running->title, now));
    return true;
}

std::string undo_button_hover(const Ops& ops) {
    if (ops.undo_list.empty()) return {};
    return fmt::format("Undo {} ({})", ops.undo_list.back().description, gui::shortcut_text(gui::Key::Z, gui::kCtrl));
}

// A running job takes precedence, so a stored notice stays hidden until the job is gone. An Undo
// click only sets the flag; carrying out the undo is left to the caller.
bool file_op_status_group(Ops& ops, bool* undo_clicked) {
    if (ops.running) {
        line_spinner();
        text(ops.running->title + "\u2026");
        if (ops.running->control) {
            ImGui::SameLine();
            pause_and_stop(*ops.running->control, false);
        }
        if (!ops.copy_move_queue.empty()) {
            ImGui::SameLine();
            text(fmt::format("+{} waiting", ops.copy_move_queue.size()));
        }
        return true;
    }
    if (!ops.status) return false;
    if (ops.status->error) {
        ImGui::PushStyleColor(ImGuiCol_Text, vec(kWarningText));
        text(ops.status->text);
        ImGui::PopStyleColor();
    } else {
        text(ops.status->text);
    }
    ImGui::SameLine();
    // Callers that pass no `undo_clicked` get no Undo button, and an error notice doesn't offer
    // one either.
    if (undo_clicked && ops.status->offers_undo && !ops.status->error && !ops.undo_list.empty()) {
        if (button("Undo", true, undo_button_hover(ops))) *undo_clicked = true;
        ImGui::SameLine();
    }
    // Dismiss is handled last because resetting the status destroys the notice that the lines
    // above read.
    if (button("\u2716", true, "Dismiss")) ops.status.reset();
    return true;
}

}  // namespace quill
