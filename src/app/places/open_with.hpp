#pragma once
// Open With: the user's own programs offered for an item's type, picking a
// new program for a type (from the desktop's applications or any program
// file), and starting a program on items, one after the other, off the
// interface thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "platform/desktop_apps.hpp"
#include "saved/places.hpp"

namespace quill {

struct PlacesEnv;
struct FilesCommand;
namespace gui {
struct Frame;
}

// What the Open With submenu gives.
struct OpenWithAction {
    enum class Kind : std::uint8_t { Launch = 0, Choose = 1, Manage = 2 };
    Kind kind = Kind::Launch;
    std::size_t index = 0;  // Launch: the program's place in the list
    bool operator==(const OpenWithAction&) const = default;
};

// The item key programs are picked by: "folder" for a folder, else the
// extension without leading dots, lower-cased ("" without one).
std::string open_with_key(std::string_view extension, bool is_folder);

// Whether the program is offered for the item: no types offer it for
// everything, "*" too; otherwise a type (trimmed, leading dots removed)
// equal to the item key ignoring ASCII case.
bool app_matches(const UserApp& app, std::string_view extension, bool is_folder);

// The type Choose adds for the first selected item: "folder", or the text
// after the last dot of its name lower-cased when that dot is neither the
// name's first nor its last character; else none.
std::optional<std::string> chosen_type_key(std::string_view path, bool is_folder);

// The program Choose picked, merged into the list: a program with the same
// program file (paths compared) and the same arguments gains the key (when
// it lacks it), else the chosen one is appended with the key alone as its
// types (none: every type). Gives its place in the list.
std::size_t merge_chosen_app(std::vector<UserApp>& apps, UserApp chosen, const std::optional<std::string>& key);

// A desktop entry's Exec= line read as a program of the user's own: the
// first word found on the PATH, the rest unquoted by the Desktop Entry
// rules with %f %F %u %U as "{file}", "%%" as "%" and other codes dropped.
// Fails on a line that is empty or whose quotes don't close.
Result<UserApp> exec_line_app(std::string_view name, std::string_view exec);

// The arguments of a command text: white space outside double quotes
// separates them, the quotes themselves are dropped ("" is an empty one).
std::vector<std::string> split_arguments(std::string_view text);
// The text split_arguments reads back as these arguments: each one that is
// empty or holds white space goes between double quotes.
std::string join_args(const std::vector<std::string>& args);

// The arguments for one item: each "{file}" replaced by the path; without
// any "{file}" the path comes last.
std::vector<std::string> launch_arguments(const UserApp& app, const std::string& path);

// Starts the program on each item in turn, in the item's folder; stops at
// the first that fails and gives its sentence.
Result<void> open_with_job(const UserApp& app, const std::vector<std::string>& paths);

// The submenu's body: the matching programs (their path as hover text), or
// "No apps added for this type yet", then "Choose an App for {}…" and
// "Manage Apps…".
std::optional<OpenWithAction> open_with_menu(const std::vector<UserApp>& apps, std::string_view extension,
                                             bool is_folder);
// The submenu "Open With" with that body.
std::optional<OpenWithAction> open_with_entry(const std::vector<UserApp>& apps, std::string_view extension,
                                              bool is_folder);
// The action as the Files commands carry it, and back.
FilesCommand open_with_command(const OpenWithAction& action);
OpenWithAction open_with_action_of(const FilesCommand& command);

// The "Choose an app" window while it is open: the items, the type key,
// the desktop's applications as they are listed, and the answer of the
// file dialog of "Other program…".
struct AppChooser {
    std::vector<std::string> paths;
    std::optional<std::string> key;
    std::string type_label;  // "folders", ".pdf files" or "these"
    std::optional<std::vector<platform::DesktopProgram>> programs;
    std::optional<Receiver<std::vector<platform::DesktopProgram>>> listing;
    std::optional<Receiver<Result<std::optional<std::string>>>> file_answer;
    std::string error;  // why the last pick couldn't be used
};

// Carries the action out on the selected items: Launch starts the job,
// Choose opens the chooser (for folders when the first item opens as one),
// Manage the apps window on a copy of the list.
void open_with_action(PlacesEnv& app, const OpenWithAction& action, std::vector<std::string> paths, bool first_is_folder);

// Launches program `index` of the list on the items (nothing for an index
// outside it); the job's failure reaches the status line.
void launch_user_app(PlacesEnv& app, const UserApp& program, std::vector<std::string> paths);

// The program picked in the chooser: merged into the list (the chooser's
// type key added), then started on the chooser's items; the chooser closes.
void use_chosen_app(PlacesEnv& app, UserApp chosen);

// The chooser and the apps window while they are open, once a frame.
void open_with_windows(PlacesEnv& app, gui::Frame& frame);

}  // namespace quill
