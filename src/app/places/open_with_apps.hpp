#pragma once
// The apps window: edits a working copy of the Open With programs (names,
// program files, arguments and types) and replaces the list only on Save.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "saved/places.hpp"

namespace quill {

// The two texts of one row, and the arguments text it opened with.
struct AppTexts {
    std::string args;
    std::string types;
    std::string opened_args;
};

struct AppsEdit {
    std::vector<UserApp> apps;
    std::vector<AppTexts> texts;
    // The file dialog's answer to come: for a row's "Choose…", or (none) for
    // "Add App…".
    std::optional<std::pair<std::optional<std::size_t>, Receiver<Result<std::optional<std::string>>>>> chooser;
    std::string error;  // why the file dialog couldn't open

    // The working copy: arguments joined with spaces (those holding white
    // space, and empty ones, quoted), types joined with ", ".
    static AppsEdit create(const std::vector<UserApp>& apps);
    // The programs to keep: rows without a program file dropped, the texts
    // read back (arguments whose text wasn't touched kept as they were), a
    // blank name replaced by the program file's name.
    std::vector<UserApp> finish() const;
    // A file chosen for row `row` (its name filled when empty), or with no
    // row, a new program for it.
    void take_chosen(std::optional<std::size_t> row, const std::string& file);
    // Removes row `row`; the rows below move up.
    void remove(std::size_t row);
};

// The types of a types text: split at commas and spaces, trimmed, leading
// dots removed, lower-cased, empties dropped; repeats stay.
std::vector<std::string> split_types(std::string_view text);

struct AppsResult {
    bool add = false;
    bool save = false;
    bool cancel = false;
    std::optional<std::size_t> remove;
    std::optional<std::size_t> choose;  // the row whose "Choose…" was clicked
};

// The window's body.
AppsResult apps_window(AppsEdit& edit);

// The window while it is open, once a frame ("apps-box"): acts on its
// results in the order remove, add, cancel, save; Save replaces `list`.
void apps_edit_window(std::optional<AppsEdit>& edit, std::vector<UserApp>& list);

}  // namespace quill
