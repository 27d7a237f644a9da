// The per-frame update: the frame's global work in its fixed order, then the
// panels of Storage Analysis or the frame of the Files and Remote workspaces.
#include <imgui.h>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/player/seq_player.hpp"
#include "app/analysis/custom.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/page.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/analysis/type_files_window.hpp"
#include "app/browser/browser_view.hpp"
#include "app/app.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/analysis/node_commands.hpp"
#include "app/commands/item_commands.hpp"
#include "app/files/address_commands.hpp"
#include "app/files/files_toolbar.hpp"
#include "app/files/pane_output.hpp"
#include "app/shell/scan_options.hpp"
#include "app/shell/toolbar.hpp"
#include "app/shell/update_notice.hpp"
#include "base/units.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "platform/admin.hpp"

namespace quill {

using namespace std::chrono_literals;

std::string help_page_at(const App& app, std::optional<std::pair<float, float>> pointer) {
    if (pointer) {
        auto [x, y] = *pointer;
        if (app.settings_window.open && app.settings_window.last_rect &&
            app.settings_window.last_rect->contains(x, y))
            return std::string(settings_tab_help(app.settings_window.tab));
        if (auto page = help_region_page(app.help_regions, x, y)) return *page;
    }
    if (app.analysis.scanning()) return "getting-started/scanning.md#while-it-scans";
    if (!app.analysis.current.tree) return "getting-started/quick-start.md";
    return "index.md";
}

namespace {

// F1: consumes the presses of F1 without modifiers and opens the page.
void answer_f1(App& app, gui::Frame& frame) {
    if (frame.input->consume(gui::Key::F1, gui::kNoMods) == 0) return;
    if (app.help.hovered) return;
    std::optional<std::pair<float, float>> pointer;
    if (frame.input->pointer_inside && ImGui::IsMousePosValid()) {
        ImVec2 p = ImGui::GetIO().MousePos;
        pointer = std::pair{p.x, p.y};
    }
    help_open_page(app.help, help_page_at(app, pointer));
}

// The frame's key presses and typed text, held back from the workspace
// while a command window is open.
struct KeysAside {
    std::vector<gui::KeyPress> presses;
    std::string text;
    bool taken = false;
    void take(gui::FrameInput& input) {
        presses = std::exchange(input.presses, {});
        text = std::exchange(input.text, {});
        taken = true;
    }
    void give_back(gui::FrameInput& input) {
        if (!std::exchange(taken, false)) return;
        input.presses.insert(input.presses.begin(), presses.begin(), presses.end());
        input.text = text + input.text;
    }
};

// Ctrl+1, Ctrl+2 and Ctrl+3 switch the workspace unless a command window
// asks something or a text box has the keyboard.
void handle_workspace_keys(App& app, gui::Frame& frame) {
    if (app.ops.blocks_workspace_keys()) return;
    // Keys typed into a text box belong to it.
    if (ImGui::GetIO().WantTextInput) return;
    WorkspaceKeyPresses k = workspace_keys(*frame.input);
    if ((k.ctrl1 || k.ctrl2 || k.ctrl3) && gui::key_acted("Everywhere", k)) return;
    if (k.ctrl1) {
        app.switch_workspace(Workspace::Files);
    } else if (k.ctrl2) {
        if (app.workspace() != Workspace::Remote) {
            app.files.switch_desk(Workspace::Remote);
            app.files.workspace = Workspace::Remote;
        }
    } else if (k.ctrl3) {
        app.switch_workspace(Workspace::Analysis);
    }
}

// The toolbar row across the top: the scan bar in Storage Analysis, the
// Files toolbar in the other workspaces.
void toolbar_panel(App& app, gui::Frame& frame, bool analysis) {
    ImGui::Dummy(ImVec2(0, 2));
    if (analysis) scan_bar(app, frame);
    else files_toolbar(app, frame);
    ImGui::Dummy(ImVec2(0, 2));
}

// Start-up's own work has ended: the fonts and the first frame, the known
// places and the drive list, the listings and arrangements of the tabs
// shown, and the icon lookups they asked for.
bool startup_work_done(const App& app) {
    if (app.files.sidebar.quick_rx || app.analysis.drive_job || !app.icons.idle()) return false;
    for (const Pane& pane : app.files.panes)
        for (const Tab& tab : pane.tabs)
            if ((tab.reader && !tab.reader->done) || tab.arrange_job || tab.refresh) return false;
    return true;
}

}  // namespace

void App::update(gui::Frame& frame) {
    if (map_renderer_due && first_frame_done) {
        map_renderer_due = false;
        analysis.map_view.renderer = TileRenderer::create(true);
    }
    // Requests posted between frames (tests, workers' outcomes) are routed
    // before this frame draws; those this frame posts, after it, with a
    // frame to show what they did.
    route_requests();
    draw_frame(frame);
    first_frame_done = true;
    // The help and About windows opened, closed or scrolled by this frame
    // (the toolbar's Help menu comes after them) show in the next.
    if (help_wants_frame(help)) frame.request_repaint();
    if (services.pending()) {
        route_requests();
        frame.request_repaint();
    }
    if (!shell.startup_released && startup_work_done(*this)) {
        shell.startup_released = true;
        if (shell.release_pages) shell.release_pages();
    }
}

void App::answer_services() {
    services.analysis_facts = [this] {
        AnalysisFacts facts;
        facts.options = scan_options_from_settings(effective_settings(), analysis.all_fs);
        if (analysis.adjust_options) analysis.adjust_options(facts.options);
        if (analysis.current.tree) {
            facts.root = analysis.current.root_path;
            facts.focus = analysis.node_fs_path(analysis.view.focus);
        }
        return facts;
    };
    services.scanned_item = [this](std::string_view path) -> const ScanNode* {
        const ScanNode* root = analysis.shown_tree();
        const auto at = root ? tree_path_of(*this, path) : std::nullopt;
        return at ? node_at(*root, *at) : nullptr;
    };
}

void App::file_op_finished(FileOpFinished done) {
    apply_tree_change(*this, std::move(done.tree_updates));
    if (!done.changed_items.empty()) {
        const std::string& last = done.changed_items.back();
        if (auto node = tree_path_of(*this, last)) {
            analysis.expand_to_node(*node);
            if (done.rename && workspace() == Workspace::Analysis) begin_rename(last);
        }
    }
    reload_all_tabs(done.changed_items, done.rename && workspace() != Workspace::Analysis);
}

TreePanel App::analysis_tree_panel(gui::Frame& frame) {
    return TreePanel{[this, &frame] { browser_body(*this, frame); },
                     browser.layout() == BrowserLayout::Tree ? "views/directory-tree.md" : "views/file-browser.md",
                     [this](TreemapModel& model) { describe_file_manager(browser, model); },
                     [this](const Rect& placed) { browser.map_rect = placed; },
                     browser_height_for_rows(browser, 5), browser_height_for_rows(browser, 2)};
}

void App::route_requests() {
    for (Request& request : services.take()) {
        std::visit(
            [&](auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, OpenSequencePlayer>)
                    open_sequence_player(player, files.prefs.player, std::move(r.lists));
                else if constexpr (std::is_same_v<R, SwitchWorkspace>)
                    switch_workspace(r.to);
                else if constexpr (std::is_same_v<R, FileOpFinished>)
                    file_op_finished(std::move(r));
                else if constexpr (std::is_same_v<R, OpenLocation>) {
                    if (files.panes.empty()) return;
                    if (r.new_tab) files.open_in_new_tab(std::move(r.place));
                    else if (r.select) files.go_to_and_select(std::move(r.place), *r.select);
                    else files.go_to(std::move(r.place));
                } else if constexpr (std::is_same_v<R, AnalyseFolder>)
                    analyse_folder(*this, std::move(r.folder));
                else if constexpr (std::is_same_v<R, ConnectToServer>) {
                    if (r.pane) files.connect_pane = *r.pane < files.panes.size() ? *r.pane : files.focused;
                    open_server_location(r.address);
                }
                else if constexpr (std::is_same_v<R, RunAddressCommand>)
                    run_address_command(*this, r.position);
            },
            request);
    }
}

void App::draw_frame(gui::Frame& frame) {
    // Theme and size units from the effective settings; System may learn
    // the desktop's preference after the first frame.
    const Settings& eff = effective_settings();
    if (!shell.applied_theme || *shell.applied_theme != eff.theme || &palette_for(eff.theme) != &current_palette()) {
        apply_theme(frame.context, eff.theme);
        shell.applied_theme = eff.theme;
    }
    if (eff.theme == Theme::System && desktop_theme_pending()) frame.request_repaint_after(200ms);
    set_active_size_units(eff.units);
    {
        Rgba f = current_palette().panel_fill;
        frame.panels->set_fill(std::array<float, 4>{f.r / 255.0f, f.g / 255.0f, f.b / 255.0f, 1.0f});
    }
    // The image-sequence player covers the window and takes its keys first.
    if (sequence_player_frame(player, files.prefs.player, frame)) return;
    // Context help, from the regions of the previous frame, then the help
    // window; the regions are registered anew by this frame's panels.
    answer_f1(*this, frame);
    admin.is_admin = platform::is_administrator();
    if (auto pattern = help_window(help, frame, RendererInfo{shell.renderer_text, admin.is_admin}))
        set_custom_filter(analysis.custom, *pattern);
    help_regions.clear();
    // The update check: started once, collected without waiting.
    check_for_update(update_check, frame.repaint,
                     settings.check_updates && (!frame.host || frame.host->network_allowed()));
    // The settings window.
    if (settings_window.show(admin.is_admin) == kSettingsApply) {
        if (apply_working_copy(settings, settings_window.working, admin.actions.write_mode))
            admin.prompt_pending = false;
        analysis.view.tree_rows.reset();
    }
    if (settings_window.help_request) {
        help_open_page(help, *settings_window.help_request);
        settings_window.help_request.reset();
    }
    // The administrator windows, then the workspace keys.
    show_admin_windows(admin, settings, settings_window, [this] { save_now(); }, frame);
    // While a command window (rename, delete, a name-clash question, batch
    // rename) asks something, no key or typed text reaches what lies under
    // it: the workspace draws without them and the windows, drawn above
    // it, get them back.
    KeysAside aside;
    if (ops.blocks_workspace_keys() || item_commands.batch_rename) aside.take(*frame.input);
    handle_workspace_keys(*this, frame);
    // The item keys of Storage Analysis and the undo keys.
    browser_item_keys(*this, frame);
    analysis_item_key_update(*this, frame);
    // The transfer upkeep.
    {
        TransferUpkeep upkeep{ops, marks, [this] { reload_all_tabs(); }, frame.repaint.get(), frame.now};
        transfers.update(upkeep);
    }
    // Results of background work.
    poll_scan(*this, frame);
    poll_side_jobs(*this, frame);
    poll_folder_chooser(*this, frame);
    if (analysis.scanning()) frame.request_repaint_after(100ms);
    if (analysis.drive_job) frame.request_repaint_after(100ms);
    // Ctrl+F in Storage Analysis.
    const bool in_analysis = workspace() == Workspace::Analysis;
    if (in_analysis && frame.input->consume(gui::Key::F, gui::kCtrl) > 0) {
        analysis.custom.show_request = true;
        analysis.custom.focus_request = true;
    }
    // The Custom box's typing delay and the filter job.
    filter_upkeep(analysis, frame.now, [&frame](std::chrono::milliseconds d) { frame.request_repaint_after(d); });
    // The update notice above everything, then the toolbar.
    update_notice_panel(update_check, frame);
    const Rect toolbar = frame.panels->panel(gui::PanelSide::Top, "toolbar", {.min_size = 20},
                                             [&] { toolbar_panel(*this, frame, in_analysis); });
    register_help_region(help_regions, toolbar,
                         in_analysis ? "getting-started/interface.md#toolbar" : "views/file-manager.md");
    // A notice of the store or of a command, until it is dismissed.
    if (shell.notice) {
        frame.panels->panel(gui::PanelSide::Top, "notice", {.min_size = 20}, [&] {
            ImGui::TextWrapped("%s", gui::label(*shell.notice).c_str());
            ImGui::SameLine();
            if (tip_button(true, "\u2716", "Dismiss").clicked) shell.notice.reset();
        });
    }
    // The workspace.
    drop_claimed = false;
    if (!in_analysis) files_workspace_frame(*this, frame);
    else storage_analysis_page(*this, frame, analysis_tree_panel(frame));
    // The file operations' upkeep and their dialogs, above the workspace.
    aside.give_back(*frame.input);
    menu_windows(*this, frame);
    item_windows(*this, frame);
    type_files_window(*this, frame);
    // The drives' free space after a file operation, and once a minute.
    drive_upkeep(*this, frame, ops.running.has_value());
    // The frame's changes of marks, written once.
    marks.flush();
}

void App::exit_hook() {
    // The background jobs end before the window's objects go.
    stop_side_jobs(*this, std::chrono::seconds(10));
    marks.flush();
    wait_for_marks_saves(std::chrono::seconds(2));
}

}  // namespace quill
