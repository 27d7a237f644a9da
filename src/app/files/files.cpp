#include "app/files/files.hpp"

#include <imgui.h>

#include <chrono>
#include <system_error>

#include "app/app.hpp"
#include "app/files/listing_upkeep.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/toolbar.hpp"
#include "base/thread.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

float button_width(const std::string& shown) {
    return ImGui::CalcTextSize(shown.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace

void switch_workspace(FilesState& files, Workspace to) {
    if (files.workspace == to) return;
    if (to == Workspace::Remote || files.workspace == Workspace::Remote) files.switch_desk(to);
    files.workspace = to;
}

void workspace_buttons(FilesState& files, const gui::Frame& frame) {
    std::optional<Workspace> requested;
    workspace_switcher(files.workspace, switcher_compact(frame.width), requested);
    if (requested) switch_workspace(files, *requested);
}

void files_toolbar(FilesState& files, HelpState& help, SettingsWindow& settings_window, const Settings& settings,
                   const gui::Frame& frame) {
    workspace_buttons(files, frame);
    const std::string dock_label = gui::label("\u229E Analysis");
    const std::string view_label = gui::label("View \u23F7");
    const std::string help_label = gui::label("\u2753 Help");
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = button_width(dock_label) + button_width(view_label) + button_width(help_label) + 26.0f +
                        3 * spacing;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
    tip_toggle(false, "\u229E Analysis", "Show the analysis dock");
    ImGui::SameLine();
    ImGui::Button(view_label.c_str());
    ImGui::SameLine();
    help_menu_button(help);
    ImGui::SameLine();
    if (tip_button(true, "\u2699", "Settings: appearance, scan filters, treemap look").clicked)
        settings_window.open_from(settings);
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

void spawn_network_listing(App& app) { spawn_network_listing(app.files); }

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

void files_listing_upkeep(FilesState& files, const gui::Frame& frame) {
    ListingInputs in;
    in.show_hidden = files.prefs.show_hidden;
    in.sequences = files.prefs.sequences;
    in.now = std::chrono::duration<double>(frame.now.time_since_epoch()).count();
    in.repaint_after = [&frame](double seconds) {
        frame.request_repaint_after(std::chrono::milliseconds(static_cast<long>(seconds * 1000.0 + 0.5)));
    };
    for (Pane& pane : files.panes) update_listing(pane, in);
}

void files_workspace_frame(FilesState& files, HelpRegions& help_regions, gui::Frame& frame) {
    network_listing_upkeep(files, frame);
    files_listing_upkeep(files, frame);
    const bool remote = files.workspace == Workspace::Remote;
    Rect r = frame.panels->central("files", [&] {
        section_heading(remote ? "Remote" : "Files");
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::TextDisabled("%s", remote ? "No server connected." : "No folder open.");
    });
    register_help_region(help_regions, r, "views/file-manager.md");
}

}  // namespace quill
