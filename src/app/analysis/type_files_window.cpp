/*
 * Shows a window listing the files of one extension, found beforehand and kept in the side state,
 * and selects the one clicked. The window exists as long as that list does: closing it discards
 * the list. Rows hold paths of the full tree, so they are resolved against the current analysis,
 * and the selection test translates them when a filtered view is in force. Only rows in view are
 * built.
 */
#include "app/analysis/type_files_window.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "app/analysis/analysis_env.hpp"
#include "app/analysis/side_rows.hpp"
#include "app/analysis/side_state.hpp"
#include "app/analysis/size_box.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "app/commands/fileops.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "fsys/remote/mod/address.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

constexpr float kRowHeight = 20.0f;

// Whether the file is the selection, which refers to the reduced tree while
// a filtered view is in force.
bool is_selected(const AnalysisEnv& app, const NodePath& file) {
    const auto& view = app.analysis.view;
    if (!view.selection) return false;
    // Without a reduced tree's index both paths count from the same root and compare directly.
    if (!view.filtered || !view.filtered->index) return *view.selection == file;
    // A file the filter left out has no reduced path and so is never shown as selected.
    const auto reduced = reduced_path_of(*view.filtered->index, file);
    return reduced && *reduced == *view.selection;
}

}  // namespace

std::string type_files_title(const std::string& extension) {
    return extension.empty() ? std::string("Files without an extension") : fmt::format(".{} files", extension);
}

std::string type_files_summary(const FindAllList& list) {
    return fmt::format("{} \u00b7 {}. Click one to select it.", file_count_text(list.files.size()),
                       format_size(list.total));
}

// Joins the names met on the way down, without the root's own name; an empty path gives an empty
// text. A step past the children ends the walk and returns the part found so far.
std::string relative_node_path(const ScanNode& root, const NodePath& path) {
    std::string out;
    const ScanNode* at = &root;
    for (std::uint32_t step : path) {
        if (step >= at->children.size()) break;
        at = &at->children[step];
        out = out.empty() ? at->name : join(out, at->name);
    }
    return out;
}

void type_files_window(AnalysisEnv& app, gui::Frame&) {
    auto& slot = app.analysis.side.find_all;
    if (!slot) return;
    const FindAllList& list = *slot;
    bool open = true;
    std::optional<NodePath> select;
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(screen->Pos.x + screen->Size.x * 0.5f, screen->Pos.y + screen->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 420), ImGuiCond_Appearing);
    // ImGui takes the window's identity from what follows "###", so place and size survive a
    // change of extension in the title.
    const std::string title = gui::label(type_files_title(list.extension)) + "###type-files";
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        text_line(type_files_summary(list));
        ImGui::Separator();
        const Analysis& current = app.analysis.current;
        if (current.tree) {
            // Without vertical spacing the rows follow one another at exactly their own height.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
            row_list("type-files-rows", kRowHeight, list.files.size(), [&](std::size_t first, std::size_t end) {
                ImDrawList& draw = *ImGui::GetWindowDrawList();
                for (std::size_t i = first; i < end && i < list.files.size(); ++i) {
                    const auto& [path, size] = list.files[i];
                    const RowStrip s = row_strip(i, kRowHeight);
                    const Rect& r = s.rect;
                    const float yc = (r.min_y + r.max_y) * 0.5f;
                    const std::string relative = relative_node_path(*current.tree, path);
                    if (s.hovered) hover_text(path_display(join(current.root_path, relative)));
                    if (s.clicked) select = path;
                    row_fill(draw, r, is_selected(app, path), s.hovered, false);
                    // The last 90 points of the row are left to the size.
                    row_text(draw, r.min_x + 4, yc, path_display(relative), normal_text_colour(), r.max_x - 90);
                    row_text_right(draw, r.max_x - 4, yc, format_size(size), normal_text_colour());
                }
            });
            ImGui::PopStyleVar();
        }
    }
    // ImGui wants End after every Begin, even one that returned false.
    ImGui::End();
    // The click was only noted while drawing and is carried out after the window ends, with a copy
    // of the path that doesn't depend on the list.
    if (select) reveal_node(app, std::move(*select));
    // Must come last, since `list` refers into the slot.
    if (!open) slot.reset();
}

}  // namespace quill
