#pragma once
// Where the program keeps its state: the program folder ("Quillaton" in the
// user's roaming application data) and, inside it, the storage folder
// ("Quillaton/data") with the settings store, "crash.log" and "admin-mode".
// Paths are byte strings (UTF-8 where the system gave UTF-8).
#include <optional>
#include <string>

#include "base/error.hpp"

namespace quill {

// The program folder: the roaming application-data folder joined with
// "Quillaton"; nothing when no such folder is known. Not created here.
std::optional<std::string> app_data_dir();

// The storage folder: the program folder joined with "data"; nothing when
// no roaming application-data folder is known. Not created here.
std::optional<std::string> storage_folder();

// Carries a folder of an earlier version ("vornik" beside the program
// folder) over to the program folder once, when the program folder does not
// exist yet. Silent: every failure leaves things as they were.
void migrate_app_folder();

// Removes the part files that saves in the program folder and the storage
// folder left behind when they were cut short (the program was killed while
// saving), leaving those that a running copy of the program still writes.
// Called once at start-up.
void remove_stale_saves();

// Removes the hidden part files that copies of runs that have ended (killed
// ones too) left in the folders their journals name, then starts this run's
// journal; the journals are in the storage folder's "part-folders"
// (platform/part_journal.hpp). Called once at start-up.
void sweep_abandoned_copies();

// Copies a folder tree: folders are recreated, files copied (replacing what
// is at the target), symbolic links recreated as links (never followed).
// Stops at the first error and returns it; what was copied stays.
Result<void> copy_dir_recursive(const std::string& source, const std::string& target);

}  // namespace quill
