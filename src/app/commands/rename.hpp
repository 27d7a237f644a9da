#pragma once
// Renaming one item: the checks of the typed name, the part of the name the
// box selects first, the modal "rename" window and the job that renames on
// a worker as one undoable local file operation.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands/fileop_jobs.hpp"

namespace quill {

struct CommandsEnv;
namespace gui {
struct Frame;
}

// A Linux name holds any byte but "/" and NUL.
inline constexpr std::string_view kBadName = "A name can't be empty or contain / or the NUL character";
inline constexpr std::string_view kNameForbidden{"/\0", 2};

// What a confirmed rename box asks for.
struct RenameCheck {
    enum class Kind : std::uint8_t { Unchanged, Refused, Rename };
    Kind kind = Kind::Unchanged;
    std::string name;  // Rename: the new name, trimmed
};
// The typed text against the item's current name (its bytes, which the box
// showed as text): the new name keeps the bytes of every part of the old
// one the user left as it was shown, also those that aren't UTF-8.
RenameCheck check_rename_text(std::string_view text, std::string_view current_name);

// Where the first selection of the box ends: before the last "." of a
// file's name unless that dot is the first character; the whole name for
// folders and names without such a dot.
std::size_t stem_selection_end(std::string_view name, bool folder);

// The rename window while a request is open; acts on its buttons.
void rename_window(CommandsEnv& app, gui::Frame& frame);

// Renames on the worker and files one Moved step.
void rename_job(std::string target, std::string new_name, std::shared_ptr<OpSteps> op_steps, JobContext context);

// The running operation's title: "Renaming {}".
std::string rename_title(const std::string& target);

}  // namespace quill
