#include "app/analysis/page.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <span>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/scanning_view.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/shell/help.hpp"
#include "gui/theme.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/widgets.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"
#include "platform/folder_dialog.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;


struct TabInfo {
    SideTab tab;
    const char* label;
    const char* hover;
    const char* page;
};

constexpr TabInfo kTabs[] = {
    {SideTab::FileTypes, "File types", "Space used by each file type; click one to highlight it on the map",
     "disk-usage/file-types.md#the-file-types-list"},
    {SideTab::Sizes, "Sizes", "How many files fall into each size range", "analysis/sizes.md"},
    {SideTab::Changes, "Changes", "Compare with a saved snapshot to see what grew or shrank", "analysis/snapshots.md"},
    {SideTab::Duplicates, "Duplicates", "Find files with exactly the same contents", "analysis/duplicates.md"},
    {SideTab::Sequences, "Sequences", "Numbered file sequences (renders, scans) and their missing frames",
     "filtering/sequences.md"},
};

const char* tab_page(SideTab tab) {
    for (const TabInfo& t : kTabs)
        if (t.tab == tab) return t.page;
    return kTabs[0].page;
}

void choose_drive(App& app, const std::string& root) {
    app.analysis.scan_text = path_lossy_string(root);
    analysis_page(app).picked_path = root;
    app.analysis.drive_picker_open = false;
    start_scan(app);
}

}  // namespace

std::string drive_name(const Drive& d) {
    std::string name = d.label.empty() ? d.root : fmt::format("{}  ({})", d.root, d.label);
    if (d.is_remote) name = fmt::format("{}  [network]", name);
    return path_lossy_string(name);
}

float used_fraction(const Drive& d) {
    if (d.total == 0) return 0.0f;
    const std::uint64_t used = d.free > d.total ? 0 : d.total - d.free;
    return static_cast<float>(static_cast<double>(used) / static_cast<double>(d.total));
}

namespace {

// The rows of the drive grid; gives the root of a drive chosen in this frame.
std::optional<std::string> drive_table(std::span<const Drive> drives) {
    std::optional<std::string> chosen;
    for (const char* title : {"Drive", "Total", "Free", "Used", "", ""}) {
        ImGui::TextDisabled("%s", title);
        ImGui::NextColumn();
    }
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const Drive& d = drives[i];
        ImGui::PushID(static_cast<int>(i));
        const std::string name = gui::label(drive_name(d));
        if (ImGui::Selectable(name.c_str(), false, ImGuiSelectableFlags_None,
                              ImVec2(ImGui::CalcTextSize(name.c_str()).x, 0)))
            chosen = d.root;
        hover_text("Scan this drive");
        ImGui::NextColumn();
        ImGui::TextUnformatted(format_size(d.total).c_str());
        ImGui::NextColumn();
        ImGui::TextUnformatted(format_size(d.free).c_str());
        ImGui::NextColumn();
        const float f = used_fraction(d);
        const ImVec2 lo = ImGui::GetCursorScreenPos();
        const float dy = std::max(0.0f, (ImGui::GetTextLineHeight() - 14.0f) * 0.5f);
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        draw.AddRectFilled(ImVec2(lo.x, lo.y + dy), ImVec2(lo.x + 140, lo.y + dy + 14),
                           packed(current_palette().extreme_bg), 2.0f);
        if (f > 0)
            draw.AddRectFilled(ImVec2(lo.x, lo.y + dy), ImVec2(lo.x + 140 * f, lo.y + dy + 14), IM_COL32(90, 90, 200, 255),
                               2.0f);
        ImGui::Dummy(ImVec2(140, std::max(14.0f, ImGui::GetTextLineHeight())));
        ImGui::NextColumn();
        ImGui::TextUnformatted(fmt::format("{:.1f}%", f * 100.0f).c_str());
        ImGui::NextColumn();
        if (ImGui::SmallButton("Scan")) chosen = d.root;
        ImGui::NextColumn();
        ImGui::PopID();
    }
    return chosen;
}

// The body of the drive window and of the start page; gives the root of
// a drive chosen in this frame.
std::optional<std::string> drives_body(App& app) {
    AnalysisPage& page = analysis_page(app);
    if (page.drive_job) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float h = ImGui::GetTextLineHeight();
        ImGui::Dummy(ImVec2(h, h));
        draw_spinner(*ImGui::GetWindowDrawList(), p.x + h * 0.5f, p.y + h * 0.5f, h * 0.8f,
                     ImGui::GetColorU32(ImGuiCol_Text));
        ImGui::SameLine();
        ImGui::TextUnformatted("Looking for drives\u2026");
    }
    std::optional<std::string> chosen;
    if (!page.drives.empty()) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 6));
        // Column widths from the widest cell of each column.
        float widths[6] = {0, 0, 0, 140, 0, 0};
        widths[0] = ImGui::CalcTextSize("Drive").x;
        widths[1] = ImGui::CalcTextSize("Total").x;
        widths[2] = ImGui::CalcTextSize("Free").x;
        widths[4] = ImGui::CalcTextSize("100.0%").x;
        widths[5] = ImGui::CalcTextSize("Scan").x + ImGui::GetStyle().FramePadding.x * 2;
        for (const Drive& d : page.drives) {
            widths[0] = std::max(widths[0], ImGui::CalcTextSize(gui::label(drive_name(d)).c_str()).x);
            widths[1] = std::max(widths[1], ImGui::CalcTextSize(format_size(d.total).c_str()).x);
            widths[2] = std::max(widths[2], ImGui::CalcTextSize(format_size(d.free).c_str()).x);
        }
        ImGui::Columns(6, "drives", false);
        for (int i = 0; i < 6; ++i) ImGui::SetColumnWidth(i, widths[i] + 14.0f + (i == 5 ? 8.0f : 0.0f));
        chosen = drive_table(page.drives);
        ImGui::Columns(1);
        ImGui::PopStyleVar();
    } else if (!page.drive_job) {
        ImGui::TextUnformatted("No drives found. Type a folder path above instead.");
    }
    return chosen;
}

// The heading and Quick Start link of the start page.
void start_page(App& app) {
    strong_text_line("Pick a drive to scan, or type a folder above");
    ImGui::SameLine(0, 16);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::TextUnformatted("New to Quillaton? Read the Quick Start");
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) help_open_page(app.help, "getting-started/quick-start.md");
}

}  // namespace

void use_picked_folder(App& app, std::string path) {
    app.analysis.scan_text = path_lossy_string(path);
    analysis_page(app).picked_path = std::move(path);
    start_scan(app);
}

void browse_for_folder(App& app) {
    AnalysisPage& page = analysis_page(app);
    if (page.browse_job) return;
    std::string start;
    if (page.picked_path && app.analysis.scan_text == path_lossy_string(*page.picked_path)) start = *page.picked_path;
    else start = std::string(trim_unicode(app.analysis.scan_text));
    auto [tx, rx] = make_channel<FolderChoice>();
    page.browse_job = std::move(rx);
    page.browse_error.reset();
    try {
        spawn_detached("vornik-browse", [tx = std::move(tx), start = std::move(start)] {
            tx.send(platform::choose_folder(start, "Folder to scan"));
        });
    } catch (...) {
        page.browse_job.reset();
        page.browse_error = "Couldn't open the folder chooser.";
    }
}

void poll_folder_chooser(App& app, const gui::Frame& frame) {
    AnalysisPage& page = analysis_page(app);
    if (!page.browse_job) return;
    auto answer = page.browse_job->try_recv();
    if (!answer) {
        if (page.browse_job->disconnected()) page.browse_job.reset();
        else frame.request_repaint_after(100ms);
        return;
    }
    page.browse_job.reset();
    if (!*answer) {
        page.browse_error = answer->error().message;
        return;
    }
    if (!answer->value()) return;  // cancelled: nothing changes
    use_picked_folder(app, std::move(*answer->value()));
}

MapNavModel map_nav_model(App& app) {
    MapNavModel m;
    m.tree = app.analysis.shown_tree();
    m.focus = &app.analysis.focus;
    m.selection = &app.analysis.selection;
    m.sunburst = app.analysis.treemap.sunburst;
    m.view = &app.analysis.map_view;
    m.nav = nav_options(app.effective_settings());
    return m;
}

void scan_bar(App& app, gui::Frame& frame) {
    AnalysisPage& page = analysis_page(app);
    workspace_buttons(app.files, frame);
    ImGui::SameLine();
    if (ImGui::Button(gui::label("\U0001F5B4 Drives\u2026").c_str())) {
        app.analysis.drive_picker_open = !app.analysis.drive_picker_open;
        if (app.analysis.drive_picker_open) refresh_drives(app);
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(380);
    ImGui::InputTextWithHint("##scan-folder", "Folder to scan", &app.analysis.scan_text);
    const bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    if (!page.chooser_available) page.chooser_available = platform::folder_dialog_available();
    if (*page.chooser_available) {
        ImGui::SameLine();
        ImGui::BeginDisabled(page.browse_job.has_value());
        if (ImGui::Button("Browse\u2026")) browse_for_folder(app);
        ImGui::EndDisabled();
        if (page.browse_error) hover_text(*page.browse_error);
    }
    ImGui::SameLine();
    const bool scan = ImGui::Button(gui::label("\u27F3 Scan").c_str());
    if (scan || entered) start_scan(app);
    const std::string settings_label = gui::label("\u2699 Settings");
    const std::string help_label = gui::label("\u2753 Help");
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    const float right = ImGui::CalcTextSize(settings_label.c_str()).x + ImGui::CalcTextSize(help_label.c_str()).x +
                        2 * pad + ImGui::GetStyle().ItemSpacing.x;
    const float right_x = ImGui::GetWindowContentRegionMax().x - right;
    // The map's navigation, usable once an analysis exists and no scan runs.
    // In a narrow window it is cut off before the right-aligned buttons, so
    // that those stay whole and nothing lies under them.
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    const float window_x = ImGui::GetWindowPos().x;
    ImGui::PushClipRect(ImVec2(window_x, -FLT_MAX),
                        ImVec2(window_x + right_x - ImGui::GetStyle().ItemSpacing.x, FLT_MAX), true);
    MapNavModel nav = map_nav_model(app);
    map_toolbar(!page.scan && app.analysis.tree, nav);
    ImGui::PopClipRect();
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right_x));
    settings_button(app.help, app.settings_window, app.settings);
}

namespace {

// The "filters" row above the map: the filter's summary and the choice
// between treemap and sunburst.
void filters_row(App& app) {
    ImGui::TextDisabled("No filter");
    // The map's kind: the treemap or the sunburst.
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    dock_map_style_selector(app.analysis.treemap.sunburst);
}

// The side panel's tab strip with the help button of the open tab.
void side_tab_strip(App& app) {
    for (const TabInfo& t : kTabs) {
        ImGui::PushID(static_cast<int>(t.tab));
        const float w = ImGui::CalcTextSize(t.label).x;
        if (ImGui::Selectable(t.label, app.analysis.side_tab == t.tab, ImGuiSelectableFlags_None, ImVec2(w, 0)))
            app.analysis.side_tab = t.tab;
        hover_text(t.hover);
        ImGui::PopID();
        ImGui::SameLine();
    }
    if (help_button("Help for this tab")) help_open_page(app.help, tab_page(app.analysis.side_tab));
}

// The side panel: tab strip, a separator, then the open tab's body.
void side_panel(App& app) {
    side_tab_strip(app);
    ImGui::Separator();
    ImGui::BeginChild("side-body", ImVec2(0, 0), false);
    for (const TabInfo& t : kTabs)
        if (t.tab == app.analysis.side_tab) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextDisabled("%s", t.hover);
            ImGui::PopTextWrapPos();
        }
    ImGui::EndChild();
}

}  // namespace

void storage_analysis_page(App& app, gui::Frame& frame) {
    AnalysisPage& page = analysis_page(app);
    // The drive window, once an analysis exists.
    if (app.analysis.drive_picker_open && app.analysis.tree && !page.scan) {
        bool open = true;
        if (ImGui::Begin("Select drive", &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            if (auto root = drives_body(app)) choose_drive(app, *root);
        }
        ImGui::End();
        if (!open) app.analysis.drive_picker_open = false;
    }
    // The status bar.
    bool rescan = false;
    Rect status = frame.panels->panel(gui::PanelSide::Bottom, "status", {.min_size = 20},
                                           [&] { status_bar(app, rescan); });
    register_help_region(app.help_regions, status,
                         app.analysis.last_unreadable > 0 ? "disk-usage/hidden-and-unreadable.md#unreadable-folders-and-files"
                                                 : "getting-started/results.md");
    if (rescan) {
        app.analysis.scan_text = path_lossy_string(app.analysis.root_path);
        page.picked_path = app.analysis.root_path;
        start_scan(app);
    }
    // While a scan runs: its progress and live tree.
    if (page.scan) {
        Rect r = frame.panels->central("scanning", [&] { scanning_view(app); });
        register_help_region(app.help_regions, r, "getting-started/scanning.md#while-it-scans");
        // The counters and the live tree move: draw again soon.
        frame.request_repaint_after(33ms);
        return;
    }
    // Before the first analysis: the start page.
    if (!app.analysis.tree) {
        Rect r = frame.panels->central("drives", [&] {
            start_page(app);
            ImGui::Dummy(ImVec2(0, 8));
            if (auto root = drives_body(app)) choose_drive(app, *root);
        });
        register_help_region(app.help_regions, r, "getting-started/scanning.md");
        return;
    }
    // The analysis: side panel, tree, filters row and map.
    Rect side = frame.panels->panel(gui::PanelSide::Right, "exts",
                                         {.default_size = 330, .min_size = 96, .resizable = true},
                                         [&] { side_panel(app); });
    register_help_region(app.help_regions, side, tab_page(app.analysis.side_tab));
    Rect tree = frame.panels->panel(gui::PanelSide::Top, "tree",
                                         {.default_size = 340, .min_size = 20, .resizable = true},
                                         [&] { ImGui::TextUnformatted(gui::label(path_lossy_string(app.analysis.root_path)).c_str()); });
    register_help_region(app.help_regions, tree,
                         app.browser.layout == BrowserLayout::Tree ? "views/directory-tree.md" : "views/file-browser.md");
    Rect filters = frame.panels->panel(gui::PanelSide::Top, "filters", {.min_size = 20},
                                            [&] { filters_row(app); });
    register_help_region(app.help_regions, filters, app.analysis.custom.focused ? "filtering/syntax.md" : "filtering/overview.md");
    Rect map = frame.panels->central("map", [&] { map_panel(app, frame); });
    register_help_region(app.help_regions, map, app.analysis.treemap.sunburst ? "views/sunburst.md" : "views/treemap-navigation.md");
}

}  // namespace quill
