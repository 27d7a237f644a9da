#pragma once
// Parts of the program that need large libraries (the video and sound
// decoder, the PDF renderer, the EXR and SVG readers) are built as modules
// of their own, loaded when they are first used, so that a start loads none
// of the libraries behind them. Each module gives one table of plain C
// functions.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

// The folders a module is looked for in, in order: the executable's own
// folder, then the build folder (where the test and benchmark programs,
// which live below it, find theirs).
std::vector<std::string> module_folders();

// The table that the module `file` (a file name such as "libquillaton-av.so")
// gives from its function `symbol`, loaded on the first call and kept for
// the whole run; later calls give the same table, or the same reason
// ("the video decoder (libquillaton-av.so) couldn't be loaded: …") when it
// couldn't be loaded. `what` names the module's work for that reason. Any
// thread.
Result<const void*> module_table(std::string_view file, const char* symbol, std::string_view what);


}  // namespace quill::platform
