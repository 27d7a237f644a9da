/*
 * Runs one system chooser at a time on a detached thread and carries its result back by channel.
 * start_chooser fills windows.chooser; chooser_upkeep, to be called repeatedly while it returns
 * true, polls the channel, empties that job and writes the path into its box. The thread never
 * touches the windows itself, so they need no lock.
 */
#include "app/remote/choosers.hpp"

#include <cstdlib>
#include <filesystem>

#include "app/remote/remote_state.hpp"
#include "base/thread.hpp"
#include "platform/folder_dialog.hpp"

namespace quill {

std::string ssh_folder_start() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    const std::string folder = std::string(home) + "/.ssh/";
    std::error_code ec;
    // The error_code form gives false for a folder it can't examine instead of throwing.
    return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

void start_chooser(RemoteWindows& windows, ChooserTarget target) {
    if (windows.chooser) return;
    auto [tx, rx] = make_channel<std::optional<std::string>>();
    windows.chooser = ChooserJob{target, std::move(rx)};
    spawn_detached("vornik-chooser", [tx = std::move(tx), target] {
        Result<std::optional<std::string>> chosen = std::optional<std::string>();
        if (target == ChooserTarget::SiteLocalFolder) {
            chosen = platform::choose_folder("", "Local folder to show beside this site");
        } else {
            platform::FileDialog dialog;
            dialog.title = "Choose an SSH key file";
            dialog.suggested = ssh_folder_start();
            chosen = platform::choose_file(dialog);
        }
        // No chooser, or cancelled: the box keeps its text.
        tx.send(chosen ? *chosen : std::nullopt);
    });
}

bool chooser_upkeep(RemoteWindows& windows) {
    if (!windows.chooser) return false;
    auto chosen = windows.chooser->chosen.try_recv();
    if (!chosen) {
        // No result and no sender left means the thread ended without answering; the job must go,
        // or no chooser could start again.
        if (!windows.chooser->chosen.disconnected()) return true;
        windows.chooser.reset();
        return false;
    }
    // Copied out first, as the reset destroys the job.
    const ChooserTarget target = windows.chooser->target;
    windows.chooser.reset();
    if (!*chosen) return false;
    // The window may have closed meanwhile; the path is then dropped.
    if (target == ChooserTarget::ConnectKey && windows.connect) windows.connect->key = **chosen;
    if (target == ChooserTarget::SiteKey && windows.site_manager) windows.site_manager->connect.key = **chosen;
    if (target == ChooserTarget::SiteLocalFolder && windows.site_manager) windows.site_manager->local_dir = **chosen;
    return false;
}

}  // namespace quill
