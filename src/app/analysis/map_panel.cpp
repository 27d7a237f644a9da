// The treemap widget on the application state: the model it reads is built
// from App each frame, and the map panel of Storage Analysis.
#include <imgui.h>

#include "app/analysis/analysis_env.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/sunburst.hpp"
#include "gui/theme.hpp"
#include "app/analysis/treemap_widget.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"

namespace quill {

// Turns the page's state into one model and draws the map panel from it, as a treemap or a
// sunburst. `map_panel` picks the style; either way `treemap_model` fills the model first,
// `beside` then gets it, and only after that is anything drawn. The sunburst's own model is
// derived from the finished treemap model, so a new input added here reaches both styles. Focus,
// selection and settings are handed over as pointers into the application, and the callbacks hold
// `app` by reference, so a model must not outlive it.
TreemapModel treemap_model(AnalysisEnv& app) {
    TreemapModel m;
    m.tree = app.analysis.current.tree;
    if (app.analysis.view.filtered) {
        m.filtered_tree = app.analysis.view.filtered->tree;
        m.look_inputs.filtered_index = app.analysis.view.filtered->index;
        m.look_inputs.has_filtered_view = true;
    }
    m.ext_stats = app.analysis.current.ext_stats;
    m.focus = &app.analysis.view.focus;
    m.selection = &app.analysis.view.selection;
    m.settings = &app.effective_settings();
    m.look_inputs.highlight = app.analysis.view.highlight_ext;
    // The filter in force, the colour mode and the Highlight match set.
    const FilterSpec& spec = app.analysis.custom.filter;
    m.look_inputs.min_size = spec.min_size;
    m.look_inputs.max_size = spec.max_size;
    m.look_inputs.categories = spec.categories;
    m.look_inputs.pattern = spec.pattern;
    m.look_inputs.folder = spec.folder;
    m.look_inputs.mode = app.analysis.colour_mode;
    m.look_inputs.changes = app.analysis.changes;
    // Stays off while there is no spotlight, even if the user's switch is on.
    m.look_inputs.duplicates_only = app.analysis.side.dupes_only && app.analysis.side.spotlight;
    m.look_inputs.duplicates = app.analysis.side.spotlight;
    if (app.analysis.view.filtered) m.look_inputs.filtered_tree_id = app.analysis.view.filtered->id;
    // The last Highlight result outlives a filter edit or a new analysis until another job
    // replaces it. `highlight_current` compares its filter and tree with those in force, so the
    // map gets no match set made for others.
    if (const auto& h = app.analysis.filter_work.highlight_stats; h && highlight_current(app.analysis, spec)) {
        m.look_inputs.match_set = h->stats;
        m.look_inputs.match_filter = h->spec;
        m.look_inputs.match_set_id = h->id;
    }
    m.text_box_focus = ImGui::GetIO().WantTextInput;
    m.select = [&app](NodePath p) { app.analysis.expand_to_node(std::move(p)); };
    m.tooltip = [&app](const NodePath& p) { return node_tooltip(app, p); };
    return m;
}

namespace {

// The application's treemap.
void draw_app_treemap(AnalysisEnv& app, const FileManagerFacts& beside, gui::Frame& frame) {
    TreemapModel model = treemap_model(app);
    // Called without a test for empty, so the caller must pass something callable.
    beside(model);
    draw_treemap(model, app.analysis.treemap, app.analysis.map_view, frame);
}

// The application's sunburst, on the treemap's model.
void draw_app_sunburst(AnalysisEnv& app, const FileManagerFacts& beside, gui::Frame& frame) {
    TreemapModel treemap = treemap_model(app);
    beside(treemap);
    SunburstModel model = sunburst_model(treemap, app.analysis.treemap, current_palette().dark,
                                         [&app](const NodePath& p) { return app.analysis.node_fs_path(p); });
    draw_sunburst(model, app.analysis.sunburst, frame);
}

}  // namespace

Rect map_panel(AnalysisEnv& app, const FileManagerFacts& beside, gui::Frame& frame) {
    // Position and size are those of the current ImGui window, so this runs between its Begin and
    // End. The result holds edges: a window at (100, 50) sized 800 by 600 gives (100, 50, 900,
    // 650).
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const Rect placed{at.x, at.y, at.x + size.x, at.y + size.y};
    // The sunburst takes this panel while the map style selects it.
    if (app.analysis.treemap.sunburst) draw_app_sunburst(app, beside, frame);
    else draw_app_treemap(app, beside, frame);
    // `filter_upkeep` drops the filtered view outside matches-only mode, so a Highlight filter
    // that matches nothing shows no such text.
    if (app.analysis.view.filtered && app.analysis.view.filtered->tree && app.analysis.view.filtered->tree->files == 0) {
        const ImVec2 min = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        const char* text = "No files match the filter";
        ImFont* font = gui::fonts().regular ? gui::fonts().regular : ImGui::GetFont();
        // Measured with the font and size it is drawn in, or it would sit off centre: 200 wide in
        // an 800 window, it starts 300 from the left.
        const ImVec2 ts = font->CalcTextSizeA(16, FLT_MAX, 0, text);
        ImGui::GetWindowDrawList()->AddText(font, 16,
                                            ImVec2(min.x + (size.x - ts.x) / 2, min.y + (size.y - ts.y) / 2),
                                            IM_COL32(160, 160, 160, 255), text);
    }
    return placed;
}

}  // namespace quill
