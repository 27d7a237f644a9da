#include "app/files/files.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include "app/files/remote_frame.hpp"
#include "app/files/files_env.hpp"
#include "app/browser/dock.hpp"
#include "app/files/compare_outcomes.hpp"
#include "app/files/desks.hpp"
#include "app/files/files_page.hpp"
#include "app/files/preview_pane.hpp"
#include "app/files/files_palette.hpp"
#include "app/files/files_status.hpp"
#include "app/files/folder_upkeep.hpp"
#include "app/files/list_items.hpp"
#include "app/files/listing_upkeep.hpp"
#include "app/remote/remote_state.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/toolbar.hpp"
#include "base/thread.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "platform/folders.hpp"

namespace quill {
void FilesState::switch_desk(Workspace to) {
    const bool was_remote = remote_live;
    switch_live_desk(*this, to);
    if (remote_live != was_remote) tab_hover.reset();
    if (to != Workspace::Analysis) desk = to;
}

void switch_workspace(FilesState& files, Workspace to) {
    if (files.workspace == to) return;
    files.switch_desk(to);
    files.workspace = to;
}

void spawn_network_listing(FilesState& files, NetworkLister list) {
    auto [tx, rx] = make_channel<std::vector<platform::NetConnection>>();
    try {
        spawn_detached("vornik-netlist", [tx = std::move(tx), list = std::move(list)] { tx.send(list()); });
    } catch (const std::system_error&) {
        // No thread to list on: no connections now, a later request tries again.
        files.network_listing.reset();
        return;
    }
    files.network_listing = std::move(rx);
}

void spawn_network_listing(FilesEnv& app) { spawn_network_listing(app.files); }

namespace {

// Takes the network listing's list when it came; starts the first listing
// of the run when none has been.
void network_listing_upkeep(FilesState& files, const gui::Frame& frame) {
    using namespace std::chrono_literals;
    if (files.network_listing) {
        if (auto list = files.network_listing->try_recv()) {
            files.network_connections = std::move(*list);
            files.network_listing.reset();
        } else if (files.network_listing->disconnected()) {
            files.network_listing.reset();  // the listing thread ended without a list
        } else {
            frame.request_repaint_after(100ms);
        }
    } else if (files.network_connections.empty() && !files.network_listing_started) {
        files.network_listing_started = true;
        spawn_network_listing(files);
        frame.request_repaint_after(100ms);
    }
}

}  // namespace

void files_listing_upkeep(FilesState& files, const Marks& marks, const gui::Frame& frame, const Analysis* scan) {
    ListingInputs in;
    // The tree stands for its scan: a new scan or a refresh replaces it, and
    // only then (or when a tab changes folder) is a folder looked up in it.
    if (scan && scan->tree) {
        in.scan = reinterpret_cast<std::uintptr_t>(scan->tree.get());
        in.folder_sizes = [tree = scan->tree, root = scan->root_path](const std::string& folder) {
            return scan_sizes(*tree, root, folder);
        };
    }
    in.tagged_paths = [&marks](std::string_view tag) { return marks.paths_tagged(tag); };
    in.show_hidden = files.prefs.show_hidden;
    in.sequences = files.prefs.sequences;
    in.now = std::chrono::duration<double>(frame.now.time_since_epoch()).count();
    in.repaint_after = [&frame](double seconds) {
        frame.request_repaint_after(std::chrono::milliseconds(static_cast<long>(seconds * 1000.0 + 0.5)));
    };
    for (Pane& pane : files.panes) update_listing(pane, in);
}

namespace {

// Starts renaming the focused item once a new item is focused, unless an
// item dialog is open (then the request goes).
void rename_when_ready(FilesEnv& app) {
    FilesState& files = app.files;
    if (files.panes.empty()) return;
    Tab& tab = files.tab();
    if (!tab.rename_after_focus || tab.pending_focus || tab.place().is_computer() || !tab.focused_name) return;
    tab.rename_after_focus = false;
    const Ops& ops = app.ops;
    const bool dialog = ops.confirm_open || ops.delete_request || ops.rename_open || ops.rename ||
                        ops.batch_rename_open || ops.clash_question_waiting ||
                        (ops.clash_question && ops.clash_question->waiting);
    if (dialog) return;
    std::string path = *tab.place().dir;
    if (path.empty() || path.back() != '/') path += '/';
    app.begin_rename(path + *tab.focused_name);
}

}  // namespace

namespace {

// Quick Look shows the focused item; Escape or Space closes it, and the key
// goes no further (not even to the lists, which would open it again).
void quick_look_keys(FilesEnv& app, gui::Frame& frame) {
    FilesState& files = app.files;
    if (!files.quick_look_open) return;
    if (frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0 || frame.input->consume(gui::Key::Space, gui::kNoMods) > 0)
        files.quick_look_open = false;
}

// The sidebar's right edge: dragging it sets the sidebar's width.
void sidebar_edge(FilesState& files, float widest) {
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    const ImRect clip = w->InnerClipRect;
    ImGui::SetCursorScreenPos(ImVec2(clip.Max.x - 5.0f, clip.Min.y));
    ImGui::InvisibleButton("places-edge", ImVec2(5.0f, std::max(clip.GetHeight(), 1.0f)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive() && ImGui::IsMousePosValid())
        files.prefs.sidebar_width = std::clamp(ImGui::GetIO().MousePos.x - w->Pos.x, 150.0f, widest);
}

}  // namespace

std::optional<TabKey> focused_tab_key(const FilesPanes& files) {
    if (files.panes.empty()) return std::nullopt;
    const Pane& pane = files.pane();
    if (pane.tabs.empty()) return std::nullopt;
    const Tab& tab = pane.tab();
    return TabKey{tab.place().dir, files.focused, pane.current, tab.focused_name, tab.selection.size()};
}

void select_only(FilesPanes& files, const std::string& name) {
    if (files.panes.empty() || files.pane().tabs.empty()) return;
    Tab& tab = files.tab();
    tab.selection = {name};
    tab.focused_name = name;
    tab.anchor = name;
    tab.scroll_to_focus = true;
}

std::optional<FocusedListing> focused_listing(const FilesPanes& files) {
    if (files.panes.empty() || files.pane().tabs.empty()) return std::nullopt;
    const Tab& tab = files.tab();
    if (tab.place().is_computer() || !tab.reader) return std::nullopt;
    const FolderReader& r = *tab.reader;
    if (!r.done || (r.error && !r.note)) return std::nullopt;
    return FocusedListing{*tab.place().dir, r.generation, r.snapshot()};
}

DockFollowed dock_followed(FilesPanes& files) {
    return DockFollowed{
        [&files] { return focused_tab_key(files); },
        [&files] { return files.focused_entry(); },
        [&files] { return files.panes.empty() ? std::vector<std::string>{} : files.tab().selected_entries(); },
        [&files] { return focused_listing(files); },
        [&files](const std::string& name) { select_only(files, name); },
        [&files] { files.lists_have_keys = false; }};
}

void files_workspace_frame(FilesEnv& app, gui::Frame& frame) {
    FilesState& files = app.files;
    // 1: drop targets describe only this frame; the thumbnails' requests of
    // the last frame go to their workers and finished ones become textures.
    app.drop_claimed = false;
    app.thumbs.dispatch();
    app.thumbs.collect_ready(frame.repaint.get());
    app.preview.repaint = frame.repaint;
    quick_look_keys(app, frame);
    // 3: folder changes on disk.
    folder_change_upkeep(app, frame);
    // 4: results of background work.
    quick_access_upkeep(files.sidebar, frame);
    collect_job_results(app, frame);
    network_listing_upkeep(files, frame);
    path_box_upkeep(app, files.typed_path, frame);
    // 5: every pane's listing.
    files_listing_upkeep(files, app.marks, frame, &app.analysis.current);
    // The analysis dock follows the focused tab.
    dock_upkeep(app, frame, app.browser_env.focused_tab);
    // 6: a new item waiting to be renamed.
    rename_when_ready(app);
    // 8: the live desk follows the workspace shown once both desks exist. A
    // run that starts on Remote shows the saved desk until the first switch
    // builds the other one, so a record read at start is saved back as it came.
    if (files.parked) files.switch_desk(files.workspace);
    // 14: the status bar, the sidebar and the page.
    const bool dark = current_palette().dark;
    const FilesPalette pal = files_palette(dark);
    const Rect status = frame.panels->panel(gui::PanelSide::Bottom, "files-status", {.min_size = 20}, [&] {
        ImGui::Dummy(ImVec2(0, 1));
        files_status_line(app, pal.text_muted, &frame);
    });
    // F1 over the workspace: the page of the workspace shown.
    const std::string help_page = files.workspace == Workspace::Remote ? "views/remote.md" : "views/file-manager.md";
    register_help_region(app.help_regions, status, help_page);
    const float sidebar_default = std::isfinite(files.prefs.sidebar_width) ? std::max(files.prefs.sidebar_width, 150.0f)
                                                                           : 210.0f;
    // The sidebar keeps its own resizing edge inside its window (a window
    // of its own for the edge could not appear under a modal dialog opened
    // in the same frame).
    const float sidebar_max = std::max(150.0f, frame.width / 2);
    const Rect places = frame.panels->panel(gui::PanelSide::Left, "places",
                                            {.default_size = std::min(sidebar_default, sidebar_max), .min_size = 150},
                                            [&] {
                                                places_sidebar(app, frame);
                                                sidebar_edge(files, sidebar_max);
                                            });
    if (places.width() >= 150.0f) files.prefs.sidebar_width = places.width();
    register_help_region(app.help_regions, places, help_page);
    const Rect page = frame.panels->central("files", [&] {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 room = ImGui::GetContentRegionAvail();
        files_page(app, frame, Rect{p.x, p.y, p.x + std::max(room.x, 0.0f), p.y + std::max(room.y, 0.0f)});
    });
    register_help_region(app.help_regions, page, help_page);
    // The windows over the workspace, drawn after its panels so that a
    // window opening over panels that appear in the same frame goes on top:
    // Quick Look, then Compare Folders.
    quick_look_step(app);
    compare_outcomes(app, frame);
    mark_edit_window(app.marks, app.places.mark_edit);
    open_with_windows(app, frame);
    remote_windows_frame(app, frame);
}

}  // namespace quill
