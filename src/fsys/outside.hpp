#pragma once
// Opening items with programs outside this one, which only open local
// files: an item inside an archive is copied out to a fresh private
// folder, a server file is fetched and edited through its local copy, and
// a local item opens as it is. Copies of outside items that could run a
// program (executables, scripts, desktop entries) aren't handed to the
// item's usual program.
#include <string>
#include <vector>

#include "base/error.hpp"
#include "saved/places.hpp"

namespace quill {

// A fresh copy of an item inside an archive, in a new private folder of
// its own ("vornik-open-…" under the folder for server copies).
Result<std::string> temp_open_path(const std::string& item);

// This run's folder for the copies previews read out of archives, made on
// first use: a folder of its own under the program's cache folder's
// "previews" (user_cache_folder), private to the user and held by this run
// while it runs (platform/run_folders.hpp).
Result<std::string> preview_copies_folder();

// Removes the preview copies of runs that have ended (killed ones too).
// Called once at start-up.
void sweep_preview_copies();

// The local path to hand to a program: an archive item's fresh copy, a
// server file's edit copy, or the path itself. Failures: "Couldn't take
// it out of the archive: {}", "Couldn't fetch it from the server: {}".
Result<std::string> local_copy_for_opening(const std::string& path);

// True for a local file that would run rather than open: an ELF program,
// a script starting with "#!", a desktop entry and the like.
bool runs_as_program(const std::string& local_path);

// Opens the item with its usual program.
Result<void> open_outside_item(const std::string& path);

// The program's arguments for a local path: an argument holding "{file}"
// gets the path there; without any, the path comes last.
std::vector<std::string> outside_arguments(const std::vector<std::string>& args, const std::string& local_path);

// Starts an Open With program on the item, in the item's folder.
Result<void> open_outside_item_with(const UserApp& app, const std::string& path);

// Opens the desktop's terminal running ssh to the server of an SFTP path,
// in the path's folder (the folder of a file). Failures: "A terminal opens
// only on SFTP (SSH) servers.", "That isn't an SFTP address.", and those of
// platform::spawn_ssh_terminal.
Result<void> open_ssh_terminal(const std::string& path);

}  // namespace quill
