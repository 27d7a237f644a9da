#pragma once
// Where a run that was killed left hidden part files. A copy onto a file
// system without unnamed files writes under a hidden name in the
// destination's folder (PendingFile, file_ops.hpp); before it makes the
// first one in a folder, the run notes that folder in a journal of its own,
// which it holds locked for as long as it runs. A later start reads the
// journals whose lock is free (their runs have ended, killed or not),
// removes the part files in the folders they name that nobody writes any
// more (remove_stale_part_files, replace_file.hpp), and removes the
// journals.
#include <cstddef>
#include <string>

namespace quill::platform {

// Removes the journals in `folder` of runs that have ended, after removing
// the abandoned part files in the folders they name; the journals of runs
// still going stay. Gives how many part files went.
std::size_t sweep_part_file_journals(const std::string& folder);

// Starts this run's journal in `folder` (made when missing): the folders
// noted from now on go into it. Without a journal nothing is noted. False
// when it can't be made.
bool start_part_file_journal(const std::string& folder);

// Notes the folder open as `dirfd` in this run's journal, once per folder.
void note_part_folder(int dirfd);

}  // namespace quill::platform
