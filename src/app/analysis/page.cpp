#include "app/analysis/page.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <filesystem>
#include <cfloat>
#include <span>

#include <fmt/format.h>

#include "app/analysis/analysis_env.hpp"
#include "app/analysis/filter_bar.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/scanning_view.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_rows.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/shell/help.hpp"
#include "app/shell/typed_path.hpp"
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

constexpr const char* kDriveWindowTitle = "Select drive";

const char* tab_page(SideTab tab) {
    for (const TabInfo& t : kTabs)
        if (t.tab == tab) return t.page;
    return kTabs[0].page;
}

void choose_drive(AnalysisEnv& app, const std::string& root) {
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

// The rows of the drive grid, in a table of six columns; gives the root of
// a drive chosen in this frame.
std::optional<std::string> drive_table(std::span<const Drive> drives) {
    std::optional<std::string> chosen;
    ImGui::TableNextRow();
    for (const char* title : {"Drive", "Total", "Free", "Used", "", ""}) {
        ImGui::TableNextColumn();
        ImGui::TextDisabled("%s", title);
    }
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const Drive& d = drives[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        const std::string name = gui::label(drive_name(d));
        if (ImGui::Selectable(name.c_str(), false, ImGuiSelectableFlags_None,
                              ImVec2(ImGui::CalcTextSize(name.c_str()).x, 0)))
            chosen = d.root;
        hover_text("Scan this drive");
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(format_size(d.total).c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(format_size(d.free).c_str());
        ImGui::TableNextColumn();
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
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(fmt::format("{:.1f}%", f * 100.0f).c_str());
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("Scan")) chosen = d.root;
        ImGui::PopID();
    }
    return chosen;
}

// The body of the drive window and of the start page; gives the root of
// a drive chosen in this frame.
std::optional<std::string> drives_body(AnalysisEnv& app) {
    AnalysisPage& page = analysis_page(app);
    if (page.drive_job) spinner_label("Looking for drives\u2026");
    std::optional<std::string> chosen;
    if (!page.drives.empty()) {
        // A striped grid whose columns take the width of their widest cell,
        // 14 points apart and rows 6 points apart; being sized by its
        // cells, it also gives the drive window its size.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 3));
        if (ImGui::BeginTable("drives", 6,
                              ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings)) {
            chosen = drive_table(page.drives);
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    } else if (!page.drive_job) {
        ImGui::TextUnformatted("No drives found. Type a folder path above instead.");
    }
    return chosen;
}

// The heading and Quick Start link of the start page.
void start_page(AnalysisEnv& app) {
    strong_text_line("Pick a drive to scan, or type a folder above");
    ImGui::SameLine(0, 16);
    const Rgba link = current_palette().hyperlink;
    ImGui::PushStyleColor(ImGuiCol_Text, packed(link));
    ImGui::TextUnformatted("New to Quillaton? Read the Quick Start");
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) help_open_page(app.help, "getting-started/quick-start.md");
}

}  // namespace

void drives_clicked(AnalysisEnv& app) {
    // Before the first analysis the drive list is the central page: the
    // button then only lists the drives anew, and opens no window later.
    if (app.analysis.current.tree) app.analysis.drive_picker_open = !app.analysis.drive_picker_open;
    if (app.analysis.drive_picker_open || !app.analysis.current.tree) refresh_drives(app);
}

void use_picked_folder(AnalysisEnv& app, std::string path) {
    app.analysis.scan_text = path_lossy_string(path);
    analysis_page(app).picked_path = std::move(path);
    start_scan(app);
}

void browse_for_folder(AnalysisEnv& app) {
    AnalysisPage& page = analysis_page(app);
    if (page.browse_job) return;
    std::string start;
    if (page.picked_path && app.analysis.scan_text == path_lossy_string(*page.picked_path)) start = *page.picked_path;
    else if (!trim_unicode(app.analysis.scan_text).empty()) {
        std::error_code ec;
        start = read_typed_folder(app.analysis.scan_text, std::filesystem::current_path(ec).string(),
                                  TypedPathLookups::from_system());
    }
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

void poll_folder_chooser(AnalysisEnv& app, const gui::Frame& frame) {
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

MapNavModel map_nav_model(AnalysisEnv& app) {
    MapNavModel m;
    m.tree = app.analysis.shown_tree();
    m.focus = &app.analysis.view.focus;
    m.selection = &app.analysis.view.selection;
    m.sunburst = app.analysis.treemap.sunburst;
    m.view = &app.analysis.map_view;
    m.nav = nav_options(app.effective_settings());
    return m;
}

void scan_bar(AnalysisEnv& app, gui::Frame& frame) {
    AnalysisPage& page = analysis_page(app);
    workspace_buttons(app.workspace(), frame.width, app.services);
    if (!page.chooser_available) page.chooser_available = platform::folder_dialog_available();
    // The rest of the row in the room the switcher leaves: see plan_scan_bar.
    constexpr std::string_view kDrives = "\U0001F5B4 Drives\u2026", kBrowse = "Browse\u2026", kScan = "\u27F3 Scan";
    ScanBarWidths widths;
    widths.buttons[static_cast<std::size_t>(ScanBarButton::Drives)] = button_width(kDrives);
    if (*page.chooser_available) widths.buttons[static_cast<std::size_t>(ScanBarButton::Browse)] = button_width(kBrowse);
    widths.buttons[static_cast<std::size_t>(ScanBarButton::Scan)] = button_width(kScan);
    const std::array<float, 5> map_widths = map_toolbar_widths();
    std::copy(map_widths.begin(), map_widths.end(),
              widths.buttons.begin() + static_cast<std::ptrdiff_t>(ScanBarButton::Back));
    widths.ends = help_and_settings_width();
    widths.spacing = ImGui::GetStyle().ItemSpacing.x;
    widths.more = button_width(kMoreLabel);
    const float lead_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    const float right_x = ImGui::GetWindowContentRegionMax().x - widths.ends;
    const ScanBarPlan plan = plan_scan_bar(widths, ImGui::GetWindowContentRegionMax().x - lead_end);

    if (plan.shows(ScanBarButton::Drives)) {
        ImGui::SameLine();
        if (ImGui::Button(gui::label(kDrives).c_str())) {
            drives_clicked(app);
        }
        note_toolbar_control(kDrives);
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(plan.folder_box);
    ImGui::InputTextWithHint("##scan-folder", "Folder to scan", &app.analysis.scan_text);
    note_toolbar_control("Folder to scan");
    const bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    if (plan.shows(ScanBarButton::Browse)) {
        ImGui::SameLine();
        ImGui::BeginDisabled(page.browse_job.has_value());
        if (ImGui::Button(gui::label(kBrowse).c_str())) browse_for_folder(app);
        ImGui::EndDisabled();
        note_toolbar_control(kBrowse);
        if (page.browse_error) hover_text(*page.browse_error);
    }
    bool scan = false;
    if (plan.shows(ScanBarButton::Scan)) {
        ImGui::SameLine();
        scan = ImGui::Button(gui::label(kScan).c_str());
        note_toolbar_control(kScan);
    }
    if (scan || entered) start_scan(app);
    // The map's navigation, usable once an analysis exists and no scan runs;
    // the buttons the room has no place for go whole into the menu of a "…"
    // button after the others, one a line.
    ToolbarShown map_shown{};
    std::copy_n(plan.shown.begin() + static_cast<std::ptrdiff_t>(ScanBarButton::Back), map_shown.size(),
                map_shown.begin());
    const bool any_shown = std::find(map_shown.begin(), map_shown.end(), true) != map_shown.end();
    if (any_shown || plan.map_menu) {
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        const bool enabled = !page.scan && app.analysis.current.tree;
        MapNavModel nav = map_nav_model(app);
        if (any_shown) {
            ImGui::SameLine();
            map_toolbar(enabled, nav, map_shown);
        }
        if (plan.map_menu) {
            ImGui::SameLine();
            more_menu("map-more", false, [&] {
                for (std::size_t i = 0; i < map_shown.size(); ++i) {
                    if (map_shown[i]) continue;
                    ToolbarShown one{};
                    one[i] = true;
                    if (map_toolbar(enabled, nav, one)[i].clicked) ImGui::CloseCurrentPopup();
                }
            }, [] { note_toolbar_control(kMoreLabel); });
        }
    }
    ImGui::SameLine(right_x);
    settings_button(app.help, app.settings_window, app.settings);
}

namespace {

// The side panel's tab strip with the help button of the open tab. The
// labels stand half the usual spacing apart, so that the five and the help
// button fit the panel's default width; a narrower panel shows the tabs
// that fit, whole, with the open one among them, between "‹" and "›",
// which open the tab before and after and so scroll the strip.
void side_tab_strip(AnalysisEnv& app) {
    const float gap = ImGui::GetStyle().ItemSpacing.x * 0.5f;
    std::vector<float> widths;
    for (const TabInfo& t : kTabs) widths.push_back(ImGui::CalcTextSize(t.label).x + gap);
    const float help = button_width("?") + gap;
    const float arrows = button_width("\u2039") + button_width("\u203a") + 2 * gap;
    const float room = ImGui::GetContentRegionAvail().x - help;
    std::size_t open = 0;
    for (std::size_t i = 0; i < std::size(kTabs); ++i)
        if (kTabs[i].tab == app.analysis.side_tab) open = i;
    std::size_t& first = app.analysis.side_tab_first;
    std::size_t last = std::size(kTabs);  // one past the last shown
    float total = 0;
    for (float w : widths) total += w;
    const bool scrolls = total > room;
    if (!scrolls) {
        first = 0;
    } else {
        const float tabs_room = room - arrows;
        auto end_from = [&](std::size_t from) {
            std::size_t end = from;
            for (float used = 0; end < widths.size() && (end == from || used + widths[end] <= tabs_room); ++end)
                used += widths[end];
            return end;
        };
        first = std::min(first, widths.size() - 1);
        if (open < first) first = open;
        while (end_from(first) <= open) ++first;
        last = end_from(first);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, ImGui::GetStyle().ItemSpacing.y));
    if (scrolls) {
        ImGui::BeginDisabled(open == 0);
        if (ImGui::SmallButton("\u2039")) app.analysis.side_tab = kTabs[open - 1].tab;
        ImGui::EndDisabled();
        hover_text("Open the tab before");
        ImGui::SameLine();
    }
    for (std::size_t i = first; i < last; ++i) {
        const TabInfo& t = kTabs[i];
        ImGui::PushID(static_cast<int>(t.tab));
        const float w = ImGui::CalcTextSize(t.label).x;
        if (ImGui::Selectable(t.label, app.analysis.side_tab == t.tab, ImGuiSelectableFlags_None, ImVec2(w, 0)))
            app.analysis.side_tab = t.tab;
        hover_text(t.hover);
        ImGui::PopID();
        ImGui::SameLine();
    }
    if (scrolls) {
        ImGui::BeginDisabled(open + 1 == std::size(kTabs));
        if (ImGui::SmallButton("\u203a")) app.analysis.side_tab = kTabs[open + 1].tab;
        ImGui::EndDisabled();
        hover_text("Open the next tab");
        ImGui::SameLine();
    }
    ImGui::PopStyleVar();
    if (help_button("Help for this tab")) help_open_page(app.help, tab_page(app.analysis.side_tab));
}

// The side panel: tab strip, a separator, then the open tab's body.
void side_panel(AnalysisEnv& app) {
    side_tab_strip(app);
    ImGui::Separator();
    ImGui::BeginChild("side-body", ImVec2(0, 0), false);
    switch (app.analysis.side_tab) {
    case SideTab::FileTypes: file_types_tab(app); break;
    case SideTab::Sizes: sizes_tab(app); break;
    case SideTab::Changes: changes_tab(app); break;
    case SideTab::Duplicates: duplicates_tab(app); break;
    case SideTab::Sequences: sequences_tab(app); break;
    }
    ImGui::EndChild();
}

}  // namespace

void storage_analysis_page(AnalysisEnv& app, gui::Frame& frame, const TreePanel& tree_panel) {
    AnalysisPage& page = analysis_page(app);
    // The drive window, once an analysis exists; it opens in the middle of
    // the window and takes the size of its rows.
    if (app.analysis.drive_picker_open && app.analysis.current.tree) {
        bool open = true;
        const ImGuiViewport& screen = *ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(screen.Pos.x + screen.Size.x * 0.5f, screen.Pos.y + screen.Size.y * 0.5f),
                                ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        keep_next_window_inside(kDriveWindowTitle);
        if (ImGui::Begin(kDriveWindowTitle, &open,
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoCollapse)) {
            if (auto root = drives_body(app)) choose_drive(app, *root);
        }
        ImGui::End();
        if (!open) app.analysis.drive_picker_open = false;
    }
    // The status bar. While an analysis is shown, what it says depends on
    // the entry under the pointer, which the map learns only when it draws,
    // after this panel. So unless the pointer is on the bar itself (where
    // nothing describes an entry and Rescan may be clicked), the bar keeps
    // its row here and is written into it once the map is drawn, in this
    // same frame.
    bool rescan = false;
    struct LaterRow {
        std::string window;
        ImVec2 at;
    };
    std::optional<LaterRow> later;
    const bool analysis_shown = !page.scan && app.analysis.current.tree;
    Rect status = frame.panels->panel(gui::PanelSide::Bottom, "status", {.min_size = 20}, [&] {
        if (analysis_shown && !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
            later = LaterRow{ImGui::GetCurrentWindow()->Name, ImGui::GetCursorScreenPos()};
            ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));  // a row of buttons' height
        } else {
            status_bar(app, rescan, std::nullopt);
        }
    });
    register_help_region(app.help_regions, status,
                         app.analysis.current.unreadable_count() > 0 ? "disk-usage/hidden-and-unreadable.md#unreadable-folders-and-files"
                                                 : "getting-started/results.md");
    auto rescan_now = [&] {
        app.analysis.scan_text = path_lossy_string(app.analysis.current.root_path);
        page.picked_path = app.analysis.current.root_path;
        start_scan(app);
    };
    if (rescan) rescan_now();
    // While a scan runs: its progress and live tree.
    if (page.scan) {
        Rect r = frame.panels->central("scanning", [&] { scanning_view(app); });
        register_help_region(app.help_regions, r, "getting-started/scanning.md#while-it-scans");
        // The counters and the live tree move: draw again soon.
        frame.request_repaint_after(33ms);
        return;
    }
    // Before the first analysis: the start page.
    if (!app.analysis.current.tree) {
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
    // The side panel runs the page's full height: the tree and the filters
    // row above the map leave the map at least half of it.
    // Where the full bar would leave the list fewer than two rows, the
    // bar's rows under the first go into the first row's menu; and the list
    // never shrinks below five rows, by the splitter or the window, while
    // the map keeps a strip of its own.
    const float padding = 2 * ImGui::GetStyle().WindowPadding.y;
    app.analysis.filter_rows_in_menu = false;
    app.analysis.filter_rows_in_menu = side.height() / 2 - (filter_bar_height(app) + padding) < tree_panel.two_rows_height;
    const float filters_height = filter_bar_height(app) + padding;
    constexpr float kMapLeast = 60;
    const float tree_least =
        std::max(20.0f, std::min(tree_panel.least_height, side.height() - filters_height - kMapLeast));
    const float tree_most = std::max(tree_least, side.height() / 2 - filters_height);
    Rect tree = frame.panels->panel(gui::PanelSide::Top, "tree",
                                         {.default_size = 340, .min_size = tree_least, .max_size = tree_most, .resizable = true},
                                         [&] { tree_panel.draw(); });
    register_help_region(app.help_regions, tree, std::string(tree_panel.help_page));
    Rect filters = frame.panels->panel(gui::PanelSide::Top, "filters", {.min_size = 20},
                                            [&] { filter_bar(app, frame); });
    register_help_region(app.help_regions, filters, app.analysis.custom.focused ? "filtering/syntax.md" : "filtering/overview.md");
    // The map fills its panel to the edges.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    Rect map = frame.panels->central("map", [&] { tree_panel.map_placed(map_panel(app, tree_panel.file_manager, frame)); });
    ImGui::PopStyleVar(2);
    register_help_region(app.help_regions, map, app.analysis.treemap.sunburst ? "views/sunburst.md" : "views/treemap-navigation.md");
    // The status bar's row, now that the map wrote what is under the pointer.
    if (later) {
        ImGui::Begin(later->window.c_str());
        ImGui::SetCursorScreenPos(later->at);
        status_bar(app, rescan, app.analysis.treemap.hover_text);
        ImGui::End();
        if (rescan) {
            rescan_now();
            frame.request_repaint();
        }
    }
}

}  // namespace quill
