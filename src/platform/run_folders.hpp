#pragma once
// Folders a run keeps its throwaway files in (the copies previews read out
// of archives): one folder per run under a common parent, held locked by
// the run for as long as it runs. The process ends with _Exit and may be
// killed, so nothing is cleaned at exit; a later start removes the folders
// whose lock is free (their runs have ended), and leaves those of runs
// still going.
#include <cstddef>
#include <string>

#include "base/error.hpp"

namespace quill::platform {

// Makes "run-XXXXXX" (mode 0700) in `parent`, which must exist, and holds
// its lock until the process ends. Fails with the system's words.
Result<std::string> start_run_folder(const std::string& parent);

// Removes the run folders in `parent` of runs that have ended, with all
// they hold. Other entries stay. Gives how many went.
std::size_t sweep_ended_run_folders(const std::string& parent);

}  // namespace quill::platform
