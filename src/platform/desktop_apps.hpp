#pragma once
// The desktop's applications for items: the ones its desktop entries offer
// for the items' file type (the default one first), and their start with
// the items as an argument list, never through a shell.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quill::platform {

struct DesktopApp {
    std::string id;    // the desktop entry's id, "editor.desktop"
    std::string name;  // the name to show
    bool operator==(const DesktopApp&) const = default;
};

// The file type of an item, "text/plain"; "inode/directory" for a folder.
std::string item_type(const std::string& path);

// The applications that open every one of the items' types, in the order
// of the first item's: its type's default first, then the others. With
// `parent_types`, also those of the types each type is a kind of (a C
// source is a kind of text). An item that isn't there gives "Couldn't show
// the menu ({}: {}).". Entries whose program can't be found are left out.
Result<std::vector<DesktopApp>> apps_for_items(const std::vector<std::string>& items, bool parent_types);

// A desktop application as a program of the user's own can take it over:
// its name and its Exec= line (string escapes already read).
struct DesktopProgram {
    std::string id;
    std::string name;
    std::string exec;
    bool for_type = false;  // a default, added or declaring entry of the type
    bool operator==(const DesktopProgram&) const = default;
};

// Every shown desktop application: those of the type first (the
// mimeapps.list defaults and added associations, then the entries that
// declare it), then the rest by name. Hidden entries, NoDisplay ones and
// those whose TryExec program is missing are left out.
std::vector<DesktopProgram> desktop_programs(const std::string& type);

// One word of an Exec= line with its field codes put in: %f, %u, %F and %U
// give `file`, %c the name, %k the entry's own file, %% a percent sign; the
// other codes, and those with nothing to give, give nothing. None for a word
// that was only such codes.
std::optional<std::string> exec_word(std::string_view word, std::string_view file, std::string_view name = {},
                                     std::string_view entry = {});

// Starts the application with the items as its arguments (its Exec= codes
// expanded); the started program is reaped by the system. An entry that
// asks for a terminal runs in the desktop's (see run_in_terminal). A failure
// gives "That command didn't work: {}".
Result<void> launch_app(const std::string& id, const std::vector<std::string>& items);

}  // namespace quill::platform
