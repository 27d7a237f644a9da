/*
 * Turns a position in the path box's command list into an action on the current tab, its pane or
 * the whole app; the case numbers are positions in ADDRESS_COMMANDS, so reordering that list
 * without these cases still compiles but runs the wrong commands.
 */
#include "app/files/address_commands.hpp"

#include "app/files/files_env.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/files/files_keys.hpp"
#include "app/files/new_menu.hpp"
#include "app/files/pane_output.hpp"

namespace quill {

void run_address_command(FilesEnv& app, std::size_t position) {
    FilesState& files = app.files;
    if (position >= ADDRESS_COMMANDS.size() || files.panes.empty()) return;
    // Taken before the switch for the two commands that need a real folder; where the current
    // place has none it is empty, and cases 0 and 8 then do nothing.
    const std::optional<std::string> folder = files.tab().place().dir;
    switch (position) {
        case 0:
            if (folder) start_new_folder(app, *folder);
            break;
        case 1: files.open_in_new_tab(files.tab().place()); break;
        case 2: toggle_split(files); break;
        case 3: swap_panes(files); break;
        case 4: files.pane().view = files.pane().view == FView::Icons ? FView::Details : FView::Icons; break;
        case 5: files.prefs.preview = !files.prefs.preview; break;
        case 6: files.prefs.show_hidden = !files.prefs.show_hidden; break;
        case 7: files.prefs.dock.open = !files.prefs.dock.open; break;
        case 8:
            if (folder) analyse_folder(app, *folder);
            break;
        case 9: app.switch_workspace(Workspace::Analysis); break;
        case 10: open_connect_dialog(app, fresh_connect_form()); break;
        case 11: open_templates_folder(app); break;
        case 12: app.settings_window.open_from(app.settings); break;
        case 13: help_open_page(app.help, "views/file-manager.md"); break;
        default: break;
    }
}

}  // namespace quill
