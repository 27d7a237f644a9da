/*
 * Carries out the commands of the file panes on a list of item paths. A command first passes the
 * checks that belong to servers and archives, which may end it with a status message, and then
 * goes to a helper that opens, copies, deletes, renames or extracts. Helpers report through the
 * shared application state: the status message, the text waiting for the clipboard, the item
 * clipboard and the dialogs' own state. What can't be answered at once, such as a folder chooser
 * or a menu, is kept there with its items until the per-frame upkeep finds the answer and finishes
 * the work.
 */
#include "app/files/files_commands.hpp"

#include "app/player/seq_player.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "base/path.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "app/files/files_env.hpp"
#include "app/remote/server_windows.hpp"
#include "platform/netshares.hpp"
#include "app/files/favourites.hpp"
#include "app/commands/batch_rename_window.hpp"
#include "app/commands/more_options.hpp"
#include "app/commands/properties.hpp"
#include "app/files/extraction.hpp"
#include "app/files/pane_output.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/thread.hpp"
#include "fsys/archive.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/frame.hpp"
#include "app/places/open_with.hpp"
#include "platform/folder_dialog.hpp"
#include "platform/open.hpp"

namespace quill {
namespace {

void say(FilesEnv& app, std::string_view text, bool error) { app.ops.status = StatusMessage{std::string(text), error}; }

// The folder the focused tab shows; none on the Computer view.
std::optional<std::string> shown_folder(const FilesPanes& files) {
    if (files.panes.empty()) return std::nullopt;
    return files.tab().place().dir;
}

// The other pane's folder with two panes; none otherwise or when that pane
// shows the Computer view.
std::optional<std::string> other_pane_folder(const FilesPanes& files) {
    if (files.panes.size() < 2) return std::nullopt;
    // The inner min keeps the unsigned subtraction from wrapping: focus 0 gives pane 1, focus 1
    // gives pane 0, and a focus of 3 counts as 1 and gives pane 0.
    const std::size_t other = std::min<std::size_t>(1 - std::min<std::size_t>(files.focused, 1), files.panes.size() - 1);
    return files.panes[other].tab().place().dir;
}

// The refusal of a system command on a server item.
std::string_view server_refusal(const ServerPath& server) {
    // The SSH terminal command accepts SFTP servers only, so only they get the hint that mentions
    // it.
    return server.kind == RemoteKind::Sftp ? kServerSshHint : kServerNoSystem;
}

// The entry of the focused tab's listing with the path's file name, when
// the path lies in the tab's folder.
const FolderEntry* listed_entry(const FilesPanes& files, std::string_view path) {
    // The result points into the tab's own listing, so use it before anything navigates or
    // refreshes the tab.
    if (files.panes.empty()) return nullptr;
    const Tab& tab = files.tab();
    if (!tab.reader || tab.place().is_computer()) return nullptr;
    auto parent = parent_folder(path);
    // The folder is checked before the name, since an item from elsewhere may share its name with
    // a listed one.
    if (!parent || !paths_equal(*parent, *tab.place().dir)) return nullptr;
    const std::string name = last_name(path);
    for (const FolderEntry& entry : tab.reader->entries())
        if (entry.name == name) return &entry;
    return nullptr;
}

// Which items are folders is decided before the first one is shown, since
// showing it replaces the listing the decision reads.
void open_items(FilesEnv& app, std::vector<std::string> items) {
    std::vector<bool> folders;
    for (const std::string& item : items) folders.push_back(opens_as_folder(app, item));
    std::optional<std::string> shown;
    // Files are handed out one by one, but the tab can show only one folder, so the first is kept
    // and later ones are dropped. With a.txt, docs and pics, a.txt opens outside and the tab goes
    // to docs.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!folders[i]) open_outside_item(app, std::move(items[i]));
        else if (!shown) shown = std::move(items[i]);
    }
    if (shown) app.files.go_to(Location::folder(std::move(*shown)));
}

// Only the first item is opened. Navigation acts on the focused pane, so the focus moves to the
// other pane for that one call and is then put back.
void open_in_other_pane(FilesEnv& app, std::vector<std::string> items) {
    FilesState& files = app.files;
    // The last split is used again, except Single, which would leave no second pane to open in.
    // This comes before the check for items, so the command asks for the split even with nothing
    // selected.
    if (files.panes.size() < 2) files.set_split(files.prefs.last_split == Split::Single ? Split::Vertical : files.prefs.last_split);
    if (items.empty() || files.panes.size() < 2) return;
    const std::size_t kept = files.focused;
    files.focused = std::min<std::size_t>(1 - std::min<std::size_t>(kept, 1), files.panes.size() - 1);
    files.go_to(Location::folder(std::move(items.front())));
    files.focused = kept;
}

// The separator goes in only once there is text, so no line break ends the result. Empty strings
// at the start leave no trace: "", "a" gives "a", while "a", "", "b" keeps its blank line.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The first item is the folder to paste into; what is pasted comes from the item clipboard.
void paste(FilesEnv& app, std::vector<std::string> items) {
    if (items.empty()) return;
    ItemClipboard& clip = app.item_commands.clipboard;
    if (clip.items.empty()) {
        say(app, kNothingToPaste, false);
        return;
    }
    start_copy_move(app, clip.items, std::move(items.front()), !clip.cut);
    // Cut items can be pasted once, as they are leaving their old place; copied ones stay for
    // further pastes. The clipboard is emptied as soon as the move is asked for, without waiting
    // for its outcome.
    if (clip.cut) clip = ItemClipboard{};
}

void to_other_pane(FilesEnv& app, std::vector<std::string> items, bool copy) {
    auto target = other_pane_folder(app.files);
    if (!target) {
        say(app, kNoSecondPane, false);
        return;
    }
    // One item inside an archive turns the whole request into a copy, the ordinary files beside it
    // included, because items aren't moved out of archives.
    if (std::any_of(items.begin(), items.end(), [](const std::string& i) { return lies_inside_archive(i); })) copy = true;
    start_copy_move(app, std::move(items), std::move(*target), copy);
}

void quick_look(FilesEnv& app, std::vector<std::string> items) {
    FilesState& files = app.files;
    // The preview follows the focused entry, not the items passed in. Those matter only when the
    // focus is on a folder or on nothing: then the first item is entered if it opens as a folder.
    if (auto focused = files.focused_entry(); focused && !focused->is_dir) {
        files.quick_look_open = true;
        return;
    }
    if (!items.empty() && opens_as_folder(app, items.front())) files.go_to(Location::folder(std::move(items.front())));
}

std::vector<std::string> not_inside_archives(std::vector<std::string> items) {
    // An archive file itself stays in the list; only paths that lead to something within one are
    // removed.
    std::erase_if(items, [](const std::string& i) { return lies_inside_archive(i); });
    return items;
}

// Extract To: the folder chooser on a worker, answered in the upkeep.
void ask_extract_target(FilesEnv& app, std::vector<std::string> items) {
    // The chooser starts in the folder that holds the first item's archive, or else in the folder
    // shown. On the Computer view there is none, and the start stays empty.
    std::string start;
    if (!items.empty())
        if (auto split = split_archive(items.front()))
            start = parent_or_empty(split->archive);
    if (start.empty()) start = shown_folder(app.files).value_or("");
    if (!platform::folder_dialog_available()) {
        // Without a chooser, the folder is typed.
        TypedPath box{"Extract to folder",
                      fmt::format("Extract {} to:", items.size() == 1 ? path_display(items.front()) : items_label(items)),
                      "Extract", std::move(start)};
        app.files.extract_box = std::pair{std::move(items), std::move(box)};
        return;
    }
    auto [tx, rx] = make_channel<Result<std::optional<std::string>>>();
    // The thread gets its own copy of the start folder and the sending end, and touches no
    // application state.
    spawn_detached("vornik-chooser", [start, tx = std::move(tx)]() mutable {
        tx.send(platform::choose_folder(start, "Extract to folder"));
    });
    // The items wait beside the receiving end. Asking again replaces the pair, so the answer to an
    // earlier chooser is no longer received.
    app.files.extract_chooser = std::pair{std::move(items), std::move(rx)};
}

void extract_to(FilesEnv& app, std::vector<std::string> items, const std::string& folder) {
    // Items within archives are copied out, and whole archives are extracted. In a mixed list the
    // inside items are left out and only the rest is extracted. The empty check is needed because
    // all_of is true for an empty list.
    const bool all_inside =
        !items.empty() && std::all_of(items.begin(), items.end(), [](const std::string& i) { return lies_inside_archive(i); });
    if (all_inside) start_copy_move(app, std::move(items), folder, true);
    else start_extract(app, not_inside_archives(std::move(items)), folder);
}

void more_options(FilesEnv& app, std::vector<std::string> items, bool extended) {
    auto menu = make_more_options(std::move(items), extended);
    if (!menu) {
        say(app, menu.error().message, true);
        return;
    }
    // The menu must outlive this call: it is drawn each frame by the upkeep, which drops it once
    // it has a result.
    app.item_commands.more_options = std::make_shared<MoreOptionsMenu>(std::move(*menu));
}

// The colour for every item, in selection order.
void set_colour(FilesEnv& app, std::optional<std::uint8_t> colour, const std::vector<std::string>& items) {
    for (const std::string& item : items) app.marks.set_colour(item, colour);
}

}  // namespace

// Returned by reference, so assigning to it changes where the open, show and terminal commands go
// from then on.
DesktopHandler& desktop_handler() {
    static DesktopHandler handler = [](FilesEnv& app, std::vector<std::string> items, DesktopAction action) {
        hand_to_desktop(app, std::move(items), action);
    };
    return handler;
}

void install_server_listing() {
    ListingSources& sources = listing_sources();
    // A source that is already set is kept, so calling this again changes nothing.
    if (sources.list_server_folder) return;
    sources.list_server_folder = [](const std::string& path) { return list_server_folder_with(path, cached_list); };
}

void install_archive_listing() {
    ListingSources& sources = listing_sources();
    if (sources.list_archive_folder) return;
    sources.list_archive_folder = [](const std::string& archive, const std::string& inner,
                                     const std::atomic<bool>& stop) -> Result<std::vector<FolderEntry>> {
        // The stop flag is only lent for the length of this call; its owner can set it from
        // another thread to end a long read.
        auto rows = list_archive_folder(archive, inner, &stop);
        if (!rows) return std::unexpected(rows.error());
        std::vector<FolderEntry> entries;
        entries.reserve(rows->size());
        for (ArchiveEntry& row : *rows) {
            // Worked out before the entry is built, because building it moves the name out of the
            // row.
            const bool hidden = row.name.starts_with('.');
            entries.push_back(FolderEntry{std::move(row.name), row.is_dir ? 0 : row.size, row.modified, row.is_dir,
                                          false, hidden});
        }
        return entries;
    };
}

// True for an archive file itself as well as for what is in it, unlike lies_inside_archive.
bool runs_through_archive(std::string_view path) { return split_archive(path).has_value(); }

bool lies_inside_archive(std::string_view path) {
    auto split = split_archive(path);
    // For pics.zip itself the inner part is empty and the answer is no; for a picture within it
    // the inner part names the picture and the answer is yes.
    return split && !split->inner.empty();
}

bool opens_as_folder(const FilesEnv& app, std::string_view path) {
    const std::string name = last_name(path);
    if (archive_kind(name)) {
        if (parse_server_path(path)) return false;  // server paths never run through archives
        // The archive file itself is browsed, one inside another archive
        // isn't; a folder named like an archive is decided as folders are.
        if (auto split = split_archive(path)) return split->inner.empty();
    }
    // A path without a parent is a root and counts as a folder. For other paths only the focused
    // tab's listing can tell, so an item that isn't listed there counts as no folder.
    if (!parent_folder(path)) return true;
    const FilesPanes& files = app.files;
    if (files.panes.empty() || files.tab().place().is_computer()) return false;
    const FolderEntry* entry = listed_entry(files, path);
    return entry && entry->is_dir;
}

std::vector<std::string> item_names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        std::string name = quill::display(quill::name(path));
        // Paths without a name to show are skipped, so the result can be shorter than the input
        // and its indexes needn't match.
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

// Not base/path's equal(parent(path), folder): a server address is compared
// as the address module reads it (host case, default port) and a local path
// with its "." and ".." worked out, as the operations may spell either.
bool lies_in_folder(std::string_view path, const std::optional<std::string>& folder) {
    auto parent = parent_folder(path);
    // No parent matches no folder: a root lies in "none". If just one of the two is missing, the
    // answer is no.
    if (!parent || !folder) return !parent && !folder;
    return paths_equal(*parent, *folder);
}

std::vector<std::string> names_in_folder(const std::vector<std::string>& paths, std::string_view folder) {
    // The folder is always present here, so roots among the paths never match.
    const std::optional<std::string> shown{std::string(folder)};
    std::vector<std::string> inside;
    for (const std::string& path : paths)
        if (lies_in_folder(path, shown)) inside.push_back(path);
    return item_names(inside);
}

std::vector<std::string> tags_in_common(const std::vector<std::optional<std::vector<std::string>>>& tags_of_items) {
    if (tags_of_items.empty() || !tags_of_items.front()) return {};
    std::vector<std::string> common;
    // The first item sets the order, and repeats are dropped: "red, blue, red" with "blue, red"
    // gives "red, blue". An item whose tags are absent, rather than empty, also leaves nothing in
    // common.
    for (const std::string& tag : *tags_of_items.front()) {
        bool everywhere = std::all_of(tags_of_items.begin(), tags_of_items.end(), [&](const auto& tags) {
            return tags && std::find(tags->begin(), tags->end(), tag) != tags->end();
        });
        if (everywhere && std::find(common.begin(), common.end(), tag) == common.end()) common.push_back(tag);
    }
    return common;
}

void open_outside_item(FilesEnv& app, std::string path) {
    desktop_handler()(app, {std::move(path)}, DesktopAction::Open);
}

void open_sequence_frames(FilesEnv& app, std::vector<SequenceFrames> sequences) {
    std::vector<FrameList> lists;
    for (SequenceFrames& s : sequences) lists.push_back({std::move(s.name), std::move(s.frames), s.first, s.step});
    app.services.post(OpenSequencePlayer{std::move(lists)});
}

void ask_delete(FilesEnv& app, std::vector<std::string> items, bool permanent) {
    if (items.empty()) return;
    // A single root among the items drops the whole request, not just that root.
    if (std::any_of(items.begin(), items.end(), [](const std::string& i) { return !parent_folder(i); })) return;
    DeleteRequest request;
    const FilesPanes& files = app.files;
    const FolderSizes* sizes = nullptr;
    if (!files.panes.empty() && files.tab().folder_sizes) sizes = &files.tab().folder_sizes->second;
    bool has_folder = false;
    // Adds up what the question will show. A file of 10 bytes and a folder known to hold 500 bytes
    // in 7 files make 510 bytes in 8 files. Items that can't be measured mark the size as unknown,
    // and the totals then cover only the others.
    for (const std::string& item : items) {
        const FolderEntry* entry = listed_entry(files, item);
        if (!entry) {
            request.size_known = false;
            continue;
        }
        if (!entry->is_dir) {
            request.total_bytes += entry->size;
            request.file_count += 1;
            continue;
        }
        has_folder = true;
        // The empty iterator is only a placeholder; the next test checks for missing sizes first,
        // so it is never compared.
        auto found = sizes ? sizes->find(entry->name) : FolderSizes::const_iterator{};
        if (!sizes || found == sizes->end()) {
            request.size_known = false;
            continue;
        }
        request.total_bytes += found->second.first;
        request.file_count += found->second.second;
    }
    request.folder = has_folder;
    const bool on_server = std::any_of(items.begin(), items.end(), [](const std::string& i) { return is_server_path(i); });
    // One server item makes the deletion permanent for the whole list, even if the Recycle Bin was
    // asked for.
    request.command = permanent || on_server ? ItemCommand::DeletePermanently : ItemCommand::DeleteToRecycleBin;
    request.items = std::move(items);
    request_delete(app, std::move(request));
}

void open_batch_rename(FilesEnv& app, std::vector<std::string> items) {
    BatchRename state;
    std::set<std::string> renamed;
    const FilesPanes& files = app.files;
    for (const std::string& item : items) {
        const FolderEntry* entry = listed_entry(files, item);
        state.items.push_back(BatchItem{item, entry && entry->is_dir});
        renamed.insert(last_name(item));
    }
    // Only names outside the batch count as existing, since the batch may give its own names up.
    // Renaming a and b in a folder of a, b and c leaves just c.
    if (!files.panes.empty() && files.tab().reader)
        for (const FolderEntry& entry : files.tab().reader->entries())
            if (!renamed.contains(entry.name)) state.existing.insert(entry.name);
    // This picks the overload that takes the prepared state, so the function doesn't call itself.
    quill::open_batch_rename(app, std::move(state));
}

void edit_tags_and_note(FilesEnv& app, std::vector<std::string> items) {
    // If no edit comes back, one that is already open stays as it is.
    if (auto edit = open_mark_edit(app.marks, std::move(items))) app.places.mark_edit = std::move(edit);
}

void run_files_command(FilesEnv& app, FilesCommand command, std::vector<std::string> items) {
    FilesState& files = app.files;
    if (files.panes.empty()) return;
    // The first item, or the shown folder when nothing is selected, decides whether the command
    // concerns a server; later items aren't looked at.
    const std::optional<std::string> subject = !items.empty() ? std::optional(items.front()) : shown_folder(files);
    const std::optional<ServerPath> server = subject ? parse_server_path(*subject) : std::nullopt;
    using C = FilesCode;
    // Cases that return are finished here; those that break go on to the archive check and the
    // second switch.
    switch (command.code) {
        case C::CopyNetworkPaths:
        case C::ShowInExplorer:
        case C::OpenTerminal:
        case C::ShowMoreOptions:
            if (server) {
                say(app, server_refusal(*server), true);
                return;
            }
            break;
        case C::Properties:
            if (server) {
                open_remote_properties(app, *subject);
                return;
            }
            break;
        case C::OpenSshTerminal:
            if (!server || server->kind != RemoteKind::Sftp) {
                say(app, kSshNeedsServer, true);
                return;
            }
            // Set before the handler runs, so a message from the handler replaces this one and not
            // the reverse.
            say(app, fmt::format("Opening an SSH terminal on {}\u2026",
                                 server->user.empty() ? server->host : fmt::format("{}@{}", server->user, server->host)),
                false);
            desktop_handler()(app, {*subject}, DesktopAction::SshTerminal);
            return;
        case C::Refresh: files.refresh(); return;
        default: break;
    }
    // Pasting is refused for the archive file too, since the first item is the target. The other
    // changes are refused only for items within an archive, so the archive file itself can still
    // be cut, renamed or deleted. One such item refuses the whole command.
    const bool change_refused =
        (command.code == C::Paste && !items.empty() && runs_through_archive(items.front())) ||
        ((command.code == C::Cut || command.code == C::Rename || command.code == C::DeleteToBin ||
          command.code == C::DeletePermanently) &&
         std::any_of(items.begin(), items.end(), [](const std::string& i) { return lies_inside_archive(i); }));
    if (change_refused) {
        say(app, kInsideArchive, true);
        return;
    }
    // Many cases move the items away, so anything still needed from them must be read before the
    // call that takes them.
    switch (command.code) {
        case C::Open:
            if (items.empty()) files.refresh();
            else open_items(app, std::move(items));
            break;
        case C::OpenInNewTabs:
            for (std::string& item : items) files.open_in_new_tab(Location::folder(std::move(item)));
            break;
        case C::OpenInOtherPane: open_in_other_pane(app, std::move(items)); break;
        case C::AddToFavourites: say(app, add_to_favourites(files.prefs.favourites, std::move(items)), false); break;
        case C::RemoveFromFavourites: remove_from_favourites(files.prefs.favourites, items); break;
        case C::CopyPaths: {
            std::vector<std::string> lines;
            for (const std::string& item : items) lines.push_back(path_display(item));
            app.item_commands.pending_clipboard = joined(lines);
            break;
        }
        case C::CopyNetworkPaths: {
            std::vector<std::string> lines;
            // A path without a network form is copied as it is displayed, so no item is lost from
            // the text.
            for (const std::string& item : items) lines.push_back(platform::unc_path(item).value_or(path_display(item)));
            // With no items the waiting clipboard text is left alone. The message below names the
            // first path even when several were copied.
            if (lines.empty()) break;
            app.item_commands.pending_clipboard = joined(lines);
            say(app, fmt::format("Copied {}", lines.front()), false);
            break;
        }
        case C::CopyNames: app.item_commands.pending_clipboard = joined(item_names(items)); break;
        case C::ShowInExplorer:
            if (!items.empty()) desktop_handler()(app, {std::move(items.front())}, DesktopAction::Show);
            break;
        case C::OpenTerminal:
            if (!items.empty()) desktop_handler()(app, {std::move(items.front())}, DesktopAction::Terminal);
            break;
        case C::AnalyseFolder:
            if (!items.empty()) analyse_folder(app, std::move(items.front()));
            break;
        case C::Copy:
        case C::Cut: {
            if (items.empty()) break;
            const bool cut = command.code == C::Cut;
            std::vector<std::string> lines;
            // The paths go out as text for other programs, while the item list below is what Paste
            // uses.
            for (const std::string& item : items) lines.push_back(path_display(item));
            app.item_commands.pending_clipboard = joined(lines);
            say(app,
                items.size() == 1 ? fmt::format("{} {}", cut ? "Cut" : "Copied", quill::display(quill::name(items.front())))
                                  : fmt::format("{} {} items", cut ? "Cut" : "Copied", items.size()),
                false);
            app.item_commands.clipboard = ItemClipboard{std::move(items), cut};
            break;
        }
        case C::Paste: paste(app, std::move(items)); break;
        case C::Rename:
            // Two or more items open the batch window and a single one is renamed on its own. A
            // lone root is ignored, having no parent folder.
            if (items.size() >= 2) open_batch_rename(app, std::move(items));
            else if (!items.empty() && parent_folder(items.front())) app.begin_rename(std::move(items.front()));
            break;
        case C::DeleteToBin:
        case C::DeletePermanently: ask_delete(app, std::move(items), command.code == C::DeletePermanently); break;
        case C::CopyToOtherPane:
        case C::MoveToOtherPane: to_other_pane(app, std::move(items), command.code == C::CopyToOtherPane); break;
        case C::Properties:
            // The system's dialog is tried first; the built-in window opens only when that one
            // reports that it wasn't shown.
            if (!items.empty() && !platform::show_properties_dialog(items.front())) open_properties(app, items.front());
            break;
        case C::QuickLook: quick_look(app, std::move(items)); break;
        case C::ExtractHere: start_extract(app, not_inside_archives(std::move(items)), std::nullopt); break;
        case C::ExtractTo: ask_extract_target(app, std::move(items)); break;
        case C::OpenWithItsApp:
            if (!items.empty()) {
                if (is_server_path(items.front())) say(app, platform::kServerNotOpenable, true);
                else desktop_handler()(app, {std::move(items.front())}, DesktopAction::Open);
            }
            break;
        // Takes the sequences selected in the focused tab; the items passed in play no part.
        case C::Play: open_sequence_frames(app, files.tab().selected_sequences()); break;
        case C::SetColour: set_colour(app, command.colour, items); break;
        case C::TagsAndNote: edit_tags_and_note(app, std::move(items)); break;
        case C::OpenWith: {
            // An archive opens like a folder in the panes, but to another program it is a file, so
            // it doesn't count as a folder here.
            const bool folder = !items.empty() && opens_as_folder(app, items.front()) && !runs_through_archive(items.front());
            open_with_action(app, open_with_action_of(command), std::move(items), folder);
            break;
        }
        case C::ShowMoreOptions: more_options(app, std::move(items), command.arg != 0); break;
        // Both have already returned from the first switch.
        case C::OpenSshTerminal:
        case C::Refresh: break;
    }
}

// Must run every frame while something waits, as the chooser's answer, the typed folder and the
// menu's result are picked up only here.
void files_command_upkeep(FilesEnv& app, gui::Frame& frame) {
    FilesState& files = app.files;
    if (files.extract_chooser) {
        // The answer has three layers: whether one has come, whether the chooser failed, and
        // whether a folder was picked. A chooser closed without a pick ends quietly.
        auto answer = files.extract_chooser->second.try_recv();
        if (answer) {
            // The items are moved out first, because the reset destroys the pair that holds them.
            auto items = std::move(files.extract_chooser->first);
            files.extract_chooser.reset();
            if (!*answer) say(app, answer->error().message, true);
            else if (**answer) extract_to(app, std::move(items), ***answer);
        } else if (files.extract_chooser->second.disconnected()) {
            // The thread ended without an answer, so the request and its items are dropped.
            files.extract_chooser.reset();
        } else {
            // Without this, a window with no input might not draw again, and the answer would lie
            // unread.
            frame.request_repaint_after(std::chrono::milliseconds(100));
        }
    }
    if (files.extract_box) {
        const TypedPathAnswer answer = typed_path_window(files.extract_box->second, *frame.input);
        // Open means the user is still typing. Any other answer closes the box, and extraction
        // starts only on Go with some text.
        if (answer != TypedPathAnswer::Open) {
            auto [items, box] = std::move(*files.extract_box);
            files.extract_box.reset();
            if (answer == TypedPathAnswer::Go && !box.text.empty()) extract_to(app, std::move(items), box.text);
        }
    }
    if (app.item_commands.more_options) {
        auto result = more_options_popup(*app.item_commands.more_options);
        // No result means the menu is still up. This leaves the whole function, so a step added
        // below would be skipped while the menu shows.
        if (!result) return;
        auto items = std::move(app.item_commands.more_options->items);
        app.item_commands.more_options.reset();
        switch (result->kind) {
            case ShellMenuResult::Kind::Failed: say(app, result->error, true); break;
            case ShellMenuResult::Kind::Rename:
                // The menu only reports that Rename was picked; the renaming is done here, for the
                // first item alone.
                if (!items.empty() && parent_folder(items.front())) app.begin_rename(items.front());
                break;
            case ShellMenuResult::Kind::Ran:
            case ShellMenuResult::Kind::Dismissed: break;
        }
    }
}

}  // namespace quill
