/*
 * Offers the file lists' item menu for a single item of a scan and carries out the choice. The
 * facts come from the path and the workspace state alone, as there is no listing or selection to
 * ask. Those facts shape the menu and then also decide whether Open browses into the item or hands
 * it to a program.
 */
#include "app/files/scan_item_menu.hpp"

#include <imgui.h>

#include "app/files/files_env.hpp"
#include "app/commands/item_commands.hpp"
#include "app/files/files_commands.hpp"
#include "base/path.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {

ItemMenuFacts scan_item_facts(const FilesEnv& app, const std::string& path, bool folder) {
    const FilesState& files = app.files;
    ItemMenuFacts f;
    f.count = 1;
    f.is_folder = folder;
    f.is_favourite = files.is_favourite(path);
    f.two_panes = files.panes.size() >= 2;
    f.can_paste = !app.item_commands.clipboard.items.empty();
    f.is_archive = !folder && archive_kind(last_name(path)).has_value();
    f.in_archive = false;
    const auto server = parse_server_path(path);
    f.on_server = server.has_value();
    f.on_sftp = server && server->kind == RemoteKind::Sftp;
    if (const Mark* mark = app.marks.get(path); mark && mark->colour) {
        f.has_colour = true;
        f.colour = *mark->colour;
    }
    return f;
}

// A local "a.zip" is browsed like a folder, while the same file on a server is opened as a file.
ScanOpen scan_open_kind(const ItemMenuFacts& facts) {
    if (facts.is_folder) return ScanOpen::Browse;
    if (facts.is_archive && !facts.on_server) return ScanOpen::Browse;
    return ScanOpen::OpenFile;
}

void scan_item_menu(FilesEnv& app, const Rect& area, const std::string& path, bool folder) {
    (void)area;
    const ItemMenuFacts facts = scan_item_facts(app, path, folder);
    const std::vector<UserApp> programs = app.files.prefs.apps;
    // last_name, not base/path's name: a server root goes by its host's text.
    auto command = files_item_menu(facts, programs, extension(last_name(path)));
    if (!command) return;
    if (command->code == FilesCode::Open) {
        // Archives take this way too: their own path is used as the folder to go to.
        if (scan_open_kind(facts) == ScanOpen::Browse) app.files.go_to(Location::folder(path));
        else run_files_command(app, FilesCommand{FilesCode::OpenWithItsApp}, {path});
    } else {
        run_files_command(app, *command, {path});
    }
    // Needs the popup the menu was drawn in to be current; without a choice, the return above
    // leaves it open.
    ImGui::CloseCurrentPopup();
}

}  // namespace quill
