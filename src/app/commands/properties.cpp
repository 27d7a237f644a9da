/*
 * Shows one item's facts from two sources: the scan, read directly on each frame, and the disk,
 * read by a detached worker so that a slow mount can't hold up drawing. The two threads share just
 * the PropertiesDisk, whose fields are touched under its lock. properties_window starts a read
 * when one is due, then builds the rows from whatever answer is there. Closing the window empties
 * the slot that open_properties filled.
 */
#include "app/commands/properties.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/commands_env.hpp"
#include "app/shell/format.hpp"
#include "base/thread.hpp"
#include "fsys/transfer.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Starts a worker that reads the disk facts, unless one is still reading
// (a stuck mount holds only that worker).
void read_disk(PropertiesWindow& w, gui::Frame& frame) {
    {
        std::lock_guard g(w.disk->lock);
        if (w.disk->reading) return;
        w.disk->reading = true;
    }
    // Set only when a worker really starts. While one hangs, later frames come back here and
    // return above; the first frame after it ends can start the next.
    w.last_read = frame.now;
    // The worker holds its own path and a share of the disk record, so the window may close or be
    // replaced while it reads.
    spawn_detached("vornik-props", [path = w.path, disk = w.disk, repaint = frame.repaint] {
        // Read before taking the lock; otherwise properties_rows would wait for the disk while
        // drawing.
        auto facts = platform::item_disk_facts(path);
        {
            std::lock_guard g(disk->lock);
            disk->facts = std::move(facts);
            disk->read = true;
            disk->reading = false;
        }
        if (repaint) repaint->request();
    });
}

}  // namespace

void open_properties(CommandsEnv& app, std::string path) {
    PropertiesWindow w;
    // Asked before the path is moved from.
    w.server = is_server_path(path);
    w.path = std::move(path);
    // The new window brings a new PropertiesDisk, so a late answer for the earlier item can't
    // appear in this one.
    app.item_commands.properties = std::move(w);
}

std::vector<PropertiesRow> properties_rows(const CommandsEnv& app, const PropertiesWindow& w) {
    std::vector<PropertiesRow> rows;
    const std::string name = last_name(w.path);
    // A path with no last name is shown whole.
    rows.push_back({"Name", path_display(name.empty() ? w.path : name)});
    rows.push_back({"Location", path_display(parent_or_empty(w.path))});
    if (const ScanNode* node = app.services.scanned(w.path)) {
        rows.push_back({"Type", node->is_dir ? std::string("Folder") : std::string(category_word(category_of(node->name)))});
        rows.push_back({"Size", fmt::format("{} ({} bytes)", format_size(node->size), group_thousands(node->size))});
        if (!node->is_dir && node->newest > 0) rows.push_back({"Modified", format_local_time(node->newest)});
        if (node->is_dir) {
            rows.push_back({"Contains", file_count_text(node->files)});
            if (node->newest > 0) rows.push_back({"Newest change", format_local_time(node->newest)});
        }
    }
    if (w.server) return rows;
    // Held until the return, as the rows below read the facts in place.
    std::lock_guard g(w.disk->lock);
    // Until the first answer the window shows the scan's rows alone.
    if (!w.disk->read) return rows;
    if (!w.disk->facts) {
        rows.push_back({"On disk", "No longer there", true});
        return rows;
    }
    const platform::ItemDiskFacts& f = *w.disk->facts;
    if (f.created) rows.push_back({"Created", format_local_time(*f.created)});
    if (f.accessed >= 0) rows.push_back({"Accessed", format_local_time(f.accessed)});
    rows.push_back({"Read-only", f.read_only ? "Yes" : "No"});
    return rows;
}

void properties_window(CommandsEnv& app, gui::Frame& frame) {
    auto& slot = app.item_commands.properties;
    if (!slot) return;
    PropertiesWindow& w = *slot;
    // A last_read still at its default means no read was started yet, so the first frame reads
    // without waiting a second.
    if (!w.server && (w.last_read == std::chrono::steady_clock::time_point{} || frame.now - w.last_read >= 1s))
        read_disk(w, frame);
    // Without this an idle window would draw no new frame, and the next read would never fall due.
    if (!w.server) frame.request_repaint_after(1000ms);
    bool read_in = w.server;
    if (!w.server) {
        std::lock_guard g(w.disk->lock);
        read_in = w.disk->read;
    }
    // Centred in the main window as it opens and while it grows to take
    // the disk facts; where the user moves it after that, it stays.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(),
                            !read_in || w.centre_frames > 0 ? ImGuiCond_Always : ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Counts down only once the facts are in: with 2 at the start, that frame and the next are
    // centred. A server item waits for no facts, so its first two frames are the ones.
    if (read_in && w.centre_frames > 0) --w.centre_frames;
    ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Appearing);
    if (ImGui::Begin("Properties", &w.open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        // Escape closes it while it has the keys.
        if (frame.input && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
            frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0)
            w.open = false;
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 2));
        if (ImGui::BeginTable("props", 2)) {
            for (const PropertiesRow& r : properties_rows(app, w)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(r.name.c_str());
                ImGui::TableNextColumn();
                if (r.warning) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.63f, 0.16f, 1));
                ImGui::TextUnformatted(r.value.c_str());
                if (r.warning) ImGui::PopStyleColor();
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    ImGui::End();
    // Done last, because w refers into the slot and is gone after this.
    if (!w.open) slot.reset();
}

}  // namespace quill
