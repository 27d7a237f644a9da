// The Duplicates tab: the search for files with identical contents over the
// full tree on a worker, its progress with Cancel, and the sets found with
// the space their extra copies take.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/analysis/side_rows.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/size_box.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/shell/format.hpp"
#include "app/shell/help.hpp"
#include "base/path.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// Given both to row_list, which lays the rows out, and to row_strip, which finds a row's
// rectangle; the two must agree or rows would be painted and clicked in the wrong place.
constexpr float kRowHeight = 20.0f;

// The member's path relative to the scan root when it lies inside it.
std::string relative_member_path(std::string_view path, std::string_view root) {
    // Loses its trailing slashes, but a lone "/" stays. With root "/data/", the path
    // "/data/a/b.exr" gives "a/b.exr".
    std::string_view r = root;
    while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
    // The character after the root must be a slash, so "/database/x" is not taken to lie inside
    // "/data" and is shown in full. A root of "/" already ends in its slash and is let through.
    // The size test comes first, which keeps path[r.size()] inside the string.
    if (path.size() > r.size() && path.substr(0, r.size()) == r && (path[r.size()] == '/' || r == "/"))
        return path_lossy_string(path.substr(r == "/" ? 1 : r.size() + 1));
    return path_lossy_string(path);
}

void paint_duplicate_rows(AnalysisEnv& app, std::size_t first, std::size_t end, std::optional<NodePath>& select) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const SidePanelState& side = app.analysis.side;
    const Palette& pal = current_palette();
    // Paints just the rows the list asks for. The second bound guards against a range reaching
    // past the current rows.
    for (std::size_t i = first; i < end && i < side.dupe_rows.size(); ++i) {
        const DupeRow& row = side.dupe_rows[i];
        const DupeGroup& group = side.dupe_groups[row.group];
        const RowStrip s = row_strip(i, kRowHeight);
        const Rect& r = s.rect;
        const float yc = (r.min_y + r.max_y) * 0.5f;
        // A header stands for its whole set: it takes no clicks, and the loop moves on before
        // row.member is used.
        if (row.header) {
            draw.AddRectFilled(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), packed(pal.faint_bg));
            row_text(draw, r.min_x + 4, yc, duplicate_header(group), normal_text_colour(), r.max_x - 4);
            continue;
        }
        const DupeFile& file = group.files[row.member];
        if (s.hovered) hover_text(path_lossy_string(file.path));
        // Only noted here; duplicates_tab acts on it once the list is finished, so the rows are
        // not disturbed while they are being painted.
        if (s.clicked) select = file.node;
        const bool selected = app.analysis.view.selection && *app.analysis.view.selection == file.node;
        // Painted before the icon and the text, because later shapes in a draw list cover earlier
        // ones.
        row_fill(draw, r, selected, s.hovered, false);
        const std::string_view name = quill::name(file.path);
        gui::icon_texture(app.icons, draw, Rect{r.min_x + 14, yc - 8, r.min_x + 30, yc + 8}, false, extension(name),
                          Rgba{160, 160, 160, 255});
        row_path_text(draw, r.min_x + 34, yc,
                      escape_control_chars(relative_member_path(file.path, app.analysis.current.root_path)),
                      selected ? pal.selection_outline : normal_text_colour(), r.max_x - 4);
    }
}

}  // namespace

std::string duplicates_summary(std::span<const DupeGroup> groups) {
    std::uint64_t freed = 0;
    for (const DupeGroup& g : groups) freed += g.wasted();
    return fmt::format("{} \u00b7 {} could be freed", count_text(groups.size(), "set of duplicates", "sets of duplicates"),
                       format_size(freed));
}

std::string duplicate_header(const DupeGroup& group) {
    return fmt::format("{} copies \u00b7 {} each \u00b7 {} extra", group.files.size(), format_size(group.size),
                       format_size(group.wasted()));
}

// Any root path holding "://" counts as a server folder; a plain path such as "/data" does not.
bool analysis_is_remote(const AnalysisEnv& app) { return app.analysis.current.root_path.find("://") != std::string::npos; }

void start_duplicates(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    // Leaves without touching the earlier results, so the tab goes on showing them.
    if (!page.current.tree || analysis_is_remote(app)) return;
    SidePanelState& side = page.side;
    // Collected before the old job is replaced. A minimum of 0 is raised to 1, which puts empty
    // files below it.
    std::vector<DupeFile> candidates =
        duplicate_candidates(*page.current.tree, page.current.root_path, std::max<std::uint64_t>(page.dupe_min_size, 1));
    // The old job gets its stop flag before its handle is overwritten on the next line.
    if (side.dupe_job) side.dupe_job->progress->stop = true;
    side.dupe_job = start_duplicate_search(std::move(candidates));
    // Groups and rows are cleared together, because each row holds an index into the groups and
    // would point at nothing without them.
    side.dupe_groups.clear();
    side.dupe_rows.clear();
    side.dupes_unreadable = 0;
    side.dupes_searched = false;
}

void duplicates_tab(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    SidePanelState& side = page.side;
    row_label("Files of at least");
    ImGui::SameLine();
    size_box("dupe-min", page.dupe_min_size);
    if (side.dupe_job) {
        const DupeProgress& p = *side.dupe_job->progress;
        // Each counter is read once, so the bar and its text show the same numbers even while the
        // worker moves on. 50 of 200 gives 0.25; a total still at 0 gives an empty bar instead of
        // a division by zero.
        const std::uint64_t total = p.total.load(), done = p.done.load();
        const float fraction = total == 0 ? 0.0f : std::min(1.0f, static_cast<float>(static_cast<double>(done) / total));
        const std::string text =
            gui::label(fmt::format("Comparing files\u2026 {} of {}", format_size(done), format_size(total)));
        ImGui::ProgressBar(fraction, ImVec2(-1, 0), text.c_str());
        // Only asks the worker to stop. The progress view stays for as long as side.dupe_job is
        // set.
        if (ImGui::Button("Cancel")) side.dupe_job->progress->stop = true;
        return;
    }
    const bool remote = analysis_is_remote(app);
    ImGui::BeginDisabled(remote);
    if (button_with_hover("\U0001F50D Find duplicates", "Reads the files to compare their contents")) start_duplicates(app);
    ImGui::EndDisabled();
    if (remote) {
        ImGui::PushTextWrapPos(0);
        dim_text_line("Duplicates are found only in local scans: the files of a server folder can't be read here.");
        ImGui::PopTextWrapPos();
    }
    if (side.dupes_unreadable > 0)
        text_line(fmt::format("{} couldn't be read.", count_text(side.dupes_unreadable, "file", "files")));
    if (!side.dupe_groups.empty()) {
        text_line(duplicates_summary(side.dupe_groups));
        if (ImGui::Checkbox("Show only duplicates on the map", &side.dupes_only)) ++page.view_generation;
        std::optional<NodePath> select;
        // No vertical gap between items, so the rows follow each other at exactly kRowHeight.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        row_list("dupes", kRowHeight, side.dupe_rows.size(),
                 [&](std::size_t first, std::size_t end) { paint_duplicate_rows(app, first, end, select); });
        ImGui::PopStyleVar();
        // Done after the list is closed and the style restored, with the node that
        // paint_duplicate_rows noted.
        if (select) reveal_node(app, std::move(*select));
        return;
    }
    // Reached only with no sets to show; the flag separates a search that found nothing from one
    // not made yet.
    wrapped_line(side.dupes_searched ? "No duplicates found."
                                     : "Finds files with exactly the same contents. Files are first matched by size, so "
                                       "only possible duplicates are read.",
                 8);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(current_palette().hyperlink));
    ImGui::TextUnformatted("How duplicates are found");
    ImGui::PopStyleColor();
    // Both tests refer to the last item drawn, so nothing may be drawn between the link's text and
    // them.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) help_open_page(app.help, "analysis/duplicates.md#how-detection-works");
}

}  // namespace quill
