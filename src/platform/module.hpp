#pragma once
// Parts of the program that need large libraries (the video and sound
// decoder, the PDF renderer, the EXR and SVG readers) are built as modules
// of their own, loaded when they are first used, so that a start loads none
// of the libraries behind them. Each module gives one table of plain C
// functions.
#include <cstdint>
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

// The same table as the module's own type, when the module is of the
// version built here (the table's first field, `version`, is `version`);
// else "The {what} installed is of another version of the program."
template <class Table>
Result<const Table*> module_table_of(std::string_view file, const char* symbol, std::string_view what,
                                     std::uint32_t version) {
    auto loaded = module_table(file, symbol, what);
    if (!loaded) return std::unexpected(loaded.error());
    const auto* table = static_cast<const Table*>(*loaded);
    if (table->version != version)
        return fail("The " + std::string(what) + " installed is of another version of the program.");
    return table;
}

// Replaces this process with the program `file` looked for as a module is
// (beside this program first), giving it `argv` as they stand. Returns only
// when no such program could be started: "The {what} ({file}) couldn't be
// started: …".
Result<void> continue_as(std::string_view file, char* const* argv, std::string_view what);

}  // namespace quill::platform
