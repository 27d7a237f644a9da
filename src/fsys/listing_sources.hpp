#pragma once
// One item of a folder as the file manager lists it, and the other places a
// folder can be read from (archives and servers), reached through one
// process-wide set of listers.
#include <atomic>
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
    // A server folder's items in listing order, or the listing's error text.
    std::function<Result<std::vector<FolderEntry>>(const std::string& path)> list_server_folder;
    // The direct children of a folder inside an archive, or "This archive
    // couldn't be read: {}" / "{} isn't a folder in this archive."; ends
    // soon with "stopped" once `stop` is set.
    std::function<Result<std::vector<FolderEntry>>(const std::string& archive, const std::string& inner,
                                                   const std::atomic<bool>& stop)>
        list_archive_folder;
};

// The process-wide set; its members are empty until their layers land.
ListingSources& listing_sources();

}  // namespace quill
