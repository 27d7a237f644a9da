/*
 * Draws the Compare Folders window and carries out what the user asks of it. Each frame
 * compare_upkeep polls the open comparison, lets compare_window draw it, and acts on the filled
 * CompareRequests only afterwards, because closing, selecting and syncing destroy the CompareState
 * that the drawing reads. results_page shows the rows and derives the sync plan anew in each frame
 * from the rows, the left-out paths and the mode, so no stored plan can go stale. Filters,
 * left-out rows, the mode and the review page are written straight into CompareState.
 */
#include "app/commands/compare_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "app/commands/commands_env.hpp"
#include "app/commands/sync_start.hpp"
#include "app/shell/format.hpp"
#include "base/utf8.hpp"
#include "gui/draw_log.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// The rows, buttons and lines the window draws, by their text, for the
// frame's draw log.
void note(std::string_view name) { gui::note_last_item(gui::DrawSource::Compare, name); }

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1.f); }

// The blue of the left side and the green of the right are repeated as plain numbers where the two
// headings are drawn, so a change here has to be made there too.
ImVec4 status_colour(CompareStatus s) {
    switch (s) {
        case CompareStatus::OnlyLeft:
        case CompareStatus::NewerLeft: return rgb(90, 160, 240);
        case CompareStatus::OnlyRight:
        case CompareStatus::NewerRight: return rgb(110, 190, 110);
        case CompareStatus::Different: return rgb(230, 150, 70);
        case CompareStatus::Same: break;
    }
    // Same leaves the switch by its break and gets this neutral grey.
    return rgb(160, 160, 160);
}

const ImVec4 kErrorColour = rgb(230, 90, 90);
const ImVec4 kWarningColour = rgb(240, 190, 60);

// Both pointers refer to string literals, so a look can be copied and kept freely. The glyph goes
// in the narrow column, the text in the row's tooltip.
struct ActionLook {
    const char* glyph;
    const char* text;
};
ActionLook action_look(std::optional<SyncAction> action, bool left_out) {
    // Tested before the action, so a row left out under one mode keeps its box, and can be put
    // back, under a mode that has no action for it.
    if (left_out) return {"\u2610", "Left out of the sync (click to put it back)"};
    if (!action) return {"", "Left as it is"};
    switch (*action) {
        case SyncAction::CopyRight: return {"\u27A1", "Copied to the right"};
        case SyncAction::CopyLeft: return {"\u2B05", "Copied to the left"};
        case SyncAction::DeleteRight: return {"\u2716", "Deleted on the right (to the Trash)"};
    }
    return {"", "Left as it is"};
}

// Text cut to a width with "…" where it doesn't fit.
void clipped_text(ImDrawList* dl, float x, float y, float max_x, ImU32 col, const std::string& text) {
    // File names on disk need not be valid UTF-8, so they are converted before ImGui gets them.
    // The clip rectangle cuts the drawing at max_x; the string itself stays whole.
    std::string shown = gui::label(utf8_lossy(text));
    ImVec4 clip(x, y, max_x, y + ImGui::GetTextLineHeight());
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, y), col, shown.c_str(), nullptr, 0, &clip);
}

// The width of each side column (size and time, or "folder") in a list
// `width` wide: a quarter of what the status and action columns leave, and
// never less than the widest text it holds.
float side_column_width(float width) {
    static const std::string widest = "1023.9 MB  2000-12-31 23:59";
    // At a width of 1000 the share is (1000 - 130) * 0.26 = 226.2, and the sample text's width
    // plus 12 wins where it is larger. The 12 covers the gap of 8 that draw_row keeps before the
    // next column.
    return std::max((width - 130) * 0.26f, ImGui::CalcTextSize(widest.c_str()).x + 12.f);
}

// Notes a cell's text where it was drawn, for the frame's draw log.
void note_cell(std::string_view name, float x, float y, const std::string& text) {
    // Cells are painted straight into the draw list and leave no ImGui item behind, so their
    // rectangle is worked out from the text's size. That costs a measurement, made only while a
    // log is attached.
    if (gui::DrawLog* log = gui::attached_draw_log()) {
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        log->add(gui::DrawnControl{gui::DrawSource::Compare, std::string(name), Rect{x, y, x + size.x, y + size.y}});
    }
}

// Puts the next item on this line when `width` more fits in the window,
// else on the next line.
void same_line_if_room(float width) {
    // SameLine moves the cursor back up beside the last item, so the room measured next is what
    // remains of that line. NewLine undoes the move when it is too little.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

const char* const kSyncHint = "Click an item to leave it out. Replaced and deleted items go to the Trash (on a server, "
                              "they're deleted), and Undo (Ctrl+Z) reverses a sync.";

// Has to name the same label as the button drawn at the end of results_page, since the hint's wrap
// width and the choice of line both rest on it.
float select_width() {
    return ImGui::CalcTextSize(gui::label("Select in Panes").c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// The sync hint wraps beside Select in Panes.
float hint_width(float width) { return std::max(width - select_width() - ImGui::GetStyle().ItemSpacing.x, 120.f); }

// One invisible button over the whole row takes the mouse, and the cells are painted on top of it.
// A click toggles the row's path in left_out, from which results_page builds its plan after the
// list is drawn.
void draw_row(CompareState& state, const CompareRow& row, float width) {
    const std::optional<SyncAction> action = sync_action_for(row.status, state.mode);
    const bool out = !state.left_out.empty() && state.left_out.contains(row.path);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeightWithSpacing();
    // All rows use the label "##row", so the path is what gives each button an ID of its own.
    ImGui::PushID(row.path.data(), row.path.data() + row.path.size());
    // ImGui asserts on an invisible button of zero width, hence the minimum of 1.
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(std::max(width, 1.f), h));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // Must come before another item is submitted, because it records whichever item was last.
    note(row.path);
    // A row with nothing to sync ignores clicks unless it was left out earlier. `out` keeps its
    // value from before the click, so the new state shows from the next frame.
    if (clicked && (action || out)) {
        if (out) state.left_out.erase(row.path);
        else state.left_out.insert(row.path);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered && (action || out)) dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + h), ImGui::GetColorU32(ImGuiCol_HeaderHovered));
    const float v = side_column_width(width);
    // Left edges of the five columns, then the row's end. With a width of 1000 and v = 230 they
    // lie at 0, 92, 116, 540, 770 and 1000 from the row's start, and each cell stops 8 short of
    // the next edge.
    const float cols[] = {pos.x, pos.x + 92, pos.x + 116, pos.x + width - 2 * v, pos.x + width - v, pos.x + width};
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ActionLook look = action_look(action, out);
    clipped_text(dl, cols[0], pos.y, cols[1] - 8, ImGui::GetColorU32(status_colour(row.status)),
                 std::string(compare_status_label(row.status)));
    clipped_text(dl, cols[1], pos.y, cols[2] - 8, ImGui::GetColorU32(ImGuiCol_Text), look.glyph);
    clipped_text(dl, cols[2], pos.y, cols[3] - 8, out ? weak : ImGui::GetColorU32(ImGuiCol_Text), row.path);
    clipped_text(dl, cols[3], pos.y, cols[4] - 8, weak, side_text(row.left));
    clipped_text(dl, cols[4], pos.y, cols[5] - 8, weak, side_text(row.right));
    if (gui::attached_draw_log()) {
        note_cell("left " + row.path, cols[3], pos.y, side_text(row.left));
        note_cell("right " + row.path, cols[4], pos.y, side_text(row.right));
    }
    if (hovered) {
        // The text goes through "%s" because a path may contain percent signs, which ImGui would
        // otherwise read as format codes.
        if (action && !out) ImGui::SetTooltip("%s", fmt::format("{}: {} (click to leave it out)", utf8_lossy(row.path), look.text).c_str());
        else ImGui::SetTooltip("%s", fmt::format("{}: {}", utf8_lossy(row.path), look.text).c_str());
    }
}

// The text serves as label, as ImGui ID and as name in the draw log, so two buttons with one text
// in the same ID scope would clash.
bool button(const std::string& text, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(gui::label(text).c_str());
    if (!enabled) ImGui::EndDisabled();
    note(text);
    return pressed && enabled;
}

// Draws the status filters, the column headings and the list, then either the deletions review or
// the sync controls. It starts nothing itself: a sync or a selection is only noted in requests.
void results_page(CompareState& state, const std::vector<CompareRow>& rows, CompareRequests& requests,
                  gui::Frame& frame, float width) {
    // Statuses are used as indexes here and in state.show, so their values have to run from 0 to
    // kCompareStatusCount - 1.
    std::size_t counts[kCompareStatusCount] = {};
    for (const auto& row : rows) ++counts[static_cast<int>(row.status)];
    for (int s = 0; s < kCompareStatusCount; ++s) {
        if (s) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, status_colour(static_cast<CompareStatus>(s)));
        std::string text = fmt::format("{} {}", compare_status_label(static_cast<CompareStatus>(s)), counts[s]);
        // Given the size of its own text, since a Selectable otherwise stretches to the window's
        // edge and leaves no room for the next filter on the line.
        if (ImGui::Selectable(text.c_str(), state.show[s], 0, ImGui::CalcTextSize(text.c_str()))) state.show[s] = !state.show[s];
        ImGui::PopStyleColor();
        note(text);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show or hide these");
    }
    if (auto match = folders_match_text(rows)) ImGui::TextUnformatted(match->c_str());
    {
        // Over the path column and the two side columns of the rows.
        const float x0 = ImGui::GetCursorPosX();
        const float v = side_column_width(width);
        ImGui::TextDisabled("Name");
        ImGui::SameLine(x0 + width - 2 * v);
        ImGui::TextColored(rgb(90, 160, 240), "Left");
        ImGui::SameLine(x0 + width - v);
        ImGui::TextColored(rgb(110, 190, 110), "Right");
    }
    // Points into rows, which must stay unchanged until the list is drawn; draw_row alters
    // left_out only.
    std::vector<const CompareRow*> shown;
    for (const auto& row : rows)
        if (state.show[static_cast<int>(row.status)]) shown.push_back(&row);
    // The list takes what the window's other lines leave of the frame, up
    // to its usual height.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_h = ImGui::GetFrameHeightWithSpacing();
    // A frame 450 high gives the review box 90; it stays at 60 up to a height of 420 and at 120
    // from 480.
    const float review_h = std::clamp(frame.height - 360.f, 60.f, 120.f);
    // Measured with the same wrap width the hint is drawn with below, so the reserved height fits
    // the wrapped lines.
    const float hint_h = ImGui::CalcTextSize(kSyncHint, nullptr, false, hint_width(width)).y + style.ItemSpacing.y;
    // Height of what follows the list. The review page has a heading, its box and a line of
    // buttons; the sync page has up to two lines of controls, the hint, and a line for Select in
    // Panes when that doesn't fit beside it.
    const float below = state.reviewing_deletions ? ImGui::GetTextLineHeightWithSpacing() + review_h + style.ItemSpacing.y + row_h
                                                  : 2 * row_h + hint_h + row_h;
    // The 16 matches the margin by which compare_window limits the window's height.
    const float room = frame.height - 16.f - ImGui::GetCursorPosY() - style.WindowPadding.y - below;
    // The upper bound is never under 160, so it stays above the lower one, as std::clamp requires.
    // A frame 800 high allows 440, one 500 high allows 160.
    const float list_h = std::clamp(room, 60.f, std::max(frame.height - 360.f, 160.f));
    if (ImGui::BeginChild("cmp-rows", ImVec2(width, list_h), false)) {
        // Draws just the rows scrolled into view, which works because draw_row gives each row the
        // same height.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(shown.size()));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw_row(state, *shown[i], ImGui::GetContentRegionAvail().x);
    }
    // Needed whatever BeginChild returned, unlike EndCombo and EndPopup, which belong to a
    // successful begin.
    ImGui::EndChild();

    // Built from all the rows, not from the shown ones: a filter hides rows but doesn't take them
    // out of the sync.
    const std::vector<SyncItem> plan = sync_plan(rows, state.left_out, state.mode);
    const SyncCounts c = sync_counts(rows, plan);
    // Takes the place of the sync controls, so the mode can't change during a review. The rows
    // above can still be clicked, and the list of deletions follows because the plan is rebuilt.
    if (state.reviewing_deletions) {
        ImGui::TextColored(kWarningColour, "%s", review_deletions_heading(c).c_str());
        if (ImGui::BeginChild("cmp-del", ImVec2(width, review_h), true)) {
            for (const auto& item : plan)
                if (item.action == SyncAction::DeleteRight) {
                    ImGui::TextUnformatted(gui::label(utf8_lossy(item.path)).c_str());
                    note(item.path);
                }
        }
        ImGui::EndChild();
        if (button(delete_and_sync_text(c))) requests.sync = plan;
        ImGui::SameLine();
        if (button("Back")) state.reviewing_deletions = false;
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Sync");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::min(320.f, ImGui::GetContentRegionAvail().x));
    if (ImGui::BeginCombo("##cmp-mode", std::string(sync_mode_text(state.mode)).c_str())) {
        for (int m = 0; m < kSyncModeCount; ++m) {
            const SyncMode mode = static_cast<SyncMode>(m);
            if (ImGui::Selectable(std::string(sync_mode_text(mode)).c_str(), mode == state.mode)) state.mode = mode;
        }
        ImGui::EndCombo();
    }
    note("mode");
    const std::string summary = sync_summary(c);
    same_line_if_room(ImGui::CalcTextSize(summary.c_str()).x);
    ImGui::TextUnformatted(summary.c_str());
    note(summary);
    // With nothing to copy or delete, or while a comparison is still running, the button is drawn
    // disabled.
    const bool can = (c.to_right + c.to_left + c.deletions) > 0 && !state.running;
    const std::string label = sync_button_text(state.mode, c);
    same_line_if_room(ImGui::CalcTextSize(gui::label(label).c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
    if (button(label, can)) {
        // A mirror that would delete something goes through the review page first, whose own
        // button then asks for the sync.
        if (c.deletions > 0 && state.mode == SyncMode::MirrorRight) state.reviewing_deletions = true;
        else requests.sync = plan;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // The wrap position is counted from the window's left edge, so the cursor's own offset is
    // added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + hint_width(width));
    ImGui::TextUnformatted(kSyncHint);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    same_line_if_room(select_width());
    if (button("Select in Panes")) requests.select = differing_top_items(rows);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Close this and select what differs in both panes (the top-level item of each difference)");
}

}  // namespace

std::string side_text(const std::optional<SideInfo>& side) {
    if (!side) return "";
    if (side->is_folder) return "folder";
    std::string when;
    std::time_t t = static_cast<std::time_t>(side->modified);
    std::tm tm{};
    char buf[32];
    // localtime_r fills a tm of our own instead of the buffer localtime shares between threads. If
    // the time can't be converted or written, `when` stays empty and the size stands alone.
    if (::localtime_r(&t, &tm) && std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) > 0) when = buf;
    return fmt::format("{}  {}", format_size(side->size), when);
}

std::string selected_differ_text(std::size_t count) {
    return fmt::format("Selected {} item{} that differ.", count, count == 1 ? "" : "s");
}

// The window's life follows CompareState, not ImGui's popup: Close and Escape set a flag, and the
// window goes when the caller drops the state.
void compare_window(CompareState& state, CompareRequests& requests, gui::Frame& frame) {
    // A main window 1000 wide gives 920. The limits of 400 and 1100 are reached at widths of 480
    // and 1180.
    const float width = std::clamp(frame.width - 80.f, 400.f, 1100.f);
    // Opened again if ImGui closed the popup by itself, so the window stays as long as there is a
    // comparison.
    if (!ImGui::IsPopupOpen("compare")) ImGui::OpenPopup("compare");
    ImGui::SetNextWindowPos(ImVec2(frame.width / 2, frame.height / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    // Never taller than the main window: what does not fit scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, std::max(frame.height - 16.f, 100.f)));
    if (!ImGui::BeginPopupModal("compare", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings)) return;
    // The window takes its page's height a frame after the page changes:
    // while its height moves, ask for the frame that shows it settled (the
    // window sleeps when nothing moves).
    {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID id = ImGui::GetID("drawn-height");
        const float height = ImGui::GetWindowHeight();
        // The default of -1 matches no real height, so the first frame also asks for another.
        if (storage->GetFloat(id, -1.0f) != height) {
            storage->SetFloat(id, height);
            frame.request_repaint();
        }
    }
    const float inner = ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted("Compare Folders");
    ImGui::SameLine(std::max(inner - 60.f, 0.f));
    if (button("Close")) requests.close = true;
    ImGui::TextColored(rgb(90, 160, 240), "Left");
    ImGui::SameLine(60);
    ImGui::TextUnformatted(gui::label(utf8_lossy(state.left)).c_str());
    ImGui::TextColored(rgb(110, 190, 110), "Right");
    ImGui::SameLine(60);
    ImGui::TextUnformatted(gui::label(utf8_lossy(state.right)).c_str());

    // The |= operator has no short circuit, so every control is drawn even after an earlier one
    // has asked for a restart.
    bool restart = false;
    restart |= ImGui::Checkbox("Include subfolders", &state.include_subfolders);
    ImGui::SameLine();
    restart |= ImGui::Checkbox("Ignore times", &state.ignore_times);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Files of the same size count as the same. For servers that can't set a file's time, where every copy looks newer");
    ImGui::SameLine();
    restart |= ImGui::Checkbox("Compare contents", &state.compare_contents);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Also read files with the same size and date, to be sure they match. Slower; local folders only");
    ImGui::SameLine();
    restart |= button("Compare Again");
    if (state.running) {
        ImGui::SameLine();
        static const char* const kSpin = "|/-\\";
        // The spinner moves on every 8 frames: at frame 20, 20 / 8 = 2 picks the third sign, "-".
        ImGui::Text("%c %s", kSpin[(ImGui::GetFrameCount() / 8) % 4],
                    fmt::format("{} read…", count_text(state.running->items_read->load(), "item", "items")).c_str());
        ImGui::SameLine();
        // Only raises the flag the running comparison shares; `running` itself is not cleared
        // here.
        if (button("Stop")) state.running->stop->store(true);
    }
    ImGui::Separator();
    // A failure hides the rows. With neither of them, the window shows just its controls.
    if (const std::string* failure = state.failure()) {
        ImGui::TextColored(kErrorColour, "%s", failure->c_str());
        note(*failure);
    } else if (const auto* rows = state.rows()) {
        results_page(state, *rows, requests, frame, inner);
    }
    if (frame.input && frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0) requests.close = true;
    ImGui::EndPopup();
    // Left until the popup has ended, so nothing still being drawn refers to results the new
    // comparison may replace.
    if (restart) start_compare(state);
}

void open_compare(CommandsEnv& app, std::string left, std::string right) {
    // The new comparison is started first; the assignment then destroys the one the slot held.
    app.compare = spawn_compare(std::move(left), std::move(right));
}

std::optional<CompareSelection> compare_upkeep(CommandsEnv& app, gui::Frame& frame) {
    auto& slot = app.compare;
    if (!slot) return std::nullopt;
    poll_compare(*slot);
    // Keeps the count and the spinner moving while the user touches nothing.
    if (slot->running) frame.request_repaint_after(std::chrono::milliseconds(150));
    CompareRequests requests;
    const bool reviewing = slot->reviewing_deletions;
    compare_window(*slot, requests, frame);
    // A page that changed within this frame is drawn whole by the next.
    if (slot->reviewing_deletions != reviewing) frame.request_repaint();
    // Close wins over the other requests of the same frame.
    if (requests.close) {
        slot.reset();
        return std::nullopt;
    }
    if (requests.select) {
        // The folder names are copied out before the reset destroys the state that owns them.
        CompareSelection chosen{slot->left, slot->right, std::move(*requests.select)};
        slot.reset();
        return chosen;
    }
    if (requests.sync) {
        // Taken out before the reset for the same reason; start_sync then finds the compare slot
        // already empty.
        std::string left = slot->left, right = slot->right;
        std::vector<SyncItem> plan = std::move(*requests.sync);
        slot.reset();
        start_sync(app, std::move(left), std::move(right), std::move(plan));
    }
    return std::nullopt;
}

}  // namespace quill
