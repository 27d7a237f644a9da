/*
 * Runs the rename dialog as immediate-mode drawing over one optional slot in the app's state:
 * while the slot holds a value the popup is kept open, and emptying it ends the dialog. Each frame
 * the plan is worked out from the slot first, then the widgets edit the slot, so an edit shows in
 * the preview one frame later. The drawing code reports a press through two flags, and the upkeep
 * function acts on them after the popup is ended. A confirmed rename takes its pairs from the same
 * plan that was drawn, empties the slot and passes the pairs to a job.
 */
#include "app/commands/batch_rename_window.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/commands/commands_env.hpp"
#include "app/commands/fileop_start.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

const ImVec4 kErrorColour(0.9f, 0.35f, 0.3f, 1);

// A text box over a std::string, with a hint and a width.
bool text_box(const char* id, std::string& value, const char* hint, float width) {
    // The buffer is rebuilt from the string on each call, with room to grow: a 10-byte value gets
    // 522 bytes, so 511 more can be added before the terminator. The zero fill terminates the
    // copied text.
    std::vector<char> buf(value.size() + 512, '\0');
    std::copy(value.begin(), value.end(), buf.begin());
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::InputTextWithHint(id, hint, buf.data(), buf.size());
    if (changed) value = buf.data();
    return changed;
}

// SameLine goes before each choice but the first, so nothing is left pending after the last one
// and the next widget starts on its own line.
template <class E>
void radios(E& value, std::initializer_list<std::pair<const char*, E>> choices) {
    bool first = true;
    for (const auto& [label, v] : choices) {
        if (!first) ImGui::SameLine();
        first = false;
        if (ImGui::RadioButton(label, value == v)) value = v;
    }
}

// AlwaysClamp holds typed numbers to lo..hi too; without it the limits would bind dragging alone.
void drag_u64(const char* id, std::uint64_t& value, std::uint64_t lo, std::uint64_t hi) {
    ImGui::SetNextItemWidth(90);
    ImGui::DragScalar(id, ImGuiDataType_U64, &value, 1.0f, &lo, &hi, "%llu", ImGuiSliderFlags_AlwaysClamp);
}

void options(BatchRename& s) {
    if (!ImGui::BeginTable("batch-grid", 2)) return;
    // Starts a table row and leaves the cursor in the second column. An empty label keeps the
    // first cell blank, for a row that continues the one above.
    auto row = [](const char* label) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        if (*label) ImGui::TextUnformatted(label);
        ImGui::TableNextColumn();
    };
    row("Find");
    // The flag is cleared as it is read, so focus is asked for once; asking every frame would keep
    // pulling it back from the other boxes. The call applies to the next widget, so it must stay
    // right before the Find box.
    if (std::exchange(s.focus_find, false)) ImGui::SetKeyboardFocusHere();
    text_box("##find", s.find, "text to change (empty: none)", 260);
    row("Replace with");
    text_box("##replace", s.replace, s.regex ? "$1 is the first group" : "", 260);
    row("");
    ImGui::Checkbox("Match case", &s.match_case);
    ImGui::SameLine();
    ImGui::Checkbox("Regular expression", &s.regex);
    ImGui::SameLine();
    ImGui::Checkbox("Include extension", &s.include_ext);
    row("Case");
    radios(s.case_change, {{"Keep", CaseChange::Keep}, {"lower", CaseChange::Lower}, {"UPPER", CaseChange::Upper},
                           {"Title", CaseChange::Title}});
    row("Number");
    radios(s.numbering, {{"None", Numbering::None}, {"Before Name", Numbering::Before},
                         {"After Name", Numbering::After}, {"Replace Name", Numbering::Replace}});
    if (s.numbering != Numbering::None) {
        row("");
        if (s.numbering == Numbering::Replace) {
            text_box("##base", s.base, "name before the number", 120);
        } else {
            ImGui::TextUnformatted("Between");
            ImGui::SameLine();
            text_box("##between", s.between, "", 30);
        }
        ImGui::SameLine();
        ImGui::TextUnformatted("Start");
        ImGui::SameLine();
        drag_u64("##start", s.start, 0, 999'999'999);
        ImGui::SameLine();
        ImGui::TextUnformatted("Step");
        ImGui::SameLine();
        drag_u64("##step", s.step, 1, 10'000);
        ImGui::SameLine();
        ImGui::TextUnformatted("Digits");
        ImGui::SameLine();
        // DragInt needs an int, so the 8-bit field is edited through a copy and clamped to 1..10
        // before it is narrowed back.
        int digits = s.digits;
        ImGui::SetNextItemWidth(50);
        if (ImGui::DragInt("##digits", &digits, 0.1f, 1, 10, "%d", ImGuiSliderFlags_AlwaysClamp))
            s.digits = std::uint8_t(std::clamp(digits, 1, 10));
    }
    row("Extension");
    ImGui::Checkbox("Change to", &s.change_ext);
    ImGui::SameLine();
    // Unticking greys the box but keeps its text, which is there again when the option is ticked.
    ImGui::BeginDisabled(!s.change_ext);
    text_box("##new-ext", s.new_ext, "none", 80);
    ImGui::EndDisabled();
    ImGui::EndTable();
}

// The old and new names, only the rows in view.
void preview(const std::vector<RenameRow>& rows) {
    // Twenty pixels a row, within limits: 2 rows give 64, 10 give 200, and 40 give 300, which
    // scrolls with 15 in view.
    const float height = std::clamp(20.0f * float(rows.size()), 64.0f, 300.0f);
    if (!ImGui::BeginChild("batch-preview", ImVec2(0, height), false)) {
        // EndChild is due even when BeginChild returns false, unlike EndTable and EndPopup, which
        // are called only after a true result.
        ImGui::EndChild();
        return;
    }
    ImGuiListClipper clipper;
    clipper.Begin(int(rows.size()), 20.0f);
    const ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const RenameRow& r = rows[std::size_t(i)];
            // Two equal columns with 30 pixels between them for the arrow: a width of 430 gives
            // 200 each, the arrow at 208 and the new name at 230.
            const float half = (ImGui::GetContentRegionAvail().x - 30) / 2;
            const ImVec2 at = ImGui::GetCursorPos();
            ImGui::PushStyleColor(ImGuiCol_Text, weak);
            ImGui::TextUnformatted(gui::label(r.old_name).c_str());
            ImGui::SetCursorPos(ImVec2(at.x + half + 8, at.y));
            ImGui::TextUnformatted("\u27A1");
            ImGui::PopStyleColor();
            ImGui::SetCursorPos(ImVec2(at.x + half + 30, at.y));
            if (r.problem) ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
            ImGui::TextUnformatted(gui::label(r.new_name).c_str());
            if (r.problem) {
                ImGui::PopStyleColor();
                // The hover test refers to the last item drawn, here the new name, so no other
                // item may come between them.
                if (ImGui::IsItemHovered()) hover_text(*r.problem);
            }
            // Sets the row's height to exactly the 20 pixels given to the clipper, whatever the
            // font; otherwise the rows would drift from the positions it computes.
            ImGui::SetCursorPos(ImVec2(at.x, at.y + 20));
        }
    }
    ImGui::EndChild();
}

}  // namespace

void open_batch_rename(CommandsEnv& app, BatchRename state) { app.item_commands.batch_rename = std::move(state); }

// Problems take precedence over the count of changes, and only the first in row order is quoted:
// three bad rows give "3 names can't be used: " and the first one's text.
std::string batch_summary_text(const BatchPlan& plan, std::size_t items, bool& error) {
    error = false;
    const auto* rows = std::get_if<std::vector<RenameRow>>(&plan);
    if (!rows) return {};
    std::size_t changed = 0, problems = 0;
    const std::string* first = nullptr;
    for (const RenameRow& r : *rows) {
        changed += r.new_name != r.old_name;
        if (r.problem) {
            if (!first) first = &*r.problem;
            ++problems;
        }
    }
    if (problems > 0) {
        error = true;
        return fmt::format("{} name{} can't be used: {}.", problems, problems == 1 ? "" : "s", *first);
    }
    return fmt::format("{} of {} will change.", changed, items);
}

void batch_rename_window(BatchRename& state, const BatchPlan& plan, bool busy, bool enter, bool escape, bool& rename,
                         bool& cancel) {
    // An invisible item that sets a minimum width for the auto-sized popup: 720, or 540 in a
    // viewport 600 wide.
    ImGui::Dummy(ImVec2(std::min(720.0f, ImGui::GetMainViewport()->Size.x - 60), 0));
    large_heading(fmt::format("Rename {} Items", state.items.size()));
    vertical_space(6);
    options(state);
    vertical_space(8);
    ImGui::Separator();
    if (const auto* error = std::get_if<std::string>(&plan)) {
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        // The message goes in as an argument, not as the format, since it may contain a percent
        // sign.
        ImGui::TextWrapped("%s", error->c_str());
        ImGui::PopStyleColor();
    } else {
        preview(std::get<std::vector<RenameRow>>(plan));
        vertical_space(4);
        bool error_colour = false;
        const std::string summary = batch_summary_text(plan, state.items.size(), error_colour);
        if (error_colour) ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        ImGui::TextUnformatted(summary.c_str());
        if (error_colour) ImGui::PopStyleColor();
    }
    vertical_space(8);
    const bool can = plan_can_apply(plan) && !busy;
    ImGui::BeginDisabled(!can);
    // A disabled button can't be pressed, but Enter doesn't pass through it, so the key has to be
    // checked against `can` as well.
    if (ImGui::Button("Rename") || (can && enter)) rename = true;
    ImGui::EndDisabled();
    // Disabled items don't count as hovered by default; the flag lets the greyed button explain
    // why it is greyed.
    if (busy && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) hover_text(kAnotherOperationRuns);
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || escape) cancel = true;
}

void batch_rename_upkeep(CommandsEnv& app, gui::Frame& frame) {
    auto& slot = app.item_commands.batch_rename;
    app.ops.batch_rename_open = slot.has_value();
    if (!slot) return;
    const BatchPlan plan = batch_rename_plan(*slot);
    // Reopens the popup if it was closed while the slot still holds a value, so the two stay in
    // step.
    if (!ImGui::IsPopupOpen("batch-rename")) ImGui::OpenPopup("batch-rename");
    bool rename = false, cancel = false;
    // Both keys are consumed before drawing, and only while a batch rename is open.
    const bool enter = frame.input->consume(gui::Key::Enter, gui::kNoMods) > 0;
    const bool escape = frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 100.0f / 255));
    if (ImGui::BeginPopupModal("batch-rename", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        batch_rename_window(*slot, plan, app.ops.busy(), enter, escape, rename, cancel);
        // Closing has to happen between BeginPopupModal and EndPopup, so the conditions that empty
        // the slot below are tested here too; keep both in agreement.
        if (cancel || (rename && plan_can_apply(plan) && !app.ops.busy())) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
    // Cancel wins when both flags are set in one frame, as with Enter and Escape together.
    if (cancel) {
        slot.reset();
    } else if (rename && plan_can_apply(plan) && !app.ops.busy()) {
        // The pairs must be built before the reset, as they come from the slot's items. The
        // options drawn this frame don't alter those items, so the plan's rows still match them.
        std::vector<RenamePair> pairs = rename_pairs(*slot, std::get<std::vector<RenameRow>>(plan));
        slot.reset();
        // Made ahead of the call because the lambda moves `pairs` away, and arguments have no
        // fixed order of evaluation.
        const std::string title = "Renaming " + count_text(pairs.size(), "item", "items");
        start_local_job(app, title,
                        [pairs = std::move(pairs), run = batch_rename_run(app.item_commands)](
                            std::shared_ptr<OpSteps> steps, JobContext c) mutable {
                            batch_rename_job(std::move(pairs), std::move(run), std::move(steps), std::move(c));
                        });
    }
    // Set again because the slot may have been emptied since the top of the function.
    app.ops.batch_rename_open = slot.has_value();
}

}  // namespace quill
