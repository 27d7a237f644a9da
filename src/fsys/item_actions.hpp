#pragma once
// The single-item file commands for an item of any kind: Delete
// Permanently, Empty Folder, New Folder, a new file and Rename. A local item
// goes to the local file actions, a server item to its server only (never
// to a system call, whatever its address would mean as a local path), and
// an item inside an archive is refused, as archives are only read.
#include <string>

#include "base/error.hpp"
#include "fsys/location.hpp"

namespace quill {

// Deletes the item and everything in it for good.
Result<void> delete_for_good(const ItemLocation& item);

// Deletes everything inside the folder for good; the folder stays.
Result<void> empty_folder(const ItemLocation& folder);

// Makes "New folder" (or the first free name after it) in the folder;
// gives its path, or "Couldn't make a folder: {}".
Result<std::string> make_new_folder(const ItemLocation& folder);

// Makes a file of `contents` under the first free name for `name` in the
// folder; gives its path, or "Couldn't make {}: {}".
Result<std::string> make_new_file(const ItemLocation& folder, const std::string& name, const std::string& contents);

// Copies a local template file or folder to the first free name for `name`
// in the folder; gives its path, or "Couldn't make {}: {}".
Result<std::string> make_from_template(const ItemLocation& folder, const std::string& template_path,
                                       const std::string& name);

// Renames the item within its folder, never over anything: "There's
// already something called {} here." when the name is taken, the name
// checks of the local rename, "Couldn't rename: {}". Gives the new path.
Result<std::string> rename_item(const ItemLocation& item, const std::string& new_name);

}  // namespace quill
