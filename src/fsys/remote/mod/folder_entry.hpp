#pragma once
// One item of any folder listing: on this computer, inside an archive or
// on a server.
#include <cstdint>
#include <string>

namespace quill {

struct FolderEntry {
    // The item's name as the system gave it (bytes kept, so paths built from
    // it name the real item); in search results its path below the searched
    // folder, joined with "/".
    std::string name;
    std::uint64_t size = 0;     // 0 for folders and links
    std::int64_t modified = 0;  // whole Unix seconds; 0 when unknown
    bool is_dir = false;        // for a link: its target is a folder
    bool is_link = false;
    bool hidden = false;        // the name begins with "."
    bool operator==(const FolderEntry&) const = default;
};

}  // namespace quill
