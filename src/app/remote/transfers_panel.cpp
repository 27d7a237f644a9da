/*
 * Draws the transfers panel, one row per job or edited file, and the small chip that shows or
 * hides it, both from the same TransferQueue. transfers_slot takes a strip from the bottom of the
 * room it is given, runs transfers_panel_body in it and returns what is left above. The body draws
 * the header first, then the rows. Pause and stop clicks go straight into the atomics of a job's
 * control, while retry and remove are only noted in PanelRequests and handed to finish_panel_frame
 * after the rows are drawn. The text functions work out their wording from the queue or job and
 * draw nothing.
 */
#include "app/remote/transfers_panel.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/units.hpp"
#include "fsys/remote/mod/address.hpp"
#include "gui/fonts.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"

namespace quill {

namespace {

// The float form goes to PushStyleColor here; u32 below gives the packed form that the draw list
// calls take.
ImVec4 vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(IM_COL32(c.r, c.g, c.b, c.a)); }
ImU32 u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

bool dark() { return current_palette().dark; }
Rgba error_rgba() { return dark() ? Rgba{255, 112, 104, 255} : Rgba{196, 32, 32, 255}; }
Rgba warning_rgba() { return dark() ? Rgba{255, 143, 0, 255} : Rgba{210, 100, 0, 255}; }
Rgba done_rgba() { return dark() ? Rgba{110, 200, 120, 255} : Rgba{30, 130, 50, 255}; }
Rgba weak_rgba() { return current_palette().weak_text; }

struct Glyph {
    // Points at a string literal, so a Glyph can be returned and copied without owning its text.
    const char* text;
    Rgba colour;
};

// Paused is a flag on the control and not a status of its own, so only a Running job has to look
// at it to choose between two glyphs.
Glyph state_glyph(const TransferJob& job) {
    switch (job.status) {
        case JobState::Waiting: return {"\u2026", weak_rgba()};
        case JobState::Running:
            return job.control->paused.load() ? Glyph{"\u23F8", warning_rgba()} : Glyph{"\u25B6", current_palette().accent};
        case JobState::Done: return {"\u2714", done_rgba()};
        case JobState::Failed: return {"\u2716", error_rgba()};
        case JobState::Stopped: return {"\u25A0", weak_rgba()};
    }
    // Reached only when the status matches none of the cases above; the row then starts with an
    // empty glyph.
    return {"", weak_rgba()};
}

// A missing small font is not an error: the text is then drawn in the current font. The push and
// the pop test the same condition, which keeps ImGui's font and colour stacks balanced.
void small_text(std::string_view text, std::optional<Rgba> colour = std::nullopt) {
    ImFont* f = gui::fonts().size10_5;
    if (f) ImGui::PushFont(f);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, vec(*colour));
    ImGui::TextUnformatted(gui::label(text).c_str());
    if (colour) ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
}

// A text cut to one line in a field of the given width, the whole text as
// its hover text when it was cut.
void cut_text(std::string_view text, float width, std::optional<Rgba> colour = std::nullopt, bool small = false) {
    ImFont* f = small ? gui::fonts().size10_5 : nullptr;
    if (f) ImGui::PushFont(f);
    // Cut after the font is pushed, so that a width measured with ImGui's current font belongs to
    // the font the text is drawn in.
    const std::string shown = middle_ellipsis(gui::label(text), width);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, vec(*colour));
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::TextUnformatted(shown.c_str());
    if (colour) ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
    // Asked before the Dummy below is added, because IsItemHovered refers to the last item and
    // that must still be the text.
    const bool hovered = ImGui::IsItemHovered();
    // Ends the field at start.x + width however short the text is, so what follows with SameLine
    // lines up from row to row. With a start of 30 and a width of 280, the empty item sits at 310.
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(start.x + width);
    ImGui::Dummy(ImVec2(0, 0));
    if (hovered && shown != gui::label(text)) hover_text(text);
}

// Buttons laid out from the right end of the row, right to left, never
// over what the row drew at its left.
struct RightButtons {
    // The right edge still free, in window coordinates. It moves left with each item placed.
    float right;
    // Taken from the last item drawn when the object is made, so make it only after the left part
    // of the row is complete.
    float left_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x;
    // Where an item `width` wide goes, on the row's line.
    void place(float width) {
        // With right at 800, an item 60 wide and a spacing of 8, the item starts at 740 and the
        // next one must end at 732. Once the room runs out, left_end is used as the start instead.
        right -= width;
        ImGui::SameLine();
        ImGui::SetCursorPosX(std::max(left_end, right));
        right -= ImGui::GetStyle().ItemSpacing.x;
    }
    bool button(std::string_view label, std::string_view hover, bool enabled = true) {
        place(button_width(label));
        return tip_button(enabled, label, hover).clicked;
    }
};

std::string display(const std::string& path) { return path_display(path); }

// Clicks collected while the rows are drawn. Acting on them at once could change queue.jobs in the
// middle of the loops that walk it.
struct PanelRequests {
    std::optional<std::uint64_t> retry, remove;
};

// Expects job.control to be set, whatever the job's status, since it is dereferenced for finished
// jobs too.
void job_row(TransferJob& job, PanelRequests& req) {
    // Rows repeat button labels such as "Remove" and "Stop"; the job's id on the ID stack keeps
    // their ImGui IDs apart.
    ImGui::PushID(static_cast<int>(job.id));
    const Glyph glyph = state_glyph(job);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, vec(glyph.colour));
    ImGui::TextUnformatted(gui::label(glyph.text).c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    cut_text(transfer_job_summary(job), 280.0f);
    ImGui::SameLine();
    TransferControl& control = *job.control;
    switch (job.status) {
        case JobState::Waiting: small_text(control.paused.load() ? "Held" : "Waiting"); break;
        case JobState::Running: {
            const std::uint64_t total = control.total_bytes.load(), done = control.bytes_done.load();
            // A total of 0 gives an empty bar instead of a division by zero, and the upper limit
            // holds the bar at full if more bytes are done than the total says. 50 of 200 bytes
            // gives 0.25.
            const float fraction = total == 0 ? 0.0f : std::min(1.0f, static_cast<float>(done) / total);
            ImGui::ProgressBar(fraction, ImVec2(300, 0), gui::label(transfer_bar_text(job)).c_str());
            if (ImGui::IsItemHovered()) {
                const std::string now = control.status();
                if (!now.empty()) hover_text(fmt::format("Now: {}", now));
            }
            break;
        }
        default: {
            std::string text = job.status_text;
            // The collected errors, joined by spaces, replace the status text; it is shown only
            // when there are none.
            if (!job.errors.empty()) {
                text.clear();
                for (const std::string& e : job.errors) text += (text.empty() ? "" : " ") + e;
            }
            // Leaves 170 pixels for the buttons at the right but never gives the text less than
            // 60: 500 available gives 330, and 200 gives 60 rather than 30.
            const float room = std::max(ImGui::GetContentRegionAvail().x - 170.0f, 60.0f);
            cut_text(text, room, job.status == JobState::Failed ? std::optional(error_rgba()) : std::nullopt, true);
            if (ImGui::IsItemHovered()) hover_text(text);
            break;
        }
    }
    RightButtons buttons{ImGui::GetWindowContentRegionMax().x};
    if (job.active()) {
        const bool stopped = control.stopped.load();
        constexpr std::string_view kStopHover =
            "Stop now. Files that arrived complete stay (Undo removes them); the one cut off is removed";
        if (buttons.button(job.status == JobState::Waiting ? "Cancel" : "Stop", kStopHover, !stopped)) {
            control.stopped = true;
            // Stopping also clears the pause, so a job is not left marked as both. The row's glyph
            // tests only the pause flag and would otherwise go on showing a stopped job as paused.
            control.paused = false;
        }
        // Read after the Stop button, which may just have cleared it, so the label matches the
        // flag in the same frame.
        const bool paused = control.paused.load();
        if (buttons.button(paused ? "Resume" : "Pause",
                           job.status == JobState::Waiting ? "Hold it back, or let it start" : "Pause or carry on",
                           !stopped))
            control.paused = !paused;
    } else {
        if (buttons.button("Remove", "Remove from the list")) req.remove = job.id;
        if (job.status == JobState::Failed || job.status == JobState::Stopped) {
            // A stop removes the file it cut off, so after one the retry
            // starts that file again.
            const std::string_view hover =
                job.status == JobState::Stopped
                    ? "Run it again: files that arrived are skipped, and the one cut off starts again"
                    : "Run it again: files that arrived are skipped, and ones cut off part-way carry on from where "
                      "they got to";
            if (buttons.button("Retry", hover)) req.retry = job.id;
        }
    }
    ImGui::PopID();
}

void edited_row(TransferQueue& queue, const EditedFile& file) {
    ImGui::PushID(file.server_path.c_str());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(gui::label("\u270F").c_str());
    ImGui::SameLine();
    // The new variable already hides the function of the same name inside its own initializer,
    // hence the quill:: in front of it.
    const std::string name = quill::display(quill::name(file.local_path));
    cut_text(name, 280.0f);
    if (ImGui::IsItemHovered()) hover_text(fmt::format("{}\nCopy here: {}", display(file.server_path), file.local_path));
    ImGui::SameLine();
    // A problem left from an earlier attempt is not shown in red during a new one, matching
    // edited_file_state, which reports the sending first.
    small_text(edited_file_state(file), !file.sending && file.last_problem ? std::optional(error_rgba()) : std::nullopt);
    RightButtons buttons{ImGui::GetWindowContentRegionMax().x};
    if (buttons.button("Stop Sending", "Stop sending this file's saves to the server")) {
        forget_edit(file.server_path);
        // Copied because erase_if moves elements while it compares; a reference into the list
        // could change its value halfway through.
        const std::string gone = file.server_path;
        std::erase_if(queue.edited_files, [&](const EditedFile& f) { return f.server_path == gone; });
    }
    ImGui::PopID();
}

// The right-hand controls are placed from the right end, so they appear on screen in the reverse
// of their order here: the hide button is outermost and the "At once" label is furthest left.
void header(TransferQueue& queue) {
    ImGui::AlignTextToFramePadding();
    strong_text_line("Transfers");
    ImGui::SameLine();
    small_text(transfers_header_counts(queue));
    RightButtons buttons{ImGui::GetWindowContentRegionMax().x};
    if (buttons.button("\u2716", "Hide the panel; transfers carry on")) queue.open = false;
    if (buttons.button("Clear Finished", "Remove finished, failed and stopped transfers from the list"))
        std::erase_if(queue.jobs, [](const TransferJob& j) { return j.finished(); });
    const bool any_active = std::any_of(queue.jobs.begin(), queue.jobs.end(), [](const TransferJob& j) {
        return j.active();
    });
    // any_active is needed because all_of is true when no job is active, which would label the
    // button "Resume All" with nothing to resume. With one of two active jobs paused, the button
    // says "Pause All" and pauses both; the next click resumes both.
    const bool all_paused = any_active && std::all_of(queue.jobs.begin(), queue.jobs.end(), [](const TransferJob& j) {
        return !j.active() || j.control->paused.load();
    });
    if (buttons.button(all_paused ? "Resume All" : "Pause All", "", any_active))
        for (TransferJob& j : queue.jobs)
            if (j.active()) j.control->paused = !all_paused;
    // The number of transfers at once, its label at its left.
    const float field = 90.0f;
    buttons.place(field);
    // The field's place is reserved first but the label is drawn first, so the position is kept
    // here and the cursor is put back to it after the label.
    const float field_x = ImGui::GetCursorPosX();
    buttons.place(ImGui::CalcTextSize("At once").x);
    small_text("At once");
    ImGui::SameLine();
    ImGui::SetCursorPosX(field_x);
    ImGui::SetNextItemWidth(field);
    if (!queue.prefs) queue.prefs = TransferPrefs{};
    int at_once = std::clamp<int>(queue.prefs->at_once, 1, 8);
    // Limited before it is narrowed to eight bits: a typed 300 becomes 8, where a bare cast would
    // give 44. A stored value outside 1 to 8 is shown limited but is rewritten only on an edit.
    if (ImGui::InputInt("##at-once", &at_once, 1, 1)) queue.prefs->at_once = static_cast<std::uint8_t>(std::clamp(at_once, 1, 8));
    if (ImGui::IsItemHovered()) hover_text("How many transfers run at once, each on its own connection");
}

}  // namespace

// Stopping hides everything else, and a paused job shows its amount without speed or time left.
// The done amount is held to the total, so it never reads as more than the whole.
std::string transfer_bar_text(const TransferJob& job) {
    const TransferControl& c = *job.control;
    if (c.stopped.load()) return "Stopping\u2026";
    const std::uint64_t total = c.total_bytes.load();
    const std::string base = c.measuring.load()
                                 ? std::string("Counting\u2026")
                                 : fmt::format("{} of {}", format_size(std::min(c.bytes_done.load(), total)),
                                               format_size(total));
    if (c.paused.load()) return fmt::format("Paused \u00B7 {}", base);
    std::string text = base;
    if (auto speed = job_speed(job)) text += fmt::format(" \u00B7 {}", speed_text(*speed));
    if (auto left = Progress::eta(job))
        text += fmt::format(" \u00B7 {} left",
                            duration_text(static_cast<std::uint64_t>(
                                std::chrono::duration_cast<std::chrono::seconds>(*left).count())));
    return text;
}

// The order decides what is seen: a send in progress hides the last problem, and a problem hides
// the count of earlier sends.
std::string edited_file_state(const EditedFile& file) {
    if (file.sending) return "Sending\u2026";
    if (file.last_problem) return *file.last_problem;
    if (file.times_sent == 0) return "Open; nothing saved yet";
    if (file.times_sent == 1) return "Saved to the server once";
    return fmt::format("Saved to the server {} times", file.times_sent);
}

// Paused jobs still count under their status, so a paused running one is "running" and a held one
// is "waiting".
std::string transfers_header_counts(const TransferQueue& queue) {
    std::size_t running = 0, waiting = 0;
    for (const TransferJob& j : queue.jobs) {
        running += j.status == JobState::Running;
        waiting += j.status == JobState::Waiting;
    }
    return fmt::format("{} running \u00B7 {} waiting", running, waiting);
}

// None when there are neither jobs nor edited files, and the chip is then not drawn. Three active
// jobs with no measured speed, one failed and two edited files give "Transfers: 3 · 1 failed ·
// editing 2". The speed is the sum over running jobs that aren't paused.
std::optional<std::string> transfers_chip_text(const TransferQueue& queue) {
    if (queue.jobs.empty() && queue.edited_files.empty()) return std::nullopt;
    std::size_t active = 0, failed = 0;
    double speed = 0;
    for (const TransferJob& j : queue.jobs) {
        active += j.active();
        failed += j.status == JobState::Failed;
        if (j.status == JobState::Running && !j.control->paused.load())
            if (auto s = job_speed(j)) speed += *s;
    }
    std::string text = "Transfers";
    if (active > 0) {
        text = fmt::format("Transfers: {}", active);
        if (speed > 0) text += fmt::format(" \u00B7 {}", speed_text(speed));
    }
    if (failed > 0) text += fmt::format(" \u00B7 {} failed", failed);
    if (!queue.edited_files.empty()) text += fmt::format(" \u00B7 editing {}", queue.edited_files.size());
    return text;
}

void transfers_panel_body(TransferQueue& queue, SteadyTime now) {
    header(queue);
    ImGui::Separator();
    PanelRequests req;
    ImGui::BeginChild("transfer-rows", ImVec2(0, 0), false);
    if (!queue.edited_files.empty()) {
        small_text("Being edited: saves are sent back to the server", weak_rgba());
        // A copy, because "Stop Sending" in a row erases from queue.edited_files while this loop
        // is running.
        const std::vector<EditedFile> files = queue.edited_files;
        for (const EditedFile& f : files) edited_row(queue, f);
        ImGui::Separator();
    }
    if (queue.jobs.empty() && queue.edited_files.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, vec(weak_rgba()));
        ImGui::TextUnformatted("Nothing here yet. Copies and moves to and from servers show up here.");
        ImGui::PopStyleColor();
    }
    // Active jobs come first in list order, then finished ones from the end of the list backwards.
    // With A finished, B active, C finished and D active, the rows read B, D, C, A.
    for (TransferJob& job : queue.jobs)
        if (job.active()) job_row(job, req);
    for (auto it = queue.jobs.rbegin(); it != queue.jobs.rend(); ++it)
        if (it->finished()) job_row(*it, req);
    ImGui::EndChild();
    // Called after both loops, when no reference into queue.jobs is in use any more, and also on
    // frames without a click.
    queue.finish_panel_frame(req.retry, req.remove, now);
}

// Returns the room left above the panel, or the whole room when the panel is closed, so the caller
// should lay out the rest in the returned rectangle.
Rect transfers_slot(TransferQueue& queue, const Rect& room, SteadyTime now) {
    if (!queue.open) return room;
    if (!queue.prefs) queue.prefs = TransferPrefs{};
    // Keeps 120 pixels for the content above: a room 600 high allows a panel of 480. In a very low
    // room the minimum height wins, which also keeps the upper limit from falling below the lower
    // one, as std::clamp requires.
    const float max_h = std::max(room.height() - 120.0f, kTransfersMinHeight);
    float h = std::clamp(queue.prefs->panel_height, kTransfersMinHeight, max_h);
    const Rect r{room.min_x, room.max_y - h, room.max_x, room.max_y};
    const Rgba fill = dark() ? Rgba{27, 28, 31, 255} : Rgba{233, 234, 237, 255};
    ImGui::SetCursorScreenPos(ImVec2(r.min_x, r.min_y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 6));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(fill));
    // The body is skipped when ImGui reports the child as not visible, but EndChild must be called
    // either way.
    if (ImGui::BeginChild("transfers", ImVec2(r.width(), r.height()), false, ImGuiWindowFlags_AlwaysUseWindowPadding))
        transfers_panel_body(queue, now);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // The top edge resizes the panel.
    ImGui::SetCursorScreenPos(ImVec2(r.min_x, r.min_y - 3.0f));
    // A grip 6 pixels high, half above and half below the edge. The width is at least 1 because
    // ImGui does not accept an invisible button of zero size.
    ImGui::InvisibleButton("transfers-edge", ImVec2(std::max(r.width(), 1.0f), 6.0f));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Moving the mouse up gives a negative delta, so a drag of -10 makes the panel 10 higher. The
    // rectangle for this frame is already fixed; the new height shows from the next one.
    if (ImGui::IsItemActive()) h = std::clamp(h - ImGui::GetIO().MouseDelta.y, kTransfersMinHeight, max_h);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min_x, r.min_y + 0.5f), ImVec2(r.max_x, r.min_y + 0.5f),
                                        u32(current_palette().window_border));
    // Stored on each frame the panel is open, not just after a drag, so a height cut down to fit a
    // smaller room stays cut when the room grows again.
    queue.prefs->panel_height = h;
    return Rect{room.min_x, room.min_y, room.max_x, r.min_y};
}

void transfers_chip(TransferQueue& queue) {
    const std::optional<std::string> text = transfers_chip_text(queue);
    if (!text) return;
    const bool failed = std::any_of(queue.jobs.begin(), queue.jobs.end(), [](const TransferJob& j) {
        return j.status == JobState::Failed;
    });
    ImFont* f = gui::fonts().size10_5;
    if (f) ImGui::PushFont(f);
    // The width is given because a Selectable with width 0 would stretch over the rest of the row.
    // It is measured while the small font is still pushed, so it fits the text as drawn.
    const bool clicked = ImGui::Selectable(gui::label(*text).c_str(), queue.open, 0,
                                           ImVec2(ImGui::CalcTextSize(gui::label(*text).c_str()).x, 0));
    if (f) ImGui::PopFont();
    // Read straight after the Selectable, while it is still the last item, so the outline for
    // failed jobs fits around the chip.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (failed) ImGui::GetWindowDrawList()->AddRect(a, b, u32(error_rgba()), 3.0f, 0, 1.0f);
    if (ImGui::IsItemHovered()) hover_text("Transfers to and from servers: progress, speed, history");
    if (clicked) {
        if (!queue.prefs) queue.prefs = TransferPrefs{};
        queue.open = !queue.open;
    }
}

}  // namespace quill
