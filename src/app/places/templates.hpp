#pragma once
// The user's templates: any file or folder put in the templates folder is
// offered by the New menu, which copies it into the folder shown. The
// folder is the desktop's own templates folder (XDG_TEMPLATES_DIR of
// user-dirs.dirs) when the desktop has one apart from the home folder,
// ~/Templates when there is no user-dirs.dirs, else "Templates" in the
// program folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct PlacesEnv;

// One of the user's templates: the item in the templates folder, its name
// and whether it is a folder.
struct TemplateEntry {
    std::string path;
    std::string name;
    bool folder = false;
    bool operator==(const TemplateEntry&) const = default;
};

// XDG_TEMPLATES_DIR as user-dirs.dirs sets it ("$HOME/..." or an absolute
// path); none when it is missing, malformed or the home folder itself.
std::optional<std::string> user_dirs_templates(std::string_view text, const std::string& home);

// The folders whose contents are offered: the templates folder alone, or
// none without one.
std::vector<std::string> templates_dir();

// The entries of the folders in menu order: names starting with "." and
// "desktop.ini" (any case) left out; a file's label is its name without its
// last extension, a folder's its whole name; a link to a folder counts as a
// file. An unreadable folder gives nothing.
std::vector<TemplateEntry> list_templates(const std::vector<std::string>& folders);

// The menu order: by the lower-cased label, byte for byte, equal labels in
// the order given.
void order_templates(std::vector<TemplateEntry>& entries);

// Makes the templates folder (with its parents) and opens it in a new tab
// after the current one; the New menu lists it again next time. A failure
// becomes the status message "Couldn't make {}: {}" and opens nothing.
void open_templates_folder(PlacesEnv& app);

}  // namespace quill
