#pragma once
// Every item command of the Files and Remote workspaces ends here: one
// `FilesCommand` run on a list of items (local, archive or server paths)
// for the focused pane's current tab. It refuses, in a sentence, what can't
// apply to server or archive items, starts the jobs that open, reveal or
// extract, and hands the rest to the file operations and the places.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/fileop_start.hpp"
#include "app/files/files_state.hpp"
#include "app/commands/pane_requests.hpp"
#include "fsys/location.hpp"  // kInsideArchive
#include "fsys/transfer.hpp"

namespace quill {

struct FilesEnv;
namespace gui {
struct Frame;
}

// Runs the command on the items (consumed) within the frame it was asked
// for; everything it reports goes to the status message or into the
// windows and jobs it opens.
void run_files_command(FilesEnv& app, FilesCommand command, std::vector<std::string> items);

// Whether the path is shown as a folder in the focused pane rather than
// opened with a program: an archive file on this computer (not one inside
// another archive, not one on a server), a path without a parent, or a
// folder listed in the focused tab's folder.
bool opens_as_folder(const FilesEnv& app, std::string_view path);

// The file names of the paths as text (invalid bytes replaced), skipping
// paths without a name.
std::vector<std::string> item_names(const std::vector<std::string>& paths);
// The same for the paths whose parent is `folder`.
std::vector<std::string> names_in_folder(const std::vector<std::string>& paths, std::string_view folder);
// The path's parent is the folder, or neither has one.
bool lies_in_folder(std::string_view path, const std::optional<std::string>& folder);

// The path runs through an archive: the archive file itself or anything
// inside one.
bool runs_through_archive(std::string_view path);
// The path lies inside an archive (not the archive file itself).
bool lies_inside_archive(std::string_view path);

// Opens an item outside the program: a local file with its usual
// application; an archive member or a server file is refused in a sentence
// until those openers exist.
void open_outside_item(FilesEnv& app, std::string path);
// Plays image-sequence rows: one, or two compared (A/B); the player covers
// the window.
void open_sequence_frames(FilesEnv& app, std::vector<SequenceFrames> sequences);

// Where the commands hand items to the desktop (open, show, terminal);
// tests put a recorder here instead of the desktop's programs.
using DesktopHandler = std::function<void(FilesEnv&, std::vector<std::string>, DesktopAction)>;
DesktopHandler& desktop_handler();

// Once per frame: the answers of the Extract To folder chooser and of the
// Show More Options menu.
void files_command_upkeep(FilesEnv& app, gui::Frame& frame);

// Has the folder listings read folders inside archives with the archive
// reader (once, before any folder is read).
void install_archive_listing();
// Server folders are listed through the connections, a minute's listings kept.
void install_server_listing();

// Prepares the Delete confirmation for the items (nothing for a drive).
void ask_delete(FilesEnv& app, std::vector<std::string> items, bool permanent);
// Opens the batch rename window on the items.
void open_batch_rename(FilesEnv& app, std::vector<std::string> items);
// Opens the Tags and Note dialog on the items.
void edit_tags_and_note(FilesEnv& app, std::vector<std::string> items);

// The tags every item's mark holds, byte for byte, in the order of the
// first item's mark; none when an item has no mark. Each item is given as
// its mark's tags, none for an item without a mark.
std::vector<std::string> tags_in_common(const std::vector<std::optional<std::vector<std::string>>>& tags_of_items);

inline constexpr std::string_view kServerSshHint =
    "That's on a server. Use Open SSH Terminal Here (Ctrl+Alt+T) for a terminal there.";
inline constexpr std::string_view kServerNoSystem =
    "That's on a server, so the file manager and the system's commands don't apply.";
inline constexpr std::string_view kSshNeedsServer = "An SSH terminal opens on a folder on an SFTP server.";
inline constexpr std::string_view kNothingToPaste = "Nothing to paste: copy or cut something first.";
inline constexpr std::string_view kNoSecondPane =
    "Open a second pane first (View > Side by Side), with a folder in it.";

}  // namespace quill
