#include "app/files/scan_item_menu.hpp"

#include <imgui.h>

#include "app/files/files_env.hpp"
#include "app/files/files_commands.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {

std::string item_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size()) return {};
    return std::string(name.substr(dot + 1));
}

namespace {

std::string_view file_name_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

ItemMenuFacts scan_item_facts(const FilesEnv& app, const std::string& path, bool folder) {
    const FilesState& files = app.files;
    ItemMenuFacts f;
    f.count = 1;
    f.is_folder = folder;
    f.is_favourite = files.is_favourite(path);
    f.two_panes = files.panes.size() >= 2;
    f.can_paste = !app.item_commands.clipboard.items.empty();
    f.is_archive = !folder && archive_kind(file_name_of(path)).has_value();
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

ScanOpen scan_open_kind(const ItemMenuFacts& facts) {
    if (facts.is_folder) return ScanOpen::Browse;
    if (facts.is_archive && !facts.on_server) return ScanOpen::Browse;
    return ScanOpen::OpenFile;
}

void scan_item_menu(FilesEnv& app, const Rect& area, const std::string& path, bool folder) {
    (void)area;
    const ItemMenuFacts facts = scan_item_facts(app, path, folder);
    const std::vector<UserApp> programs = app.files.prefs.apps;
    auto command = files_item_menu(facts, programs, item_extension(file_name_of(path)));
    if (!command) return;
    if (command->code == FilesCode::Open) {
        if (scan_open_kind(facts) == ScanOpen::Browse) app.files.go_to(Location::folder(path));
        else run_files_command(app, FilesCommand{FilesCode::OpenWithItsApp}, {path});
    } else {
        run_files_command(app, *command, {path});
    }
    ImGui::CloseCurrentPopup();
}

}  // namespace quill
