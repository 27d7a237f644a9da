// The Changes tab: saving the scan as a snapshot, loading one to compare
// with, the summary of the comparison and the list of every change.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <ctime>

#include <fmt/format.h>

#include "app/analysis/filter_bar.hpp"
#include "app/analysis/side_rows.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/size_box.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "platform/folder_dialog.hpp"

namespace quill {
namespace {

constexpr float kRowHeight = 20.0f;
constexpr Rgba kWarningText{230, 160, 40, 255};
// Also the colour of items that shrank; only the "deleted" tag tells the two apart.
constexpr Rgba kDeletedColour{70, 150, 225, 255};
constexpr Rgba kNewColour{235, 90, 70, 255};
constexpr Rgba kGrewColour{240, 150, 50, 255};

// Opens the file dialog on a worker; without one, the typed path box.
void ask_for_file(AnalysisEnv& app, bool save) {
    SidePanelState& side = app.analysis.side;
    // path_box_saves has three states: empty hides the typed path box, true shows it for saving
    // and false for opening. A save starts with the suggested name, an open with no text.
    if (!platform::folder_dialog_available()) {
        side.path_box_saves = save;
        side.path_box_text = save ? snapshot_file_name(root_entry_name(app), std::time(nullptr)) : std::string();
        return;
    }
    platform::FileDialog dialog{save, save ? "Save snapshot" : "Compare with snapshot", "Quillaton snapshot", "*.vnsnap",
                                save ? snapshot_file_name(root_entry_name(app), std::time(nullptr)) : std::string()};
    auto [tx, rx] = make_channel<FileChoice>();
    (save ? side.save_dialog : side.open_dialog) = std::move(rx);
    try {
        // The dialog description is copied into the thread, which blocks in choose_file while the
        // window goes on drawing.
        spawn_detached("vornik-filedlg", [dialog, tx = std::move(tx), repaint = app.analysis.repaint] {
            tx.send(platform::choose_file(dialog));
            if (repaint) repaint->request();
        });
    } catch (...) {
        (save ? side.save_dialog : side.open_dialog).reset();
        // The receiver is dropped first: a dialog that never started would otherwise keep the
        // buttons disabled. The typed path box takes its place.
        side.path_box_saves = save;
    }
}

// Draws the buttons and, when it is wanted, the typed path box. It runs before the rest of the
// tab, so "Stop comparing" takes effect within the same frame.
void snapshot_buttons(AnalysisEnv& app) {
    SidePanelState& side = app.analysis.side;
    const bool asking = side.save_dialog || side.open_dialog;
    // One dialog or save at a time: each has a single receiver slot, and a second start would
    // replace the first one's. A snapshot being opened does not disable the buttons.
    ImGui::BeginDisabled(asking || side.save_job.has_value());
    // The tree is tested after the button, so the button is drawn even with no analysis; a click
    // then does nothing.
    if (button_with_hover("\U0001F4BE Save snapshot\u2026", "Save this scan so a later scan can be compared with it") &&
        app.analysis.current.tree)
        ask_for_file(app, true);
    same_line_if_fits(button_width("\U0001F4C2 Compare with snapshot\u2026"));
    if (button_with_hover("\U0001F4C2 Compare with snapshot\u2026")) ask_for_file(app, false);
    ImGui::EndDisabled();
    if (side.snapshot) {
        same_line_if_fits(button_width("Stop comparing"));
        if (ImGui::Button("Stop comparing")) {
            // The snapshot, the comparison and the page's change tree go together, so that no part
            // of the page still shows changes against a snapshot that is gone. Colouring by change
            // would have nothing left to show, hence the return to colouring by type.
            side.snapshot.reset();
            side.comparison.reset();
            app.analysis.changes.reset();
            if (app.analysis.colour_mode == ColourMode::Change) app.analysis.colour_mode = ColourMode::Type;
            ++app.analysis.view_generation;
        }
    }
    // The typed path box where no file dialog exists.
    if (side.path_box_saves) {
        // Leaves 150 units for the two buttons beside the box, but never makes the box narrower
        // than 80: with 400 available it is 250 wide, with 200 it is 80.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 150));
        const bool entered = ImGui::InputTextWithHint("##snapshot-path", "Snapshot file", &side.path_box_text,
                                                      ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        // The button comes first in the condition so that it is still drawn on the frame in which
        // Enter is pressed.
        const bool ok = ImGui::Button(*side.path_box_saves ? "Save" : "Open") || entered;
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel");
        const std::string path(trim_unicode(side.path_box_text));
        // A path of nothing but spaces is ignored and the box stays open. Save and open both take
        // the trimmed path.
        if (ok && !path.empty()) {
            if (*side.path_box_saves) save_snapshot_to(app, path);
            else open_snapshot(app, path);
            side.path_box_saves.reset();
        } else if (cancel) {
            side.path_box_saves.reset();
        }
    }
}

void snapshot_opening_row() { spinner_label("Opening snapshot\u2026"); }

// Carries a clicked row's node out of the painting, so the tree is revealed only after the whole
// list is drawn.
struct ChangeReport {
    std::optional<NodePath> select;
};

// Paints rows first to end, end excluded, and also stops at the list's own end. It changes nothing
// on the page; a click is only noted in the report.
void paint_change_rows(AnalysisEnv& app, const SnapshotComparison& cmp, std::size_t first, std::size_t end,
                       ChangeReport& report) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const bool stripes = app.effective_settings().stripes;
    const Rgba text = normal_text_colour();
    for (std::size_t i = first; i < end && i < cmp.list.size(); ++i) {
        const ChangeItem& item = cmp.list[i];
        const RowStrip s = row_strip(i, kRowHeight);
        const std::string path_text = path_lossy_string(item.path);
        if (s.hovered)
            hover_text(fmt::format("{}\nwas {}, now {}", path_text, format_size(item.old_size), format_size(item.new_size)));
        // A deleted item has no node in the current tree, so its row has nothing to reveal.
        if (s.clicked && item.node) report.select = *item.node;
        const Rect& r = s.rect;
        const float yc = (r.min_y + r.max_y) * 0.5f;
        row_fill(draw, r, false, s.hovered, stripes && i % 2 == 1);
        std::string_view tag;
        // The default stands for deleted and shrunken items; the tests below replace it for new
        // and grown ones. New is tested before grown, since a new item with any content is larger
        // than before as well.
        Rgba colour = kDeletedColour;
        if (!item.node) tag = "deleted";
        else if (!existed_before(*cmp.tree, item)) tag = "new", colour = kNewColour;
        else if (item.new_size > item.old_size) colour = kGrewColour;
        // The qualifier is needed: the variable is already in scope in its own initialiser and
        // would hide the function.
        const std::string_view name = quill::name(item.path);
        gui::icon_texture(app.icons, draw, Rect{r.min_x + 4, yc - 8, r.min_x + 20, yc + 8}, item.is_dir,
                          item.is_dir ? std::string_view() : extension(name), colour);
        // Both sizes become signed before the subtraction, so going from 500 to 200 gives -300
        // instead of wrapping round to a huge number.
        const std::int64_t delta = static_cast<std::int64_t>(item.new_size) - static_cast<std::int64_t>(item.old_size);
        row_text_right(draw, r.max_x - 4, yc, format_size_delta(delta), colour);
        // The icon covers 4 to 20 from the left edge, so the text starts 4 further on. On the
        // right, the tag and path stop 94 short of the edge, leaving 90 for the size change.
        float x = r.min_x + 24;
        if (!tag.empty()) {
            row_text(draw, x, yc, tag, colour, r.max_x - 94, 11.0f);
            // Measured at the size the tag is drawn in, so the path starts 6 after the tag
            // whatever its length.
            ImFont* f = gui::fonts().size13 ? gui::fonts().size13 : ImGui::GetFont();
            x += f->CalcTextSizeA(11.0f, FLT_MAX, 0, tag.data(), tag.data() + tag.size()).x + 6;
        }
        // The scanned folder's own entry has an empty path, which would otherwise show as a blank
        // row.
        row_text(draw, x, yc, path_text.empty() ? std::string("(the scanned folder)") : path_text, text, r.max_x - 94);
    }
}

}  // namespace

// Draws from the top down and stops at the first thing that is lacking: a snapshot and a tree,
// then a snapshot of this same folder, then a finished comparison. The running jobs and the last
// message come before these tests, so they show in every case.
void changes_tab(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    SidePanelState& side = page.side;
    snapshot_buttons(app);
    if (side.snapshot_job) snapshot_opening_row();
    if (side.save_job) spinner_label("Saving the snapshot\u2026");
    if (side.snapshot_message) wrapped_line(*side.snapshot_message);
    if (!side.snapshot || !page.current.tree) {
        wrapped_line("Save a snapshot of this scan, then later scan again and compare with it to see what is new, what "
                     "was deleted and what grew.",
                     8);
        return;
    }
    vertical_space(4);
    ImGui::PushTextWrapPos(0);
    text_line(fmt::format("Compared with {} as it was on {}.", path_lossy_string(side.snapshot->root),
                          format_local_time(side.snapshot->time_saved)));
    if (!snapshot_is_of(*side.snapshot, page.current.root_path)) {
        // Nothing of it is compared: every item would show as deleted or new.
        ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kWarningText));
        text_line("That snapshot is of a different folder.");
        ImGui::PopStyleColor();
        // This early return has to undo the wrap position itself, since the pop below is not
        // reached.
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::PopTextWrapPos();
    const std::uint64_t then = side.snapshot->tree.size, now = page.current.tree->size;
    text_line(fmt::format("Then {}  \u00b7  now {}  \u00b7  {}", format_size(then), format_size(now),
                          format_size_delta(static_cast<std::int64_t>(now) - static_cast<std::int64_t>(then))));
    if (!side.comparison) return;
    // Holds its own reference, so the list and tree stay valid for the rows even if the panel's
    // comparison is replaced while they are drawn.
    const std::shared_ptr<const SnapshotComparison> cmp = side.comparison;
    const ChangeCounts& n = cmp->counts;
    text_line(fmt::format("{} new \u00b7 {} deleted \u00b7 {} grew \u00b7 {} shrank", group_thousands(n.added),
                          group_thousands(n.deleted), group_thousands(n.grew), group_thousands(n.shrank)));
    if (page.colour_mode != ColourMode::Change && ImGui::Button("Color the map by change")) {
        page.colour_mode = ColourMode::Change;
        ++page.view_generation;
    }
    vertical_space(4);
    ChangeReport report;
    // Only the vertical spacing is zeroed, so that rows follow one another at the fixed row height
    // without gaps.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    row_list("changes", kRowHeight, cmp->list.size(),
             [&](std::size_t first, std::size_t end) { paint_change_rows(app, *cmp, first, end, report); });
    ImGui::PopStyleVar();
    // Done last, once the list is drawn and the style restored, because revealing acts on the page
    // and not on this list.
    if (report.select) reveal_node(app, std::move(*report.select));
}

}  // namespace quill
