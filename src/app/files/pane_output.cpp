/*
 * Turns the requests collected while a pane was drawn into changes of the panes, and starts the
 * work that follows from them. apply_pane_output takes each request in turn; the helpers above it
 * handle clicks, opening and tab changes, while navigation goes through FilesState. Steps share
 * the focused pane and its current tab, so an earlier step can change what a later one acts on.
 * reload_all_tabs and analyse_folder are separate entry points that refresh listings and start a
 * scan.
 */
#include "app/files/pane_output.hpp"

#include <algorithm>

#include "app/analysis/lifecycle.hpp"
#include "app/files/files_env.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/files/new_menu.hpp"
#include "app/files/files_commands.hpp"
#include "base/path.hpp"
#include "fsys/archive.hpp"

namespace quill {
namespace {

// Leaves a folder that is still being read with nothing listed: back
// through the history, else up to the parent (a root stays and is read
// again).
void leave_slow_folder(FilesPanes& files) {
    Tab& tab = files.tab();
    History& history = tab.history;
    if (!history.back.empty()) {
        Location previous = std::move(history.back.back());
        history.back.pop_back();
        history.forward.push_back(std::move(history.current));
        history.current = std::move(previous);
    } else if (auto parent = path_parent(tab.place())) {
        history.push(std::move(*parent));
    }
    files.enter_folder();
}

bool still_reading_empty(const Tab& tab) {
    return tab.reader && !tab.reader->done && tab.reader->entries().empty();
}

// click.entry indexes the reader's entries, not the displayed order, and a stale index is ignored.
// Toggle is tested first, so it wins when range is set too. A range click without an anchor or an
// order falls through to a plain click.
void apply_click(Tab& tab, const RowClick& click) {
    if (!tab.reader || click.entry >= tab.reader->entries().size()) return;
    const std::string& name = tab.reader->entries()[click.entry].name;
    if (click.toggle) {
        if (!tab.selection.erase(name)) tab.selection.insert(name);
        tab.focused_name = name;
        tab.anchor = name;
        return;
    }
    if (click.range && tab.anchor && !tab.order.empty()) {
        auto from = tab.position_of(*tab.anchor);
        auto to = tab.position_of(name);
        if (from && to) {
            tab.selection.clear();
            // Positions are in displayed order and may run either way: an anchor at 5 and a click
            // at 2 select positions 2 to 5. The anchor stays put, so the next range click starts
            // from the same item. If either name isn't listed, the selection is kept and only the
            // focus moves.
            for (std::size_t p = std::min(*from, *to); p <= std::max(*from, *to); ++p)
                tab.selection.insert(tab.reader->entries()[tab.order[p]].name);
        }
        tab.focused_name = name;
        return;
    }
    tab.selection = {name};
    tab.focused_name = name;
    tab.anchor = name;
}

void open_entry(FilesEnv& app, std::uint32_t entry) {
    FilesState& files = app.files;
    Tab& tab = files.tab();
    // A row that stands for a sequence is settled here even if no frames come back, so it never
    // opens as the single file behind it.
    for (const auto& [row, sequence] : tab.seq_rows) {
        if (row != entry) continue;
        if (auto frames = tab.sequence_frames(row)) open_sequence_frames(app, {std::move(*frames)});
        return;
    }
    if (!tab.reader || entry >= tab.reader->entries().size() || tab.place().is_computer()) return;
    const FolderEntry& item = tab.reader->entries()[entry];
    std::string path = quill::join(*tab.place().dir, item.name);
    // An archive is entered like a folder only when it isn't itself inside an archive or on a
    // server; otherwise it goes to open_outside_item like other files.
    bool browse_archive = !item.is_dir && archive_kind(item.name) && !lies_inside_archive(path) &&
                          !parse_server_path(path);
    if (item.is_dir || browse_archive) {
        files.go_to(Location::folder(std::move(path)));
        return;
    }
    open_outside_item(app, std::move(path));
}

void swap_tabs(Pane& pane, std::size_t a, std::size_t b) {
    if (a >= pane.tabs.size() || b >= pane.tabs.size() || a == b) return;
    std::swap(pane.tabs[a], pane.tabs[b]);
    // The current index follows its tab: with tab 0 shown, swapping 0 and 2 makes 2 current, so
    // the same tab stays in view.
    if (pane.current == a) pane.current = b;
    else if (pane.current == b) pane.current = a;
}

void switch_tab(FilesPanes& files, std::size_t index) {
    Pane& pane = files.pane();
    if (index >= pane.tabs.size() || index == pane.current) return;
    pane.current = index;
    // The filter belongs to the pane rather than the tab, so it would otherwise carry over and
    // hide items in the newly shown tab.
    pane.filter.clear();
    files.typed_path.reset();
    pane.tab().scroll_to_focus = true;
}

}  // namespace

void apply_pane_output(FilesEnv& app, PaneRequests requests) {
    FilesState& files = app.files;
    if (files.panes.empty()) return;
    if (requests.sort_by) {
        Pane& pane = files.pane();
        // Asking for the sort already in use flips its direction; a different one starts
        // unreversed.
        if (pane.sort == *requests.sort_by) {
            pane.reversed = !pane.reversed;
        } else {
            pane.sort = *requests.sort_by;
            pane.reversed = false;
        }
    }
    if (requests.background_click || requests.dismiss) {
        // In a folder still being read with nothing listed, either request leaves it. Elsewhere a
        // background click clears the selection, and a dismiss does nothing.
        if (still_reading_empty(files.tab())) leave_slow_folder(files);
        else if (requests.background_click) files.tab().selection.clear();
    }
    // Click and open requests hold entry indexes of the listing as drawn, so they must be used
    // before the navigation steps below change the place.
    if (requests.click) apply_click(files.tab(), *requests.click);
    if (requests.open_entry) open_entry(app, *requests.open_entry);
    if (requests.go_to) files.go_to(std::move(*requests.go_to));
    if (requests.go_to_and_select)
        files.go_to_and_select(Location::folder(std::move(requests.go_to_and_select->first)),
                               {std::move(requests.go_to_and_select->second)});
    if (requests.go_to_in_pane) {
        // go_to acts on the focused pane, so focus is lent to the target for the call and then
        // given back. An index past the end means the last pane; the check for no panes at the top
        // keeps the subtraction from wrapping.
        const std::size_t kept = files.focused;
        files.focused = std::min(requests.go_to_in_pane->first, files.panes.size() - 1);
        files.go_to(std::move(requests.go_to_in_pane->second));
        files.focused = kept;
    }
    if (requests.command) run_files_command(app, requests.command->first, std::move(requests.command->second));
    // Tested again because a command may have changed the panes, and the tab steps below need one.
    if (files.panes.empty()) return;
    if (requests.open_in_new_tab) files.open_in_new_tab(std::move(*requests.open_in_new_tab));
    if (requests.close_tab) files.close_tab(*requests.close_tab);
    if (requests.close_other_tabs) files.close_other_tabs(*requests.close_other_tabs);
    if (requests.swap_tabs) swap_tabs(files.pane(), requests.swap_tabs->first, requests.swap_tabs->second);
    if (requests.switch_tab) switch_tab(files, *requests.switch_tab);
    // switch_tab returns early for the tab already current, and go_to then simply navigates it. An
    // index past the end drops the whole request.
    if (requests.go_to_in_tab && requests.go_to_in_tab->first < files.pane().tabs.size()) {
        switch_tab(files, requests.go_to_in_tab->first);
        files.go_to(std::move(requests.go_to_in_tab->second));
    }
    if (requests.drop)
        start_copy_move(app, std::move(requests.drop->paths), std::move(requests.drop->target), requests.drop->copy);
    if (requests.new_item) start_new_choice(app, requests.new_item->first, std::move(requests.new_item->second));
}

void reload_all_tabs(FilesEnv& app, const std::vector<std::string>& paths, bool rename) {
    FilesState& files = app.files;
    for (Pane& pane : files.panes)
        for (Tab& tab : pane.tabs) tab.reload();
    if (files.panes.empty()) return;
    Tab& tab = files.tab();
    if (tab.place().is_computer()) return;
    auto names = names_in_folder(paths, *tab.place().dir);
    if (names.empty()) return;
    tab.selection = std::set<std::string>(names.begin(), names.end());
    // The tab is being read again, so the focus is left pending. It comes from the list because
    // the selection is a sorted set and has lost the order of the paths.
    tab.pending_focus = names.back();
    tab.rename_after_focus = rename;
}

void analyse_folder(FilesEnv& app, std::string folder) {
    app.analysis.scan_text = path_display(folder);
    // Worked out before `folder` is moved into spawn_scan. With an analysis of /data loaded and no
    // scan running, /data/photos is refreshed in place.
    const bool refresh =
        app.analysis.current.tree && !app.analysis.scanning() && path_inside(folder, app.analysis.current.root_path);
    spawn_scan(app, std::move(folder), refresh);
    app.files.prefs.dock.open = true;
    app.dock.reset();
}

}  // namespace quill
