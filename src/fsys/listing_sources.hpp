#pragma once
// One item of a folder as the file manager lists it, and the other places a
// folder can be read from (archives and servers), reached through one
// process-wide set of listers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "fsys/remote/mod/folder_entry.hpp"

namespace quill {

// Folders that are not folders of this computer: inside an archive file, on a
// server. Until those layers are installed every path is a local one. Set
// the listers once at start, before any folder is read.
struct ListingSources {
    // True for the text form of a server address.
    std::function<bool(std::string_view path)> is_server_path;
    // A server folder's items in listing order, or the listing's error text.
    std::function<Result<std::vector<FolderEntry>>(const std::string& path)> list_server_folder;
    // (archive file, path inside it with "/" separators, empty for its top)
    // when a component of the path has an archive ending.
    std::function<std::optional<std::pair<std::string, std::string>>(std::string_view path)> split_archive_path;
    // The direct children of a folder inside an archive, or "This archive
    // couldn't be read: {}" / "{} isn't a folder in this archive.".
    std::function<Result<std::vector<FolderEntry>>(const std::string& archive, const std::string& inner)>
        list_archive_folder;
};

// The process-wide set; its members are empty until their layers land.
ListingSources& listing_sources();

// The archive kind's ending when the name ends in one (".zip", ".7z", ".tar",
// ".tar.gz", ".tgz", ".tar.xz", ".txz", ".tar.bz2", ".tbz2", ".tbz"), any
// letter case; none otherwise.
std::optional<std::string_view> archive_ending(std::string_view name);

// The split of a path at its first component with an archive ending; none
// when no component has one, and for server paths.
std::optional<std::pair<std::string, std::string>> split_archive_path(std::string_view path);

// True when the installed server test says so; false while none is installed.
bool is_server_listing_path(std::string_view path);

}  // namespace quill
